/*
 * Numbers the catalog messages that error records carry as plain integers; all fit the 16 bits up
 * to which getText consults the catalog.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class TTCMessage : std::int32_t {
    ProtocolError = 10695,
    MissingHandler = 10698,
    OutOfMemory = 10699,
    ConnectionLost = 10703,
    ReadFailed = 10706,
    NothingRead = 10707,
    TimedOut = 10708,
    BadArgument = 10709,
    BadState = 10710,
    NoPacketType = 10711,
    ValueOutOfRange = 11600,
    EndOfFileOnChannel = 11604,
    NotConnected = 11605,
};

} // namespace vantorel
