#pragma once

// The parts of the NUMBER form that its decoders and encoders share.

#include "support/base/bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorel::oranumber {

inline constexpr std::uint8_t zeroByte = 0x80;
inline constexpr std::uint8_t minusOneByte = 0x00;
inline constexpr std::uint8_t positiveExponentBase = 0xC1;
inline constexpr std::uint8_t negativeExponentBase = 0x3E;
inline constexpr std::uint8_t negativeTerminator = 102;
inline constexpr std::uint8_t negativeMantissaBase = 101;
inline constexpr int largestPairExponent = 62;
inline constexpr int smallestPairExponent = -65;
inline constexpr unsigned pairBase = 100;

inline constexpr bool isOdd(int value) {
    return (value & 1) != 0;
}

/// The pair exponent of the digits 0.d1d2... x 10^pointPosition: a first digit alone in its pair when the point
/// position is odd.
inline constexpr int pairExponentOf(int pointPosition) {
    const int firstDigitExponent = pointPosition - 1;
    return firstDigitExponent >= 0 ? firstDigitExponent / 2 : -((1 - firstDigitExponent) / 2);
}

inline constexpr std::uint64_t eachByte = 0x0101010101010101;
inline constexpr std::uint64_t highBits = eachByte * 0x80;

/// Whether a byte of `word` lies outside `lowest` to `lowest` + 99, the base-100 digits of one sign: eight mantissa
/// bytes in one test. Both bounds stay below 128, where a borrow or carry out of a lane can only follow a lane that
/// is outside already, so the answer is exact.
constexpr bool anyPairOutside(std::uint64_t word, unsigned lowest) {
    const std::uint64_t below = (word - eachByte * lowest) & ~word & highBits;
    const std::uint64_t above = ((word + eachByte * (127 - (lowest + pairBase - 1))) | word) & highBits;
    return (below | above) != 0;
}

/// A word in host order: each byte is one lane, whatever the order.
template <typename Word>
inline Word loadWord(const std::byte* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

/// The integer of 4 to 8 mantissa bytes of one sign, one base-100 digit each, most significant first, read as one
/// word: the bytes go to its high lanes (in memory order) behind zero digits, each becomes its digit, and three
/// steps join neighbouring lanes into digits of base 10^4, 10^8 and 10^16. Only the `count` bytes are read.
inline std::uint64_t integerOfPairWord(const std::byte* mantissa, std::size_t count, bool negative) {
    constexpr std::size_t half = sizeof(std::uint32_t);
    constexpr std::uint64_t evenPairs = 0x00FF00FF00FF00FF;
    constexpr std::uint64_t evenQuads = 0x0000FFFF0000FFFF;
    constexpr std::uint64_t evenHalf = 0x00000000FFFFFFFF;
    constexpr std::uint64_t base10000 = pairBase * pairBase;
    constexpr std::uint64_t base100000000 = base10000 * base10000;
    // Two overlapping loads: the lanes that both give hold the same byte.
    const std::uint64_t first = loadLittleEndian<std::uint32_t>(mantissa);
    const std::uint64_t last = loadLittleEndian<std::uint32_t>(mantissa + count - half);
    const unsigned zeroLanes = static_cast<unsigned>(8 * (sizeof(std::uint64_t) - count));
    const std::uint64_t word = (first | (last << (8 * (count - half)))) << zeroLanes;
    const std::uint64_t lanes = ~std::uint64_t{0} << zeroLanes;
    std::uint64_t digits = negative ? ((eachByte * negativeMantissaBase) & lanes) - word : word - (eachByte & lanes);
    digits = (digits & evenPairs) * pairBase + ((digits >> 8) & evenPairs);
    digits = (digits & evenQuads) * base10000 + ((digits >> 16) & evenQuads);
    return (digits & evenHalf) * base100000000 + (digits >> 32);
}

/// Two ASCII digits for each base-100 digit. The table covers every byte, so that a lookup by a pair of bytes that
/// were taken as checked stays within it whatever they hold.
inline constexpr std::size_t pairIndexes = 256;
inline constexpr std::array<std::array<char, 2>, pairIndexes> pairDigits = [] {
    std::array<std::array<char, 2>, pairIndexes> table{};
    for (unsigned index = 0; index < pairIndexes; ++index) {
        const unsigned pair = index % pairBase;
        table[index] = {static_cast<char>('0' + pair / 10), static_cast<char>('0' + pair % 10)};
    }
    return table;
}();

inline std::uint8_t byteAt(ByteView bytes, std::size_t index) {
    return std::to_integer<std::uint8_t>(bytes[index]);
}

inline bool isNegativeForm(ByteView number) {
    return byteAt(number, 0) < zeroByte;
}

/// The mantissa bytes, without the terminator of a negative value.
inline ByteView mantissaOf(ByteView number) {
    ByteView mantissa = number.subspan(1);
    if (isNegativeForm(number) && !mantissa.empty() &&
        std::to_integer<std::uint8_t>(mantissa.back()) == negativeTerminator) {
        mantissa = mantissa.first(mantissa.size() - 1);
    }
    return mantissa;
}

} // namespace vantorel::oranumber
