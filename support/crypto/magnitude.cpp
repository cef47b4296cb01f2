/*
 * Does unsigned arithmetic on fixed arrays of 32-bit words, least significant first. Two helpers
 * that add or subtract a multiple of a number in place carry the product, the long division and
 * the Barrett reduction. Between operations the words from `count_` on are zero and the top word
 * below it is not; `trim` restores this after each result. Comparison relies on it, and so does
 * the division, which uses the word above the dividend.
 */
#include "support/crypto/magnitude.h"

#include <algorithm>
#include <bit>

namespace vantorel {
namespace {

using Word = std::uint32_t;
using DoubleWord = std::uint64_t;

constexpr std::size_t wordBits = Magnitude::wordBits;
constexpr DoubleWord wordBase = DoubleWord{1} << wordBits;

DoubleWord joined(Word high, Word low) {
    return DoubleWord{high} << wordBits | low;
}

/// Subtracts a multiple of a number that is no longer than the target. Tells whether the result fell below zero.
bool subtractMultiple(std::span<Word> target, std::span<const Word> number, Word factor) {
    // `debt` joins the high half of the last product with the borrow and stays below 2^32, so
    // adding the next product cannot overflow 64 bits. The borrow must be found before the target
    // word changes.
    DoubleWord debt = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        debt += i < number.size() ? DoubleWord{number[i]} * factor : 0;
        const auto low = static_cast<Word>(debt);
        debt = (debt >> wordBits) + (target[i] < low ? 1 : 0);
        target[i] -= low;
    }
    return debt != 0;
}

/// Adds a multiple of a number that is no longer than the target. A carry out of the target is lost.
void addMultiple(std::span<Word> target, std::span<const Word> number, Word factor) {
    DoubleWord carry = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        // At worst this is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, which just fits.
        carry += target[i] + (i < number.size() ? DoubleWord{number[i]} * factor : 0);
        target[i] = static_cast<Word>(carry);
        carry >>= wordBits;
    }
}

/// The quotient of a window by a normalised divisor that is one word shorter; it is right, or too large by one.
Word estimateQuotientWord(std::span<const Word> window, std::span<const Word> divisor) {
    const std::size_t n = divisor.size();
    const DoubleWord top = joined(window[n], window[n - 1]);
    DoubleWord estimate = top / divisor[n - 1];
    DoubleWord rest = top % divisor[n - 1];
    // The next lower divisor word corrects the first guess. In decimal digits, 410 by 59 starts
    // with 41 / 5 = 8, rest 1; 8 * 9 exceeds 10, so 7, rest 6; 7 * 9 exceeds 60, so 6, rest 11.
    // The loop ends once the rest outgrows one word, as the test can no longer succeed. The
    // divisor needs at least two words.
    while (rest < wordBase &&
           (estimate >= wordBase || estimate * divisor[n - 2] > joined(static_cast<Word>(rest), window[n - 2]))) {
        --estimate;
        rest += divisor[n - 1];
    }
    return static_cast<Word>(estimate);
}

} // namespace

void shiftWordsLeft(std::span<Word> words, std::size_t bits) {
    const std::size_t distance = bits / wordBits;
    // Runs from the top down, because each word is built from lower ones that must still be
    // unshifted. For 36 bits, word i takes word i - 1 shifted by 4 and the top 4 bits of word i -
    // 2.
    for (std::size_t i = words.size(); i-- > 0;) {
        const Word high = i >= distance ? words[i - distance] : 0;
        const Word low = i > distance ? words[i - distance - 1] : 0;
        words[i] = static_cast<Word>(joined(high, low) >> (wordBits - bits % wordBits));
    }
}

void shiftWordsRight(std::span<Word> words, std::size_t bits) {
    const std::size_t distance = bits / wordBits;
    // Runs upwards for the mirrored reason: the sources lie at or above the word being written.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word low = i + distance < words.size() ? words[i + distance] : 0;
        const Word high = i + distance + 1 < words.size() ? words[i + distance + 1] : 0;
        words[i] = static_cast<Word>(joined(high, low) >> bits % wordBits);
    }
}

Magnitude::Magnitude(std::span<const Word> words) : count_(words.size()) {
    std::copy(words.begin(), words.end(), words_.begin());
    trim();
}

Magnitude Magnitude::wordPower(std::size_t exponent) {
    Magnitude power;
    power.words_[exponent] = 1;
    power.count_ = exponent + 1;
    return power;
}

void Magnitude::trim() {
    while (count_ > 0 && words_[count_ - 1] == 0) {
        --count_;
    }
}

