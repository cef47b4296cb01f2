// What a connection does where its driver overrides nothing.

#include "framework/connection/connection.h"
#include "framework/convert/data_types.h"
#include "support/stream/data_stream.h"

namespace vantorel {
namespace {

struct FixedColumnSize {
    SQLSMALLINT type;
    SQLULEN inDigits;
    SQLULEN inBits = inDigits;
};

constexpr FixedColumnSize fixedColumnSizes[] = {
    {SQL_BIT, 1},        {SQL_TINYINT, 3},     {SQL_SMALLINT, 5},   {SQL_INTEGER, 10}, {SQL_REAL, 7, 24},
    {SQL_FLOAT, 15, 53}, {SQL_DOUBLE, 15, 53}, {SQL_TYPE_DATE, 10}, {SQL_GUID, 36},    {sqlVariant, 8000},
};

constexpr SQLULEN signedBigintDigits = 19;
constexpr SQLULEN unsignedBigintDigits = 20;

} // namespace

Status BaseConnection::readConnectOptionsW(ZoValueParserW* /*parser*/) {
    return fail(Error::General);
}

Status BaseConnection::readConnectOptions(ZoValueParser* /*parser*/) {
    return fail(Error::General);
}

Status BaseConnection::completeConnectInfoW(const PromptRequest& /*prompt*/, ZoValueParserW& /*parser*/) {
    return fail(Error::General);
}

Status BaseConnection::completeConnectInfo(const PromptRequest& /*prompt*/, ZoValueParser& /*parser*/) {
    return fail(Error::General);
}

Status BaseConnection::translateEscapeClauseW(ZoReplaceStringW&, std::size_t, EscapeKind, ScalarFunction) {
    return fail(Error::General);
}

Status BaseConnection::translateEscapeClause(ZoReplaceString&, std::size_t, EscapeKind, ScalarFunction) {
    return fail(Error::General);
}

Status BaseConnection::translateOuterJoinEscape(OuterJoinStep& /*step*/) {
    return fail(Error::General);
}

std::string BaseConnection::getDriverResourceStr(MessageId resource) const {
    return std::to_string(resource.number()) + " Driver failed to override getDriverResourceStr";
}

CatalogText BaseConnection::getDriverResourceStrW(MessageId resource) const {
    return winGetString(resource);
}

std::u16string BaseConnection::getDriverFileName() const {
    const std::string_view module = driverTraits().module.name;
    return std::u16string(module.begin(), module.end()) + u".so";
}

SQLULEN BaseConnection::getTypeColumnSize(SQLSMALLINT sqlType, SQLULEN defaultSize, IntegerSign sign,
                                          bool binaryPrecision) const {
    if (sqlType == SQL_BIGINT && sign != IntegerSign::Unknown) {
        return sign == IntegerSign::Unsigned ? unsignedBigintDigits : signedBigintDigits;
    }
    for (const FixedColumnSize& size : fixedColumnSizes) {
        if (size.type == sqlType) {
            return binaryPrecision ? size.inBits : size.inDigits;
        }
    }
    return defaultSize;
}

std::unique_ptr<ZoDataSink> BaseConnection::createLobSink() {
    postError(Error::General);
    return nullptr;
}

std::unique_ptr<ZoDataSource> BaseConnection::createLobSource() {
    postError(Error::General);
    return nullptr;
}

std::unique_ptr<ZoDataConverter> BaseConnection::createDataConverter() {
    postError(Error::General);
    return nullptr;
}

Status BaseConnection::loadTableFromFile(const BulkLoadRequest& /*request*/) {
    return fail(Error::NotImplemented);
}

} // namespace vantorel
