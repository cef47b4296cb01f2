#pragma once

// Oracle's NUMBER form: an exponent byte and up to 20 base-100 digits ("pairs"). Positive values have the exponent
// byte 0xC1 + e and the bytes pair + 1; negative values the complemented exponent byte 0x3E - e, the bytes 101 - pair
// and, when shorter than 21 bytes, the terminator 102. Zero is the single byte 0x80.
//
// Every function here is free of state, allocates nothing and reads and writes only the bytes it is given. The
// decoders check their input: bytes that are not a NUMBER give `ValueOutOfRange`, as a value that does not fit does,
// so the row decoder can treat both alike. Only `oraNumberToNumeric` posts to the thread's error list; every other
// status is for the caller to record.

#include "framework/convert/decimal_number.h"
#include "framework/convert/value.h"
#include "oracle/tns/status.h"
#include "oracle/values/number_form.h"
#include "support/base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sql.h>
#include <sqltypes.h>

namespace vantorel {

inline constexpr std::size_t oraNumberMaxBytes = 21;
inline constexpr std::size_t oraNumberMaxPairs = 20;
inline constexpr std::size_t oraNumberMaxDigits = 2 * oraNumberMaxPairs;

/// A length byte followed by the NUMBER bytes, the form in which binds and the direct-path stream carry a NUMBER.
using OraNumberBuffer = std::array<std::byte, oraNumberMaxBytes + 1>;

/// The bytes of a length-prefixed NUMBER, without its length byte.
[[nodiscard]] inline ByteView oraNumberBytes(const OraNumberBuffer& buffer) {
    return ByteView(buffer).subspan(1, std::to_integer<std::size_t>(buffer[0]));
}

/// The room that `oraNumberToText` may need besides the caller's width: the longest plain form of any NUMBER and its
/// terminator.
inline constexpr std::size_t oraNumberTextRoom = 171;

/// Whether the bytes are a NUMBER that the decoders read: 1 to 21 bytes; a single byte only 0x80 (zero) or 0x00
/// (read as -1); mantissa bytes 1 to 100 for a positive value and 2 to 101 for a negative one, which may end with
/// the terminator 102.
[[nodiscard]] inline bool oraNumberIsValid(ByteView number) {
    using namespace oranumber;
    if (number.empty() || number.size() > oraNumberMaxBytes) {
        return false;
    }
    const std::uint8_t head = std::to_integer<std::uint8_t>(number[0]);
    if (number.size() == 1) {
        return head == zeroByte || head == minusOneByte;
    }
    const bool negative = head < zeroByte;
    const std::byte* at = number.data() + 1;
    const std::byte* end = number.data() + number.size();
    if (negative && std::to_integer<std::uint8_t>(end[-1]) == negativeTerminator) {
        --end;
    }
    // Mantissa bytes lie in 1 to 100 for a positive value and in 2 to 101 for a negative one.
    const unsigned lowest = negative ? 2 : 1;
    const auto count = static_cast<std::size_t>(end - at);
    if (count >= sizeof(std::uint64_t)) {
        // Eight at a time; the last eight overlap the ones before them.
        for (; static_cast<std::size_t>(end - at) > sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
            if (anyPairOutside(loadWord<std::uint64_t>(at), lowest)) {
                return false;
            }
        }
        return !anyPairOutside(loadWord<std::uint64_t>(end - sizeof(std::uint64_t)), lowest);
    }
    if (count >= sizeof(std::uint32_t)) {
        const std::uint64_t word =
            loadWord<std::uint32_t>(at) | std::uint64_t{loadWord<std::uint32_t>(end - sizeof(std::uint32_t))} << 32;
        return !anyPairOutside(word, lowest);
    }
    if (count == 0) {
        return true;
    }
    // One to three bytes: the first, the middle and the last are all of them, in the low lanes of a word whose other
    // lanes hold a digit.
    constexpr std::uint64_t threeLanes = 0xFFFFFF;
    const auto laneOf = [at](std::size_t index, unsigned lane) {
        return std::uint64_t{std::to_integer<std::uint8_t>(at[index])} << (8 * lane);
    };
    const std::uint64_t word =
        ((eachByte * lowest) & ~threeLanes) | laneOf(0, 0) | laneOf(count / 2, 1) | laneOf(count - 1, 2);
    return !anyPairOutside(word, lowest);
}

/// NUMBER bytes that have passed `oraNumberIsValid` already, as every NUMBER that the row reader stores in a define
/// has: the decoders that take them read them in one walk, without checking them again. Bytes that were not checked
/// must not be wrapped so; should they be no NUMBER after all, the result is wrong but nothing outside them is read.
struct OraCheckedNumber {
    ByteView bytes;
};

/// The value as 0.d1d2... x 10^exponent over `room`, without leading or trailing zeros. False for bytes that are not
/// a NUMBER. The byte 0x00 reads as zero here.
[[nodiscard]] bool oraNumberToDecimal(ByteView number, std::array<char, oraNumberMaxDigits>& room,
                                      DecimalNumber& value);

/// The fixed form of a nonzero NUMBER whose fraction has at most `maxFraction` digits, written straight from its
/// bytes as the conversions write a decimal: a '-' for a negative value, no zero before the point, and the fraction
/// padded with zeros to `padTo` digits; the point only when a fraction is written. None, and nothing to rely on in
/// `room`, for zero, for bytes that are no NUMBER or not in their shortest form, for more fraction digits, and for a
/// text longer than `room`.
[[nodiscard]] std::optional<std::size_t> oraNumberToFixedText(ByteView number, int maxFraction, int padTo,
                                                              std::span<char> room);

namespace oranumber {

/// `oraNumberToFixedText`, for bytes that are checked here or were checked before.
template <bool checked>
[[gnu::always_inline]] inline std::optional<std::size_t> fixedTextOf(ByteView number, int maxFraction, int padTo,
                                                                     std::span<char> room) {
    if (number.size() < 2 || number.size() > oraNumberMaxBytes || (!checked && !oraNumberIsValid(number))) {
        return std::nullopt;
    }
    const std::uint8_t head = byteAt(number, 0);
    const bool negative = head < zeroByte;
    const ByteView mantissa = mantissaOf(number);
    // A pair is stored - 1, or 101 - stored, which is ~stored + 102, for a negative value.
    const unsigned flip = negative ? ~0U : 0U;
    const unsigned add = negative ? negativeMantissaBase + 1 : ~0U;
    const auto pairAt = [&](std::size_t at) {
        return ((std::to_integer<unsigned>(mantissa[at]) ^ flip) + add) & (pairIndexes - 1);
    };
    // A zero pair at either end is no shortest form: such bytes go the general way.
    if (mantissa.empty() || pairAt(0) == 0 || pairAt(mantissa.size() - 1) == 0) {
        return std::nullopt;
    }
    const int pairs = static_cast<int>(mantissa.size());
    const int integerPairs = (negative ? negativeExponentBase - head : head - positiveExponentBase) + 1;
    const int fractionPairs = std::max(pairs - integerPairs, 0);
    const int fractionDigits =
        fractionPairs == 0 ? 0 : 2 * fractionPairs - (pairAt(mantissa.size() - 1) % 10 == 0 ? 1 : 0);
    if (fractionDigits > maxFraction) {
        return std::nullopt;
    }
    const int padding = std::max(padTo - fractionDigits, 0);
    const int integerDigits = integerPairs > 0 ? 2 * integerPairs - (pairAt(0) < 10 ? 1 : 0) : 0;
    const bool point = fractionDigits > 0 || padding > 0;
    const auto length =
        static_cast<std::size_t>((negative ? 1 : 0) + integerDigits + (point ? 1 + fractionDigits + padding : 0));
    if (length > room.size()) {
        return std::nullopt;
    }
    char* at = room.data();
    if (negative) {
        *at++ = '-';
    }
    // Pair positions count from the first mantissa pair; those before it or behind the last are zero.
    const auto putPair = [&at](unsigned pair) {
        std::memcpy(at, pairDigits[pair].data(), 2);
        at += 2;
    };
    const auto putZeros = [&at](int count) {
        if (count > 0) {
            std::memset(at, '0', static_cast<std::size_t>(count));
            at += count;
        }
    };
    const int storedIntegerPairs = std::min(integerPairs, pairs);
    if (integerPairs > 0) {
        // The first pair without a zero in front of its digit.
        const std::array<char, 2>& first = pairDigits[pairAt(0)];
        if (pairAt(0) >= 10) {
            *at++ = first[0];
        }
        *at++ = first[1];
        for (int position = 1; position < storedIntegerPairs; ++position) {
            putPair(pairAt(static_cast<std::size_t>(position)));
        }
        putZeros(2 * (integerPairs - storedIntegerPairs));
    }
    if (point) {
        *at++ = '.';
        putZeros(-2 * storedIntegerPairs);
        for (int position = std::max(storedIntegerPairs, 0); position < pairs - 1; ++position) {
            putPair(pairAt(static_cast<std::size_t>(position)));
        }
        if (fractionPairs != 0) {
            // The last pair, without a zero behind its first digit.
            const std::array<char, 2>& digits = pairDigits[pairAt(mantissa.size() - 1)];
            *at++ = digits[0];
            if (fractionDigits % 2 == 0) {
                *at++ = digits[1];
            }
        }
        putZeros(padding);
    }
    return static_cast<std::size_t>(at - room.data());
}

} // namespace oranumber

/// The same for bytes that were checked before, inline for the deliveries that write a value each.
[[nodiscard]] inline std::optional<std::size_t> oraNumberToFixedText(OraCheckedNumber number, int maxFraction,
                                                                     int padTo, std::span<char> room) {
    return oranumber::fixedTextOf<true>(number.bytes, maxFraction, padTo, room);
}

struct OraNumberText {
    std::uint16_t length = 0; ///< the characters written, before the terminator
    std::uint32_t needed = 0; ///< the characters of the whole chosen form
};

/// Writes the value as text with a terminator, for a target of `width` bytes (text and terminator). A positive
/// `scale` pads the fraction with zeros to that many digits as far as the width allows; a negative one permits the
/// exponent form ("1.5E100"). A plain form whose integer digits fit is written whole even when its fraction does
/// not, so `destination` must hold `width` and `oraNumberTextRoom` bytes, whichever is more; with less room, or
/// none, the result is `BadArgument`. `DigitsCut` when an exponent form lost digits to the width (`needed` tells how
/// many characters the whole one takes), `ValueOutOfRange` when nothing fits.
[[nodiscard]] TTCStatus oraNumberToText(ByteView number, std::span<char> destination, std::uint32_t width,
                                        std::int16_t scale, OraNumberText& text);

/// The nearest double. 0x00 gives -1.0.
[[nodiscard]] TTCStatus oraNumberToDouble(ByteView number, double& value);

/// Cut toward zero: `DigitsCut` when a fraction was dropped. `ValueOutOfRange` (and 0) outside the 64-bit range of
/// the target; for an unsigned target every negative value is outside it. 0x00 gives all bits set.
[[nodiscard]] TTCStatus oraNumberToInt64(ByteView number, std::uint64_t& bits, bool unsignedTarget);
[[nodiscard]] TTCStatus oraNumberToInt64(OraCheckedNumber number, std::uint64_t& bits, bool unsignedTarget);

/// The integers whose magnitude stays below 10^18, which no 64-bit target can refuse: at most 9 base-100 digits.
inline constexpr unsigned oraNumberSmallIntegerPairs = 9;

/// 100 to the power of the index.
inline constexpr std::array<std::uint64_t, oraNumberSmallIntegerPairs> oraNumberPowersOfPairBase = {
    1,
    100,
    10'000,
    1'000'000,
    100'000'000,
    10'000'000'000,
    1'000'000'000'000,
    100'000'000'000'000,
    10'000'000'000'000'000};

/// The value of checked NUMBER bytes that hold a whole number of 1 to `oraNumberSmallIntegerPairs` integer pairs and
/// no fraction pair, as most integers in rows are, in one walk over its pairs. False leaves every other value (zero's
/// single byte, a fraction, more digits) to `oraNumberToInt64`, which takes this step first.
[[nodiscard, gnu::always_inline]] inline bool oraNumberToSmallInteger(OraCheckedNumber number, std::int64_t& value) {
    using namespace oranumber;
    const ByteView bytes = number.bytes;
    if (bytes.size() < 2 || bytes.size() > oraNumberMaxBytes) {
        return false;
    }
    const auto head = std::to_integer<unsigned>(bytes[0]);
    const bool negative = head < zeroByte;
    std::size_t end = bytes.size();
    if (negative && std::to_integer<unsigned>(bytes[end - 1]) == negativeTerminator) {
        --end;
    }
    // Both as unsigned, so that a value below 1 (or a terminator alone) has more pairs than it may.
    const unsigned integerPairs = (negative ? negativeExponentBase - head : head - positiveExponentBase) + 1;
    const std::size_t pairs = end - 1;
    if (pairs == 0 || integerPairs > oraNumberSmallIntegerPairs || pairs > integerPairs) {
        return false;
    }
    std::uint64_t magnitude = 0;
    if (pairs >= sizeof(std::uint32_t) && pairs <= sizeof(std::uint64_t)) {
        magnitude = oranumber::integerOfPairWord(bytes.data() + 1, pairs, negative);
    } else {
        for (std::size_t at = 1; at < end; ++at) {
            const auto stored = std::to_integer<unsigned>(bytes[at]);
            magnitude = magnitude * pairBase + (negative ? negativeMantissaBase - stored : stored - 1);
        }
    }
    magnitude *= oraNumberPowersOfPairBase[integerPairs - pairs];
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

/// Fills the record (`exponentForm` receives `marker`) and gives its length, 8 plus the digits.
[[nodiscard]] TTCStatus oraNumberToDecimalDigits(ByteView number, std::uint16_t marker, DecimalDigitRecord& record,
                                                 std::uint32_t& recordLength);

/// With the precision and scale that the value needs. More than 39 fraction digits of a value below 0.01 are rounded
/// away with the warning 01S07; a value that does not fit posts 22003 and gives `Error`.
[[nodiscard]] TTCStatus oraNumberToNumeric(ByteView number, SQL_NUMERIC_STRUCT& numeric);

void oraNumberFromInt32(std::int32_t value, OraNumberBuffer& number);
void oraNumberFromUInt32(std::uint32_t value, OraNumberBuffer& number);
void oraNumberFromInt64(std::int64_t value, OraNumberBuffer& number);
void oraNumberFromUInt64(std::uint64_t value, OraNumberBuffer& number);

/// The NUMBER of the shortest decimal text that reads back as the double. `ValueOutOfRange` for NaN, infinity and
/// magnitudes beyond 9.99...E125; magnitudes below 1E-130 become zero.
[[nodiscard]] TTCStatus oraNumberFromDouble(double value, OraNumberBuffer& number);

/// Rounded half up to the 20 pairs that a NUMBER carries. `ValueOutOfRange` for a magnitude that is too large, which
/// leaves `length` 0; one that is too small becomes zero.
[[nodiscard]] TTCStatus oraNumberFromDecimalParts(const DecimalNumber& value,
                                                  std::span<std::byte, oraNumberMaxBytes> bytes, std::uint8_t& length);
[[nodiscard]] TTCStatus oraNumberFromDecimalParts(const DecimalDigitRecord& record,
                                                  std::span<std::byte, oraNumberMaxBytes> bytes, std::uint8_t& length);

/// `oraNumberFromDecimalParts` into a length-prefixed NUMBER.
[[nodiscard]] TTCStatus oraNumberFromDecimal(const DecimalDigitRecord& record, OraNumberBuffer& number);

/// The double nearest to `mantissa` x 10^-`exponent`, and to `mantissa` x 10^`exponent`.
[[nodiscard]] double oraNumberScaleDown(std::uint64_t mantissa, unsigned exponent);
[[nodiscard]] double oraNumberScaleUp(std::uint64_t mantissa, unsigned exponent);

} // namespace vantorel
