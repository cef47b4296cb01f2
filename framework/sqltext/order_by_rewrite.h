#pragma once

#include "framework/sqltext/sql_string.h"

namespace vantorel {

/// Turns SELECT a, b FROM t ORDER BY x, y DESC into SELECT a, b ,x,y FROM t ORDER BY 3,4 DESC, for servers that order
/// only by selected columns, and gives the number of columns added. A query whose meaning that would change stays as it
/// is: one that combines several, selects *, orders by a column number or a parameter, or goes on behind the list.
Status rewriteOrderBy(BaseSqlStringW& query, std::size_t& addedColumns);

} // namespace vantorel
