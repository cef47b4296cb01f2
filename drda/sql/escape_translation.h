#pragma once

// The ODBC escape clauses written in the SQL of the three server families. The framework's escape scan finds each
// clause and hands its body to `translateNrqEscapeClause`, which writes the server's form in its place.

#include "drda/session/server_profile.h"
#include "framework/sqltext/escape_kinds.h"
#include "support/base/status.h"
#include "support/text/replace_string.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

/// What the SQL dialect of a connection depends on.
struct NrqSqlServer {
    /// The server type, version and release; the family predicates of the profile tell Hostra and Midra.
    ServerProfile profile;
    std::uint16_t sqlamLevel = 0;
    /// The database was named with `Database`, not `Location`.
    bool databaseNamed = false;
    /// The framework's longest timestamp literal: 32 above SQLAM level 9, else 29.
    std::size_t longestTimestampLiteral = 29;
    /// The connection's `LongDataDescriptorLimit`, when it was given.
    std::optional<std::int32_t> longDataDescriptorLimit;
};

/// The SQL_TSI_ interval names, by their codes, which are also what TIMESTAMPDIFF takes on Midra.
enum class TsiInterval : std::uint16_t {
    None = 0,
    FracSecond = 1,
    Second = 2,
    Minute = 4,
    Hour = 8,
    Day = 16,
    Week = 32,
    Month = 64,
    Quarter = 128,
    Year = 256,
};

/// Writes the server's form of the clause whose body is the next `bodyLength` units of the unread text. A function
/// that the server lacks, an interval literal, or a function whose arguments would be repeated or reordered while
/// they hold parameter markers fails with an unsupported-escape error; what was written stays.
template <typename Char>
Status translateNrqEscapeClause(BasicReplaceString<Char>& text, std::size_t bodyLength, EscapeKind kind,
                                ScalarFunction function, const NrqSqlServer& server);

/// Whether a date, time or timestamp literal goes inside DATE( ), TIME( ) or TIMESTAMP( ): it does unless the
/// statement written so far opens with INSERT, with CALL on Hostra from SQLAM level 10, or with no word at all.
template <typename Char>
bool needsDateTimeWrapper(const NrqSqlServer& server, const BasicReplaceString<Char>& text);

/// The interval named first in the unread argument list; nothing is consumed.
template <typename Char>
TsiInterval sqlTsiIntervalCode(const BasicReplaceString<Char>& text);

} // namespace vantorel
