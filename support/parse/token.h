#pragma once

#include "support/text/substring.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The type of an operator is its character, or for two characters the first times 256 plus the second.
enum class TokenType : std::uint32_t {
    None = 0, ///< a new token, an empty delimited token, or a NUL character
    End = 1,  ///< the empty token at the end of the text
    Word = 2,
    Quoted = 3,   ///< a quoted text, a group or a bracketed name, with its opening and closing characters
    Unclosed = 4, ///< the same, when the text ended before the closing character
    Number = 5,
    PathWord = 6,   ///< only with `SearchType::Path`
    Name = 7,       ///< only with `SearchType::Name`
    Delimited = 8,  ///< only from `getDelimitedToken`
    Other = 10,     ///< one character that no rule takes
    Comment = 11,   ///< only with `commentTokens`
    OuterJoin = 12, ///< "(+)"

    QuestionMark = '?',
    Comma = ',',
    LeftParen = '(',
    RightParen = ')',
    Period = '.',
    Equals = '=',
    Plus = '+',
    Ampersand = '&',
    Bar = '|',
    Minus = '-',
    Slash = '/',
    Star = '*',
    Greater = '>',
    Less = '<',
    Exclamation = '!',
    Semicolon = ';',
    Colon = ':',
    LeftBrace = '{',
    RightBrace = '}',
    Dollar = '$',
    Hash = '#',
    Percent = '%',
    At = '@',
    DoubleQuote = '"', ///< this and the next two only while they are no quote characters
    SingleQuote = '\'',
    GraveAccent = '`',

    EqualsEquals = '=' << 8 | '=',
    EqualsStar = '=' << 8 | '*',
    EqualsLess = '=' << 8 | '<',
    EqualsGreater = '=' << 8 | '>',
    PlusPlus = '+' << 8 | '+',
    AmpersandAmpersand = '&' << 8 | '&',
    BarBar = '|' << 8 | '|',
    MinusMinus = '-' << 8 | '-',
    SlashSlash = '/' << 8 | '/',
    StarStar = '*' << 8 | '*',
    StarEquals = '*' << 8 | '=',
    GreaterEquals = '>' << 8 | '=',
    LessEquals = '<' << 8 | '=',
    LessGreater = '<' << 8 | '>',
    ExclamationEquals = '!' << 8 | '=',
    ExclamationLess = '!' << 8 | '<',
    ExclamationGreater = '!' << 8 | '>',
};

/// The type that an operator of one or two ASCII characters has.
constexpr TokenType operatorType(char32_t character) {
    return static_cast<TokenType>(character);
}

constexpr TokenType operatorType(char32_t first, char32_t second) {
    return static_cast<TokenType>(first << 8 | second);
}

/// A view of a stretch of the scanned text.
template <typename Char>
struct BasicToken : BasicSubString<Char> {
    BasicToken() = default;
    explicit BasicToken(zoCPType codePageType) : BasicSubString<Char>(codePageType) {}

    BasicToken(BasicSubString<Char> text, std::size_t start, TokenType tokenType = TokenType::None)
        : BasicSubString<Char>(text), type(tokenType), position(start) {}

    /// The position behind the token's last element.
    std::size_t endPosition() const { return position + this->length(); }

    TokenType type = TokenType::None;
    std::size_t position = 0; ///< of the first element in the scanned text
};

using ZoToken = BasicToken<char>;
using ZoTokenW = BasicToken<char16_t>;

} // namespace vantorel
