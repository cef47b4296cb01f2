#pragma once

#include <cstdint>

namespace vantorel {

enum class ParseMessage : std::int32_t {
    SyntaxError = 2704,
    SyntaxErrorIn = 2705,
    RepeatedKeyword = 2706,
    SynonymousKeywords = 2707,
    UnsupportedXmlEncoding = 2806,
    ProtectedValueUnavailable = 2807,
    ValueNotProtected = 2808,
};

} // namespace vantorel
