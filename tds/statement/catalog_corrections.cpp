// The corrections that make the rows of the server's column catalogs describe its newer types the ODBC way.
//
// The catalog procedures describe time, datetimeoffset, xml, sql_variant and the (max) types in the server's own
// terms. The value that the application asks for is replaced where one of these rules applies; the first rule
// that applies wins.

#include "support/codepage/code_pages.h"
#include "tds/statement/statement.h"
#include "tds/types/type_table.h"

#include <optional>

namespace vantorel {
namespace {

// The server's own type numbers in the DATA_TYPE column.
constexpr SQLSMALLINT serverTime = -154;
constexpr SQLSMALLINT serverDateTimeOffset = -155;
constexpr SQLSMALLINT serverVariant = -150;
constexpr SQLSMALLINT serverXml = -152;

constexpr SQLINTEGER largestLength = 2147483647;
constexpr SQLINTEGER largestXmlLength = 2147483646;
constexpr SQLINTEGER largestWideLength = 1073741823;
constexpr SQLINTEGER timeAsTimestampGrowth = 11;
constexpr SQLINTEGER fractionDigitsOfEightBytes = 8;
constexpr SQLINTEGER fractionDigitsKept = 7;

/// The columns of the two results, by their place in the ODBC result of SQLColumns.
enum class CatalogColumn : SQLUSMALLINT {
    DataType = 5,
    TypeName = 6,
    ColumnSize = 7,
    BufferLength = 8,
    DecimalDigits = 9,
    CharOctetLength = 16,
};

/// The replacement of a value, or none.
struct Replacement {
    enum class Kind { None, Null, SmallInt, Integer, Text } kind = Kind::None;
    SQLINTEGER number = 0;
    std::u16string_view text;

