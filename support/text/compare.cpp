#include "support/text/compare.h"

#include "support/text/characters.h"
#include "support/text/string.h"
#include "support/text/trim.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include <unicode/uchar.h>

namespace vantorel {
namespace {

template <typename Value>
int order(const Value& first, const Value& second) {
    return first < second ? -1 : second < first ? 1 : 0;
}

int signOf(int difference) {
    return std::clamp(difference, -1, 1);
}

unsigned char upperByte(char byte) {
    strUpper(std::span(&byte, 1));
    return static_cast<unsigned char>(byte);
}

UChar32 upperCodePoint(char32_t character) {
    return u_toupper(static_cast<UChar32>(character));
}

/// Moving the lead surrogates above all other units turns the order of units into that of code points.
char32_t rankOf(char16_t unit) {
    return isLeadSurrogate(unit) ? firstSupplementaryCodePoint + unit : unit;
}

char32_t decodeUtf8(std::string_view character) {
    constexpr unsigned bitsPerContinuation = 6;
    constexpr unsigned continuationBits = 0x3F;
    constexpr unsigned asciiBits = 0x7F;
    char32_t value = static_cast<unsigned char>(character.front());
    if (character.size() > 1) {
        value &= asciiBits >> utf8SizeByLeadByte(character.front());
    }
    for (const char byte : character.substr(1)) {
        value = value << bitsPerContinuation | (static_cast<unsigned char>(byte) & continuationBits);
    }
    return value;
}

/// Matches from left to right and goes back only to the last wildcard for many characters: whatever an earlier one
/// could take beyond what it has, the last one can take as well.
template <typename Char>
class LikeMatcher {
public:
    using View = std::basic_string_view<Char>;

    LikeMatcher(View text, View pattern, const LikeRules& rules, zoCPType type)
        : rest_{text, pattern}, rules_(rules), type_(type) {
        if (!rules.keepBlanks) {
            rest_ = {text.substr(0, strRightTrim(text, type)), pattern.substr(0, strRightTrim(pattern, type))};
        }
    }

    bool matches() {
        while (!rest_.text.empty()) {
            if (takeFromPattern(rules_.many)) {
                if (rest_.pattern.empty()) {
                    return true;
                }
                retry_ = rest_;
            } else if (!matchCharacter()) {
                if (!retry_) {
                    return false;
                }
                dropCharacter(retry_->text);
                rest_ = *retry_;
            }
        }
        while (takeFromPattern(rules_.many)) {
        }
        return rest_.pattern.empty();
    }

private:
    struct Rest {
        View text;
        View pattern;
    };

    void dropCharacter(View& text) const { text.remove_prefix(zoCharSize(text, type_)); }

    bool takeFromPattern(char16_t element) {
        if (!rest_.pattern.starts_with(static_cast<Char>(element))) {
            return false;
        }
        rest_.pattern.remove_prefix(1);
        return true;
    }

    bool matchCharacter() {
        if (!takeFromPattern(rules_.one)) {
            takeFromPattern(rules_.escape);
            if (rest_.pattern.empty() || !isCharEqual(rest_.text, rest_.pattern, rules_.caseSensitive, type_)) {
                return false;
            }
            dropCharacter(rest_.pattern);
        }
        dropCharacter(rest_.text);
        return true;
    }

    Rest rest_;
    std::optional<Rest> retry_;
    LikeRules rules_;
    zoCPType type_;
};

/// A terminated copy for the C library, on the stack unless it is long.
class CollatedText {
public:
    Status initialize(std::string_view text) {
        if (text.size() < sizeof buffer_) {
            copy_.initializeWithBuffer(buffer_, 0);
        }
        return copy_.concat(text);
    }

    const char* c_str() const { return copy_.c_str(); }

private:
    static constexpr std::size_t longestOnStack = 512;

