#pragma once

#include <cstdint>

namespace vantorel {

enum class QueryFileMessage : std::int32_t {
    BadHeader = 2720,
    CannotReplace = 2721,
};

} // namespace vantorel
