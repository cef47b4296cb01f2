#pragma once

#include "support/crypto/huge_integer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel {

/// The unsigned arithmetic behind `HugeInteger`. It is wide enough for the product of any two of those, so that no
/// modulus that a server may send can overflow a step of the exponentiation.
class Magnitude {
public:
    static constexpr std::size_t wordBits = 32;
    static constexpr std::size_t capacity = 2 * HugeInteger::maxWords + 4;

    struct Division;

    Magnitude() = default;

    /// The least significant word comes first.
    explicit Magnitude(std::span<const std::uint32_t> words);

    /// 2^32 to the given power.
    static Magnitude wordPower(std::size_t exponent);

    /// The significant words; zero has none.
    std::span<const std::uint32_t> words() const { return std::span(words_).first(count_); }
    bool isZero() const { return count_ == 0; }
    bool isLessThan(const Magnitude& other) const;

    Magnitude times(const Magnitude& other) const;

    /// The divisor must not be zero.
    Division dividedBy(const Magnitude& divisor) const;

    /// Algorithm 14.42 of the Handbook of Applied Cryptography, with `mu` = `wordPower(2k)` / `modulus`.
    Magnitude barrettReduced(const Magnitude& modulus, const Magnitude& mu) const;

private:
    Division singleWordDivide(std::uint32_t divisor) const;
    Division multiWordDivide(const Magnitude& divisor) const;
    Magnitude withoutLowWords(std::size_t count) const;
    void subtract(const Magnitude& smaller);
    void trim();

    std::array<std::uint32_t, capacity> words_{};
    std::size_t count_ = 0;
};

struct Magnitude::Division {
    Magnitude quotient;
    Magnitude remainder;
};

/// Shift the words as one number, least significant first. Bits that leave it are lost.
void shiftWordsLeft(std::span<std::uint32_t> words, std::size_t bits);
void shiftWordsRight(std::span<std::uint32_t> words, std::size_t bits);

} // namespace vantorel
