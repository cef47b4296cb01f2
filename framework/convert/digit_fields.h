#pragma once

#include "support/base/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

/// Writes `width` digits with leading zeros and no terminator. A number that does not fit shows as asterisks.
template <std::size_t width, typename Char>
constexpr void formatDigitField(Char* field, std::uint32_t number) {
    for (std::size_t place = width; place > 0; --place) {
        field[place - 1] = static_cast<Char>('0' + number % 10);
        number /= 10;
    }
    if (number != 0) {
        std::fill_n(field, width, Char{'*'});
    }
}

// Each of these writes 8-bit or UTF-16 text.

template <typename Char>
constexpr void formatTwoDigits(Char* field, std::uint16_t number) {
    formatDigitField<2>(field, number);
}

template <typename Char>
constexpr void formatThreeDigits(Char* field, std::int32_t number) {
    formatDigitField<3>(field, static_cast<std::uint32_t>(number));
}

template <typename Char>
constexpr void formatFourDigits(Char* field, std::int16_t number) {
    formatDigitField<4>(field, static_cast<std::uint32_t>(number));
}

/// A negative number is written as zero.
template <typename Char>
constexpr void formatNineDigits(Char* field, std::int32_t number) {
    formatDigitField<9>(field, static_cast<std::uint32_t>(std::max(number, 0)));
}

/// Narrows as many code units as fit; one that is not ASCII becomes an asterisk. Returns the characters written.
std::string_view narrowUtf16ToAscii(std::span<char> room, ByteView littleEndianText);
std::string_view narrowUtf16BEToAscii(std::span<char> room, ByteView bigEndianText);

/// The same for any UTF-16 or UTF-32 code page.
std::string_view narrowToAscii(std::span<char> room, std::int32_t codePage, ByteView text);

} // namespace vantorel
