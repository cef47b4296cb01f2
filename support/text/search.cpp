#include "support/text/search.h"

#include "support/base/byte_routines.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"
#include "support/text/string.h"

namespace vantorel {
namespace {

template <typename Char>
using View = std::basic_string_view<Char>;

/// The first character start that the test accepts. The test sees the starts in order.
template <typename Char, typename Test>
std::size_t findFirst(View<Char> text, zoCPType type, Test accepts) {
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index, type)) {
        if (accepts(index)) {
            return index;
        }
    }
    return notFound;
}

template <typename Char>
std::size_t findPattern(View<Char> text, View<Char> pattern, zoCPType type) {
    if (pattern.empty()) {
        return notFound;
    }
    return findFirst(text, type, [&](std::size_t index) {
        return text[index] == pattern.front() && text.substr(index).starts_with(pattern);
    });
}

template <typename Char>
std::size_t findLast(View<Char> text, Char element, zoCPType type) {
    std::size_t last = notFound;
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index, type)) {
        if (text[index] == element) {
            last = index;
        }
    }
    return last;
}

template <typename Char>
std::size_t findUnquoted(View<Char> text, Char element, View<Char> quotes, zoCPType type) {
    QuoteTracker<Char> tracker(quotes);
    return findFirst(text, type, [&](std::size_t index) {
        const bool wasOutside = !tracker.isOpen();
        tracker.isQuoted(text[index]);
        return wasOutside && text[index] == element;
    });
}

template <typename Char>
std::size_t findExtension(View<Char> path, zoCPType type) {
    const std::size_t dot = findLast<Char>(path, '.', type);
    const std::size_t slash = findLast<Char>(path, '/', type);
    return slash == notFound || dot > slash ? dot : notFound;
}

bool isInSet(char byte, const ByteSet& set) {
    return (set.lowerCase && byte >= 'a' && byte <= 'z') || (set.upperCase && byte >= 'A' && byte <= 'Z') ||
           (set.digits && isAsciiDigit(byte)) || set.listed.find(byte) != notFound;
}

} // namespace

std::size_t strFind(std::string_view text, char element, zoCPType type) {
    return findPattern(text, {&element, 1}, type);
}

std::size_t strFind(std::u16string_view text, char16_t element, zoCPType type) {
    return findPattern(text, {&element, 1}, type);
}

std::size_t strFindReverse(std::string_view text, char element, zoCPType type) {
    return findLast(text, element, type);
}

std::size_t strFindReverse(std::u16string_view text, char16_t element) {
    return findLast(text, element, zoCPType::Utf16);
}

std::size_t strFind(std::string_view text, std::string_view pattern, zoCPType type) {
    return findPattern(text, pattern, type);
}

std::size_t strFind(std::u16string_view text, std::u16string_view pattern, zoCPType type) {
    return findPattern(text, pattern, type);
}

std::size_t strFindUnquoted(std::string_view text, char element, std::string_view quotes, zoCPType type) {
    return findUnquoted(text, element, quotes, type);
}

std::size_t strFindUnquoted(std::u16string_view text, char16_t element, std::u16string_view quotes) {
    return findUnquoted(text, element, quotes, zoCPType::Utf16);
}

std::size_t strFindAnyChar(std::u16string_view text, std::u16string_view set) {
    return findFirst(text, zoCPType::Utf16, [&](std::size_t index) {
        return zoCharNext(text, index) == index + 1 && set.find(text[index]) != notFound;
    });
}

std::size_t strFindAnyChar(std::u16string_view text, std::string_view set) {
    return findFirst(text, zoCPType::Utf16, [&](std::size_t index) {
        return text[index] <= UINT8_MAX && set.find(static_cast<char>(text[index])) != notFound;
    });
}

std::size_t strFindExt(std::string_view path, zoCPType type) {
    return findExtension(path, type);
}

std::size_t strFindExt(std::u16string_view path) {
    return findExtension(path, zoCPType::Utf16);
}

std::size_t strFindCi(std::string_view text, std::string_view pattern, zoCPType type) {
    ZoString upperText;
    ZoString upperPattern;
    if (failed(upperText.initialize(text)) || failed(upperPattern.initialize(pattern))) {
        return notFound;
    }
    strUpper(upperText.elements());
    strUpper(upperPattern.elements());
    return strFind(upperText, upperPattern, type);
}

std::size_t strFindCi(std::u16string_view text, std::u16string_view pattern) {
    if (pattern.empty()) {
        return notFound;
    }
    return findFirst(text, zoCPType::Utf16,
                     [&](std::size_t index) { return strEqualCi(text.substr(index, pattern.size()), pattern); });
}

std::size_t strFindCi(std::u16string_view text, char16_t element) {
    return strFindCi(text, std::u16string_view(&element, 1));
}

std::size_t strFindCi(std::string_view text, std::string_view upper, std::string_view lower, zoCPType type) {
    for (std::size_t index = 0; !upper.empty() && index + upper.size() <= text.size();) {
        const std::size_t next = type == zoCPType::SingleByte ? index + 1 : zoCharNext(text, index, type);
        if (next == index + 1 && memEqualCi(&text[index], upper.data(), lower.data(), upper.size())) {
            return index;
        }
        index = next;
    }
    return notFound;
}

bool strContains(std::string_view text, const ByteSet& allowed, zoCPType type) {
    return findFirst(text, type, [&](std::size_t index) { return !isInSet(text[index], allowed); }) == notFound;
}

bool strDoesNotContain(std::string_view text, const ByteSet& forbidden, zoCPType type) {
    return findFirst(text, type, [&](std::size_t index) { return isInSet(text[index], forbidden); }) == notFound;
}

} // namespace vantorel
