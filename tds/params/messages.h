/*
 * Numbers the messages that parameter code passes to fail alongside a general error.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class TdsParamsMessage : std::int32_t {
    TooFewMarkers = 1246,
    ArgumentNotNamed = 1247,
    BulkInsertRequired = 1248,
    BulkInsertNotPossible = 1249,
    NotAnArgumentName = 1259,
};

} // namespace vantorel
