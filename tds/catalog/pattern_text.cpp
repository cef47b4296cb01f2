#include "tds/catalog/pattern_text.h"

namespace vantorel {
namespace {

constexpr char16_t escapeCharacter = u'\\';

bool isWildcard(char16_t character) {
    return character == u'%' || character == u'_';
}

/// Whether the pattern holds an escape, and whether it holds a wildcard that is not escaped.
struct PatternScan {
    bool hasEscape = false;
    bool hasWildcard = false;
};

PatternScan scanPattern(std::u16string_view pattern) {
    PatternScan scan;
    for (std::size_t index = 0; index < pattern.size() && !(scan.hasEscape && scan.hasWildcard); ++index) {
        if (pattern[index] == escapeCharacter && index + 1 < pattern.size()) {
            scan.hasEscape = true;
            ++index;
        } else if (isWildcard(pattern[index])) {
            scan.hasWildcard = true;
        }
    }
    return scan;
}

void appendLiteralCharacter(std::u16string& target, char16_t character) {
    target += character;
    if (character == u'\'') {
        target += u'\'';
    }
}

/// As LIKE reads it: escaped characters and "[" stand for themselves, in square brackets.
void appendLikeOperand(std::u16string& target, std::u16string_view pattern) {
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        const bool escaped = pattern[index] == escapeCharacter && index + 1 < pattern.size();
        const char16_t character = escaped ? pattern[++index] : pattern[index];
        if ((escaped && character != u']') || character == u'[') {
            target += u'[';
            appendLiteralCharacter(target, character);
            target += u']';
        } else {
            appendLiteralCharacter(target, character);
        }
    }
}

/// As "=" reads it: the escapes removed.
void appendEqualOperand(std::u16string& target, std::u16string_view pattern) {
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        if (pattern[index] == escapeCharacter && index + 1 < pattern.size()) {
            ++index;
        }
        appendLiteralCharacter(target, pattern[index]);
    }
}

} // namespace

void appendBracketQuoted(std::u16string_view text, std::u16string& target, BracketQuoting quoting) {
    target.reserve(target.size() + text.size());
    for (const char16_t character : text) {
        if (quoting == BracketQuoting::Name && character == u']') {
            target += u"]]";
        } else if (quoting == BracketQuoting::Pattern && character == u'[') {
            target += u"[[]";
        } else {
            target += character;
        }
    }
}

std::u16string convertPatternEscapes(std::u16string_view source) {
    std::u16string converted;
    converted.reserve(source.size() + source.size() / 2);
    for (std::size_t index = 0; index < source.size(); ++index) {
        if (source[index] == escapeCharacter && index + 1 < source.size()) {
            converted += u'[';
            converted += source[++index];
            converted += u']';
        } else {
            converted += source[index];
        }
    }
    return converted;
}

std::optional<std::u16string> procedurePattern(const std::optional<std::u16string>& name,
                                               const std::optional<std::u16string>& pattern) {
    if (!pattern) {
        return std::nullopt;
    }
    std::u16string quoted;
    appendBracketQuoted(*pattern, quoted, BracketQuoting::Pattern);
    if (name && name->size() != pattern->size()) {
        return convertPatternEscapes(quoted);
    }
    return quoted;
}

void appendPatternComparison(std::u16string& target, const std::optional<std::u16string>& pattern,
                             bool isParameterName) {
    const std::u16string_view given = pattern ? std::u16string_view(*pattern) : std::u16string_view(u"%");
    const PatternScan scan = scanPattern(given);
    target += scan.hasWildcard ? u" LIKE N'" : u" = N'";
    if (isParameterName) {
        target += u'@';
    }
    if (scan.hasWildcard) {
        appendLikeOperand(target, given);
    } else {
        appendEqualOperand(target, given);
    }
    target += u'\'';
}

} // namespace vantorel
