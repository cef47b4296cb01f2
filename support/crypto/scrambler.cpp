/*
 * Transforms 8-bit and 16-bit text in place, either by inverting units or by mixing neighbouring
 * units with a key. The public overloads share one template and differ only in the direction they
 * pass, which matters to the keyed type alone. Keyed descrambling takes the pairs, the cycles and
 * the two halves of a cycle in the reverse order of scrambling, so a change on one side needs its
 * mirror image on the other.
 */
#include "support/crypto/scrambler.h"

#include "support/crypto/scrambler_key.h"

#include <array>
#include <cstddef>
#include <type_traits>

namespace vantorel {
namespace {

constexpr int cycles = 32;
constexpr unsigned cycleConstant = 0x9E;
constexpr unsigned sumMask = 0xFF;

/// Only the first four units of a key take part.
using MixKey = std::array<unsigned, 4>;

// Goes through the unsigned type, since a signed char of 0xE9 would widen to 0xFFFFFFE9 and spoil
// the right shift in `mix`.
template <typename Char>
unsigned valueOf(Char unit) {
    return static_cast<std::make_unsigned_t<Char>>(unit);
}

/// The caller's text, with its terminator, lies over the default key.
template <typename Char>
MixKey mixKeyFor(std::optional<std::basic_string_view<Char>> text) {
    MixKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // With the key "ab" the result is 'a', 'b', 0 and the fourth unit of the default key. At
        // the index equal to the length neither branch runs, and the zero from the initialization
        // stays as the terminator.
        if (!text || i > text->size()) {
            key[i] = defaultScramblerKey[i];
        } else if (i < text->size()) {
            key[i] = valueOf((*text)[i]);
        }
    }
    return key;
}

template <typename Char>
unsigned mix(Char unit, unsigned sum, unsigned firstKey, unsigned secondKey) {
    const unsigned value = valueOf(unit);
    // The arithmetic is unsigned and may wrap. The callers cut the result to the width of a unit.
    return ((value << 4) + firstKey) ^ (value + (sum & sumMask)) ^ ((value >> 5) + secondKey);
}

template <typename Char>
void scramblePair(Char& y, Char& z, const MixKey& key) {
    unsigned sum = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        sum += cycleConstant;
        y = static_cast<Char>(valueOf(y) + mix(z, sum, key[0], key[1]));
        // This half already uses the new `y`, so descrambling must restore `z` before `y`.
        z = static_cast<Char>(valueOf(z) + mix(y, sum, key[2], key[3]));
    }
}

template <typename Char>
void descramblePair(Char& y, Char& z, const MixKey& key) {
    // The sum that scrambling reaches in its last cycle, 32 * 158 = 5056. It is counted down from
    // there.
    unsigned sum = cycles * cycleConstant;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        z = static_cast<Char>(valueOf(z) - mix(y, sum, key[2], key[3]));
        y = static_cast<Char>(valueOf(y) - mix(z, sum, key[0], key[1]));
        sum -= cycleConstant;
    }
}

enum class Way { Scramble, Descramble };

/// The last unit of an odd count is paired with the first.
template <typename Char>
void mixPairs(std::span<Char> text, const MixKey& key, Way way) {
    // A single unit would be its own partner, which could not be undone. The exclusive or is its
    // own inverse and serves both ways.
    if (text.size() == 1) {
        text[0] = static_cast<Char>(valueOf(text[0]) ^ key[0]);
        return;
    }
    // Five units make the pairs (0,1), (2,3) and (4,0). Unit 0 is mixed twice, so descrambling
    // starts with the last pair. Empty text has no pairs, and the remainder by its size is never
    // computed.
    const std::size_t pairs = (text.size() + 1) / 2;
    for (std::size_t step = 0; step < pairs; ++step) {
        const std::size_t first = 2 * (way == Way::Scramble ? step : pairs - 1 - step);
        Char& partner = text[(first + 1) % text.size()];
        if (way == Way::Scramble) {
            scramblePair(text[first], partner, key);
        } else {
            descramblePair(text[first], partner, key);
        }
    }
}

template <typename Char>
void transform(std::span<Char> text, ScrambleType type, std::optional<std::basic_string_view<Char>> key, Way way) {
    if (type == ScrambleType::Keyed) {
        mixPairs(text, mixKeyFor(key), way);
    } else if (type == ScrambleType::Invert || type == ScrambleType::InvertExceptLineFeeds) {
        for (Char& unit : text) {
            if (type == ScrambleType::Invert || unit != Char('\n')) {
                unit = static_cast<Char>(~unit);
            }
        }
    }
}

} // namespace

void encrypt(std::span<char> text, ScrambleType type, std::optional<std::string_view> key) {
    transform(text, type, key, Way::Scramble);
}

void decrypt(std::span<char> text, ScrambleType type, std::optional<std::string_view> key) {
    transform(text, type, key, Way::Descramble);
}

void encrypt(std::span<char16_t> text, ScrambleType type, std::optional<std::u16string_view> key) {
    transform(text, type, key, Way::Scramble);
}

void decrypt(std::span<char16_t> text, ScrambleType type, std::optional<std::u16string_view> key) {
    transform(text, type, key, Way::Descramble);
}

} // namespace vantorel
