#pragma once

// Searches answer a position or `notFound`. They match only where a character starts, and an empty pattern nowhere.

#include "support/text/stepping.h"

#include <cstddef>
#include <string_view>

namespace vantorel {

/// The first character that starts with the element.
std::size_t strFind(std::string_view text, char element, zoCPType type = zoCPType::Locale);
std::size_t strFind(std::u16string_view text, char16_t element, zoCPType = {});

inline std::size_t strFindAnsi(std::string_view text, char element) {
    return strFind(text, element, zoCPType::Locale);
}

std::size_t strFindReverse(std::string_view text, char element, zoCPType type = zoCPType::Locale);
std::size_t strFindReverse(std::u16string_view text, char16_t element);

std::size_t strFind(std::string_view text, std::string_view pattern, zoCPType type = zoCPType::Locale);
std::size_t strFind(std::u16string_view text, std::u16string_view pattern, zoCPType = {});

/// The first such element that does not stand between two equal elements of `quotes`.
std::size_t strFindUnquoted(std::string_view text, char element, std::string_view quotes,
                            zoCPType type = zoCPType::Locale);
std::size_t strFindUnquoted(std::u16string_view text, char16_t element, std::u16string_view quotes);

/// The first unit that is in the set.
std::size_t strFindAnyChar(std::u16string_view text, std::u16string_view set);
std::size_t strFindAnyChar(std::u16string_view text, std::string_view set);

/// The dot of a path's extension.
std::size_t strFindExt(std::string_view path, zoCPType type = zoCPType::Locale);
std::size_t strFindExt(std::u16string_view path);

/// These ignore case. The 8-bit one needs memory, and without it reports that and finds nothing.
std::size_t strFindCi(std::string_view text, std::string_view pattern, zoCPType type = zoCPType::Locale);
std::size_t strFindCi(std::u16string_view text, std::u16string_view pattern);
std::size_t strFindCi(std::u16string_view text, char16_t element);

/// For a pattern that is at hand in both cases, which have the same length.
std::size_t strFindCi(std::string_view text, std::string_view upper, std::string_view lower,
                      zoCPType type = zoCPType::Locale);

/// A set of bytes: those listed, and whole ranges of ASCII.
struct ByteSet {
    std::string_view listed;
    bool lowerCase = false;
    bool upperCase = false;
    bool digits = false;
};

/// Whether the first byte of *every* character is in the set.
bool strContains(std::string_view text, const ByteSet& allowed, zoCPType type = zoCPType::Locale);

/// Whether the first byte of no character is in the set.
bool strDoesNotContain(std::string_view text, const ByteSet& forbidden, zoCPType type = zoCPType::Locale);

} // namespace vantorel
