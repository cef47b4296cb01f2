// What a statement does where its driver overrides nothing.

#include "framework/convert/bulk_types.h"
#include "framework/statement/statement.h"

namespace vantorel {

// Posts a general error and leaves the text untouched, as does the narrow variant.
Status BaseStatement::prepareStatement(BaseSqlStringW& /*text*/) {
    return fail(Error::General);
}

Status BaseStatement::prepareStatementNarrow(BaseSqlString& /*text*/) {
    return fail(Error::General);
}

Status BaseStatement::nextResult(bool& noMore) {
    // The end of the results is told through the flag with a successful status, so it is not
    // mistaken for an error.
    noMore = true;
    return Status::Ok;
}

Status BaseStatement::describeResultSet() {
    // An expected result becomes a described one with no columns. `adjustConcurrency` then has
    // nothing to adjust.
    if (result.expected) {
        result.columnCount = 0;
        result.described = true;
    }
    return Status::Ok;
}

Status BaseStatement::fetchRowAt(SQLLEN /*row*/, SQLUSMALLINT& /*status*/, bool /*lock*/) {
    return fail(Error::NotImplemented);
}

Status BaseStatement::getLongData(SQLUSMALLINT /*column*/, SQLSMALLINT /*cType*/, ZoDataSink& /*sink*/, bool& isNull) {
    // Given a value although the call fails, so the caller's flag is never left unset.
    isNull = false;
    return fail(Error::NotImplemented);
}

Status BaseStatement::getDriverColumnAttr(SQLUSMALLINT /*column*/, SQLUSMALLINT /*field*/, BaseOutString& /*text*/,
                                          SQLLEN* /*number*/) {
    // Neither `text` nor `number` is written.
    return fail(Error::InvalidDescriptorField);
}

PositionedOpSupport BaseStatement::getPositionedOpSupport(SQLSETPOSIROW /*row*/, SQLUSMALLINT /*operation*/,
                                                          SQLUSMALLINT /*lock*/) {
    // An answer rather than a failure: no diagnostic is posted.
    return PositionedOpSupport::LeftToFramework;
}

Status BaseStatement::setRowColumnValue(SQLUSMALLINT /*column*/, const std::optional<ValueSource>& /*value*/) {
    return fail(Error::NotImplemented);
}

Status BaseStatement::querySpecialColumns(bool& notHandled) {
    // Success with the flag set keeps a query that was not handled distinct from one that failed.
    notHandled = true;
    return Status::Ok;
}

SQLSMALLINT BaseStatement::getBulkTypeCode(const BaseIRDRecord& column) {
    // Only the SQL type and the sign decide; length and precision play no part here.
    return exportTypeForSqlType(column.type, column.flags.isUnsigned);
}

std::int32_t BaseStatement::getExternalFileCodePage(std::int32_t fileCodePage, std::int32_t columnCodePage,
                                                    bool hasCharacterThreshold) {
    // Adds the statement's own conversion context to what the caller passes.
    return exportCodePageForColumn(conversionContext(), fileCodePage, columnCodePage, hasCharacterThreshold);
}

// The new descriptor is tied to this connection and statement, and the caller owns it.
std::unique_ptr<BaseIRD> BaseStatement::createIRD() {
    return makeDescriptor<BaseIRD>(connection(), *this);
}

std::unique_ptr<BaseIPD> BaseStatement::createIPD() {
    return makeDescriptor<BaseIPD>(connection(), *this);
}

std::unique_ptr<BaseCofC> BaseStatement::createCofC() {
    // Receives the connection alone, unlike the descriptors above.
    return std::make_unique<BaseCofC>(connection());
}

} // namespace vantorel