bool Magnitude::isLessThan(const Magnitude& other) const {
    if (count_ != other.count_) {
        // Without leading zero words, the longer number is the larger one.
        return count_ < other.count_;
    }
    const auto mine = words();
    const auto theirs = other.words();
    return std::lexicographical_compare(mine.rbegin(), mine.rend(), theirs.rbegin(), theirs.rend());
}

Magnitude Magnitude::withoutLowWords(std::size_t count) const {
    return Magnitude(words().subspan(std::min(count, count_)));
}

void Magnitude::subtract(const Magnitude& smaller) {
    subtractMultiple(std::span(words_).first(count_), smaller.words(), 1);
    trim();
}

Magnitude Magnitude::times(const Magnitude& other) const {
    Magnitude product;
    for (std::size_t i = 0; i < count_; ++i) {
        // Row i reaches one word further than the row before, and that word is still zero, so it
        // takes the final carry and none is lost.
        addMultiple(std::span(product.words_).subspan(i, other.count_ + 1), other.words(), words_[i]);
    }
    product.count_ = count_ + other.count_;
    product.trim();
    return product;
}

Magnitude::Division Magnitude::dividedBy(const Magnitude& divisor) const {
    // Requires at least as many words as the divisor, which `dividedBy` ensures by returning early
    // for a smaller dividend; otherwise the quotient's word count would wrap.
    if (isLessThan(divisor)) {
        return {.remainder = *this};
    }
    return divisor.count_ == 1 ? singleWordDivide(divisor.words_[0]) : multiWordDivide(divisor);
}

Magnitude::Division Magnitude::singleWordDivide(Word divisor) const {
    Magnitude quotient = *this;
    Word rest = 0;
    for (std::size_t i = count_; i-- > 0;) {
        // The rest is smaller than the divisor, so each partial quotient fits one word. For 2^32 /
        // 3 the top word gives 0, rest 1, and the next 1431655765, rest 1.
        const DoubleWord part = joined(rest, words_[i]);
        quotient.words_[i] = static_cast<Word>(part / divisor);
        rest = static_cast<Word>(part % divisor);
    }
    quotient.trim();
    return {quotient, Magnitude(std::span(&rest, 1))};
}

// Knuth, The Art of Computer Programming, volume 2, section 4.3.1, algorithm D.
Magnitude::Division Magnitude::multiWordDivide(const Magnitude& divisor) const {
    const std::size_t n = divisor.count_;
    const auto shift = static_cast<std::size_t>(std::countl_zero(divisor.words_[n - 1]));
    Magnitude normalised = divisor;
    // Sets the divisor's top bit, without which the estimate could be off by more than one. The
    // dividend shifts equally, so the quotient is unaffected and only the remainder must be
    // shifted back.
    shiftWordsLeft(std::span(normalised.words_).first(n), shift);

    Division result{.remainder = *this};
    const auto rest = std::span(result.remainder.words_).first(count_ + 1);
    shiftWordsLeft(rest, shift);
    result.quotient.count_ = count_ - n + 1;
    for (std::size_t i = result.quotient.count_; i-- > 0;) {
        const auto window = rest.subspan(i, n + 1);
        Word word = estimateQuotientWord(window, normalised.words());
        // A borrow means the estimate was one too large. Adding the divisor back once repairs the
        // window, and the carry lost there cancels the borrow.
        if (subtractMultiple(window, normalised.words(), word)) {
            --word;
            addMultiple(window, normalised.words(), 1);
        }
        result.quotient.words_[i] = word;
    }
    shiftWordsRight(rest, shift);
    result.quotient.trim();
    result.remainder.trim();
    return result;
}

Magnitude Magnitude::barrettReduced(const Magnitude& modulus, const Magnitude& mu) const {
    const std::size_t k = modulus.count_;
    // For k = 70 the factors have up to 71 and 72 words, and their product of 143 still fits the
    // capacity of 144.
    const Magnitude quotient = withoutLowWords(k - 1).times(mu).withoutLowWords(k + 1);

    // The estimate is short by two at most, so the difference fits k + 1 words and the words above them cancel out.
    Magnitude rest(words().first(std::min(count_, k + 1)));
    const auto low = std::span(rest.words_).first(k + 1);
    for (std::size_t i = 0; i < std::min(quotient.count_, low.size()); ++i) {
        subtractMultiple(low.subspan(i), modulus.words().first(std::min(k, low.size() - i)), quotient.words_[i]);
    }
    rest.count_ = low.size();
    rest.trim();
    // In decimal digits with modulus 7, `mu` is 100 / 7 = 14. For 49 the estimate is 49 * 14 / 100
    // = 6, which leaves 7, and one more subtraction gives 0.
    while (!rest.isLessThan(modulus)) {
        rest.subtract(modulus);
    }
    return rest;
}

} // namespace vantorel
