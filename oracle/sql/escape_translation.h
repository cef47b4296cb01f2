#pragma once

// The ODBC escape clauses written in Oracle's SQL. The framework's escape scan finds each clause and hands its content
// to `translateOracleEscapeClause`, which writes the Oracle form in its place: date and time literals as TO_DATE or
// TO_TIMESTAMP, scalar functions as Oracle's functions, calls as PL/SQL blocks, and, for servers older than 9.0, outer
// joins in the (+) notation.

#include "framework/connection/escape_translation.h"
#include "framework/sqltext/escape_kinds.h"
#include "support/base/status.h"
#include "support/text/replace_string.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

class BaseConnection;

/// What the Oracle forms depend on.
struct OracleEscapeSettings {
    /// Major times 10000 and the minor parts below: 90000 is 9.0.
    std::int32_t serverVersion = 0;
    /// 1 keeps {d} and {ts} as DATE values on servers that have TIMESTAMP.
    std::uint32_t timestampEscapeMapping = 0;
    /// 1 writes {t} as today's day of the month followed by the time.
    std::uint32_t timeLiteralCompatibility = 1;
};

/// Writes the Oracle form of the clause whose content is the next `contentLength` units of the unread text, and
/// consumes them. A form that would write a parameter marker twice or out of its order fails as unsupported: the
/// application binds its markers in the order in which it wrote them. What was written before a failure stays.
[[nodiscard]] Status translateOracleEscapeClause(BaseConnection& connection, ZoReplaceStringW& text,
                                                 std::size_t contentLength, EscapeKind kind, ScalarFunction function,
                                                 const OracleEscapeSettings& settings);

/// Rewrites the join that the step stands on as two table references and a condition marked with (+), which it
/// moves into the WHERE clause of the statement.
[[nodiscard]] Status translateOracleOuterJoin(OuterJoinStep& step);

} // namespace vantorel
