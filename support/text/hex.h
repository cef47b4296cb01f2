#pragma once

// Bytes as hexadecimal text, written in upper case and read in either. Targets must have room for the result.

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// Writes two digits a byte, without a terminator, and answers the size of the text in *bytes*. The target may
/// start where the data does.
std::size_t hexify(std::span<char> target, ByteView data);
std::size_t wideHexify(std::span<char16_t> target, ByteView data);

/// Writes a number with at least `minDigits` digits, and a terminator. It answers the number of digits, or 0 when
/// they do not fit.
std::size_t hexify(std::span<char> target, std::uint32_t number, std::size_t minDigits);

/// The bytes that so many digits give: an odd last digit is the high half of one more.
constexpr std::size_t dehexifiedSize(std::size_t digits) {
    return digits / 2 + digits % 2;
}

/// Fails at the first element that is no digit; the bytes before it have been written.
Status dehexify(ByteSpan target, std::string_view text);
Status wideDehexify(ByteSpan target, std::u16string_view text);

/// Also writes twice each whole byte that equals `doubled`, and tells how many bytes it wrote.
Status dehexify(ByteSpan target, std::string_view text, std::byte doubled, std::size_t& written);

/// True for the empty text too.
bool isHexString(std::string_view text);

/// The value of one digit, in either case; none for any other character.
std::optional<unsigned> hexDigitValue(char32_t digit);

} // namespace vantorel
