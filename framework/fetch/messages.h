#pragma once

#include <cstdint>

namespace vantorel {

enum class FetchMessage : std::int32_t {
    LongColumnCut = 6008,
    BoundColumnNotInResult = 6033,
    CursorIsForwardOnly = 6064,
    /// Appended to another message.
    InColumn = 6072,
    /// The rest of the value is lost, so there is no further piece to ask for.
    ValueCutByDriver = 6096,
};

} // namespace vantorel
