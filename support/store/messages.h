#pragma once

#include <cstdint>

namespace vantorel {

enum class StoreMessage : std::int32_t {
    TooManySortKeys = 2710,
};

} // namespace vantorel
