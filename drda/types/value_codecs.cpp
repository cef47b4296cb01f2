/*
 * Converts column values between their DRDA wire forms and the types a client works with: packed,
 * zoned and DECFLOAT numbers, hexadecimal floating point, and date and time text. The decimal
 * forms meet in DecimalDigitRecord, whose exponent is the position of the decimal point counted
 * from the first digit. An incoming DECFLOAT is split into sign, digits and exponent, and record,
 * text or binary output is made from those parts; on the way out a record is fitted to the target
 * format before its bits are packed. The only shared state is constant, chiefly the declet tables
 * built at compile time.
 */
#include "drda/types/value_codecs.h"

#include "drda/types/ccsid_map.h"
#include "framework/convert/messages.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "support/codepage/character_converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

// ---- Densely packed decimal ------------------------------------------------------------------------------------

struct ThreeDigits {
    std::uint8_t hundreds;
    std::uint8_t tens;
    std::uint8_t units;
};

// The declet's ten bits p q r s t u v w x y, from bit 9 down to bit 0, as IEEE 754-2008 decodes them.
constexpr ThreeDigits decodeDeclet(unsigned declet) {
    const auto bit = [declet](int position) { return (declet >> position) & 1U; };
    const unsigned pqr = (declet >> 7) & 7U;
    const unsigned stu = (declet >> 4) & 7U;
    const unsigned wxy = declet & 7U;
    const unsigned pq = (declet >> 8) & 3U;
    const unsigned st = (declet >> 5) & 3U;
    const unsigned r = bit(7);
    const unsigned u = bit(4);
    const unsigned y = bit(0);
    const auto digits = [](unsigned hundreds, unsigned tens, unsigned units) {
        return ThreeDigits{static_cast<std::uint8_t>(hundreds), static_cast<std::uint8_t>(tens),
                           static_cast<std::uint8_t>(units)};
    };
    // With bit v clear, the three digits are all 0 to 7 and stand as plain three-bit groups:
    // 0b0010100011 splits into 001, 010, 0 and 011 and gives 1, 2, 3.
    if (bit(3) == 0) {
        return digits(pqr, stu, wxy);
    }
    // With v set, bits w and x tell which single digit is 8 or 9: units, tens or hundreds for 0, 1
    // and 2. Such a digit keeps only its lowest bit, and the bits this frees hold part of a small
    // digit. The value 3 means that at least two digits are large, and s and t then tell which.
    switch ((declet >> 1) & 3U) {
    case 0:
        return digits(pqr, stu, 8 + y);
    case 1:
        return digits(pqr, 8 + u, (st << 1) | y);
    case 2:
        return digits(8 + r, stu, (pq << 1) | y);
    default:
        break;
    }
    // Here at most one digit is small: units for 0, tens for 1, hundreds for 2, and none for 3.
    switch (st) {
    case 0:
        return digits(8 + r, 8 + u, (pq << 1) | y);
    case 1:
        return digits(8 + r, (pq << 1) | u, 8 + y);
    case 2:
        return digits(pqr, 8 + u, 8 + y);
    default:
        // Bits p and q play no part here, so four declets give the same digits: 0x0FF, 0x1FF,
        // 0x2FF and 0x3FF are all 999.
        return digits(8 + r, 8 + u, 8 + y);
    }
}

// The inverse of decodeDeclet, for digits 0 to 9. The 8-bits of the three digits, a, e and i,
// choose the layout. For 9, 0, 5 only a is set, so case 4 puts the upper two bits of the 5 in p
// and q and the low bit of the 9 in r. The result is 0b1010001101, which decodes to 9, 0, 5 again.
constexpr unsigned encodeDeclet(unsigned hundreds, unsigned tens, unsigned units) {
    const unsigned a = hundreds >> 3;
    const unsigned e = tens >> 3;
    const unsigned i = units >> 3;
    const unsigned bcd = hundreds & 7U;
    const unsigned fgh = tens & 7U;
    const unsigned jkm = units & 7U;
    const unsigned d = hundreds & 1U;
    const unsigned h = tens & 1U;
    const unsigned m = units & 1U;
    const unsigned jk = jkm >> 1;
    const unsigned fg = fgh >> 1;
    const auto declet = [](unsigned pqr, unsigned stu, unsigned vwx, unsigned y) {
        return (pqr << 7) | (stu << 4) | (vwx << 1) | y;
    };
    switch ((a << 2) | (e << 1) | i) {
    case 0:
        return (bcd << 7) | (fgh << 4) | jkm;
    case 1:
        return declet(bcd, fgh, 0b100, m);
    case 2:
        return declet(bcd, (jk << 1) | h, 0b101, m);
    case 3:
        return declet(bcd, 0b100 | h, 0b111, m);
    case 4:
        return declet((jk << 1) | d, fgh, 0b110, m);
    case 5:
        return declet((fg << 1) | d, 0b010 | h, 0b111, m);
    case 6:
        return declet((jk << 1) | d, 0b000 | h, 0b111, m);
    default:
        // Bits p and q are written as 0, so 999 becomes 0x0FF and not one of its three other
        // spellings.
        return declet(d, 0b110 | h, 0b111, m);
    }
}

constexpr unsigned decletCount = 1024;
constexpr unsigned threeDigitValues = 1000;

struct DecletTables {
    // Indexed by the ten raw bits, so every bit pattern that can arrive has an entry, the
    // redundant spellings included.
    std::array<ThreeDigits, decletCount> digits{};
    // Indexed by the number 0 to 999 that three decimal digits form.
    std::array<std::uint16_t, threeDigitValues> declets{};
};

constexpr DecletTables decletTables = [] {
    DecletTables tables;
    for (unsigned declet = 0; declet < decletCount; ++declet) {
        tables.digits[declet] = decodeDeclet(declet);
    }
    for (unsigned value = 0; value < threeDigitValues; ++value) {
        tables.declets[value] = static_cast<std::uint16_t>(encodeDeclet(value / 100, value / 10 % 10, value % 10));
    }
    return tables;
}();

// Fails the build if an edit to either function breaks the round trip. It starts from the 1000
// values, so declets that encodeDeclet doesn't produce are not covered.
static_assert(
    [] {
        for (unsigned value = 0; value < threeDigitValues; ++value) {
            const ThreeDigits digits = decletTables.digits[decletTables.declets[value]];
            if (digits.hundreds * 100U + digits.tens * 10U + digits.units != value) {
                return false;
            }
        }
        return true;
    }(),
    "every three digits come back from their declet");

