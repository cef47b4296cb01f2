#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <sqlext.h>

namespace vantorel {

/// Fails with 07006 when a column of the SQL type may not be read as the C type.
Status checkSqlToCConversion(std::uint16_t column, SQLSMALLINT sqlType, SQLSMALLINT cType);

/// Fails with 07006 when a value of the C type may not be sent as the SQL type.
Status checkCToSqlConversion(std::uint16_t parameter, SQLSMALLINT cType, SQLSMALLINT sqlType);

/// Post the errors of the two checks.
Status refuseSqlToCConversion(std::uint16_t column, SQLSMALLINT sqlType, SQLSMALLINT cType);
Status refuseCToSqlConversion(std::uint16_t parameter, SQLSMALLINT cType, SQLSMALLINT sqlType);

} // namespace vantorel