    static Replacement smallInt(SQLINTEGER value) { return {Kind::SmallInt, value, {}}; }
    static Replacement integer(SQLINTEGER value) { return {Kind::Integer, value, {}}; }
};

bool isColumn(SQLUSMALLINT column, SQLUSMALLINT shift, CatalogColumn named) {
    return column == static_cast<SQLUSMALLINT>(named) + shift;
}

} // namespace

namespace {

/// Rules 1 to 7: the newer types, which every TDS version describes in the server's own terms.
Replacement correctNewerTypes(const CatalogRowValues& row, SQLUSMALLINT column, SQLUSMALLINT shift,
                              const TdsEngineConnection& engine) {
    const TdsEngineOptions& options = engine.engineOptions;
    const SQLSMALLINT type = row.dataType.value_or(0);
    const bool isDataType = isColumn(column, shift, CatalogColumn::DataType);
    if (isDataType && !row.dataType) {
        return Replacement::smallInt(0);
    }
    if (isDataType && type == serverTime) {
        return Replacement::smallInt(
            tdsTypeRow(options.fetchTwfsAsTime ? TdsRow::Time : TdsRow::TimeAsTimestamp).sqlType);
    }
    if (isDataType && type == serverDateTimeOffset) {
        return Replacement::smallInt(options.fetchTswtzAsTimestamp ? SQLSMALLINT{SQL_TYPE_TIMESTAMP}
                                                                   : tdsTypeRow(TdsRow::DateTimeOffsetAsText).sqlType);
    }
    if (isColumn(column, shift, CatalogColumn::ColumnSize) && type == serverTime && !options.fetchTwfsAsTime) {
        return Replacement::integer(row.columnSize.value_or(0) + timeAsTimestampGrowth);
    }
    if (isColumn(column, shift, CatalogColumn::DecimalDigits) && type == SQL_WVARCHAR &&
        engine.statementOptions.wireProtocolModeGiven) {
        // An older protocol describes the newer date and time types as text; their scale follows from the length.
        const std::pair<std::u16string_view, TdsRow> described[] = {
            {u"time", TdsRow::Time}, {u"datetime2", TdsRow::DateTime2}, {u"datetimeoffset", TdsRow::DateTimeOffset}};
        for (const auto& [name, rowName] : described) {
            if (row.typeName == name) {
                SQLINTEGER size = row.columnSize.value_or(0);
                if (rowName == TdsRow::Time && !options.fetchTwfsAsTime) {
                    size += timeAsTimestampGrowth;
                }
                const TdsTypeRow& typeRow = tdsTypeRow(rowName);
                SQLINTEGER missing = static_cast<SQLINTEGER>(typeRow.columnSize) - size;
                missing = missing == fractionDigitsOfEightBytes ? fractionDigitsKept : missing;
                return Replacement::smallInt(typeRow.maximumScale - missing);
            }
        }
    }
    if (isColumn(column, shift, CatalogColumn::CharOctetLength) && type == serverDateTimeOffset &&
        options.fetchTswtzAsTimestamp) {
        return {Replacement::Kind::Null};
    }
    if (type == serverVariant) {
        const TdsTypeRow& variant =
            tdsTypeRow(options.dataTypeCompatibility != 0 ? TdsRow::Variant : TdsRow::VariantAsBinary);
        if (isDataType) {
            return Replacement::smallInt(variant.sqlType);
        }
        if (isColumn(column, shift, CatalogColumn::ColumnSize) ||
            isColumn(column, shift, CatalogColumn::BufferLength) ||
            isColumn(column, shift, CatalogColumn::CharOctetLength)) {
            return Replacement::integer(static_cast<SQLINTEGER>(variant.columnSize));
        }
    }
    return {};
}

/// Rules 9 and 10: xml and the (max) types, which TDS 7.2 brought.
Replacement correctLongTypes(const CatalogRowValues& row, SQLUSMALLINT column, SQLUSMALLINT shift,
                             const TdsEngineOptions& options) {
    const SQLSMALLINT type = row.dataType.value_or(0);
    const bool isDataType = isColumn(column, shift, CatalogColumn::DataType);
    const bool isSize = isColumn(column, shift, CatalogColumn::ColumnSize);
    const bool isOctets =
        isColumn(column, shift, CatalogColumn::BufferLength) || isColumn(column, shift, CatalogColumn::CharOctetLength);
    if (type == serverXml || row.typeName == u"xml") {
        const bool asBinary = options.xmlDescribeType == SQL_LONGVARBINARY;
        if (isDataType) {
            return Replacement::smallInt(asBinary ? SQL_LONGVARBINARY : SQL_WLONGVARCHAR);
        }
        if (isSize) {
            return Replacement::integer(asBinary ? largestXmlLength : largestWideLength);
        }
        if (isOctets) {
            return Replacement::integer(largestXmlLength);
        }
        return {};
    }
    const bool isMax = (type == SQL_VARCHAR || type == SQL_WVARCHAR || type == SQL_VARBINARY) && row.columnSize == 0;
    if (!isMax) {
        return {};
    }
    if (isDataType) {
        return Replacement::smallInt(type == SQL_VARCHAR    ? SQL_LONGVARCHAR
                                     : type == SQL_WVARCHAR ? SQL_WLONGVARCHAR
                                                            : SQL_LONGVARBINARY);
    }
    if (isSize || isOctets) {
        const SQLINTEGER wide = isOctets ? 2 * largestWideLength : largestWideLength;
        return Replacement::integer(type == SQL_WVARCHAR ? wide : largestLength);
    }
    if (isColumn(column, shift, CatalogColumn::TypeName)) {
        return {Replacement::Kind::Text, 0,
                type == SQL_VARCHAR    ? u"varchar(max)"
                : type == SQL_WVARCHAR ? u"nvarchar(max)"
                                       : u"varbinary(max)"};
    }
    return {};
}

} // namespace

Status SswpStatement::readCatalogRow(SQLUSMALLINT shift, CatalogRowValues& values) {
    const Utf16Scope asUtf16(*this);
    const auto smallInt = [&](CatalogColumn named, std::optional<SQLSMALLINT>& value) {
        SQLSMALLINT number = 0;
        SQLLEN length = 0;
        DataReader& valueReader = *column(static_cast<SQLUSMALLINT>(named) + shift).value.reader;
        RETURN_IF_FAILED(valueReader.convertCached(SQL_C_SSHORT, BaseOutString(&number, sizeof number, &length)));
        value = length == SQL_NULL_DATA ? std::nullopt : std::optional(number);
        return Status::Ok;
    };
    std::optional<SQLSMALLINT> dataType;
    RETURN_IF_FAILED(smallInt(CatalogColumn::DataType, dataType));
    values.dataType = dataType;

    SQLINTEGER size = 0;
    SQLLEN length = 0;
    DataReader& sizeReader = *column(static_cast<SQLUSMALLINT>(CatalogColumn::ColumnSize) + shift).value.reader;
    RETURN_IF_FAILED(sizeReader.convertCached(SQL_C_SLONG, BaseOutString(&size, sizeof size, &length)));
    values.columnSize = length == SQL_NULL_DATA ? std::nullopt : std::optional(size);

    constexpr std::size_t longestTypeName = 128;
    char16_t name[longestTypeName + 1] = {};
    DataReader& nameReader = *column(static_cast<SQLUSMALLINT>(CatalogColumn::TypeName) + shift).value.reader;
    RETURN_IF_FAILED(nameReader.convertCached(SQL_C_WCHAR, BaseOutString(name, sizeof name, &length, nullptr, 2)));
    values.typeName =
        length > 0 ? std::u16string(name, std::min<std::size_t>(static_cast<std::size_t>(length) / 2, longestTypeName))
                   : std::u16string();
    return Status::Ok;
}

Status SswpStatement::correctCatalogValue(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output) {
    const SQLUSMALLINT shift = catalogColumns == CatalogColumns::ProcedureColumns ? 1 : 0;
    const SQLUSMALLINT lastRead = static_cast<SQLUSMALLINT>(CatalogColumn::ColumnSize) + shift;
    if (catalogColumns == CatalogColumns::None || number < static_cast<SQLUSMALLINT>(CatalogColumn::DataType) + shift ||
        columnCount() < lastRead) {
        return Status::Ok;
    }
    for (SQLUSMALLINT read = static_cast<SQLUSMALLINT>(CatalogColumn::DataType) + shift; read <= lastRead; ++read) {
        if (!column(read).value.reader) {
            return Status::Ok;
        }
    }
    if (inPlaceMode()) {
        RETURN_IF_FAILED(readForwardTo(lastRead, false));
    }
    CatalogRowValues row;
    RETURN_IF_FAILED(readCatalogRow(shift, row));
    Replacement replacement = correctNewerTypes(row, number, shift, *engine_);
    if (replacement.kind == Replacement::Kind::None && engine_->settings.isTds72OrLater()) {
        replacement = correctLongTypes(row, number, shift, engine_->engineOptions);
    }
    switch (replacement.kind) {
    case Replacement::Kind::None:
        return Status::Ok;
    case Replacement::Kind::Null:
        return output.setNull(0);
    case Replacement::Kind::SmallInt: {
        const auto value = static_cast<SQLSMALLINT>(replacement.number);
        return convertColumnToC(number, cType, output, ValueSource::of(value));
    }
    case Replacement::Kind::Integer:
        return convertColumnToC(number, cType, output, ValueSource::of(replacement.number));
    case Replacement::Kind::Text:
        return convertColumnToC(number, cType, output, ValueSource::text(bytesOf(replacement.text), codePageUtf16Le));
    }
    return Status::Ok;
}

} // namespace vantorel
