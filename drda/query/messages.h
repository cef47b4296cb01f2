#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the NRQ statement.
enum class NrqQueryMessage : std::int32_t {
    StatementTooLong = 8322,
    CallInBatch = 8349,
};

} // namespace vantorel
