#pragma once

#include <cstdint>

namespace vantorel {

enum class ExecuteMessage : std::int32_t {
    SeveralRowsChanged = 6034,
    /// Appended to another message.
    WhileReadingKey = 6035,
    CursorNotFound = 6036,
    CursorNotForUpdate = 6037,
    CursorNotOnRow = 6038,
    NoKeyColumn = 6039,
    NoRowChanged = 6052,
    /// Appended to another message.
    InPositionedStatement = 6081,
};

} // namespace vantorel
