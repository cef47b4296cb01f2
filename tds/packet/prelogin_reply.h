#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <optional>

namespace vantorel {

class TdsNetReadBuffer;

/// The options of a PRELOGIN message, in the order in which the client sends them.
enum class TdsPreloginOption : std::uint8_t {
    Version,
    Encryption,
    Instance,
    ThreadId,
    Mars,
    TraceId,
    Terminator = 0xFF,
};

/// What the driver keeps of the server's answer to PRELOGIN.
struct TdsPreloginReply {
    std::optional<std::uint8_t> serverMajorVersion;
    std::optional<std::uint8_t> encryption;
};

/// Sets only what the answer holds. What was read before a failure stays.
Status tdsReadPreloginReply(TdsNetReadBuffer& reader, TdsPreloginReply& reply);

} // namespace vantorel
