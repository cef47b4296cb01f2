#pragma once

#include <cstdint>

namespace vantorel {

enum class NetMessage : std::int32_t {
    SocketError = 7500,
    TimedOut = 7501,
    ConnectionLost = 7503,
    DataIncomplete = 7504,
    CannotConnect = 7505,
    NoHostOrPort = 7508,
    ConnectTimedOut = 7513,
};

} // namespace vantorel
