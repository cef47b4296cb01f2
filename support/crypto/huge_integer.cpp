#include "support/crypto/huge_integer.h"

#include "support/crypto/magnitude.h"
#include "support/crypto/random.h"

#include <algorithm>
#include <bit>

namespace vantorel {
namespace {

constexpr std::size_t wordBits = Magnitude::wordBits;
constexpr std::size_t byteBits = 8;

} // namespace

HugeInteger::HugeInteger(std::int32_t value) : words_{static_cast<std::uint32_t>(value)} {}

HugeInteger::HugeInteger(std::int64_t value) {
    words_.fill(value < 0 ? ~std::uint32_t{0} : 0);
    storeLittleEndian<std::int64_t>(words_.data(), value);
    trim();
}

HugeInteger::HugeInteger(ByteView bigEndian) {
    ignoreOutcome(Decode(bigEndian));
}

HugeInteger::HugeInteger(std::span<const std::uint32_t> words) {
    std::copy_n(words.rbegin(), std::min(words.size(), maxWords), words_.begin());
    trim();
}

HugeInteger::HugeInteger(const Magnitude& magnitude, bool negative) {
    std::copy_n(magnitude.words().begin(), std::min(magnitude.words().size(), maxWords), words_.begin());
    trim();
    if (negative) {
        Negate();
    }
}

const HugeInteger& HugeInteger::One() {
    static const HugeInteger one(std::int32_t{1});
    return one;
}

void HugeInteger::trim() {
    count_ = maxWords;
    while (count_ > 1 && words_[count_ - 1] == 0) {
        --count_;
    }
}

Magnitude HugeInteger::magnitude() const {
    return isNegative() ? Magnitude((-*this).words_) : Magnitude(words_);
}

bool HugeInteger::bit(std::size_t index) const {
    return (words_[index / wordBits] >> index % wordBits & 1) != 0;
}

bool HugeInteger::isNegative() const {
    return bit(maxWords * wordBits - 1);
}

bool HugeInteger::Decode(ByteView bigEndian) {
    *this = HugeInteger();
    if (bigEndian.size() > maxBytes) {
        return false;
    }
    std::reverse_copy(bigEndian.begin(), bigEndian.end(), std::as_writable_bytes(std::span(words_)).begin());
    trim();
    return true;
}

std::size_t HugeInteger::Encode(ByteSpan buffer) const {
    const std::size_t significant = (bitCount() + byteBits - 1) / byteBits;
    std::fill(buffer.begin(), buffer.end(), std::byte{0});
    std::copy_n(std::as_bytes(std::span(words_)).begin(), std::min(significant, buffer.size()), buffer.rbegin());
    return significant;
}

void HugeInteger::SetToMaxPositive(std::size_t bytes) {
    words_ = {};
    const ByteSpan value = std::as_writable_bytes(std::span(words_)).first(std::min(bytes, maxBytes));
    std::fill(value.begin(), value.end(), std::byte{0xFF});
    if (!value.empty()) {
        value.back() >>= 1;
    }
    trim();
}

std::size_t HugeInteger::bitCount() const {
    for (std::size_t i = count_; i-- > 0;) {
        if (words_[i] != 0) {
            return i * wordBits + static_cast<std::size_t>(std::bit_width(words_[i]));
        }
    }
    return 0;
}

HugeInteger& HugeInteger::operator<<=(std::size_t bits) {
    shiftWordsLeft(std::span(words_).first(count_), bits);
    return *this;
}

HugeInteger& HugeInteger::operator>>=(std::size_t bits) {
    shiftWordsRight(std::span(words_).first(count_), bits);
    return *this;
}

HugeInteger HugeInteger::operator-() const {
    HugeInteger negated = *this;
    negated.Negate();
    return negated;
}

void HugeInteger::Negate() {
    for (std::uint32_t& word : words_) {
        word = ~word;
    }
    *this = Plus(One());
}

bool HugeInteger::IsLessThan(const HugeInteger& other) const {
    if (isNegative() != other.isNegative()) {
        return isNegative();
    }
    return std::lexicographical_compare(words_.rbegin(), words_.rend(), other.words_.rbegin(), other.words_.rend());
}

HugeInteger HugeInteger::Plus(const HugeInteger& other) const {
    HugeInteger sum;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < maxWords; ++i) {
        carry += std::uint64_t{words_[i]} + other.words_[i];
        sum.words_[i] = static_cast<std::uint32_t>(carry);
        carry >>= wordBits;
    }
    sum.trim();
    return sum;
}

HugeInteger HugeInteger::Times(const HugeInteger& other) const {
    return {magnitude().times(other.magnitude()), isNegative() != other.isNegative()};
}

HugeInteger HugeInteger::DividedBy(const HugeInteger& divisor) const {
    if (divisor.bitCount() == 0) {
        return {};
    }
    return {magnitude().dividedBy(divisor.magnitude()).quotient, isNegative() != divisor.isNegative()};
}

HugeInteger HugeInteger::Modulo(const HugeInteger& divisor) const {
    if (divisor.bitCount() == 0) {
        return {};
    }
    return {magnitude().dividedBy(divisor.magnitude()).remainder, isNegative()};
}

HugeInteger HugeInteger::BarrettReduction(const HugeInteger& x, const HugeInteger& m, const HugeInteger& mu) {
    if (m.bitCount() == 0) {
        return {};
    }
    return {x.magnitude().barrettReduced(m.magnitude(), mu.magnitude()), false};
}

HugeInteger HugeInteger::modPow(const HugeInteger& exponent, const HugeInteger& modulus) const {
    const Magnitude m = modulus.magnitude();
    if (m.isZero()) {
        return {};
    }
    const Magnitude mu = Magnitude::wordPower(2 * m.words().size()).dividedBy(m).quotient;
    Magnitude power = magnitude().dividedBy(m).remainder;
    Magnitude result = One().magnitude();
    for (std::size_t i = 0, bits = exponent.bitCount(); i < bits; ++i) {
        if (exponent.bit(i)) {
            result = result.times(power).barrettReduced(m, mu);
        }
        power = power.times(power).barrettReduced(m, mu);
    }
    return {result, isNegative() && exponent.bit(0)};
}

Status HugeInteger::Randomize(RandomNumberGenerator& generator, std::size_t bits) {
    bits = std::min(bits, maxWords * wordBits - 1);
    *this = HugeInteger();
    const ByteSpan value = std::as_writable_bytes(std::span(words_)).first(bits / byteBits + 1);
    const Status drawn = generator.GenerateBlock(value);
    value.back() &= ~(std::byte{0xFF} << bits % byteBits);
    trim();
    return drawn;
}

Status HugeInteger::Randomize(RandomNumberGenerator& generator, const HugeInteger& min, const HugeInteger& max) {
    const HugeInteger range = max.Minus(min);
    HugeInteger offset;
    if (!range.isNegative()) {
        do {
            RETURN_IF_FAILED(offset.Randomize(generator, range.bitCount()));
        } while (offset.IsGreaterThan(range));
    }
    *this = min.Plus(offset);
    return Status::Ok;
}

} // namespace vantorel
