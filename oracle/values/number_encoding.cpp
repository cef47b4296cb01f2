#include "oracle/values/number_codec.h"

#include "oracle/values/number_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace vantorel {

using namespace oranumber;

namespace {

/// Base-100 digits, most significant first, with their pair exponent.
struct Pairs {
    std::array<std::uint8_t, oraNumberMaxPairs> values{};
    std::size_t count = 0;
    int exponent = 0;
};

std::uint8_t writePairs(const Pairs& pairs, bool negative, std::span<std::byte, oraNumberMaxBytes> bytes) {
    std::size_t count = pairs.count;
    while (count > 0 && pairs.values[count - 1] == 0) {
        --count;
    }
    if (count == 0) {
        bytes[0] = std::byte{zeroByte};
        return 1;
    }
    bytes[0] = static_cast<std::byte>(negative ? negativeExponentBase - pairs.exponent
                                               : positiveExponentBase + pairs.exponent);
    for (std::size_t index = 0; index < count; ++index) {
        const unsigned pair = pairs.values[index];
        bytes[index + 1] = static_cast<std::byte>(negative ? negativeMantissaBase - pair : pair + 1);
    }
    std::size_t length = count + 1;
    if (negative && length < oraNumberMaxBytes) {
        bytes[length++] = std::byte{negativeTerminator};
    }
    return static_cast<std::uint8_t>(length);
}

void encodeMagnitude(std::uint64_t magnitude, bool negative, OraNumberBuffer& number) {
    std::array<std::uint8_t, 10> lowFirst{};
    std::size_t count = 0;
    for (; magnitude != 0; magnitude /= pairBase) {
        lowFirst[count++] = static_cast<std::uint8_t>(magnitude % pairBase);
    }
    Pairs pairs;
    pairs.count = count;
    pairs.exponent = static_cast<int>(count) - 1;
    std::reverse_copy(lowFirst.begin(), lowFirst.begin() + static_cast<std::ptrdiff_t>(count), pairs.values.begin());
    number[0] = static_cast<std::byte>(writePairs(pairs, negative, std::span(number).subspan<1>()));
}

std::uint64_t magnitudeOf(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

} // namespace

void oraNumberFromInt32(std::int32_t value, OraNumberBuffer& number) {
    encodeMagnitude(magnitudeOf(value), value < 0, number);
}

void oraNumberFromUInt32(std::uint32_t value, OraNumberBuffer& number) {
    encodeMagnitude(value, false, number);
}

void oraNumberFromInt64(std::int64_t value, OraNumberBuffer& number) {
    encodeMagnitude(magnitudeOf(value), value < 0, number);
}

void oraNumberFromUInt64(std::uint64_t value, OraNumberBuffer& number) {
    encodeMagnitude(value, false, number);
}

TTCStatus oraNumberFromDecimalParts(const DecimalNumber& given, std::span<std::byte, oraNumberMaxBytes> bytes,
                                    std::uint8_t& length) {
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber value = DecimalNumber::normalised(given.digits, given.exponent, given.negative);
    // A first digit alone in its pair leaves room for 39 more digits.
    const int carried = static_cast<int>(oraNumberMaxDigits) - (isOdd(value.exponent) ? 1 : 0);
    if (value.digitCount() > carried) {
        value = value.roundedToScale(carried - value.exponent, room.data());
    }
    if (value.isZero()) {
        bytes[0] = std::byte{zeroByte};
        length = 1;
        return TTCStatus::Ok;
    }
    Pairs pairs;
    pairs.exponent = pairExponentOf(value.exponent);
    if (pairs.exponent > largestPairExponent) {
        length = 0;
        return TTCStatus::ValueOutOfRange;
    }
    if (pairs.exponent < smallestPairExponent) {
        bytes[0] = std::byte{zeroByte};
        length = 1;
        return TTCStatus::Ok;
    }
    std::size_t index = 0;
    if (isOdd(value.exponent)) {
        pairs.values[pairs.count++] = static_cast<std::uint8_t>(value.digits[index++] - '0');
    }
    for (; index < value.digits.size(); index += 2) {
        const int units = index + 1 < value.digits.size() ? value.digits[index + 1] - '0' : 0;
        pairs.values[pairs.count++] = static_cast<std::uint8_t>((value.digits[index] - '0') * 10 + units);
    }
    length = writePairs(pairs, value.negative, bytes);
    return TTCStatus::Ok;
}

TTCStatus oraNumberFromDecimalParts(const DecimalDigitRecord& record, std::span<std::byte, oraNumberMaxBytes> bytes,
                                    std::uint8_t& length) {
    return oraNumberFromDecimalParts(readDigitRecord(&record), bytes, length);
}

TTCStatus oraNumberFromDecimal(const DecimalDigitRecord& record, OraNumberBuffer& number) {
    std::uint8_t length = 0;
    const TTCStatus status = oraNumberFromDecimalParts(record, std::span(number).subspan<1>(), length);
    number[0] = std::byte{length};
    return status;
}

TTCStatus oraNumberFromDouble(double value, OraNumberBuffer& number) {
    number[0] = std::byte{0};
    if (!std::isfinite(value)) {
        return TTCStatus::ValueOutOfRange;
    }
    if (value == 0.0) {
        number[0] = std::byte{1};
        number[1] = std::byte{zeroByte};
        return TTCStatus::Ok;
    }
    // The shortest text that reads back as the same double: "d.ddde-XX".
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), std::fabs(value), std::chars_format::scientific).ptr;
    const std::string_view written(text.data(), end);
    const std::size_t exponentMark = written.find('e');
    std::array<char, 20> digits{};
    std::size_t count = 0;
    for (const char character : written.substr(0, exponentMark)) {
        if (character != '.') {
            digits[count++] = character;
        }
    }
    int exponent = 0;
    const std::string_view exponentText = written.substr(exponentMark + 1);
    const char* exponentStart = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentStart, exponentText.data() + exponentText.size(), exponent);
    const DecimalNumber decimal = DecimalNumber::normalised({digits.data(), count}, exponent + 1, std::signbit(value));
    std::uint8_t length = 0;
    const TTCStatus status = oraNumberFromDecimalParts(decimal, std::span(number).subspan<1>(), length);
    number[0] = std::byte{length};
    return status;
}

} // namespace vantorel
