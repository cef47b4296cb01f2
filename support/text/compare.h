#pragma once

// Ordering and equality. Every ordering answers -1, 0 or 1, and a text sorts before a longer one that it starts.
// 8-bit text is folded one byte at a time, and its two-byte characters not at all.

#include "support/text/stepping.h"

#include <cstddef>
#include <string_view>

namespace vantorel {

/// By unsigned bytes; UTF-16 by code points.
int strCompare(std::string_view first, std::string_view second);
int strCompare(std::u16string_view first, std::u16string_view second);

/// By units, so that supplementary characters come before U+E000.
int strCompareUnits(std::u16string_view first, std::u16string_view second);

/// By upper-case forms.
int strCompareCi(std::string_view first, std::string_view second);
int strCompareCi(std::u16string_view first, std::u16string_view second);

/// Trailing blanks make no difference; any other rest makes the longer text the greater.
int strComparePad(std::string_view first, std::string_view second);

int strCompareWithMaxLength(std::string_view first, std::string_view second, std::size_t maxLength);

/// By the locale's collation; UTF-16 by code points. Without memory for a long 8-bit text, which is reported, by bytes.
int strCompareIntl(std::string_view first, std::string_view second);
int strCompareIntl(std::u16string_view first, std::u16string_view second);

/// Case counts as much as it does in the locale's collation.
inline int strCompareCiIntl(std::string_view first, std::string_view second) {
    return strCompareIntl(first, second);
}

/// By code points, the second text being UTF-8.
int strCompareUTF8(std::u16string_view first, std::string_view second);

constexpr bool strEqual(std::u16string_view first, std::u16string_view second) {
    return first == second;
}

bool strEqualCi(std::string_view first, std::string_view second);
bool strEqualCi(std::u16string_view first, std::u16string_view second);

/// Whether two texts, neither of them empty, start with the same character.
bool isCharEqual(std::string_view first, std::string_view second, bool caseSensitive, zoCPType type = zoCPType::Locale);
bool isCharEqual(std::u16string_view first, std::u16string_view second, bool caseSensitive, zoCPType = {});

/// A total order: -0.0 comes before 0.0, and NaNs sort by their bits.
int floatCompare(double first, double second);

/// Whether a setting says yes: it starts with "1", "T" or "ON", in any case.
bool isTrueStr(std::string_view text);

struct LikeRules {
    char16_t many = u'%';
    char16_t one = u'_';
    char16_t escape = u'\\';
    bool caseSensitive = true;
    bool keepBlanks = false; ///< otherwise the text and the pattern lose their trailing white space
};

/// SQL's LIKE.
bool strLike(std::string_view text, std::string_view pattern, const LikeRules& rules = {},
             zoCPType type = zoCPType::Locale);
bool strLike(std::u16string_view text, std::u16string_view pattern, const LikeRules& rules = {});

} // namespace vantorel
