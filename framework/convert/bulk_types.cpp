/*
 * Chooses the type and code page in which an export reads and writes a column, and names type
 * codes for a bulk description file. The functions share no state but fit together:
 * exportTypeForSqlType turns integer SQL types into the signed or unsigned C codes under which
 * bulkDataTypeName finds them.
 */
#include "framework/convert/bulk_types.h"

#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"

namespace vantorel {
namespace {

struct BulkTypeName {
    SQLSMALLINT code;
    std::string_view name;
    // Defaults to the plain name, so just the integer entries need to spell out a third value.
    std::string_view nameWithSignedness = name;
};

// Searched from the top by code. The plain integer codes such as SQL_INTEGER are not listed, so
// looking one up without exportTypeForSqlType gives "UNKNOWN".
constexpr BulkTypeName bulkTypeNames[] = {
    {SQL_CHAR, "CHAR"},
    {SQL_VARCHAR, "VARCHAR"},
    {SQL_LONGVARCHAR, "LONGVARCHAR"},
    {SQL_WCHAR, "UNICODE_CHAR"},
    {SQL_WVARCHAR, "UNICODE_VARCHAR"},
    {SQL_WLONGVARCHAR, "UNICODE_LONGVARCHAR"},
    {SQL_BINARY, "BINARY"},
    {SQL_VARBINARY, "VARBINARY"},
    {SQL_LONGVARBINARY, "LONGVARBINARY"},
    {SQL_BIT, "BIT"},
    {SQL_GUID, "GUID"},
    {SQL_NUMERIC, "DECIMAL"},
    {SQL_DECIMAL, "DECIMAL"},
    // SQL_FLOAT is a double, but stored description files call it this.
    {SQL_FLOAT, "SINGLE_PRECISION"},
    {SQL_REAL, "SINGLE_PRECISION"},
    {SQL_DOUBLE, "DOUBLE_PRECISION"},
    {SQL_DATE, "DATE"},
    {SQL_TYPE_DATE, "DATE"},
    {SQL_TIME, "TIME"},
    {SQL_TYPE_TIME, "TIME"},
    {SQL_TIMESTAMP, "DATETIME"},
    {SQL_TYPE_TIMESTAMP, "DATETIME"},
    {SQL_INTERVAL_YEAR, "INTERVAL_YEAR"},
    {SQL_INTERVAL_MONTH, "INTERVAL_MONTH"},
    {SQL_INTERVAL_DAY, "INTERVAL_DAY"},
    {SQL_INTERVAL_HOUR, "INTERVAL_HOUR"},
    {SQL_INTERVAL_MINUTE, "INTERVAL_MINUTE"},
    {SQL_INTERVAL_SECOND, "INTERVAL_SECOND"},
    {SQL_INTERVAL_YEAR_TO_MONTH, "INTERVAL_YEAR_TO_MONTH"},
    {SQL_INTERVAL_DAY_TO_HOUR, "INTERVAL_DAY_TO_HOUR"},
    {SQL_INTERVAL_DAY_TO_MINUTE, "INTERVAL_DAY_TO_MINUTE"},
    {SQL_INTERVAL_DAY_TO_SECOND, "INTERVAL_DAY_TO_SECOND"},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "INTERVAL_HOUR_TO_MINUTE"},
    {SQL_INTERVAL_HOUR_TO_SECOND, "INTERVAL_HOUR_TO_SECOND"},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "INTERVAL_MINUTE_TO_SECOND"},
    {bulkTypeDecfloat16, "DECFLOAT_16"},
    {bulkTypeDecfloat34, "DECFLOAT_34"},
    {bulkTypeDateTimeWithZone, "DATETIME_WITH_TZ"},
    {bulkTypeXmlBinary, "XML_BINARY"},
    {bulkTypeXmlText, "XML_TEXT"},
    {SQL_C_STINYINT, "TINYINT", "SIGNED TINYINT"},
    {SQL_C_UTINYINT, "TINYINT", "UNSIGNED TINYINT"},
    {SQL_C_SSHORT, "SMALLINT", "SIGNED SMALLINT"},
    {SQL_C_USHORT, "SMALLINT", "UNSIGNED SMALLINT"},
    {SQL_C_SLONG, "INTEGER", "SIGNED INTEGER"},
    {SQL_C_ULONG, "INTEGER", "UNSIGNED INTEGER"},
    {SQL_C_SBIGINT, "BIGINT", "SIGNED BIGINT"},
    {SQL_C_UBIGINT, "BIGINT", "UNSIGNED BIGINT"},
};

} // namespace

SQLSMALLINT exportTypeForSqlType(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        // Works because ODBC builds its signed and unsigned C codes from these very numbers:
        // SQL_INTEGER is 4, so an unsigned column gives 4 - 22 = -18, which is SQL_C_ULONG.
        return static_cast<SQLSMALLINT>(sqlType + (isUnsigned ? SQL_UNSIGNED_OFFSET : SQL_SIGNED_OFFSET));
    default:
        return sqlType;
    }
}

std::int32_t exportCodePageForColumn(const ConversionContext& context, std::int32_t columnCodePage,
                                     std::int32_t requestedCodePage, bool keepUnicode) {
    // Narrow means that the shortest character takes at most one byte, so UTF-8 counts as narrow
    // and UTF-16 does not.
    const bool requestIsNarrow = context.converters->getCharSizes(requestedCodePage).minimum <= 1;
    if (keepUnicode) {
        const bool columnIsUnicode = columnCodePage == codePageUtf8 || isUtf16CodePage(columnCodePage);
        // A UTF-16 column with a narrow request is written in the requested code page. With a wide
        // request, or if the column is not Unicode, it keeps its own.
        return columnIsUnicode && requestIsNarrow ? requestedCodePage : columnCodePage;
    }
    // A wide request only says that wide text is wanted; which wide code page is used comes from
    // the settings.
    return requestIsNarrow ? requestedCodePage : context.settings->wideCodePage;
}

std::string_view bulkDataTypeName(SQLSMALLINT typeCode, bool spellSignedness) {
    for (const BulkTypeName& type : bulkTypeNames) {
        if (type.code == typeCode) {
            return spellSignedness ? type.nameWithSignedness : type.name;
        }
    }
    return "UNKNOWN";
}

} // namespace vantorel
