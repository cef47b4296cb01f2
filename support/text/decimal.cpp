#include "support/text/decimal.h"

#include "support/text/characters.h"
#include "support/text/messages.h"

#include <limits>
#include <type_traits>

namespace vantorel {
namespace {

constexpr unsigned radix = 10;
constexpr std::size_t mostDigitsInField = 10;

template <typename Char>
bool takePrefix(std::basic_string_view<Char>& text, char prefix) {
    const bool isThere = text.starts_with(static_cast<Char>(prefix));
    text.remove_prefix(isThere ? 1 : 0);
    return isThere;
}

/// These two drop what may stand in front of the digits, and tell whether the rest can be a number.
bool skipToDigits(std::string_view& text) {
    do {
        text = zoSkipBlanks(text);
    } while (takePrefix(text, '+'));
    return true;
}

bool skipToDigits(std::u16string_view& text) {
    takePrefix(text, '+');
    text = zoSkipBlanks(text);
    return !text.empty();
}

struct IntegerRange {
    std::uint64_t largest;
    bool isSigned;

    /// Digits beyond this are out of range whatever follows them; a narrow type is checked after the whole text.
    std::uint64_t digitLimit() const { return largest > UINT32_MAX ? UINT64_MAX : UINT32_MAX; }
};

/// Gives the number in two's complement.
template <typename Char>
Status parseInteger(std::basic_string_view<Char> text, IntegerRange range, std::uint64_t& number) {
    std::basic_string_view<Char> rest = range.isSigned ? zoSkipBlanks(text) : text;
    const bool isNegative = range.isSigned && takePrefix(rest, '-');
    if (!skipToDigits(rest)) {
        return failText(TextMessage::NotANumber, text);
    }
    const std::uint64_t limit = range.digitLimit();
    std::uint64_t magnitude = 0;
    for (; !rest.empty() && isAsciiDigit(rest.front()); rest.remove_prefix(1)) {
        const auto digit = static_cast<unsigned>(rest.front() - '0');
        if (magnitude > (limit - digit) / radix) {
            return failText(TextMessage::NumberOutOfRange, text);
        }
        magnitude = magnitude * radix + digit;
    }
    if (!zoSkipBlanks(rest).empty()) {
        return failText(TextMessage::NotANumber, text);
    }
    if (magnitude > range.largest + (isNegative ? 1 : 0)) {
        return failText(TextMessage::NumberOutOfRange, text);
    }
    number = isNegative ? 0 - magnitude : magnitude;
    return Status::Ok;
}

template <typename Char, typename Number>
Status parseAs(std::basic_string_view<Char> text, Number* number) {
    std::uint64_t bits = 0;
    RETURN_IF_FAILED(parseInteger(text, {std::numeric_limits<Number>::max(), std::is_signed_v<Number>}, bits));
    if (number != nullptr) {
        *number = static_cast<Number>(bits);
    }
    return Status::Ok;
}

std::size_t writeField(std::span<char> target, std::uint64_t magnitude, bool isNegative, FieldAlignment alignment) {
    if (target.empty()) {
        return 0;
    }
    const std::span<char> field = target.first(target.size() - 1);
    std::fill(field.begin(), field.end(), ' ');
    target.back() = '\0';
    if (magnitude == 0) {
        return 0;
    }
    const auto aligned = [&](std::size_t count) {
        return alignment == FieldAlignment::Left ? field.first(count) : field.last(count);
    };
    const DecimalText digits(magnitude);
    const std::size_t signLength = isNegative ? 1 : 0;
    const std::size_t room = std::min(field.size(), signLength + mostDigitsInField);
    if (signLength + digits.view().size() > room) {
        std::fill_n(aligned(room).begin(), room, '*');
        return 0;
    }
    char* place = std::fill_n(aligned(signLength + digits.view().size()).data(), signLength, '-');
    return digits.view().copy(place, mostDigitsInField);
}

} // namespace

std::size_t convertToField(std::span<char> target, std::uint64_t number, FieldAlignment alignment) {
    return writeField(target, number, false, alignment);
}

std::size_t convertToField(std::span<char> target, std::int64_t number, FieldAlignment alignment) {
    const auto bits = static_cast<std::uint64_t>(number);
    return writeField(target, number < 0 ? 0 - bits : bits, number < 0, alignment);
}

template <std::integral Number>
Status convert(std::string_view text, Number* number) {
    return parseAs(text, number);
}

template <std::integral Number>
Status convert(std::u16string_view text, Number* number) {
    return parseAs(text, number);
}

#define INSTANTIATE_PARSERS(Number)                                                                                    \
    template Status convert(std::string_view, signed Number*);                                                         \
    template Status convert(std::string_view, unsigned Number*);                                                       \
    template Status convert(std::u16string_view, signed Number*);                                                      \
    template Status convert(std::u16string_view, unsigned Number*)

INSTANTIATE_PARSERS(char);
INSTANTIATE_PARSERS(short);
INSTANTIATE_PARSERS(int);
INSTANTIATE_PARSERS(long);
INSTANTIATE_PARSERS(long long);

} // namespace vantorel
