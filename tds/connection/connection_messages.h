#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the connection: its login and its session.
enum class SswpConnectionMessage : std::int32_t {
    EncryptionUnavailable = 1243,
    DomainGivenTwice = 1251,
    ServerRequiresEncryption = 1252,
    UnexpectedSecurityToken = 1253,
    NotSqlServer = 1270,
    LoginTextTooLong = 1272,
    NoPreloginAnswer = 1273,
    NoLoginAnswer = 1274,
};

} // namespace vantorel
