#include "support/text/quoting.h"

#include "support/text/copy.h"

#include <type_traits>

namespace vantorel {
namespace {

template <typename Char>
using View = std::basic_string_view<Char>;

template <typename Char>
Char closingQuote(Char quote) {
    return quote == '[' ? ']' : quote == '{' ? '}' : quote;
}

/// Hands the elements of the quoted form to `put`. Measuring and writing share it, so they cannot disagree.
template <typename Char, typename Put>
void emitQuoted(View<Char> text, Char quote, zoCPType type, Put put) {
    const Char closing = closingQuote(quote);
    text = text.substr(0, zoWholeLength(text, type));
    put(quote);
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t next = zoCharNext(text, index, type);
        if (text[index] == closing && next == index + 1) {
            put(closing);
        }
        for (; index < next; ++index) {
            put(text[index]);
        }
    }
    put(closing);
}

template <typename Char>
std::size_t measureQuoted(View<Char> text, Char quote, zoCPType type) {
    std::size_t length = 0;
    emitQuoted(text, quote, type, [&](Char) { ++length; });
    return length;
}

template <typename Char>
std::size_t copyQuoted(std::span<Char> target, View<Char> text, Char quote, zoCPType type) {
    if (measureQuoted(text, quote, type) >= target.size()) {
        return strCopy(target, View<Char>());
    }
    std::size_t length = 0;
    emitQuoted(text, quote, type, [&](Char element) { target[length++] = element; });
    target[length] = 0;
    return length;
}

template <typename Char>
std::basic_string<Char> makeQuoted(View<Char> text, Char quote, zoCPType type) {
    std::basic_string<Char> literal;
    literal.reserve(text.size() + 2);
    emitQuoted(text, quote, type, [&](Char element) { literal += element; });
    return literal;
}

/// Copies the inside of a literal. A quote that is not doubled is dropped from 8-bit text and kept in UTF-16.
template <typename Char>
std::size_t copyUndoubled(std::span<Char> target, View<Char> inside, Char quote, zoCPType type) {
    if (target.empty()) {
        return 0;
    }
    std::size_t length = 0;
    while (!inside.empty()) {
        if (inside.size() > 1 && inside[0] == quote && (inside[1] == quote || std::is_same_v<Char, char>)) {
            inside.remove_prefix(1);
        }
        const std::size_t size = zoCharSize(inside, type);
        if (length + size >= target.size()) {
            break;
        }
        std::char_traits<Char>::move(&target[length], inside.data(), size);
        length += size;
        inside.remove_prefix(size);
    }
    target[length] = 0;
    return length;
}

template <typename Char>
View<Char> insideOf(View<Char> literal) {
    return literal.substr(1, literal.size() - 2);
}

template <typename Char>
std::size_t copyUnquoted(std::span<Char> target, View<Char> literal, zoCPType type = zoCPType::Locale) {
    if (literal.size() < 2) {
        return strCopy(target, View<Char>());
    }
    return copyUndoubled(target, insideOf(literal), closingQuote(literal.front()), type);
}

template <typename Char>
bool isEnclosed(View<Char> text, Char quote, zoCPType type = zoCPType::Locale) {
    return text.size() >= 2 && text.front() == quote && text[zoCharLast(text, type)] == closingQuote(quote);
}

bool areAllDoubled(std::string_view inside, char quote, zoCPType type) {
    for (std::size_t index = 0; index < inside.size(); index = zoCharNext(inside, index, type)) {
        if (inside[index] == quote && (++index == inside.size() || inside[index] != quote)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::size_t quotedLength(std::string_view text, char quote, zoCPType type) {
    return measureQuoted(text, quote, type);
}

std::size_t quotedLength(std::u16string_view text, char16_t quote, zoCPType type) {
    return measureQuoted(text, quote, type);
}

std::size_t strCopyQuoted(std::span<char> target, std::string_view text, char quote, zoCPType type) {
    return copyQuoted(target, text, quote, type);
}

std::size_t strCopyQuoted(std::span<char16_t> target, std::u16string_view text, char16_t quote, zoCPType type) {
    return copyQuoted(target, text, quote, type);
}

std::size_t strCatQuoted(std::span<char> target, std::string_view text, char quote, zoCPType type) {
    const std::size_t length = strCat(target, {});
    return length + copyQuoted(target.subspan(length), text, quote, type);
}

std::string quotedText(std::string_view text, char quote, zoCPType type) {
    return makeQuoted(text, quote, type);
}

std::u16string quotedText(std::u16string_view text, char16_t quote) {
    return makeQuoted(text, quote, zoCPType::Utf16);
}

std::size_t strCopyUnquoted(std::span<char> target, std::string_view text) {
    return copyUnquoted(target, text);
}

std::size_t strCopyUnquoted(std::span<char16_t> target, std::u16string_view text) {
    return copyUnquoted(target, text);
}

std::size_t strCopyUnBracket(std::span<char16_t> target, std::u16string_view text) {
    return isEnclosed(text, u'[') ? copyUnquoted(target, text) : strCopy(target, text);
}

std::size_t strRemoveQuotes(std::span<char> text, char quote, zoCPType type) {
    const std::string_view literal(text.data(), text.size());
    if (!isEnclosed(literal, quote, type) || !areAllDoubled(insideOf(literal), closingQuote(quote), type)) {
        return text.size();
    }
    return copyUnquoted(text, literal, type);
}

std::size_t strRemoveQuotes(std::span<char16_t> text, char16_t quote) {
    const std::u16string_view literal(text.data(), text.size());
    return isEnclosed(literal, quote) ? copyUnquoted(text, literal) : text.size();
}

std::size_t strRemoveQuotes(char* text, char quote, zoCPType type) {
    return strRemoveQuotes(std::span(text, std::char_traits<char>::length(text)), quote, type);
}

std::size_t strRemoveQuotes(char16_t* text, char16_t quote) {
    const std::u16string_view literal(text);
    if (!literal.starts_with(quote)) {
        return literal.size();
    }
    std::u16string_view inside = literal.substr(1);
    const char16_t closing = closingQuote(quote);
    // Of the quotes at the end, all but the closing one come in pairs.
    const std::size_t lastText = inside.find_last_not_of(closing);
    inside.remove_suffix((inside.size() - (lastText == notFound ? 0 : lastText + 1)) % 2);
    return copyUndoubled(std::span(text, literal.size()), inside, closing, zoCPType::Utf16);
}

} // namespace vantorel
