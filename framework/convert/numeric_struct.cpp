/*
 * Turns a decimal number into an SQL_NUMERIC_STRUCT. The precision and scale come from the given
 * layout or from the digits themselves; the number is then cut to that scale, and its digits,
 * padded with zeros, become the stored integer. A DecimalNumber reads as 0.digits times
 * 10^exponent, so 123.45 has digits 12345 and exponent 3.
 */
#include "framework/convert/numeric_struct.h"

#include "framework/convert/conversion_errors.h"
#include "framework/convert/numeric_magnitude.h"

#include <utility>

namespace vantorel {
namespace {

constexpr std::string_view largestMagnitude = "340282366920938463463374607431768211455";
constexpr int maxDigits = maxNumericDigits;

struct Layout {
    int precision;
    int scale;
};

/// None when the integer digits are too many.
std::optional<Layout> layoutNeededBy(const DecimalNumber& number, bool usePositiveScale) {
    const int count = number.digitCount();
    const int exponent = number.exponent;
    if (exponent > count && usePositiveScale) {
        return exponent <= maxDigits ? std::optional(Layout{exponent, 0}) : std::nullopt;
    }
    if (exponent < 0) {
        // For 0.0012, digits 12 and exponent -2, this gives precision 4 and scale 4. From 39 zeros
        // after the point on, no digit can be kept and the number is stored as 0.
        const int scale = std::min(count - exponent, maxDigits);
        return -exponent < maxDigits ? Layout{scale, scale} : Layout{1, 0};
    }
    if (count < maxDigits) {
        return Layout{count, count - exponent};
    }
    // Both strings have 39 digits here, so comparing them as text compares their values.
    const int precision = number.digits.substr(0, maxDigits) > largestMagnitude ? maxDigits - 1 : maxDigits;
    return exponent <= precision ? std::optional(Layout{precision, precision - exponent}) : std::nullopt;
}

std::optional<Layout> layoutIfFitting(const DecimalNumber& number, NumericLayout given) {
    if (!number.isZero() && number.exponent > given.precision - given.scale) {
        return std::nullopt;
    }
    return Layout{given.precision, given.scale};
}

} // namespace

Status makeNumericStruct(const DecimalNumber& number, std::optional<NumericLayout> layout, bool usePositiveScale,
                         SQL_NUMERIC_STRUCT& numeric) {
    const std::optional<Layout> chosen =
        layout ? layoutIfFitting(number, *layout) : layoutNeededBy(number, usePositiveScale);
    if (!chosen || !std::in_range<SQLSCHAR>(chosen->scale)) {
        return failValueDoesNotFit();
    }

    const DecimalNumber kept = number.truncatedToScale(chosen->scale);
    // 12.5 at scale 3 has digits 125 and exponent 2, so 2 + 3 - 3 = 2 zeros make it 12500.
    const int zeros = kept.isZero() ? 0 : kept.exponent + chosen->scale - kept.digitCount();
    RETURN_IF_FAILED(
        digitsToNumeric(kept.digits, std::as_writable_bytes(std::span(numeric.val)), static_cast<std::size_t>(zeros)));
    numeric.precision = static_cast<SQLCHAR>(chosen->precision);
    numeric.scale = static_cast<SQLSCHAR>(chosen->scale);
    numeric.sign = kept.negative ? 0 : 1;
    if (kept.digits != number.digits) {
        warn(Error::FractionalTruncation);
    }
    return Status::Ok;
}

} // namespace vantorel
