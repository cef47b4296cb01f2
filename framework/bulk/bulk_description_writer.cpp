/*
 * Writes the XML description that goes with a bulk data file, in the shape the description reader
 * expects: a table element with the code page, one row, and in it a column element for each column
 * in the order given. formatBulkDescription builds the whole text in memory and can be used alone;
 * writeBulkDescription puts the same text into a file. For each column, attributesFor decides from
 * the SQL type what is written, and that choice has to agree with what the reader requires or
 * ignores for the type.
 */
#include "framework/bulk/bulk_files.h"

#include "framework/convert/bulk_types.h"
#include "framework/diag/errors.h"
#include "support/codepage/code_pages.h"
#include "support/os/buffered_file.h"

#include <sqlext.h>

namespace vantorel {
namespace {

// Opens with the three bytes of the UTF-8 byte order mark, so what is appended after it, column
// names included, has to be UTF-8.
constexpr std::string_view documentStart = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view schemaLocation = "http://vantorel.example/ns/bulk/BulkData.xsd";
constexpr std::string_view schemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// ODBC 2 reports time and timestamp columns as 10 and 11, where ODBC 3 has 92 and 93.
// attributesFor accepts both pairs.
constexpr SQLSMALLINT sqlTypeODBC2Time = 10;
constexpr SQLSMALLINT sqlTypeODBC2Timestamp = 11;

/// Which attributes a column's SQL type calls for, besides "datatype" and "nullable".
struct DescribedAttributes {
    bool length = false;
    bool codePages = false;
    bool precision = false;
    bool scale = false;
};

// Members not named in a return stay false. A decimal gets precision and scale but no length,
// since the reader refuses length and precision together.
DescribedAttributes attributesFor(const BulkDescribedColumn& column) {
    switch (column.sqlType) {
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return {.length = true, .codePages = true};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        // No length here: the reader would ignore it with a warning.
        return {.codePages = true};
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return {.precision = true, .scale = true};
    case sqlTypeODBC2Time:
    case sqlTypeODBC2Timestamp:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
    case bulkTypeDateTimeWithZone:
        return {.scale = true};
    case SQL_BINARY:
    case SQL_VARBINARY:
        return {.length = true};
    default:
        // Catches a column whose SQL type is not listed above but which is written as a timestamp
        // with zone; the reader insists on a scale for that type. Any other type gets none.
        return {.scale = column.typeCode == bulkTypeDateTimeWithZone};
    }
}

/// The converter name, or "IANA" and the number for a code page that has none.
std::string codePageName(std::int32_t codePage) {
    if (const char* name = ucnvIANAidToICUnameExport(codePage)) {
        return name;
    }
    return "IANA" + std::to_string(codePage);
}

// The value goes in as it stands, so it must not contain a quote, "<" or "&".
void appendAttribute(std::string& line, std::string_view name, std::string_view value) {
    line += ' ';
    line += name;
    line += "=\"";
    line += value;
    line += '"';
}

void appendAttribute(std::string& line, std::string_view name, std::int64_t value) {
    appendAttribute(line, name, std::to_string(value));
}

/// Names are written as they stand but for "<", which would end the text; the reader decodes nothing, since it pairs
/// columns by position and shows names only in messages.
void appendColumnName(std::string& line, std::string_view name) {
    for (const char character : name) {
        if (character == '<') {
            line += "&lt;";
        } else {
            line += character;
        }
    }
}

void appendColumn(std::string& document, const BulkDescribedColumn& column) {
    const DescribedAttributes attributes = attributesFor(column);
    document += "    <column";
    // The name comes from typeCode, while the attributes were chosen mainly by sqlType, so the two
    // fields have to describe the same type.
    appendAttribute(document, "datatype", bulkDataTypeName(column.typeCode, false));
    if (attributes.length) {
        appendAttribute(document, "length", static_cast<std::int64_t>(column.columnSize));
    }
    if (attributes.codePages) {
        appendAttribute(document, "sourcecodepage", codePageName(column.codePage));
        // Left out when both are equal, because the reader then takes the source code page for the
        // side files and arrives at the same value.
        if (column.lobCodePage != column.codePage) {
            appendAttribute(document, "externalfilecodepage", codePageName(column.lobCodePage));
        }
    }
    if (attributes.precision) {
        appendAttribute(document, "precision", static_cast<std::int64_t>(column.precision));
    }
    if (attributes.scale) {
        appendAttribute(document, "scale", column.scale);
    }
    // Unknown nullability is expressed by leaving the attribute out, as the reader accepts just
    // "true" and "false".
    if (column.nullable != SQL_NULLABLE_UNKNOWN) {
        appendAttribute(document, "nullable", column.nullable == SQL_NO_NULLS ? "false" : "true");
    }
    document += '>';
    appendColumnName(document, column.name);
    document += "</column>\n";
}

} // namespace

Status formatBulkDescription(std::int32_t tableCodePage, std::span<const BulkDescribedColumn> columns,
                             std::string& document) {
    const char* tableCodePageName = ucnvIANAidToICUnameExport(tableCodePage);
    // Checked before the document is touched, so a refused code page leaves the caller's string
    // unchanged.
    if (tableCodePageName == nullptr) {
        postError(Error::General).appendText(" Invalid IANAAppCodePage: " + std::to_string(tableCodePage));
        return Status::Failed;
    }
    // Replaces whatever the string held; the rest is appended.
    document = documentStart;
    document += "<table";
    appendAttribute(document, "codepage", tableCodePageName);
    appendAttribute(document, "xsi:noNamespaceSchemaLocation", schemaLocation);
    appendAttribute(document, "xmlns:xsi", schemaInstanceNamespace);
    document += ">\n  <row>\n";
    for (const BulkDescribedColumn& column : columns) {
        appendColumn(document, column);
    }
    document += "  </row>\n</table>\n";
    return Status::Ok;
}

Status writeBulkDescription(std::u16string_view path, std::int32_t tableCodePage,
                            std::span<const BulkDescribedColumn> columns) {
    std::string document;
    BufferedFile file;
    // Opening comes first, so a path that cannot be opened is reported ahead of a code page
    // without a name.
    RETURN_IF_FAILED(file.buffopen(path, "wb"));
    RETURN_IF_FAILED(formatBulkDescription(tableCodePage, columns, document));
    RETURN_IF_FAILED(file.buffwrite(bytesOf(document.data(), document.size())));
    // The status of the close is passed on, so an error that shows up there still fails the write.
    return file.buffclose();
}

} // namespace vantorel
