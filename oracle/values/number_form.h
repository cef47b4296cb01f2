#pragma once

// The parts of the NUMBER form that its decoders and encoders share.

#include <cstddef>
#include <cstdint>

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

} // namespace vantorel::oranumber
