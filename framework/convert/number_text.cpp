#include "framework/convert/number_text.h"

#include "support/text/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace vantorel {
namespace {

/// Appends text for as long as there is room.
class BoundedWriter {
public:
    explicit BoundedWriter(std::span<char> room) : room_(room) {}

    /// The runs of digits are too short to be worth a call to copy them.
    void put(std::string_view text) {
        for (const char character : text) {
            put(character);
        }
    }

    void put(char character) {
        if (size_ < room_.size()) {
            room_[size_++] = character;
        }
    }

    void putZeros(int count) {
        for (; count > 0 && size_ < room_.size(); --count) {
            room_[size_++] = '0';
        }
    }

    std::size_t size() const { return size_; }

private:
    std::span<char> room_;
    std::size_t size_ = 0;
};

std::size_t fixedFormLength(const DecimalNumber& number) {
    const int length = number.hasFraction() ? number.digitCount() + 1 - std::min(number.exponent, 0) : number.exponent;
    return static_cast<std::size_t>(number.negative + length);
}

std::size_t writeFixedForm(const DecimalNumber& number, int scale, std::span<char> room) {
    BoundedWriter writer(room);
    if (number.negative && room.size() > 1) {
        writer.put('-');
    }
    const auto integerDigits = static_cast<std::size_t>(std::clamp(number.exponent, 0, number.digitCount()));
    writer.put(number.digits.substr(0, integerDigits));
    writer.putZeros(number.exponent - number.digitCount());

    const int fractionDigits = std::max(number.digitCount() - number.exponent, 0);
    const int padding = number.exponentForm ? 0 : scale - fractionDigits;
    if (fractionDigits > 0 || padding > 0) {
        writer.put('.');
        writer.putZeros(-number.exponent);
        writer.put(number.digits.substr(integerDigits));
        writer.putZeros(padding);
    }
    return writer.size();
}

/// The characters of the fixed form with the zeros that pad its fraction to the scale.
std::size_t paddedFixedLength(const DecimalNumber& number, int scale) {
    const int integerDigits = std::clamp(number.exponent, 0, number.digitCount());
    const int fractionDigits = std::max(number.digitCount() - number.exponent, 0);
    const int padding = number.exponentForm ? 0 : std::max(scale - fractionDigits, 0);
    int length = number.negative + std::max(number.exponent, 0);
    if (fractionDigits > 0 || padding > 0) {
        length += 1 + std::max(-number.exponent, 0) + (number.digitCount() - integerDigits) + padding;
    }
    return static_cast<std::size_t>(length);
}

// The runs are a few characters long, too short to be worth a call.

char* putZeros(char* at, int count) {
    for (; count > 0; --count) {
        *at++ = '0';
    }
    return at;
}

char* putDigits(char* at, std::string_view digits) {
    for (const char digit : digits) {
        *at++ = digit;
    }
    return at;
}

/// `writeFixedForm` for a room that `paddedFixedLength` has shown to be large enough, which most values of a column
/// have; it writes runs rather than characters.
std::size_t writeWholeFixedForm(const DecimalNumber& number, int scale, char* room) {
    char* at = room;
    if (number.negative) {
        *at++ = '-';
    }
    const auto integerDigits = static_cast<std::size_t>(std::clamp(number.exponent, 0, number.digitCount()));
    at = putDigits(at, number.digits.substr(0, integerDigits));
    at = putZeros(at, number.exponent - number.digitCount());

    const int fractionDigits = std::max(number.digitCount() - number.exponent, 0);
    const int padding = number.exponentForm ? 0 : scale - fractionDigits;
    if (fractionDigits > 0 || padding > 0) {
        *at++ = '.';
        at = putZeros(at, -number.exponent);
        at = putDigits(at, number.digits.substr(integerDigits));
        at = putZeros(at, padding);
    }
    return static_cast<std::size_t>(at - room);
}

std::size_t writeExponentForm(const DecimalNumber& number, std::size_t digitCount, std::string_view exponent,
                              std::span<char> room) {
    BoundedWriter writer(room);
    if (number.negative) {
        writer.put('-');
    }
    writer.put(number.digits.front());
    if (number.digitCount() > 1) {
        writer.put('.');
        writer.put(number.digits.substr(1, digitCount - 1));
    }
    writer.put('E');
    writer.put(exponent);
    return writer.size();
}

std::string_view spellingOfNonFinite(double value) {
    constexpr std::uint64_t quietBit = std::uint64_t{1} << 51;
    const bool quiet = (std::bit_cast<std::uint64_t>(value) & quietBit) != 0;
    const std::string_view spelling = std::isinf(value) ? "-1.#INF" : quiet ? "-1.#QNAN" : "-1.#SNAN";
    return spelling.substr(std::signbit(value) ? 0 : 1);
}

std::optional<NumberText> writeWhole(std::string_view text, std::span<char> room) {
    if (text.size() > room.size()) {
        return std::nullopt;
    }
    return NumberText{text.copy(room.data(), text.size()), text.size()};
}

} // namespace