// ---- DECFLOAT layout ---------------------------------------------------------------------------------------------

struct DecfloatFormat {
    // In bytes. formatOfSize picks the format by this alone.
    std::size_t size;
    std::size_t digits;
    // Added to the exponent before it is stored. The exponent belongs to the coefficient read as a
    // whole number, so 1.5 is 15 with exponent -1.
    int bias;
    int continuationBits; ///< of the exponent
    // The top two exponent bits go no higher than 2, because 3 there marks a large leading digit
    // or a special value. With 8 continuation bits that gives 3 * 256 - 1 = 767.
    int maxBiasedExponent;

    int minExponent() const { return -bias; }
    int maxExponent() const { return maxBiasedExponent - bias; }
    // The leading digit lives in the combination field, so only the others are in declets: 15 of
    // 16 digits make 5 declets, 33 of 34 make 11.
    std::size_t declets() const { return (digits - 1) / 3; }
};

// The exponents run from -398 to 369 here, and from -6176 to 6111 for decimal128.
constexpr DecfloatFormat decimal64{decimal64Size, decimal64Digits, 398, 8, 767};
constexpr DecfloatFormat decimal128{decimal128Size, decimal128Digits, 6176, 12, 12287};

// A null result means the length is that of neither format. Every caller tests for it before
// reading any bits.
const DecfloatFormat* formatOfSize(std::size_t size) {
    if (size == decimal64Size) {
        return &decimal64;
    }
    return size == decimal128Size ? &decimal128 : nullptr;
}

constexpr unsigned combinationInfinity = 0b11110;
constexpr unsigned combinationNaN = 0b11111;
constexpr std::uint8_t signBit = 0x80;
constexpr std::uint8_t signalingBit = 0x02;

/// The bits of a DECFLOAT, most significant first.
class BitReader {
public:
    explicit BitReader(ByteView bytes) : bytes_(bytes) {}

    // The end of the bytes is not tested here, so the takes must add up to no more than the value
    // holds. For decimal64, splitDecfloat takes 1 + 5 + 8 + 5 * 10 = 64 bits, for decimal128 1 + 5
    // + 12 + 11 * 10 = 128.
    unsigned take(int count) {
        unsigned value = 0;
        for (int index = 0; index < count; ++index, ++position_) {
            const auto byte = std::to_integer<unsigned>(bytes_[position_ / 8]);
            value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1U);
        }
        return value;
    }

private:
    ByteView bytes_;
    std::size_t position_ = 0;
};

class BitWriter {
public:
    // The bytes must start at zero because put only sets bits and doesn't clear any.
    explicit BitWriter(ByteSpan bytes) : bytes_(bytes) { std::ranges::fill(bytes_, std::byte{0}); }

    // Writes the low count bits of the value, highest first, and ignores the bits above them.
    // Calls must follow the order in which BitReader takes the fields.
    void put(unsigned value, int count) {
        for (int index = count - 1; index >= 0; --index, ++position_) {
            if (((value >> index) & 1U) != 0) {
                bytes_[position_ / 8] |= std::byte{static_cast<std::uint8_t>(0x80U >> (position_ % 8))};
            }
        }
    }

private:
    ByteSpan bytes_;
    std::size_t position_ = 0;
};

enum class DecfloatClass : std::uint8_t { Finite, Infinity, NaN, SignalingNaN };

/// A DECFLOAT taken apart: the coefficient's digits without leading zeros (none for zero), and its exponent.
struct DecfloatParts {
    DecfloatClass kind = DecfloatClass::Finite;
    bool negative = false;
    // The power of ten of the last digit, with the bias already removed. It stays 0 for infinities
    // and NaNs.
    int exponent = 0;
    std::array<char, decimal128Digits> digits{};
    std::size_t digitCount = 0;

    std::string_view coefficient() const { return {digits.data(), digitCount}; }
};

// For the decimal64 bytes 22 34 00 00 00 00 00 15 the combination is 0b01000, which gives exponent
// top 1 and leading digit 0. The continuation is 0x8D, so the biased exponent is 256 + 141 = 397
// and the exponent -1. The last declet is 015, which leaves the digits "15", so the value is 1.5.
// The view must be exactly as long as the format says.
DecfloatParts splitDecfloat(ByteView bytes, const DecfloatFormat& format) {
    DecfloatParts parts;
    BitReader reader(bytes);
    parts.negative = reader.take(1) != 0;
    const unsigned combination = reader.take(5);
    // Special values return before the exponent and the digits are read, so a NaN's remaining bits
    // are dropped and the digit count stays 0.
    if (combination == combinationInfinity) {
        parts.kind = DecfloatClass::Infinity;
        return parts;
    }
    if (combination == combinationNaN) {
        // The signaling flag is the bit right after the sign and the five combination bits, still
        // within the first byte.
        const bool signaling = (std::to_integer<std::uint8_t>(bytes[0]) & signalingBit) != 0;
        parts.kind = signaling ? DecfloatClass::SignalingNaN : DecfloatClass::NaN;
        return parts;
    }
    // A leading digit of 8 or 9 needs only its low bit, so the exponent's top two bits move one
    // place down: 0b11011 is exponent top 1 and digit 9. Otherwise the field is two exponent bits
    // followed by a three-bit digit.
    const bool largeDigit = (combination >> 3) == 0b11;
    const unsigned exponentTop = largeDigit ? (combination >> 1) & 3U : combination >> 3;
    const unsigned leadingDigit = largeDigit ? 8 + (combination & 1U) : combination & 7U;
    const unsigned biased = (exponentTop << format.continuationBits) | reader.take(format.continuationBits);
    parts.exponent = static_cast<int>(biased) - format.bias;

    const auto append = [&parts](unsigned digit) {
        // Zeros are skipped until the first other digit, so a zero coefficient ends with a count
        // of 0, which the users of the parts test for.
        if (parts.digitCount != 0 || digit != 0) {
            parts.digits[parts.digitCount++] = static_cast<char>('0' + digit);
        }
    };
    append(leadingDigit);
    for (std::size_t index = 0; index < format.declets(); ++index) {
        const ThreeDigits digits = decletTables.digits[reader.take(10)];
        append(digits.hundreds);
        append(digits.tens);
        append(digits.units);
    }
    return parts;
}

