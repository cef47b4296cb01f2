#pragma once

#include <cstdint>

namespace vantorel {

enum class ConfigMessage : std::int32_t {
    ProfileNotOpen = 2717,
    UnknownTraceMode = 30060,
};

} // namespace vantorel
