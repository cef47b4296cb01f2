#pragma once

#include "framework/convert/decimal_number.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vantorel {

/// The characters of the longest real, -1.234567E-10.
constexpr std::size_t realDisplayWidth = 13;

struct NumberText {
    std::size_t written;
    /// The characters that all digits need; above `written` when some were dropped.
    std::size_t needed;

    bool truncated() const { return needed > written; }
};

/// Writes the fixed form, without a zero before the point, and pads the fraction to the scale as far as there is room.
/// A number in exponent form is not padded, and is written with its exponent when the fixed form does not fit. None
/// when not even the order of magnitude fits.
std::optional<NumberText> formatDecimalText(const DecimalNumber& number, int scale, std::span<char> room);

/// The largest scale at which `formatScaledInteger` takes a number.
constexpr int largestIntegerScale = 19;

/// Writes the number `magnitude` x 10^-scale as `formatDecimalText` writes it, with the fraction padded to
/// `paddedScale` digits; the scale is at most `largestIntegerScale`. None, with the room left as it was, when the
/// whole text does not fit.
std::optional<std::size_t> formatScaledInteger(std::uint64_t magnitude, bool negative, int scale, int paddedScale,
                                               std::span<char> room);

/// Writes a floating-point value with so many significant digits, or the spelling of an infinity or a NaN, which is
/// never cut.
std::optional<NumberText> formatFloatText(double value, int significantDigits, std::span<char> room);

} // namespace vantorel