/// The coefficient digits (at most the format's count, leading zeros allowed) with the exponent, encoded.
void encodeFinite(ByteSpan bytes, const DecfloatFormat& format, bool negative, std::string_view digits, int exponent) {
    std::array<char, decimal128Digits> coefficient{};
    std::ranges::fill(coefficient, '0');
    // Right-aligned, because the exponent belongs to the last digit; the zeros filled in before it
    // pad the front. More digits than the format has would make the start negative, so callers
    // must have cut them.
    std::ranges::copy(digits, coefficient.begin() + static_cast<std::ptrdiff_t>(format.digits - digits.size()));
    const auto digitAt = [&coefficient](std::size_t index) { return static_cast<unsigned>(coefficient[index] - '0'); };

    // The exponent has to lie between the format's limits, which fitCoefficient sees to. A larger
    // one would spill into the bits of the combination that mark large digits and special values.
    const auto biased = static_cast<unsigned>(exponent + format.bias);
    const unsigned exponentTop = biased >> format.continuationBits;
    const unsigned leadingDigit = digitAt(0);
    const unsigned combination =
        leadingDigit >= 8 ? 0b11000U | (exponentTop << 1) | (leadingDigit & 1U) : (exponentTop << 3) | leadingDigit;
    BitWriter writer(bytes.first(format.size));
    writer.put(negative ? 1U : 0U, 1);
    writer.put(combination, 5);
    writer.put(biased & ((1U << format.continuationBits) - 1), format.continuationBits);
    // Starts at 1 because digit 0 is already in the combination field. The remaining 15 or 33
    // digits divide evenly into threes.
    for (std::size_t index = 1; index < format.digits; index += 3) {
        const unsigned value = digitAt(index) * 100 + digitAt(index + 1) * 10 + digitAt(index + 2);
        writer.put(decletTables.declets[value], 10);
    }
}

std::string_view specialText(DecfloatClass kind, bool negative) {
    switch (kind) {
    case DecfloatClass::Infinity:
        return negative ? "-Infinity" : "Infinity";
    case DecfloatClass::SignalingNaN:
        return negative ? "-sNaN" : "sNaN";
    // Finite would end up here as well, so callers must have tested the kind first.
    default:
        return negative ? "-NaN" : "NaN";
    }
}

DecfloatSpecial specialOf(DecfloatClass kind, bool negative) {
    const DecfloatSpecial base = kind == DecfloatClass::Infinity       ? DecfloatSpecial::Infinity
                                 : kind == DecfloatClass::SignalingNaN ? DecfloatSpecial::SignalingNaN
                                                                       : DecfloatSpecial::NaN;
    // Relies on each negative enumerator being exactly one above its positive counterpart.
    // Renumbering DecfloatSpecial without keeping that breaks the codes stored in records.
    return static_cast<DecfloatSpecial>(static_cast<std::int16_t>(base) + (negative ? 1 : 0));
}

/// The first byte of each special value; the others are 0.
std::uint8_t specialLeadByte(DecfloatSpecial special) {
    switch (special) {
    case DecfloatSpecial::NaN:
        return 0x7C;
    case DecfloatSpecial::NegativeNaN:
        return 0xFC;
    case DecfloatSpecial::SignalingNaN:
        return 0x7E;
    case DecfloatSpecial::NegativeSignalingNaN:
        return 0xFE;
    case DecfloatSpecial::Infinity:
        return 0x78;
    case DecfloatSpecial::NegativeInfinity:
        return 0xF8;
    }
    // Reached when a number cast to the enumeration matches none of its names; it is then written
    // as a quiet NaN.
    return 0x7C;
}

// Writes no more than the span holds, and leaves bytes beyond the given size as they were.
void writeSpecial(ByteSpan bytes, std::size_t size, std::uint8_t leadByte) {
    const ByteSpan value = bytes.first(std::min(size, bytes.size()));
    std::ranges::fill(value, std::byte{0});
    if (!value.empty()) {
        value[0] = std::byte{leadByte};
    }
}

// ---- Finite DECFLOAT to text and to binary -------------------------------------------------------------------

constexpr std::size_t decfloatTextRoom = 64;

/// The server's text form of a finite DECFLOAT.
std::size_t formatFinite(std::span<char, decfloatTextRoom> text, const DecfloatParts& parts) {
    const std::string_view digits = parts.coefficient();
    const int count = static_cast<int>(digits.size());
    const char* const sign = parts.negative ? "-" : "";
    const int exponent = parts.exponent;
    int length = 0;
    // Zero loses both its sign and its exponent in text.
    if (count == 0) {
        length = std::snprintf(text.data(), text.size(), "0");
    } else if (count == 1) {
        // A lone digit has nothing to put after a point, so 5 with exponent 3 becomes "5E3".
        length = exponent == 0 ? std::snprintf(text.data(), text.size(), "%s%c", sign, digits[0])
                               : std::snprintf(text.data(), text.size(), "%s%cE%d", sign, digits[0], exponent);
    } else {
        // The power of ten of the first digit, which decides the form. For the digits 12345,
        // exponent -2 gives 2 and "123.45", exponent 0 gives 4 and "12345", exponent 2 gives 6 and
        // "1.2345E6". Values below 1 take the E form too: 12 with exponent -2 gives -1 and
        // "1.2E-1".
        const int adjusted = exponent + count - 1;
        const std::string_view rest = digits.substr(1);
        if (adjusted >= 0 && adjusted < count - 1) {
            const auto integerDigits = static_cast<std::size_t>(adjusted + 1);
            length = std::snprintf(text.data(), text.size(), "%s%.*s.%.*s", sign, static_cast<int>(integerDigits),
                                   digits.data(), static_cast<int>(digits.size() - integerDigits),
                                   digits.data() + integerDigits);
        } else if (adjusted == count - 1) {
            length = std::snprintf(text.data(), text.size(), "%s%.*s", sign, count, digits.data());
        } else {
            length = std::snprintf(text.data(), text.size(), "%s%c.%.*sE%d", sign, digits[0],
                                   static_cast<int>(rest.size()), rest.data(), adjusted);
        }
    }
    // The length needs no clipping: the longest text has a sign, 34 digits, a point, E and a
    // five-character exponent, 42 characters in a room of 64.
    return static_cast<std::size_t>(length);
}

