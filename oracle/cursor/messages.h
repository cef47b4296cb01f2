#pragma once

#include <cstdint>

namespace vantorel {

/// Messages of the statement engine: cursors, entries, describe, execute, fetch and row values.
enum class CursorMessage : std::int32_t {
    UnknownOracleType = 10713,
    BadColumnNumber = 10718,
    BindWithoutSlot = 10719,
    DefineWithoutSlot = 10720,
    NoColumnDescription = 10721,
    DescribeBeforeParse = 10722,
    BadCallMode = 10723,
    FetchWithoutDefines = 10724,
    LongCopyFailed = 10728,
    LobCharacterCut = 10729,
    FetchBeforeExecute = 11601,
    NumberOutOfRange = 64110,
};

} // namespace vantorel
