#pragma once

#include <cstdint>

namespace vantorel {

enum class TdsParamsMessage : std::int32_t {
    BulkInsertRequired = 1248,
    BulkInsertNotPossible = 1249,
};

} // namespace vantorel