/// The nearest value of the type, as the standard library's correctly rounded reading of the decimal text gives it:
/// infinity beyond the range, subnormals and signed zeros below it.
template <typename Binary>
Binary nearestBinary(const DecfloatParts& parts) {
    // An empty coefficient would leave no digits to parse, so zero is made here and keeps its
    // sign.
    if (parts.digitCount == 0) {
        return parts.negative ? -Binary{0} : Binary{0};
    }
    std::array<char, decfloatTextRoom> text{};
    // The coefficient is written as a whole number, such as "-15e-1". std::from_chars doesn't
    // depend on the locale, so no decimal separator can interfere.
    const int length = std::snprintf(text.data(), text.size(), "%s%.*se%d", parts.negative ? "-" : "",
                                     static_cast<int>(parts.digitCount), parts.digits.data(), parts.exponent);
    Binary value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + length, value);
    // std::from_chars leaves the value untouched on this error, so the result has to be built
    // here. As a float, 1E40 has exponent 40 and one digit, and 41 is above 0: infinity. 1E-60
    // gives -59: a zero with the sign kept.
    if (error == std::errc::result_out_of_range) {
        // Beyond the range on one side or the other: the magnitude's decimal exponent says which.
        const bool tooLarge = parts.exponent + static_cast<int>(parts.digitCount) > 0;
        const Binary magnitude = tooLarge ? std::numeric_limits<Binary>::infinity() : Binary{0};
        return parts.negative ? -magnitude : magnitude;
    }
    return value;
}

template <typename Binary, typename Bits>
Binary binaryOfBits(Bits bits) {
    return std::bit_cast<Binary>(bits);
}

// Has no general definition, only the two specialisations below, because the bit patterns differ
// for each type.
template <typename Binary>
Binary specialBinary(DecfloatClass kind, bool negative);

template <>
float specialBinary<float>(DecfloatClass kind, bool negative) {
    switch (kind) {
    case DecfloatClass::Infinity:
        return binaryOfBits<float>(negative ? 0xFF800000U : 0x7F800000U);
    // A NaN needs a nonzero fraction, and a signaling one has the fraction's top bit clear. The
    // lowest bit is therefore set, since without it the pattern would be infinity.
    case DecfloatClass::SignalingNaN:
        return binaryOfBits<float>(negative ? 0xFF800001U : 0x7F800001U);
    default:
        return binaryOfBits<float>(negative ? 0xFFC00001U : 0x7FC00000U);
    }
}

template <>
double specialBinary<double>(DecfloatClass kind, bool negative) {
    switch (kind) {
    case DecfloatClass::Infinity:
        return binaryOfBits<double>(negative ? 0xFFF0000000000000ULL : 0x7FF0000000000000ULL);
    case DecfloatClass::SignalingNaN:
        return binaryOfBits<double>(negative ? 0xFFF0000000000001ULL : 0x7FF0000000000001ULL);
    default:
        return binaryOfBits<double>(negative ? 0xFFF8000000000001ULL : 0x7FF8000000000000ULL);
    }
}

template <typename Binary>
Binary decfloatToBinary(ByteView decfloat) {
    const DecfloatFormat* format = formatOfSize(decfloat.size());
    // The return value has no room for an error, so a length that fits neither format comes back
    // as a quiet NaN.
    if (format == nullptr) {
        return std::numeric_limits<Binary>::quiet_NaN();
    }
    const DecfloatParts parts = splitDecfloat(decfloat, *format);
    return parts.kind == DecfloatClass::Finite ? nearestBinary<Binary>(parts)
                                               : specialBinary<Binary>(parts.kind, parts.negative);
}

// ---- Record to DECFLOAT ------------------------------------------------------------------------------------------

/// A record's coefficient and exponent brought into a format's range, or nothing when they cannot be.
struct FittedCoefficient {
    // Points into the record's own digits, so the record must outlive this result.
    std::string_view digits; ///< without leading zeros; empty for zero
    int exponent = 0;
    // Zeros that belong after the digits. They are only counted, since the view cannot grow;
    // drdaDigitsToDecfloat writes them out.
    std::size_t appendedZeros = 0;
};

std::optional<FittedCoefficient> fitCoefficient(const DecimalDigitRecord& record, const DecfloatFormat& format) {
    std::string_view digits(record.digits, std::min<std::size_t>(record.digitCount, DecimalDigitRecord::maxDigits));
    // Turns the point position into the power of ten of the last digit: "12345" with the point
    // after 3 digits is 123.45, and 3 - 5 = -2. This comes before the leading zeros go, because
    // dropping them doesn't move the last digit.
    int exponent = record.exponent - static_cast<int>(digits.size());
    // When every digit is 0 the search finds nothing and returns a huge position; the minimum
    // turns that into dropping them all.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > format.digits) {
        // Digits beyond the format's are cut off, and the exponent rises by as many.
        exponent += static_cast<int>(digits.size() - format.digits);
        // The excess is cut, not rounded: 17 nines become 16 nines in decimal64, with the exponent
        // one higher.
        digits = digits.substr(0, format.digits);
    }
    if (digits.empty()) {
        // Zero is zero at any exponent, so it is moved to the nearest limit and does not fail.
        return FittedCoefficient{{}, std::clamp(exponent, format.minExponent(), format.maxExponent()), 0};
    }
    // An exponent that is too low can be raised without loss only by giving up trailing zeros. In
    // decimal64, 1500 with exponent -400 becomes 15 with -398. The first digit is not 0, so the
    // loop stops before the view is empty.
    while (exponent < format.minExponent() && digits.back() == '0') {
        digits.remove_suffix(1);
        ++exponent;
    }
    FittedCoefficient fitted{digits, exponent, 0};
    // An exponent that is too high is lowered by appending zeros while the format has free digits.
    // In decimal64, 5 with exponent 371 becomes 500 with 369.
    while (fitted.exponent > format.maxExponent() && digits.size() + fitted.appendedZeros < format.digits) {
        ++fitted.appendedZeros;
        --fitted.exponent;
    }
    // Neither exchange was enough. In decimal64, 5 with exponent 385 can take 15 zeros, which
    // leaves 370, still one above the limit.
    if (fitted.exponent < format.minExponent() || fitted.exponent > format.maxExponent()) {
        return std::nullopt;
    }
    return fitted;
}

Status outOfRange() {
    return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
}

// ---- Zoned decimal -------------------------------------------------------------------------------------------

constexpr std::uint8_t ebcdicDigitZone = 0xF0;
// Serves both as the zone of ASCII digits and as the character '0' from which digit bytes are
// shifted.
constexpr std::uint8_t asciiDigitZone = 0x30;
// The sign of a negative number, in the last byte of both decimal forms: the low half when packed,
// the high half when zoned.
constexpr std::uint8_t negativeNibble = 0x0D;
constexpr std::uint8_t ebcdicBlank = 0x40;

