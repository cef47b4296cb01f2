#pragma once

#include <cstddef>

namespace vantorel {

/// The obfuscation of a password in LOGIN7, which the server also undoes for a secret written as a binary constant:
/// each byte's halves swapped, then exclusive-or with 0xA5.
constexpr std::byte obfuscateLoginByte(std::byte value) {
    constexpr std::byte mask{0xA5};
    return ((value << 4) | (value >> 4)) ^ mask;
}

} // namespace vantorel
