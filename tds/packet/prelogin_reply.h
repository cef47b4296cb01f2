#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <optional>

namespace vantorel {

class TdsNetReadBuffer;

/// What the driver keeps of the server's answer to PRELOGIN.
struct TdsPreloginReply {
    std::optional<std::uint8_t> serverMajorVersion;
    std::optional<std::uint8_t> encryption;
};

/// Sets only what the answer holds. What was read before a failure stays.
Status tdsReadPreloginReply(TdsNetReadBuffer& reader, TdsPreloginReply& reply);

} // namespace vantorel
