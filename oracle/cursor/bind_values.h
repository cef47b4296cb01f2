#pragma once

#include "oracle/cursor/statement.h"

#include <cstdint>

namespace vantorel {

enum class BindMessage : std::int32_t {
    EmptySqlText = 10725,
};

/// Checks the bind values of `rows` rows from `firstRow` that could only fail once their request is under way: a
/// double that no NUMBER holds (NaN and infinity included) fails with `ValueOutOfRange` and message 64110, a bound
/// locator longer than its element with `ProtocolError` and message 10695. An execute call runs it before it writes
/// its first byte, so that a refused value never leaves half a request with the server.
[[nodiscard]] TTCStatus checkBindValues(TTCStmt& statement, std::uint32_t firstRow, std::uint32_t rows);

/// Whether a bind's values follow all the others in a row: its longest value exceeds what the session binds inline.
[[nodiscard]] bool isLongBind(const TTCStmt& statement, const TTCBind& bind);

} // namespace vantorel
