#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

// Statement attributes beyond those of ODBC.

/// Set with the address of a 32-bit integer, which receives the number of rows of the result.
constexpr SQLINTEGER attributeResultRowCount = 1047;
constexpr SQLINTEGER attributeResultCacheMode = 1054;

/// Fails unless the statement has the results of a static cursor.
Status checkStaticResult(const BaseStatement& statement);

} // namespace vantorel
