#include "drda/packages/sql_names.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

bool isUpperLetter(char16_t unit) {
    return unit >= u'A' && unit <= u'Z';
}

bool isLetter(char16_t unit) {
    return isUpperLetter(unit) || (unit >= u'a' && unit <= u'z');
}

bool isDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

bool isOrdinaryIdentifier(std::u16string_view name) {
    if (name.empty() || !isUpperLetter(name.front())) {
        return false;
    }
    for (const char16_t unit : name) {
        if (!isUpperLetter(unit) && !isDigit(unit) && unit != u'_') {
            return false;
        }
    }
    return true;
}

/// Reads the list from left to right; each step moves `at` past what it took.
class NameListReader {
public:
    explicit NameListReader(std::u16string_view text) : text_(text) {}

    bool readList() {
        do {
            skipBlanks();
            if (!readEntry()) {
                return false;
            }
            skipBlanks();
        } while (take(u','));
        return at_ == text_.size();
    }

private:
    static constexpr std::array kinds = {std::u16string_view(u"USER"), std::u16string_view(u"GROUP"),
                                         std::u16string_view(u"ROLE")};

    /// An identifier, or a kind word, blanks and an identifier. A kind word alone is an identifier itself.
    bool readEntry() {
        const std::size_t start = at_;
        if (!readIdentifier()) {
            return false;
        }
        const std::u16string_view word = text_.substr(start, at_ - start);
        const std::size_t afterWord = at_;
        if (!isKindWord(word) || !skipBlanks()) {
            return true;
        }
        if (readIdentifier()) {
            return true;
        }
        at_ = afterWord;
        return true;
    }

    bool readIdentifier() {
        if (at_ < text_.size() && text_[at_] == u'"') {
            return readDelimited();
        }
        if (at_ >= text_.size() || !isLetter(text_[at_])) {
            return false;
        }
        while (at_ < text_.size() && (isLetter(text_[at_]) || isDigit(text_[at_]) || text_[at_] == u'_')) {
            ++at_;
        }
        return true;
    }

    bool readDelimited() {
        const std::size_t start = ++at_;
        while (at_ < text_.size()) {
            if (text_[at_] == u'"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == u'"') {
                    at_ += 2;
                    continue;
                }
                const bool empty = at_ == start;
                ++at_;
                return !empty;
            }
            ++at_;
        }
        return false;
    }

    static bool isKindWord(std::u16string_view word) {
        for (const std::u16string_view kind : kinds) {
            if (word.size() == kind.size() &&
                std::equal(word.begin(), word.end(), kind.begin(), [](char16_t a, char16_t b) {
                    return (a >= u'a' && a <= u'z' ? static_cast<char16_t>(a - u'a' + u'A') : a) == b;
                })) {
                return true;
            }
        }
        return false;
    }

    /// Whether any blank was passed.
    bool skipBlanks() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (text_[at_] == u' ' || text_[at_] == u'\t')) {
            ++at_;
        }
        return at_ != start;
    }

    bool take(char16_t unit) {
        if (at_ < text_.size() && text_[at_] == unit) {
            ++at_;
            return true;
        }
        return false;
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::u16string nrqIdentifierText(std::u16string_view name) {
    return isOrdinaryIdentifier(name) ? std::u16string(name) : nrqQuotedText(name, u'"');
}

bool isAuthorizationNameList(std::u16string_view text) {
    return NameListReader(text).readList();
}

} // namespace vantorel
