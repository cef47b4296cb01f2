#pragma once

// The procedures of `CToSqlConverter`, one for each family of SQL types. They are given a value that has been checked
// and has a value kind.

#include "framework/convert/c_to_sql.h"

namespace vantorel {

using CToSqlPlan = CToSqlConverter::Plan;

/// The procedure for the plan's SQL type, which may be one that refuses every value.
CToSqlConverter::Procedure serverProcedureFor(const CToSqlPlan& plan);

Status refuseForServer(const CToSqlPlan& plan);

/// The target as far as a character column lets text fill it.
ValueTarget limitedToColumn(const CToSqlPlan& plan, ValueTarget target);

/// Copies what fits; the rest is reported as cut.
Status copyForServer(const CToSqlPlan& plan, ByteView bytes, const ValueTarget& target, std::size_t& length);

} // namespace vantorel
