#pragma once

// The static cursor that the framework keeps for a server that has none: the whole result is read at once into
// temporary stores. `BaseStatement::cacheResultSet` fills it and `readColumnValue` serves it.

#include "framework/statement/statement.h"

namespace vantorel {

/// SQL_ROW_SUCCESS, or SQL_ROW_NOROW beyond the last row. Rows count from 1.
SQLUSMALLINT getCachedRowStatus(const BaseStatement& statement, SQLLEN row);

} // namespace vantorel
