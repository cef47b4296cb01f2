#pragma once

#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

/// The outcome of every operation of the Oracle engine. Every value other than `Ok` and `NoData` has been recorded on
/// the session's error handler with a catalog message, except where a function's header says that its caller records.
enum class [[nodiscard]] TTCStatus : std::int16_t{
    Ok = 0,
    NoData = 100, ///< Oracle error 1403
    Error = -1,   ///< the reason is the latest record of the session's error handler
    ReadFailed = -2,
    NothingRead = -3,
    ConnectionLost = -4,
    ProtocolError = -5, ///< a malformed or unexpected reply
    TimedOut = -6,      ///< a time-out or a cancel
    BadArgument = -10,
    BadState = -11,
    NoPacketType = -12,  ///< a packet was sent without a type
    BreakReceived = -13, ///< a MARKER arrived while a message was read
    DigitsCut = -99,     ///< a warning of the value codecs
    OutOfMemory = -999,
    ValueOutOfRange = -1426, ///< a value does not fit its target, or a malformed variable-length integer
    EndOfFileOnChannel = -3113,
    NotConnected = -3114,
    WouldBlock = -3123,
    ServerResultMissing = -24200,
};

[[nodiscard]] constexpr bool failed(TTCStatus status) {
    return status != TTCStatus::Ok && status != TTCStatus::NoData;
}

[[nodiscard]] constexpr std::int32_t statusValue(TTCStatus status) {
    return static_cast<std::int32_t>(status);
}

} // namespace vantorel
