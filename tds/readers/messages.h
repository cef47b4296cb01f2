#pragma once

#include <cstdint>

namespace vantorel {

/// The texts are the driver's, shared with the description of a result without its execution.
enum class TdsReaderMessage : std::int32_t {
    UdtColumnRefused = 1255,
    UdtColumnReturned = 1256,
};

} // namespace vantorel