/// The byte of the digit 0 in the CCSID's code page, or nothing after the converter's diagnostic.
std::optional<std::uint8_t> convertedZero(std::uint32_t ccsid, CharacterConverter& converter) {
    std::array<char, 8> zero{};
    std::size_t written = 0;
    const std::int32_t codePage = drdaCcsidToCodePage(ccsid, BlankMark::Plain);
    // Zoned decimal has one byte for each digit, so a code page that needs more than one for '0'
    // gives no result either.
    if (failed(converter.wnUCS2ToAnsi(zero, u"0", written, codePage)) || written != 1) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(zero[0]);
}

enum class ZoneUse : std::uint8_t { Decoding, Encoding };

// Finds the byte of the digit 0, to which callers add the digit's value. When decoding, the bytes
// must not be empty, because the first one may be looked at; drdaZonedToDigits tests that
// beforehand.
std::optional<std::uint8_t> digitZone(std::uint32_t ccsid, ZoneUse use, ByteView zoned, CharacterConverter& converter) {
    switch (ccsid & 0xFFFFU) {
    case 37:
    case 500:
    case 1140:
        return ebcdicDigitZone;
    case 1252:
        // EBCDIC digits under an ASCII CCSID arrive from some servers.
        if (use == ZoneUse::Decoding && std::to_integer<std::uint8_t>(zoned.front()) > ebcdicBlank) {
            // ASCII digits end at 0x39, below the limit, while EBCDIC digits start at 0xF0, so the
            // first byte tells them apart. When encoding, the buffer has no digits to judge by yet
            // and the CCSID alone decides.
            return ebcdicDigitZone;
        }
        return asciiDigitZone;
    default:
        return convertedZero(ccsid, converter);
    }
}

std::uint8_t byteAt(ByteView bytes, std::size_t index) {
    return std::to_integer<std::uint8_t>(bytes[index]);
}

// ---- Date and time text --------------------------------------------------------------------------------------

constexpr int twoZeros = 11 * '0';
// The character '0' weighted by each place, 1000 + 100 + 10 + 1 times, so that one subtraction
// removes it from all four characters at once.
constexpr int fourZeros = 1111 * '0';
constexpr int sixZeros = 111111 * '0';

template <typename Char>
std::uint16_t twoDigits(std::basic_string_view<Char> text, std::size_t at) {
    // For "12" this is 10 * 49 + 50 - 528 = 12. The caller has to make sure that both positions
    // exist.
    return static_cast<std::uint16_t>(10 * text[at] + text[at + 1] - twoZeros);
}

template <typename Char>
std::int16_t fourDigits(std::basic_string_view<Char> text, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(1000 * text[at] + 100 * text[at + 1] +
                                                                10 * text[at + 2] + text[at + 3] - fourZeros));
}

template <typename Char>
std::uint32_t sixDigits(std::basic_string_view<Char> text, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 6; ++index) {
        value = value * 10 + static_cast<std::uint32_t>(text[at + index]);
    }
    // The six characters are summed as they are and the share of '0' comes off at the end:
    // "000250" sums to 5333578, less 5333328 is 250.
    return value - static_cast<std::uint32_t>(sixZeros);
}

template <typename Char>
bool parseDate(SQL_DATE_STRUCT& date, std::basic_string_view<Char> text) {
    // A text that is too short leaves the date untouched. A longer one is accepted, and what
    // follows is ignored.
    if (text.size() < drdaDateTextLength) {
        return false;
    }
    // A hyphen at either place means yyyy-mm-dd. Any other text is read by position as mm/dd/yyyy,
    // whatever its separators are.
    if (text[4] == Char('-') || text[7] == Char('-')) {
        date.year = fourDigits(text, 0);
        date.month = twoDigits(text, 5);
        date.day = twoDigits(text, 8);
    } else {
        date.month = twoDigits(text, 0);
        date.day = twoDigits(text, 3);
        date.year = fourDigits(text, 6);
    }
    return true;
}

template <typename Char>
bool parseTime(SQL_TIME_STRUCT& time, std::basic_string_view<Char> text) {
    if (text.size() < drdaTimeTextLength) {
        return false;
    }
    // The separators are not looked at, so hh.mm.ss and hh:mm:ss are read alike.
    time.hour = twoDigits(text, 0);
    time.minute = twoDigits(text, 3);
    time.second = twoDigits(text, 6);
    return true;
}

// The text carries microseconds, while the fraction of an ODBC timestamp counts billionths of a
// second.
constexpr std::uint32_t nanosecondsPerMicrosecond = 1000;

template <typename Char>
bool parseTimestamp(SQL_TIMESTAMP_STRUCT& timestamp, std::basic_string_view<Char> text) {
    if (text.size() < drdaTimestampTextLength) {
        return false;
    }
    timestamp.year = fourDigits(text, 0);
    timestamp.month = twoDigits(text, 5);
    timestamp.day = twoDigits(text, 8);
    timestamp.hour = twoDigits(text, 11);
    timestamp.minute = twoDigits(text, 14);
    timestamp.second = twoDigits(text, 17);
    // The six digits "000250" are 250 microseconds and are stored as 250000.
    timestamp.fraction = sixDigits(text, 20) * nanosecondsPerMicrosecond;
    return true;
}

/// What `snprintf` wrote, without the terminator.
std::size_t formatted(int length, std::span<char> text) {
    // std::snprintf returns the length the whole text would have had, so a cut text is clipped to
    // what fits before the terminator. The empty test also keeps size() - 1 from wrapping around.
    return length < 0 || text.empty() ? 0 : std::min(static_cast<std::size_t>(length), text.size() - 1);
}

} // namespace

// ---- Packed and zoned decimal ----------------------------------------------------------------------------------

