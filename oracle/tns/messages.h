#pragma once

#include <cstdint>

namespace vantorel {

enum class TnsMessage : std::int32_t {
    UnexpectedConnectReply = 10621,
    NotAnOracleListener = 10622,
    NoConnectData = 10700,
    NoPort = 10701,
    NoHost = 10702,
    ConnectDataUnavailable = 10704,
    /// A text could not be converted between UTF-16 and the session's character set.
    TextNotConvertible = 10712,
    CannotReachServer = 11603,
    TransformCheckFailed = 11611,
    RefuseFormat = 12600,
    /// The texts of the listener's errors 12500 to 12526, at the error number + 600.
    FirstListenerError = 13100,
    LastListenerError = 13126,
};

} // namespace vantorel
