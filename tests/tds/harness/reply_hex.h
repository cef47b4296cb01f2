#pragma once

#include "support/base/bytes.h"
#include "tests/harness/hex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

// Hexadecimal pieces of the messages that a scripted server sends.

/// A TDS message in one packet of the given status (01 ends the message), from hexadecimal data.
inline std::string tdsPacket(std::string_view status, const std::string& data) {
    std::byte length[2];
    storeBigEndian<std::uint16_t>(length, static_cast<std::uint16_t>(8 + data.size() / 2));
    return "04" + std::string(status) + hexFromBytes(length) + "00330100" + data;
}

/// A little-endian number of so many bytes.
inline std::string le(std::uint64_t value, std::size_t bytes) {
    std::vector<std::byte> out(bytes);
    for (std::size_t index = 0; index < bytes; ++index) {
        out[index] = static_cast<std::byte>(value >> (8 * index));
    }
    return hexFromBytes(out);
}

inline std::string utf16(std::u16string_view text) {
    std::string hex;
    for (const char16_t unit : text) {
        hex += le(unit, 2);
    }
    return hex;
}

/// UTF-16 text with a 1-byte or 2-byte count of characters in front.
inline std::string byteText(std::u16string_view text) {
    return le(text.size(), 1) + utf16(text);
}

inline std::string shortText(std::u16string_view text) {
    return le(text.size(), 2) + utf16(text);
}

} // namespace vantorel::test
