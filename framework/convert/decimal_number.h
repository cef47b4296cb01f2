#pragma once

#include "framework/convert/value.h"
#include "support/base/status.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// The number 0.d1d2... x 10^exponent over borrowed digits, with neither leading nor trailing zeros. Zero is the
/// digit 0 with the exponent 1.
struct DecimalNumber {
    std::string_view digits = "0";
    int exponent = 1;
    bool negative = false;
    bool exponentForm = false;

    /// From digits that may have zeros at both ends and blanks in front.
    static DecimalNumber normalised(std::string_view digits, int exponent, bool negative, bool exponentForm = false);

    int digitCount() const { return static_cast<int>(digits.size()); }
    bool isZero() const { return digits.front() == '0'; }
    bool hasFraction() const { return digitCount() > exponent; }

    /// The digit at a position counted from the first one; zero outside the digits.
    char digitAt(int position) const {
        return position >= 0 && position < digitCount() ? digits[static_cast<std::size_t>(position)] : '0';
    }

    /// Without the digits beyond so many fractional ones.
    DecimalNumber truncatedToScale(int scale) const;

    /// Rounded half up. Changed digits go to `room`, which has space for the present ones and may be where they are.
    DecimalNumber roundedToScale(int scale, char* room) const;

    /// The magnitude of the integer part; none when it needs more than 64 bits.
    std::optional<std::uint64_t> integerPart() const;
};

using DigitRoom = std::array<char, DecimalDigitRecord::maxDigits>;

struct WrittenExponent {
    int value;
    std::size_t length;
};

/// Reads an optional sign and digits from the front of the text. None without a digit or beyond 16 bits.
std::optional<WrittenExponent> parseExponent(std::string_view text);

/// Fails with 22018 for text that is no number, and with 22003 when its exponent needs more than 16 bits.
Status parseDecimalText(std::string_view text, DigitRoom& room, DecimalNumber& number);

Status unpackDecimal(ByteView packed, int scale, DigitRoom& room, DecimalNumber& number);

/// Fills the whole of `packed`. The number's integer digits must fit.
void packDecimal(const DecimalNumber& number, int scale, ByteSpan packed);

/// The record needs no alignment.
DecimalNumber readDigitRecord(const void* record);
void writeDigitRecord(const DecimalNumber& number, void* record);

DecimalNumber decimalOfInteger(std::uint64_t magnitude, bool negative, DigitRoom& room);

/// More digits than these tell nothing further about a double.
constexpr int maxDoubleDigits = 17;

/// A finite value, rounded half up to at most `maxDoubleDigits` digits.
DecimalNumber decimalOfDouble(double value, int significantDigits, DigitRoom& room);

/// The double nearest to the number's first digits; none when it is too large.
std::optional<double> doubleOfDecimal(const DecimalNumber& number, int significantDigits);

} // namespace vantorel
