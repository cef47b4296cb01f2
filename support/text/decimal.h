#pragma once

// Integers as decimal text, and back.

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

/// The elements of the longest 64-bit number, with its sign.
inline constexpr std::size_t longestDecimalInteger = 20;

/// Writes a number, without a terminator, and answers its length; 0 when it does not fit.
template <std::integral Number>
std::size_t convert(std::span<char> target, Number number) {
    const auto [end, error] = std::to_chars(target.data(), target.data() + target.size(), number);
    return error == std::errc() ? static_cast<std::size_t>(end - target.data()) : 0;
}

template <std::integral Number>
std::size_t convert(std::span<char16_t> target, Number number) {
    char digits[longestDecimalInteger];
    const std::size_t length = convert(std::span(digits, std::min(target.size(), sizeof digits)), number);
    std::copy_n(digits, length, target.data());
    return length;
}

/// The same with the two bytes of each unit exchanged.
template <std::integral Number>
std::size_t convertUTF16Swap(std::span<char16_t> target, Number number) {
    const std::size_t length = convert(target, number);
    for (char16_t& unit : target.first(length)) {
        unit = reverseBytes(unit);
    }
    return length;
}

/// The terminated text of a number, in a buffer of its own: `DecimalTextW(port).view()`.
template <typename Char>
class BasicDecimalText {
public:
    template <std::integral Number>
    explicit BasicDecimalText(Number number) : length_(convert(std::span<Char>(elements_), number)) {}

    std::basic_string_view<Char> view() const { return {elements_, length_}; }
    const Char* c_str() const { return elements_; }

private:
    Char elements_[longestDecimalInteger + 1] = {};
    std::size_t length_;
};

using DecimalText = BasicDecimalText<char>;
using DecimalTextW = BasicDecimalText<char16_t>;

enum class FieldAlignment { Right, Left };

/// Writes a number of at most ten digits into a field of blanks, which is the target but for its terminator, and
/// answers the number of digits. Zero leaves the field blank; a number that does not fit is shown as asterisks.
std::size_t convertToField(std::span<char> target, std::uint64_t number, FieldAlignment alignment);
std::size_t convertToField(std::span<char> target, std::int64_t number, FieldAlignment alignment);

/// Reads a number of any standard integer type, with white space around it and behind its sign. After a failure,
/// which is on the error list, the number is as it was; a null number only has the text checked.
/// 8-bit text may mix "+" and white space in front of the digits, and is 0 when there are none. UTF-16 text must
/// have digits, and for an unsigned type a "+" only as its very first unit.
template <std::integral Number>
Status convert(std::string_view text, Number* number);

template <std::integral Number>
Status convert(std::u16string_view text, Number* number);

} // namespace vantorel