bool drdaPackedToDigits(DecimalDigitRecord& record, ByteView packed, std::uint8_t scale) {
    // Each byte holds two digits, except that the last low half is the sign: 12 34 5C is 12345 in
    // 3 * 2 - 1 = 5 digits. For an empty view the unsigned result wraps, which does no harm
    // because the next test rejects it first.
    const std::size_t digitCount = packed.size() * 2 - 1;
    if (packed.empty() || digitCount > DecimalDigitRecord::maxDigits) {
        return false;
    }
    std::size_t written = 0;
    for (std::size_t index = 0; index < packed.size(); ++index) {
        const std::uint8_t byte = byteAt(packed, index);
        record.digits[written++] = static_cast<char>('0' + (byte >> 4));
        if (index + 1 < packed.size()) {
            record.digits[written++] = static_cast<char>('0' + (byte & 0x0F));
        }
    }
    record.digitCount = static_cast<std::uint16_t>(digitCount);
    // Five digits with scale 2 put the point after the third digit.
    record.exponent = static_cast<std::int16_t>(static_cast<int>(digitCount) - scale);
    // Only 0xD counts as negative; any other sign half is taken as positive.
    record.negative = (byteAt(packed, packed.size() - 1) & 0x0F) == negativeNibble ? 1 : 0;
    record.exponentForm = 0;
    return true;
}

bool drdaZonedToDigits(DecimalDigitRecord& record, ByteSpan zoned, std::uint8_t scale, std::uint32_t ccsid,
                       CharacterConverter& converter) {
    if (zoned.empty() || zoned.size() > DecimalDigitRecord::maxDigits) {
        return false;
    }
    const std::optional<std::uint8_t> zone = digitZone(ccsid, ZoneUse::Decoding, zoned, converter);
    if (!zone) {
        return false;
    }
    std::byte& last = zoned.back();
    const bool negative = (std::to_integer<std::uint8_t>(last) >> 4) == negativeNibble;
    if (negative) {
        // Replaces the sign with the ordinary zone in the caller's own buffer, which is why the
        // span is writable: 0xD5 becomes 0xF5 with EBCDIC digits. The sign must have been read
        // before this.
        last = std::byte{static_cast<std::uint8_t>((*zone & 0xF0) | (std::to_integer<std::uint8_t>(last) & 0x0F))};
    }
    // The distance from the code page's '0' to the ASCII one. For EBCDIC it is 0xC0, so 0xF1
    // becomes 0x31, the character '1'; for ASCII it is 0.
    const int shift = *zone - asciiDigitZone;
    for (std::size_t index = 0; index + 1 < zoned.size(); ++index) {
        record.digits[index] = static_cast<char>(byteAt(zoned, index) - shift);
    }
    // The last byte's zone is its sign (0xC and 0xF are both positive), so its digit is its low half.
    record.digits[zoned.size() - 1] = static_cast<char>('0' + (std::to_integer<std::uint8_t>(last) & 0x0F));
    record.digitCount = static_cast<std::uint16_t>(zoned.size());
    record.exponent = static_cast<std::int16_t>(static_cast<int>(zoned.size()) - scale);
    record.negative = negative ? 1 : 0;
    record.exponentForm = 0;
    return true;
}

void drdaDigitsToPacked(ByteSpan packed, const DecimalDigitRecord& record, std::uint8_t precision, std::uint8_t scale) {
    const std::size_t size = std::min(drdaPackedSize(precision), packed.size());
    // Half-bytes are numbered from the left, and the last one is the sign, so digits may use
    // positions 0 to nibbles - 2.
    const int nibbles = static_cast<int>(drdaPackedSize(precision) * 2);
    // Needed because setNibble only adds bits. It also supplies the zeros before and after the
    // record's digits.
    std::ranges::fill(packed.first(size), std::byte{0});
    const auto setNibble = [&packed, size](int position, unsigned value) {
        const auto index = static_cast<std::size_t>(position / 2);
        // The sign of the position is tested on its own because -1 / 2 is 0 in C++, and a digit
        // left of the field would otherwise land in the first byte.
        if (position < 0 || index >= size) {
            return;
        }
        const unsigned shift = position % 2 == 0 ? 4 : 0;
        packed[index] |= std::byte{static_cast<std::uint8_t>((value & 0x0F) << shift)};
    };
    // Lines up the decimal points. With 6 half-bytes and scale 2, "12345" with its point at 3
    // starts at 6 - 1 - 2 - 3 = 0 and fills the field, while "7" with its point at 1 starts at 2
    // and gives 00700, which is 7.00.
    const int leadingZeros = nibbles - 1 - scale - record.exponent;
    const std::size_t digitCount = std::min<std::size_t>(record.digitCount, DecimalDigitRecord::maxDigits);
    for (std::size_t index = 0; index < digitCount; ++index) {
        const int position = leadingZeros + static_cast<int>(index);
        // Digits beyond the scale are left out. Written anyway, the first of them would mix its
        // bits with the sign.
        if (position < nibbles - 1) {
            setNibble(position, static_cast<unsigned>(record.digits[index] - '0'));
        }
    }
    setNibble(nibbles - 1, record.negative != 0 ? negativeNibble : 0x0C);
}

Status drdaDigitsToZoned(ByteSpan zoned, const DecimalDigitRecord& record, std::uint8_t scale, std::uint32_t ccsid,
                         CharacterConverter& converter) {
    if (zoned.empty()) {
        return Status::Ok;
    }
    const std::optional<std::uint8_t> zone = digitZone(ccsid, ZoneUse::Encoding, zoned, converter);
    if (!zone) {
        return Status::Failed;
    }
    // Fills the field with the digit 0, so places the record doesn't reach are already right.
    std::ranges::fill(zoned, std::byte{*zone});
    // Lines up the decimal points as the packed form does, but without a place for the sign. In 5
    // bytes with scale 2, "75" with its point at 1 starts at 5 - 2 - 1 = 2 and gives 00750.
    const int leading = static_cast<int>(zoned.size()) - scale - record.exponent;
    const std::size_t digitCount = std::min<std::size_t>(record.digitCount, DecimalDigitRecord::maxDigits);
    for (std::size_t index = 0; index < digitCount; ++index) {
        const int position = leading + static_cast<int>(index);
        if (position >= 0 && static_cast<std::size_t>(position) < zoned.size()) {
            zoned[static_cast<std::size_t>(position)] =
                std::byte{static_cast<std::uint8_t>(*zone + (record.digits[index] - '0'))};
        }
    }
    // Comes after the digits, since it keeps the last digit's low half and replaces only the zone:
    // 0xF5 becomes 0xD5. A positive number keeps the ordinary zone.
    if (record.negative != 0) {
        std::byte& last = zoned.back();
        last =
            std::byte{static_cast<std::uint8_t>((negativeNibble << 4) | (std::to_integer<std::uint8_t>(last) & 0x0F))};
    }
    return Status::Ok;
}

// ---- DECFLOAT ----------------------------------------------------------------------------------------------------

