#pragma once

#include <cstdint>

namespace vantorel {

enum class StatementMessage : std::int32_t {
    StaticCursorRequired = 6085,
};

} // namespace vantorel
