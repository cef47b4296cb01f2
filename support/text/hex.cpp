#include "support/text/hex.h"

#include "support/text/messages.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace vantorel {
namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";
constexpr unsigned bitsPerDigit = 4;
constexpr unsigned lowDigitMask = 0xF;

template <typename Char>
std::size_t writeDigits(std::span<Char> target, ByteView data) {
    // Backwards, so that in one buffer no byte is overwritten before it is read.
    for (std::size_t index = data.size(); index-- > 0;) {
        const auto value = std::to_integer<unsigned>(data[index]);
        target[2 * index] = hexDigits[value >> bitsPerDigit];
        target[2 * index + 1] = hexDigits[value & lowDigitMask];
    }
    return 2 * data.size() * sizeof(Char);
}

template <typename Char>
Status readDigits(ByteSpan target, std::basic_string_view<Char> text, std::optional<std::byte> doubled,
                  std::size_t& written) {
    written = 0;
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const bool isWhole = index + 1 < text.size();
        const std::optional<unsigned> high = hexDigitValue(text[index]);
        const std::optional<unsigned> low = hexDigitValue(isWhole ? text[index + 1] : '0');
        if (!high || !low) {
            return failText(TextMessage::NotHexadecimal);
        }
        const auto byte = static_cast<std::byte>(*high << bitsPerDigit | *low);
        target[written++] = byte;
        if (isWhole && byte == doubled) {
            target[written++] = byte;
        }
    }
    return Status::Ok;
}

} // namespace

std::optional<unsigned> hexDigitValue(char32_t digit) {
    constexpr unsigned valueOfA = 10;
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + valueOfA;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + valueOfA;
    }
    return std::nullopt;
}

std::size_t hexify(std::span<char> target, ByteView data) {
    return writeDigits(target, data);
}

std::size_t wideHexify(std::span<char16_t> target, ByteView data) {
    return writeDigits(target, data);
}

std::size_t hexify(std::span<char> target, std::uint32_t number, std::size_t minDigits) {
    const std::size_t neededDigits = (std::bit_width(number | 1U) + bitsPerDigit - 1) / bitsPerDigit;
    const std::size_t digits = std::max(neededDigits, minDigits);
    if (digits >= target.size()) {
        return 0;
    }
    for (std::size_t index = digits; index-- > 0; number >>= bitsPerDigit) {
        target[index] = hexDigits[number & lowDigitMask];
    }
    target[digits] = '\0';
    return digits;
}

Status dehexify(ByteSpan target, std::string_view text) {
    std::size_t written = 0;
    return readDigits(target, text, std::nullopt, written);
}

Status wideDehexify(ByteSpan target, std::u16string_view text) {
    std::size_t written = 0;
    return readDigits(target, text, std::nullopt, written);
}

Status dehexify(ByteSpan target, std::string_view text, std::byte doubled, std::size_t& written) {
    return readDigits(target, text, doubled, written);
}

bool isHexString(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char digit) { return hexDigitValue(digit).has_value(); });
}

} // namespace vantorel
