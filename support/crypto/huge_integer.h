#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel {

class Magnitude;
class RandomNumberGenerator;

/// A two's complement integer of 2240 bits, for Diffie-Hellman key agreement. It never allocates. A sum or product
/// that is too large wraps, and whatever is divided or reduced by zero gives zero.
class HugeInteger {
public:
    static constexpr std::size_t maxWords = 70;
    static constexpr std::size_t maxBytes = maxWords * sizeof(std::uint32_t);

    HugeInteger() = default;

    /// The bit pattern of the value, so never a negative number.
    explicit HugeInteger(std::int32_t value);
    explicit HugeInteger(std::int64_t value);

    /// See `Decode`; bytes that are too many give zero.
    explicit HugeInteger(ByteView bigEndian);

    /// The most significant word comes first. Only the last `maxWords` count.
    explicit HugeInteger(std::span<const std::uint32_t> words);

    static const HugeInteger& One();

    /// Takes the value of a big-endian byte string. More than `maxBytes` are refused and give zero.
    [[nodiscard]] bool Decode(ByteView bigEndian);

    /// Writes the value big-endian at the end of the buffer, behind zeros. Gives the number of significant bytes; when
    /// that is more than the buffer holds, the high ones are missing.
    std::size_t Encode(ByteSpan buffer) const;

    /// Becomes the largest positive value of so many bytes.
    void SetToMaxPositive(std::size_t bytes);

    std::int32_t AsS32() const { return static_cast<std::int32_t>(words_[0]); }
    std::size_t wordCount() const { return count_; }
    std::size_t bitCount() const;
    bool isNegative() const;

    /// Both shifts stay within the word count and leave it as it is.
    HugeInteger& operator<<=(std::size_t bits);
    HugeInteger& operator>>=(std::size_t bits);

    HugeInteger operator-() const;
    void Negate();

    bool Equals(const HugeInteger& other) const { return words_ == other.words_; }
    bool IsGreaterThan(const HugeInteger& other) const { return other.IsLessThan(*this); }
    bool IsLessThan(const HugeInteger& other) const;

    HugeInteger Plus(const HugeInteger& other) const;
    HugeInteger Minus(const HugeInteger& other) const { return Plus(-other); }
    HugeInteger Times(const HugeInteger& other) const;

    /// The quotient is cut towards zero, and the remainder has the sign of the dividend.
    HugeInteger DividedBy(const HugeInteger& divisor) const;
    HugeInteger Modulo(const HugeInteger& divisor) const;
    std::int32_t Modulo(std::int32_t divisor) const { return Modulo(HugeInteger(divisor)).AsS32(); }

    /// `x` modulo `m`, for an `x` of at most twice the k words of `m`. `mu` must be 2^(64k) divided by `m`.
    static HugeInteger BarrettReduction(const HugeInteger& x, const HugeInteger& m, const HugeInteger& mu);

    /// This to the power of `exponent` modulo `modulus`, of any size. A negative base and an odd exponent give a
    /// negative result.
    HugeInteger modPow(const HugeInteger& exponent, const HugeInteger& modulus) const;

    /// Becomes a random value of at most so many bits.
    Status Randomize(RandomNumberGenerator& generator, std::size_t bits);

    /// Becomes any value from `min` to `max`, both included, with equal likelihood; `min` when there is none.
    Status Randomize(RandomNumberGenerator& generator, const HugeInteger& min, const HugeInteger& max);

private:
    HugeInteger(const Magnitude& magnitude, bool negative);
    Magnitude magnitude() const;
    bool bit(std::size_t index) const;
    void trim();

    /// The least significant word comes first, and those from `count_` on are zero.
    std::array<std::uint32_t, maxWords> words_{};
    std::size_t count_ = 1;
};

} // namespace vantorel
