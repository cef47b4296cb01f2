#pragma once

#include "framework/catalog/catalog_row.h"
#include "framework/statement/statement.h"

namespace vantorel {

/// Reads a column of the row on which a driver's catalog query stands, in the form that suits the SQL type. A very long
/// value is cut, with a warning. The caller holds a `Utf16Scope`.
Status readCatalogColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT sqlType, CatalogCell& cell);

} // namespace vantorel