std::optional<NumberText> formatDecimalText(const DecimalNumber& number, int scale, std::span<char> room) {
    const std::size_t fixedLength = fixedFormLength(number);
    if (fixedLength <= room.size()) {
        const std::size_t written = paddedFixedLength(number, scale) <= room.size()
                                        ? writeWholeFixedForm(number, scale, room.data())
                                        : writeFixedForm(number, scale, room);
        return NumberText{written, written};
    }

    const bool integerPartFits =
        static_cast<std::size_t>(std::max(number.negative + number.exponent, 1)) <= room.size();
    if (number.exponentForm && number.exponent != 1) {
        const DecimalText exponent(number.exponent - 1);
        const std::size_t count = number.digits.size();
        const std::size_t marks = count > 1 ? 2 : 1; // The E, and a point before further digits.
        const std::size_t length = number.negative + count + marks + exponent.view().size();
        if (length <= fixedLength || !integerPartFits) {
            const std::size_t excess = length - std::min(length, room.size());
            if (excess >= count) {
                return std::nullopt;
            }
            return NumberText{writeExponentForm(number, count - excess, exponent.view(), room),
                              std::min(length, fixedLength)};
        }
    }
    if (!integerPartFits) {
        return std::nullopt;
    }
    return NumberText{writeFixedForm(number, scale, room), fixedLength};
}

namespace {

constexpr auto powersOfTen = [] {
    std::array<std::uint64_t, largestIntegerScale + 1> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

constexpr auto digitPairs = [] {
    constexpr std::size_t pairs = 100;
    std::array<char, 2 * pairs> digits{};
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        digits[2 * pair] = static_cast<char>('0' + pair / 10);
        digits[2 * pair + 1] = static_cast<char>('0' + pair % 10);
    }
    return digits;
}();

/// The digits of a number above 0.
std::size_t digitCountOf(std::uint64_t number) {
    // log10(2) is about 1233 / 4096; the estimate is exact or one too low.
    constexpr unsigned log10Of2 = 1233;
    constexpr unsigned log10Shift = 12;
    const auto estimate =
        static_cast<std::size_t>((static_cast<unsigned>(std::bit_width(number)) * log10Of2) >> log10Shift);
    return estimate + (estimate < powersOfTen.size() && number >= powersOfTen[estimate] ? 1 : 0);
}

// A number of up to eight digits is turned into a binary fraction of 2^57 whose integer part is its first digit or
// pair; each multiplication of the rest by 100 then brings the next pair up. The rounding of the multiplier adds less
// than 10^8 to a fraction that needs an error below 2^57 / 10^6 to give the right digits.
constexpr unsigned fractionBits = 57;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << fractionBits) - 1;
constexpr std::size_t shortDigits = 8;
constexpr std::uint64_t shortLimit = 100'000'000;

/// By the count of digits: 2^57 over the power of ten that leaves the first digit, or the first pair for an even
/// count, in front of the point.
constexpr auto leadingPairMultipliers = [] {
    std::array<std::uint64_t, shortDigits + 1> multipliers{};
    for (std::size_t count = 1; count <= shortDigits; ++count) {
        const std::size_t behind = count % 2 != 0 ? count - 1 : count - 2;
        multipliers[count] = (std::uint64_t{1} << fractionBits) / powersOfTen[behind] + 1;
    }
    return multipliers;
}();

/// Brings the next pair of digits in front of the point and writes it.
char* putNextPair(char* at, std::uint64_t& fraction) {
    fraction = (fraction & fractionMask) * 100;
    std::memcpy(at, &digitPairs[2 * (fraction >> fractionBits)], 2);
    return at + 2;
}

