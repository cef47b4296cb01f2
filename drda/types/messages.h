#pragma once

#include <cstdint>

namespace vantorel {

/// The texts of server SQLCODEs. The listed SQLCODEs have numbers of their own from the table of sqlcode_map.cpp.
enum class SqlcodeMessage : std::int32_t {
    Unlisted = 8307,
};

} // namespace vantorel