    char buffer_[longestOnStack + 1];
    ZoString copy_;
};

} // namespace

int strCompare(std::string_view first, std::string_view second) {
    return signOf(first.compare(second));
}

int strCompare(std::u16string_view first, std::u16string_view second) {
    const auto [left, right] = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    if (left == first.end() || right == second.end()) {
        return order(first.size(), second.size());
    }
    return order(rankOf(*left), rankOf(*right));
}

int strCompareUnits(std::u16string_view first, std::u16string_view second) {
    return signOf(first.compare(second));
}

int strCompareCi(std::string_view first, std::string_view second) {
    const std::size_t common = std::min(first.size(), second.size());
    for (std::size_t index = 0; index < common; ++index) {
        int difference = 0;
        if (zoIsLeadByte(first, index)) {
            difference = strCompare(first.substr(index, 2), second.substr(index, 2));
            ++index;
        } else if (first[index] != second[index]) {
            difference = order(upperByte(first[index]), upperByte(second[index]));
        }
        if (difference != 0) {
            return difference;
        }
    }
    return order(first.size(), second.size());
}

int strCompareCi(std::u16string_view first, std::u16string_view second) {
    while (!first.empty() && !second.empty()) {
        const char32_t left = zoCodePointAt(first, 0);
        const char32_t right = zoCodePointAt(second, 0);
        if (left != right) {
            if (const int difference = order(upperCodePoint(left), upperCodePoint(right)); difference != 0) {
                return difference;
            }
        }
        first.remove_prefix(zoCharSize(first));
        second.remove_prefix(zoCharSize(second));
    }
    return order(first.size(), second.size());
}

int strComparePad(std::string_view first, std::string_view second) {
    const std::size_t common = std::min(first.size(), second.size());
    if (const int difference = strCompareWithMaxLength(first, second, common); difference != 0) {
        return difference;
    }
    return order(first.find_first_not_of(' ', common) != notFound, second.find_first_not_of(' ', common) != notFound);
}

int strCompareWithMaxLength(std::string_view first, std::string_view second, std::size_t maxLength) {
    return strCompare(first.substr(0, maxLength), second.substr(0, maxLength));
}

int strCompareIntl(std::string_view first, std::string_view second) {
    CollatedText left;
    CollatedText right;
    if (failed(left.initialize(first)) || failed(right.initialize(second))) {
        return strCompare(first, second);
    }
    return signOf(std::strcoll(left.c_str(), right.c_str()));
}

int strCompareIntl(std::u16string_view first, std::u16string_view second) {
    return strCompare(first, second);
}

int strCompareUTF8(std::u16string_view first, std::string_view second) {
    while (!first.empty() && !second.empty()) {
        const std::string_view character = second.substr(0, zoCharSize(second, zoCPType::Utf8));
        if (const int difference = order(zoCodePointAt(first, 0), decodeUtf8(character)); difference != 0) {
            return difference;
        }
        first.remove_prefix(zoCharSize(first));
        second.remove_prefix(character.size());
    }
    return order(first.size(), second.size());
}

bool strEqualCi(std::string_view first, std::string_view second) {
    return first.size() == second.size() && strCompareCi(first, second) == 0;
}

bool strEqualCi(std::u16string_view first, std::u16string_view second) {
    return first.size() == second.size() && strCompareCi(first, second) == 0;
}

bool isCharEqual(std::string_view first, std::string_view second, bool caseSensitive, zoCPType type) {
    if (caseSensitive || zoCharSize(first, type) > 1 || zoCharSize(second, type) > 1) {
        return zoCharEqual(first, second, type);
    }
    return upperByte(first.front()) == upperByte(second.front());
}

bool isCharEqual(std::u16string_view first, std::u16string_view second, bool caseSensitive, zoCPType) {
    const char32_t left = zoCodePointAt(first, 0);
    const char32_t right = zoCodePointAt(second, 0);
    return left == right || (!caseSensitive && upperCodePoint(left) == upperCodePoint(right));
}

int floatCompare(double first, double second) {
    // As integers, the bits of negative values run backwards.
    const auto rank = [](double value) {
        const auto bits = std::bit_cast<std::int64_t>(value);
        return bits < 0 ? bits ^ INT64_MAX : bits;
    };
    return order(rank(first), rank(second));
}

bool isTrueStr(std::string_view text) {
    return text.starts_with('1') || strEqualCi(text.substr(0, 1), "T") || strEqualCi(text.substr(0, 2), "ON");
}

bool strLike(std::string_view text, std::string_view pattern, const LikeRules& rules, zoCPType type) {
    return LikeMatcher<char>(text, pattern, rules, type).matches();
}

bool strLike(std::u16string_view text, std::u16string_view pattern, const LikeRules& rules) {
    return LikeMatcher<char16_t>(text, pattern, rules, zoCPType::Utf16).matches();
}

} // namespace vantorel