/// Writes `count` digits, at most eight, of a number below 10^count, with zeros in front where it has fewer.
char* putShortDigits(char* at, std::uint32_t number, std::size_t count) {
    if (count == 0) {
        return at;
    }
    std::uint64_t fraction = number * leadingPairMultipliers[count];
    if (count % 2 != 0) {
        *at++ = static_cast<char>('0' + (fraction >> fractionBits));
    } else {
        std::memcpy(at, &digitPairs[2 * (fraction >> fractionBits)], 2);
        at += 2;
    }
    // The pairs behind the first digit or pair.
    switch ((count - 1) / 2) {
    case 3:
        at = putNextPair(at, fraction);
        [[fallthrough]];
    case 2:
        at = putNextPair(at, fraction);
        [[fallthrough]];
    case 1:
        at = putNextPair(at, fraction);
        break;
    default:
        break;
    }
    return at;
}

/// Writes `count` digits of a number below 10^count, with zeros in front where it has fewer, in pieces of eight.
char* putNumberDigits(char* at, std::uint64_t number, std::size_t count) {
    if (count <= shortDigits) {
        return putShortDigits(at, static_cast<std::uint32_t>(number), count);
    }
    if (count <= 2 * shortDigits) {
        at = putShortDigits(at, static_cast<std::uint32_t>(number / shortLimit), count - shortDigits);
        return putShortDigits(at, static_cast<std::uint32_t>(number % shortLimit), shortDigits);
    }
    constexpr std::uint64_t longLimit = shortLimit * shortLimit;
    const std::uint64_t rest = number % longLimit;
    at = putShortDigits(at, static_cast<std::uint32_t>(number / longLimit), count - 2 * shortDigits);
    at = putShortDigits(at, static_cast<std::uint32_t>(rest / shortLimit), shortDigits);
    return putShortDigits(at, static_cast<std::uint32_t>(rest % shortLimit), shortDigits);
}

/// The digits of the fraction that are left when its trailing zeros are dropped, and that fraction; none for zero.
std::size_t dropTrailingZeros(std::uint64_t& fraction, std::size_t digits) {
    if (fraction == 0) {
        return 0;
    }
    for (; fraction % 10 == 0; fraction /= 10) {
        --digits;
    }
    return digits;
}

} // namespace

std::optional<std::size_t> formatScaledInteger(std::uint64_t magnitude, bool negative, int scale, int paddedScale,
                                               std::span<char> room) {
    const auto digitsOfScale = static_cast<std::size_t>(scale);
    const std::uint64_t power = powersOfTen[digitsOfScale];
    const std::uint64_t integer = magnitude / power;
    std::uint64_t fraction = magnitude % power;
    const std::size_t padded = static_cast<std::size_t>(std::max(paddedScale, 0));
    // Padded to its scale, the fraction is written whole and its trailing zeros need not be found.
    const std::size_t fractionDigits =
        padded >= digitsOfScale ? (fraction != 0 ? digitsOfScale : 0) : dropTrailingZeros(fraction, digitsOfScale);
    // A number below 1 has no zero in front of its point, unless it is zero.
    const std::size_t integerDigits = integer != 0 ? digitCountOf(integer) : fractionDigits == 0 ? 1 : 0;
    const std::size_t padding = padded > fractionDigits ? padded - fractionDigits : 0;
    const bool hasSign = negative && magnitude != 0;
    const bool hasPoint = fractionDigits + padding != 0;
    const std::size_t length = hasSign + integerDigits + hasPoint + fractionDigits + padding;
    if (length > room.size()) {
        return std::nullopt;
    }

    char* at = room.data();
    if (hasSign) {
        *at++ = '-';
    }
    at = putNumberDigits(at, integer, integerDigits);
    if (hasPoint) {
        *at++ = '.';
        at = putNumberDigits(at, fraction, fractionDigits);
        std::fill_n(at, padding, '0');
    }
    return length;
}

std::optional<NumberText> formatFloatText(double value, int significantDigits, std::span<char> room) {
    if (!std::isfinite(value)) {
        return writeWhole(spellingOfNonFinite(value), room);
    }
    if (value == 0) {
        return writeWhole(std::signbit(value) && room.size() > 1 ? "-0" : "0", room);
    }
    DigitRoom digits;
    return formatDecimalText(decimalOfDouble(value, significantDigits, digits), 0, room);
}

} // namespace vantorel