bool drdaDecfloatToDigits(DecimalDigitRecord& record, ByteView decfloat) {
    const DecfloatFormat* format = formatOfSize(decfloat.size());
    if (format == nullptr) {
        return false;
    }
    const DecfloatParts parts = splitDecfloat(decfloat, *format);
    record.negative = parts.negative ? 1 : 0;
    if (parts.kind != DecfloatClass::Finite) {
        const std::string_view text = specialText(parts.kind, parts.negative);
        // A special value puts its name where the digits go and its DecfloatSpecial code in the
        // exponent. Readers must look at the exponent before they take the characters for digits.
        std::ranges::copy(text, record.digits);
        record.digitCount = static_cast<std::uint16_t>(text.size());
        record.exponent = static_cast<std::int16_t>(specialOf(parts.kind, parts.negative));
        record.exponentForm = 0;
        return true;
    }
    // The parts hold no digits for zero, but the record gets one, so its digit count is at least
    // 1.
    const std::string_view digits = parts.digitCount != 0 ? parts.coefficient() : std::string_view("0");
    std::ranges::copy(digits, record.digits);
    record.digitCount = static_cast<std::uint16_t>(digits.size());
    // From the power of ten of the last digit back to the point position: 15 with exponent -1 has
    // its point after -1 + 2 = 1 digit. fitCoefficient does the reverse.
    record.exponent = static_cast<std::int16_t>(parts.exponent + static_cast<int>(digits.size()));
    record.exponentForm = 1;
    return true;
}

Status drdaDigitsToDecfloat(ByteSpan decfloat, const DecimalDigitRecord& record) {
    const DecfloatFormat* format = formatOfSize(decfloat.size());
    if (format == nullptr || record.exponent == decfloatInvalidPointPosition) {
        return outOfRange();
    }
    // Has to come before the digit test, which would refuse the letters that drdaDecfloatToDigits
    // stores for these values.
    if (isDecfloatSpecial(record.exponent)) {
        writeSpecial(decfloat, format->size, specialLeadByte(static_cast<DecfloatSpecial>(record.exponent)));
        return Status::Ok;
    }
    const std::string_view digits(record.digits,
                                  std::min<std::size_t>(record.digitCount, DecimalDigitRecord::maxDigits));
    // An empty digit string passes this test and is encoded as zero.
    if (!std::ranges::all_of(digits, [](char digit) { return digit >= '0' && digit <= '9'; })) {
        return fail(Error::InvalidCharacterValue);
    }
    const std::optional<FittedCoefficient> fitted = fitCoefficient(record, *format);
    if (!fitted) {
        return outOfRange();
    }
    std::array<char, decimal128Digits> coefficient{};
    // encodeFinite wants the digits and the appended zeros in one run. fitCoefficient keeps their
    // sum within the format's digits, so the array has room for both.
    std::ranges::copy(fitted->digits, coefficient.begin());
    std::fill_n(coefficient.begin() + static_cast<std::ptrdiff_t>(fitted->digits.size()), fitted->appendedZeros, '0');
    const std::size_t length = fitted->digits.size() + fitted->appendedZeros;
    encodeFinite(decfloat, *format, record.negative != 0, {coefficient.data(), length}, fitted->exponent);
    return Status::Ok;
}

DecfloatText drdaDecfloatToText(const BaseOutString& out, ByteView decfloat) {
    const DecfloatFormat* format = formatOfSize(decfloat.size());
    if (format == nullptr) {
        return DecfloatText::Malformed;
    }
    const DecfloatParts parts = splitDecfloat(decfloat, *format);
    if (parts.kind != DecfloatClass::Finite) {
        // A special value is cut to the room, with a warning, as any text is.
        out.setText(specialText(parts.kind, parts.negative), 1);
        return DecfloatText::Written;
    }
    std::array<char, decfloatTextRoom> text{};
    const std::size_t length = formatFinite(text, parts);
    // A number with digits cut off would read as a different number, so nothing is written unless
    // the whole text and its terminator fit. Without a buffer there is no room to test, and the
    // text goes straight to setText.
    if (out.buffer() != nullptr && length + 1 > out.capacity()) {
        return DecfloatText::DoesNotFit;
    }
    out.setText({text.data(), length}, 1);
    return DecfloatText::Written;
}

// The decimal text is read directly as a float. Going through a double would round twice and could
// miss the nearest float.
float drdaDecfloatToFloat(ByteView decfloat) {
    return decfloatToBinary<float>(decfloat);
}

double drdaDecfloatToDouble(ByteView decfloat) {
    return decfloatToBinary<double>(decfloat);
}

void drdaDecfloatToBinary(const BaseOutString& out, ByteView decfloat, bool asDouble) {
    if (asDouble) {
        out.setFixed(drdaDecfloatToDouble(decfloat));
    } else {
        out.setFixed(drdaDecfloatToFloat(decfloat));
    }
}

namespace {

struct SpecialWord {
    std::string_view text;
    std::uint8_t leadByte;
};

// Spelled in capitals because the input is raised to capitals before the search. The lead bytes
// must agree with those of specialLeadByte.
constexpr SpecialWord specialWords[] = {
    {"INF", 0x78},  {"NAN", 0x7C},   {"-INF", 0xF8},  {"+INF", 0x78},     {"-NAN", 0xFC},      {"SNAN", 0x7E},
    {"+NAN", 0x7C}, {"-SNAN", 0xFE}, {"+SNAN", 0x7E}, {"INFINITY", 0x78}, {"+INFINITY", 0x78}, {"-INFINITY", 0xF8},
};

// The length of "+INFINITY". It is also the size of the buffer for the folded word, so a longer
// entry in the table requires raising it.
constexpr std::size_t longestSpecialWord = 9;
// The highest precision that still uses the 8-byte form; from 17 on the value takes 16 bytes.
constexpr std::uint8_t decimal128Precision = 16;

template <typename Char>
bool specialFromText(ByteSpan decfloat, std::basic_string_view<Char> text, std::uint8_t precision) {
    // Also keeps the loop below within its array. On any false result the output is left
    // untouched.
    if (text.size() > longestSpecialWord) {
        return false;
    }
    std::array<char, longestSpecialWord> upper{};
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Tested at full width so that no character is narrowed into another: U+0149 cut to a byte
        // would pass for 'I'. A negative char widens to a huge number and is refused as well.
        const auto unit = static_cast<std::uint32_t>(text[index]);
        if (unit >= 0x80) {
            return false;
        }
        const auto character = static_cast<char>(unit);
        upper[index] = character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    }
    const std::string_view word(upper.data(), text.size());
    // The whole text has to match, so a word with blanks around it is not recognised.
    const auto place = std::ranges::find(specialWords, word, &SpecialWord::text);
    if (place == std::end(specialWords)) {
        return false;
    }
    writeSpecial(decfloat, precision > decimal128Precision ? decimal128Size : decimal64Size, place->leadByte);
    return true;
}

} // namespace

