#pragma once

// The cells of a row that follow from the data type which it describes.

#include "framework/catalog/result_layouts.h"

namespace vantorel {

/// What a driver may report for decimal digits or a radix that a type does not have.
inline constexpr SQLSMALLINT notApplicableInCatalog = 0x7FFF;

/// The code of the application's ODBC version for one of ODBC 3.
SQLSMALLINT servedTypeOf(const BaseConnection& connection, SQLSMALLINT type);

/// SQL_DATETIME_SUB.
std::optional<SQLSMALLINT> datetimeSubcodeOf(SQLSMALLINT type);

/// Turns what a driver has reported of a column or a parameter into what ODBC prescribes for its type. The buffer
/// length is worked out from `transferSize`.
void completeTypeCells(const BaseConnection& connection, CatalogRow& row, const TypeColumns& at,
                       std::int64_t transferSize);

} // namespace vantorel
