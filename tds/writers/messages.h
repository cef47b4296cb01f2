/*
 * Numbers the messages for long values and bulk columns that fail.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class TdsWriterMessage : std::int32_t {
    LongValueEndedEarly = 1290,
    LongValueSplitCharacter = 1291,
    BulkColumnTypeNotLoadable = 1292,
};

} // namespace vantorel
