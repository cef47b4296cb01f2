/*
 * Cuts SQL text into tokens in one pass from left to right and compares words without regard to
 * ASCII case. At each position `tokenizeSql` first passes over blanks and comments, then tries a
 * quoted token, a number and a word, and leaves the rest to `punctuation`. Tokens carry offsets
 * and no characters, so `isWord` must be given the same text that they were cut from.
 */
#include "tds/statement/parameter_text.h"

#include <algorithm>

namespace vantorel {
namespace {

// Everything from 0x80 up counts, so accented letters and both halves of a surrogate pair stay
// inside one word.
bool isWordCharacter(char16_t character) {
    return (character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z') ||
           (character >= u'0' && character <= u'9') || character == u'_' || character == u'@' || character == u'#' ||
           character == u'$' || character >= 0x80;
}

bool isDigit(char16_t character) {
    return character >= u'0' && character <= u'9';
}

char16_t lower(char16_t character) {
    return character >= u'A' && character <= u'Z' ? static_cast<char16_t>(character - u'A' + u'a') : character;
}

/// The position behind a quoted token that starts at `start`; a doubled closing character stays inside.
std::size_t quotedEnd(std::u16string_view text, std::size_t start, char16_t close) {
    std::size_t at = start + 1;
    while (at < text.size()) {
        if (text[at] == close) {
            // In `'it''s'` the pair at 3 and 4 is stepped over together, and the quote at 6 ends
            // the token at 7.
            if (at + 1 < text.size() && text[at + 1] == close) {
                at += 2;
                continue;
            }
            return at + 1;
        }
        ++at;
    }
    return text.size();
}

/// The position behind the comment that starts at `start`, or `start` when none does.
std::size_t commentEnd(std::u16string_view text, std::size_t start) {
    if (text.substr(start, 2) == u"--") {
        // The line break itself is left to the caller, which skips it as a blank.
        const std::size_t end = text.find_first_of(u"\r\n", start);
        return end == std::u16string_view::npos ? text.size() : end;
    }
    if (text.substr(start, 2) == u"/*") {
        const std::size_t end = text.find(u"*/", start + 2);
        return end == std::u16string_view::npos ? text.size() : end + 2;
    }
    return start;
}

SqlToken punctuation(std::u16string_view text, std::size_t at) {
    const char16_t character = text[at];
    // At the end of the text the null matches none of the characters tested below, so a final `<`
    // becomes a token of length 1.
    const char16_t next = at + 1 < text.size() ? text[at + 1] : u'\0';
    switch (character) {
    case u'?':
        return {SqlTokenKind::Marker, at, at + 1};
    case u',':
        return {SqlTokenKind::Comma, at, at + 1};
    case u'(':
        return {SqlTokenKind::LeftParen, at, at + 1};
    case u')':
        return {SqlTokenKind::RightParen, at, at + 1};
    case u'{':
        return {SqlTokenKind::LeftBrace, at, at + 1};
    case u'}':
        return {SqlTokenKind::RightBrace, at, at + 1};
    case u';':
        return {SqlTokenKind::Semicolon, at, at + 1};
    case u'=':
        return {SqlTokenKind::Comparison, at, at + 1};
    case u'<':
        return {SqlTokenKind::Comparison, at, at + (next == u'=' || next == u'>' ? 2 : 1)};
    case u'>':
        return {SqlTokenKind::Comparison, at, at + (next == u'=' ? 2 : 1)};
    case u'!':
        if (next == u'=' || next == u'<' || next == u'>') {
            return {SqlTokenKind::Comparison, at, at + 2};
        }
        return {SqlTokenKind::Other, at, at + 1};
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'%':
        return {SqlTokenKind::Arithmetic, at, at + 1};
    default:
        return {SqlTokenKind::Other, at, at + 1};
    }
}

} // namespace

std::vector<SqlToken> tokenizeSql(std::u16string_view text) {
    std::vector<SqlToken> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const char16_t character = text[at];
        if (character == u' ' || character == u'\t' || character == u'\r' || character == u'\n') {
            ++at;
            continue;
        }
        // This has to precede the other tests: a `?` in a comment would otherwise become a marker,
        // and an apostrophe there would open a quote.
        if (const std::size_t end = commentEnd(text, at); end != at) {
            at = end;
            continue;
        }
        SqlToken token;
        // Taken whole, so a `?` or `--` inside quotes is neither a marker nor a comment. The
        // prefix of `N'a'` becomes a word of its own.
        if (character == u'\'' || character == u'"' || character == u'[') {
            token = {SqlTokenKind::Quoted, at, quotedEnd(text, at, character == u'[' ? u']' : character)};
        } else if (isDigit(character) || (character == u'.' && at + 1 < text.size() && isDigit(text[at + 1]))) {
            // `1.5e3` and `0x1F` are one token each, but `1e-5` is cut into `1e`, `-` and `5`.
            std::size_t end = at;
            while (end < text.size() && (isWordCharacter(text[end]) || text[end] == u'.')) {
                ++end;
            }
            token = {SqlTokenKind::Number, at, end};
        } else if (isWordCharacter(character)) {
            std::size_t end = at;
            while (end < text.size() && isWordCharacter(text[end])) {
                ++end;
            }
            token = {SqlTokenKind::Word, at, end};
        } else {
            token = punctuation(text, at);
        }
        tokens.push_back(token);
        // No token made above is empty, so the loop moves on each time.
        at = token.end;
    }
    tokens.push_back({SqlTokenKind::End, text.size(), text.size()});
    return tokens;
}

bool equalsIgnoringCase(std::u16string_view first, std::u16string_view second) {
    // The sizes are compared first because `std::equal` reads as many characters from the second
    // text as the first one has.
    return first.size() == second.size() && std::equal(first.begin(), first.end(), second.begin(),
                                                       [](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

bool isWord(std::u16string_view text, const SqlToken& token, std::u16string_view word) {
    // The kind is tested too, so the name `[select]` does not pass for the keyword.
    return token.kind == SqlTokenKind::Word &&
           equalsIgnoringCase(text.substr(token.start, token.end - token.start), word);
}

} // namespace vantorel
