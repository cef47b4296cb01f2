/*
 * Numbers the messages posted for malformed and unconnected DRDA exchanges.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class DrdaWireMessage : std::int32_t {
    MalformedReply = 1202,
    MalformedRequest = 1203,
    NotConnected = 1208,
};

} // namespace vantorel