bool drdaDecfloatSpecialFromText(ByteSpan decfloat, std::string_view text, std::uint8_t precision) {
    return specialFromText(decfloat, text, precision);
}

bool drdaDecfloatSpecialFromTextW(ByteSpan decfloat, std::u16string_view text, std::uint8_t precision) {
    return specialFromText(decfloat, text, precision);
}

// ---- Hexadecimal floating point ----------------------------------------------------------------------------------

namespace {

// The exponent is a power of 16, so each step of it is worth four binary places.
constexpr int hexExponentBias = 64;
constexpr int hexSingleFractionBits = 24;
// The fraction has 56 bits, three more than the 53 significant bits of an IEEE double.
constexpr std::uint64_t hexDoubleFraction = (1ULL << 56) - 1;
constexpr std::uint64_t hexDoubleTopBit = 1ULL << 55;
constexpr int ieeeDoubleFractionBits = 52;
/// The biased binary exponent of 0.1 (binary) x 16^(E - 64), less 4E.
constexpr int hexDoubleExponentOffset = 766;

} // namespace

// The value is the fraction times 2 to the power 4 * exponent - 24. For 0x41100000 the exponent is
// 65 - 64 = 1 and the fraction 2^20, so the result is 2^20 * 2^-20 = 1.
float drdaHexFloatToFloat(std::uint32_t hexFloat) {
    const bool negative = (hexFloat >> 31) != 0;
    const int exponent = static_cast<int>((hexFloat >> 24) & 0x7FU) - hexExponentBias;
    const std::uint32_t fraction = hexFloat & 0xFFFFFFU;
    // The value has at most 24 significant bits, so the double is exact; the single rounds only below its normal
    // range, and lies beyond its range altogether when it exceeds the largest single.
    const double magnitude = std::ldexp(static_cast<double>(fraction), 4 * exponent - hexSingleFractionBits);
    // Compared first because C++ leaves the conversion of a double beyond the float's range
    // undefined.
    const float single = magnitude > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                       : static_cast<float>(magnitude);
    return negative ? -single : single;
}

double drdaHexDoubleToDouble(std::uint64_t hexDouble) {
    const std::uint64_t sign = hexDouble & (1ULL << 63);
    std::uint64_t fraction = hexDouble & hexDoubleFraction;
    // A zero fraction has no bit that the loop below could move to the top, so it would not end.
    // The sign is kept, and the exponent doesn't matter.
    if (fraction == 0) {
        return std::bit_cast<double>(sign);
    }
    // Assumes for now that the fraction's top bit is set. For 1.0, 0x4110000000000000, this gives
    // 4 * 65 + 766 = 1026; its leading bit is three places lower, and three shifts bring the
    // exponent to 1023, the IEEE bias.
    auto biased = static_cast<std::int64_t>(4 * ((hexDouble >> 56) & 0x7FU) + hexDoubleExponentOffset);
    // Normalised input has one of its top four bits set, so at most three shifts are needed, and every value of the
    // format lies within the double's normal range.
    while ((fraction & hexDoubleTopBit) == 0) {
        // Doubling the fraction and lowering the exponent by one leaves the value the same. Even a
        // fraction of 1 with exponent 0 ends at 766 - 55 = 711, still a normal double.
        fraction <<= 1;
        --biased;
    }
    // Drops the three lowest bits without rounding, so the result is cut toward zero. The mask
    // removes the leading 1, which an IEEE double implies and does not store.
    const std::uint64_t ieeeFraction = (fraction >> 3) & ((1ULL << ieeeDoubleFractionBits) - 1);
    return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(biased) << ieeeDoubleFractionBits) | ieeeFraction);
}

// ---- Date and time -----------------------------------------------------------------------------------------------

bool drdaParseDate(SQL_DATE_STRUCT& date, std::string_view text) {
    return parseDate(date, text);
}

bool drdaParseDateW(SQL_DATE_STRUCT& date, std::u16string_view text) {
    return parseDate(date, text);
}

bool drdaParseTime(SQL_TIME_STRUCT& time, std::string_view text) {
    return parseTime(time, text);
}

bool drdaParseTimeW(SQL_TIME_STRUCT& time, std::u16string_view text) {
    return parseTime(time, text);
}

bool drdaParseTimestamp(SQL_TIMESTAMP_STRUCT& timestamp, std::string_view text) {
    return parseTimestamp(timestamp, text);
}

bool drdaParseTimestampW(SQL_TIMESTAMP_STRUCT& timestamp, std::u16string_view text) {
    return parseTimestamp(timestamp, text);
}

// Returns the length without the terminator. A room that is too small gets a cut text, and the
// length is then that of the cut text.
std::size_t drdaFormatDate(std::span<char> text, const SQL_DATE_STRUCT& date) {
    return formatted(std::snprintf(text.data(), text.size(), "%04i-%02i-%02i", date.year, date.month, date.day), text);
}

std::size_t drdaFormatTime(std::span<char> text, const SQL_TIME_STRUCT& time) {
    // Derby's network server takes a time parameter as hh:mm:ss and refuses hh.mm.ss.
    return formatted(std::snprintf(text.data(), text.size(), "%02i:%02i:%02i", time.hour, time.minute, time.second),
                     text);
}

// The fields stand where parseTimestamp looks for them: hours at 11, minutes at 14, seconds at 17,
// fraction at 20. The division drops what is finer than a microsecond, so a fraction of 123456789
// is written as 123456.
std::size_t drdaFormatTimestamp(std::span<char> text, const SQL_TIMESTAMP_STRUCT& timestamp) {
    return formatted(std::snprintf(text.data(), text.size(), "%04i-%02i-%02i-%02i.%02i.%02i.%06u", timestamp.year,
                                   timestamp.month, timestamp.day, timestamp.hour, timestamp.minute, timestamp.second,
                                   static_cast<unsigned>(timestamp.fraction / nanosecondsPerMicrosecond)),
                     text);
}

} // namespace vantorel
