#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the fetch, the column values and long data of the Oracle statement.
enum class OracleFetchMessage : std::int32_t {
    NumberOfResultColumn = 1217,
    NumberOfOutputParameter = 1218,
    UnfetchableColumn = 1224,
    RowidNotConvertible = 1271,
};

} // namespace vantorel
