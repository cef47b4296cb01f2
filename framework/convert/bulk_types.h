#pragma once

#include "framework/convert/conversion_settings.h"

#include <cstdint>
#include <sqlext.h>
#include <string_view>

namespace vantorel {

// Type codes of a bulk description file beyond the SQL types and the integer C types.
constexpr SQLSMALLINT bulkTypeDecfloat16 = 129;
constexpr SQLSMALLINT bulkTypeDecfloat34 = 130;
constexpr SQLSMALLINT bulkTypeDateTimeWithZone = 131;
constexpr SQLSMALLINT bulkTypeXmlBinary = 132;
constexpr SQLSMALLINT bulkTypeXmlText = 133;

/// The type in which an export reads a column: the signed or unsigned C type of an integer, else the SQL type itself.
SQLSMALLINT exportTypeForSqlType(SQLSMALLINT sqlType, bool isUnsigned);

/// The code page in which an export writes a column's text. With `keepUnicode` the request only counts for a column
/// in a Unicode code page.
std::int32_t exportCodePageForColumn(const ConversionContext& context, std::int32_t columnCodePage,
                                     std::int32_t requestedCodePage, bool keepUnicode);

/// The name of a type code in a bulk description file; "UNKNOWN" for a code that has none.
std::string_view bulkDataTypeName(SQLSMALLINT typeCode, bool spellSignedness);

} // namespace vantorel
