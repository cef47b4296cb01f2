#pragma once

#include <cstdint>

namespace vantorel {

enum class VariantMessage : std::int32_t {
    /// Of a sql_variant whose base type, or whose C type, the driver cannot carry.
    UnsupportedBaseType = 6059,
};

} // namespace vantorel
