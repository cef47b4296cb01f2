// The rows of SQLGetTypeInfo, chosen by the server's version and the connection's options.

#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"

#include <array>

namespace vantorel {
namespace {

using Message = OracleTypeMessage;

constexpr std::int32_t longest = 2147483647;

constexpr TypeTableRow row(const char16_t* name, Message local, SQLSMALLINT sqlType, std::int32_t size,
                           const char16_t* prefix, const char16_t* suffix, MessageId create, SQLSMALLINT searchable,
                           bool caseSensitive, SQLSMALLINT minimumScale = 0, SQLSMALLINT maximumScale = 0) {
    return {.typeName = name,
            .localTypeName = local,
            .sqlType = sqlType,
            .columnSize = size,
            .literalPrefix = prefix,
            .literalSuffix = suffix,
            .createParams = create,
            .nullable = SQL_NULLABLE,
            .searchable = searchable,
            .caseSensitive = caseSensitive,
            .minimumScale = minimumScale,
            .maximumScale = maximumScale};
}

constexpr MessageId noParams{};
constexpr MessageId lengthParam = Message::LengthParameter;
constexpr MessageId maxLengthParam = Message::MaxLengthParameter;
constexpr MessageId precisionScale = Message::PrecisionScaleParameters;
constexpr SQLSMALLINT none = SQL_PRED_NONE;
constexpr SQLSMALLINT all = SQL_SEARCHABLE;

// The driver's 21 types; the rows 19 and 20 only describe results.
constexpr std::array<TypeTableRow, 21> oracleTypes = {{
    row(u"BLOB", Message::Blob, SQL_LONGVARBINARY, longest, u"{b '", u"'}", noParams, none, false),
    row(u"LONG RAW", Message::LongRaw, SQL_LONGVARBINARY, longest, u"{b '", u"'}", noParams, none, false),
    row(u"BFILE", Message::Bfile, SQL_LONGVARBINARY, longest, u"'", u"'", noParams, none, false),
    row(u"RAW", Message::Raw, SQL_VARBINARY, 2000, u"{b '", u"'}", maxLengthParam, all, false),
    row(u"CLOB", Message::Clob, SQL_LONGVARCHAR, longest, u"'", u"'", noParams, none, true),
    row(u"LONG", Message::Long, SQL_LONGVARCHAR, longest, u"'", u"'", noParams, none, true),
    row(u"CHAR", Message::Char, SQL_CHAR, 2000, u"'", u"'", lengthParam, all, true),
    row(u"NUMBER", Message::Number, SQL_DECIMAL, 38, nullptr, nullptr, precisionScale, all, false, -84, 127),
    row(u"NUMBER", Message::Number, SQL_DOUBLE, 15, nullptr, nullptr, noParams, all, false),
    row(u"VARCHAR2", Message::Varchar2, SQL_VARCHAR, 4000, u"'", u"'", maxLengthParam, all, true),
    row(u"TIMESTAMP", Message::Timestamp, SQL_TYPE_TIMESTAMP, 29, u"{ts '", u"'}", noParams, all, false),
    row(u"DATE", Message::Date, SQL_TYPE_TIMESTAMP, 19, u"{ts '", u"'}", noParams, all, false),
    row(u"TIMESTAMP_LTZ", Message::TimestampLocal, SQL_TYPE_TIMESTAMP, 29, u"{ts '", u"'}", noParams, all, false),
    row(u"TIMESTAMP_TZ", Message::TimestampZone, SQL_VARCHAR, 36, u"'", u"'", noParams, all, false),
    row(u"NCLOB", Message::Nclob, SQL_WLONGVARCHAR, longest, u"'", u"'", noParams, none, true),
    row(u"NCHAR", Message::Nchar, SQL_WCHAR, 2000, u"'", u"'", lengthParam, all, true),
    row(u"NVARCHAR2", Message::Nvarchar2, SQL_WVARCHAR, 4000, u"'", u"'", maxLengthParam, all, true),
    row(u"BINARY_FLOAT", Message::BinaryFloat, SQL_REAL, 7, nullptr, nullptr, noParams, all, false),
    row(u"BINARY_DOUBLE", Message::BinaryDouble, SQL_DOUBLE, 15, nullptr, nullptr, noParams, all, false),
    row(u"TIMESTAMP_TZ", Message::TimestampZone, SQL_TYPE_TIMESTAMP, 29, u"{ts '", u"'}", noParams, all, false),
    row(u"XMLType", Message::XmlType, SQL_UNKNOWN_TYPE, longest, u"'", u"'", noParams, none, true),
}};

enum TypeRow : std::size_t {
    ClobRow = 4,
    LongRow = 5,
    CharRow = 6,
    DoubleNumberRow = 8,
    Varchar2Row = 9,
    DateRow = 11,
    TimestampZoneRow = 13,
    NclobRow = 14,
    NcharRow = 15,
    Nvarchar2Row = 16,
    BinaryFloatRow = 17,
    BinaryDoubleRow = 18,
};

TypeTableRow asWide(TypeTableRow row, SQLSMALLINT sqlType) {
    row.sqlType = sqlType;
    return row;
}

} // namespace

std::vector<TypeTableRow> oracleTypeRows(std::int32_t serverVersion, bool nchar, bool timestampWithZone,
                                         bool wideCharacterMode) {
    std::vector<TypeTableRow> rows;
    const bool from9 = atLeast(serverVersion, OracleVersion::V9);
    const bool from10 = serverVersion > 100999;
    const std::size_t baseRows = from9 ? 13 : 10;
    for (std::size_t index = 0; index < baseRows; ++index) {
        rows.push_back(oracleTypes[index]);
    }
    if (!from9) {
        rows.push_back(oracleTypes[DateRow]);
    }
    if (from10) {
        rows[DoubleNumberRow] = oracleTypes[BinaryDoubleRow];
    }
    if (from9) {
        if (timestampWithZone) {
            rows.push_back(oracleTypes[TimestampZoneRow]);
        }
        if (nchar) {
            rows.push_back(oracleTypes[NclobRow]);
            rows.push_back(oracleTypes[NcharRow]);
            rows.push_back(oracleTypes[Nvarchar2Row]);
        }
        if (from10) {
            rows.push_back(oracleTypes[BinaryFloatRow]);
            rows.push_back(oracleTypes[DoubleNumberRow]);
        }
    }
    if (wideCharacterMode && !nchar) {
        rows.push_back(asWide(oracleTypes[ClobRow], SQL_WLONGVARCHAR));
        rows.push_back(asWide(oracleTypes[LongRow], SQL_WLONGVARCHAR));
        rows.push_back(asWide(oracleTypes[CharRow], SQL_WCHAR));
        rows.push_back(asWide(oracleTypes[Varchar2Row], SQL_WVARCHAR));
    }
    return rows;
}

void Or8Connection::buildTypeInfo() {
    typeInfoRows = oracleTypeRows(connData.serverVersion, ora.enableNcharSupport, ora.enableTimestampWithTimeZone,
                                  encodings.sqlText != ApiTextEncoding::ApplicationCodePage);
    driver.typeTable = typeInfoRows;
}

} // namespace vantorel
