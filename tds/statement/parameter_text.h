#pragma once

// The tokens of a statement's text as the description of its parameters reads them. Comments are passed over;
// a token keeps its place in the text, so that the text of an operand can be cut from it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vantorel {

enum class SqlTokenKind {
    End,
    Word,
    /// A name in brackets or double quotes, or a text in single quotes.
    Quoted,
    Number,
    Marker,
    Comma,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    /// "<", "=", ">", "!=", "<=", "<>", ">=".
    Comparison,
    /// "+", "-", "*", "/", "%".
    Arithmetic,
    Semicolon,
    Other,
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::End;
    std::size_t start = 0;
    std::size_t end = 0;
};

/// Cuts the text into tokens; the last is always `End`. An unclosed quote runs to the end of the text.
std::vector<SqlToken> tokenizeSql(std::u16string_view text);

/// Whether the texts are equal when the case of ASCII letters is ignored.
bool equalsIgnoringCase(std::u16string_view first, std::u16string_view second);

/// Whether the token is the word, ignoring case.
bool isWord(std::u16string_view text, const SqlToken& token, std::u16string_view word);

} // namespace vantorel
