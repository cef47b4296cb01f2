/*
 * Numbers the messages with which the crypto code reports failures.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class CryptoMessage : std::int32_t {
    SecretInWrongState = 2809,
    CipherRefused = 2836,
    NoRandomSource = 2837,
};

} // namespace vantorel
