#pragma once

#include "support/base/status.h"
#include "support/grammar/resource_table.h"
#include "support/parse/scanner.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// What the lexer calls a token. A keyword has the number that its table gives it.
enum class TokenNumber : std::int16_t {
    None = 0,
    End = 1,
    Word = 2,     ///< one that is no keyword
    Quoted = 3,   ///< only from `thisToken`: `nextToken` enters quoted text
    Unclosed = 4, ///< quoted text that the end of the text cuts off
    Number = 5,

    Tilde = 8,
    BackQuote,
    Exclamation,
    At,
    Hash,
    Dollar,
    Percent,
    Caret,
    Ampersand,
    Star,
    LeftParen,
    RightParen,
    Minus,
    Underscore,
    Plus,
    Equals,
    Bar,
    Backslash,
    LeftBrace,
    LeftBracket,
    RightBrace,
    RightBracket,
    Colon,
    Semicolon,
    DoubleQuote,
    SingleQuote,
    Less,
    Comma,
    Greater,
    Period,
    QuestionMark,
    Slash,

    LiteralQuote = 40,    ///< the opening or the closing quote of a literal
    LiteralContents = 41, ///< all that stands between them
};

/// The number of a punctuation character.
std::optional<TokenNumber> punctuationNumber(char character);

/// A token as it is delivered. The text is a view into the text that is read.
struct Lexeme {
    TokenNumber number = TokenNumber::None;
    std::string_view text;

    friend bool operator==(const Lexeme&, const Lexeme&) = default;
};

/// Maps words to token numbers.
class ZoKeywordList {
public:
    ZoKeywordList() = default;
    /// The list is empty when `init` fails.
    explicit ZoKeywordList(ResourceTable table) { ignoreOutcome(init(table)); }

    /// Copies the table.
    Status init(ResourceTable table);

    /// The number of the first entry that equals the word.
    std::optional<TokenNumber> lookup(std::string_view word) const;

    void setCaseSensitiveCompare(bool caseSensitive) { caseSensitive_ = caseSensitive; }

private:
    struct Keyword {
        std::string text;
        TokenNumber number;
    };

    std::vector<Keyword> keywords_;
    bool caseSensitive_ = true;
};

/// Turns a text into numbered tokens. Operators come one character at a time, and quoted text as its opening quote, the
/// tokens inside and its closing quote. The text and the keyword list outlive the lexer.
class ZoLexer {
    struct Place {
        ZoToken token;
        std::size_t splitIndex = 0; ///< how many characters of an operator have been delivered
        std::size_t mainPosition = 0;
        std::optional<ZoToken> literal; ///< the quoted text that is being read, with its quotes
        std::size_t literalPosition = 0;
        bool literalUnread = false;
    };

public:
    /// A place to come back to.
    class Position {
        friend class ZoLexer;
        Place place_;
        Place beforeToken_;
    };

    /// Every read fails until `newString` gives it a text.
    ZoLexer() = default;
    ZoLexer(std::string_view text, const ZoKeywordList* keywords) : ZoLexer(text, zoCPType::Locale, keywords) {}
    ZoLexer(std::string_view text, zoCPType type, const ZoKeywordList* keywords);

    void newString(std::string_view text) { newString(text, type_); }
    void newString(std::string_view text, zoCPType type);
    void setKeywordList(const ZoKeywordList* keywords) { keywords_ = keywords; }

    /// 0 stands for none.
    void setLiteralQuoteChars(char first, char second, char third) { getScanner().quoteChars = {first, second, third}; }

    /// Adds characters that may start a word, continue one, or do both.
    Status setValidChars(std::string_view first, std::string_view middle, std::string_view both);

    /// Nothing for a token that has no number, such as a control character or "1.5"; it is used up all the same.
    std::optional<Lexeme> nextToken();

    /// The current token without reading another; of an operator, the character that is due.
    std::optional<Lexeme> thisToken(bool consume);

    /// The token that was delivered last is delivered again.
    void backup();

    Position getPosition() const;
    void setPosition(const Position& position);

    /// Whether the lexer is between the quotes of a literal.
    bool tokenIsLiteral() const { return place_.literal.has_value(); }

    /// All that stands between those quotes; the closing one is delivered next.
    std::string_view getLiteralContents();

    /// The tokenizer that is reading, for its settings.
    ZoScanner& getScanner() { return tokenIsLiteral() ? literalScanner_ : mainScanner_; }

private:
    void readToken();
    Lexeme enterLiteral();
    Lexeme endOfLiteral(bool nothingInside);
    std::optional<Lexeme> operatorCharacter(bool consume);

    ZoScanner mainScanner_;
    ZoScanner literalScanner_;
    bool hasText_ = false;
    zoCPType type_ = zoCPType::Locale;
    const ZoKeywordList* keywords_ = nullptr;
    Place place_;
    Place beforeToken_;
};

} // namespace vantorel
