#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the Oracle statement.
enum class OracleStatementMessage : std::int32_t {
    TextNotUnderstood = 1211,
    NoCursor = 1214,
    ZonedColumnNeedsOption = 1216,
    NationalColumnNeedsOption = 1225,
    StaticCursorAbandoned = 6084,
};

} // namespace vantorel
