#pragma once

#include <cstdint>

namespace vantorel {

enum class CodepageMessage : std::int32_t {
    Truncated = 2735,
    Substituted = 2736,
    BadConversionTable = 2738,
    NoConverter = 2739, ///< the code page's number or name is appended where it is known
};

} // namespace vantorel
