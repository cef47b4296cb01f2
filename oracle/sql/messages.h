#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the Oracle escape translation.
enum class OracleSqlMessage : std::int32_t {
    UnknownConvertType = 6045,
    OuterJoinWithoutOn = 6047,
};

} // namespace vantorel
