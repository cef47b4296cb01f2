/*
 * Converts hexadecimal text to bytes and back.
 */
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// Blanks between the pairs of digits are skipped.
inline std::vector<std::byte> bytesFromHex(std::string_view digits) {
    std::vector<std::byte> bytes;
    // The search for the next non-blank goes on behind each pair, so "0a ff" gives the bytes 10
    // and 255, and empty or blank text gives none.
    for (std::size_t at = 0; (at = digits.find_first_not_of(' ', at)) != std::string_view::npos; at += 2) {
        bytes.push_back(static_cast<std::byte>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

/// In lower case, without blanks.
inline std::string hexFromBytes(std::span<const std::byte> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const std::byte byte : bytes) {
        // Byte 175 gives 175 / 16 = 10, 'a', and 175 % 16 = 15, 'f'.
        text += digits[std::to_integer<std::size_t>(byte) / 16];
        text += digits[std::to_integer<std::size_t>(byte) % 16];
    }
    return text;
}

} // namespace vantorel::test
