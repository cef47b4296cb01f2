#pragma once

#include "support/base/array.h"
#include "support/base/status.h"
#include "support/parse/token.h"
#include "support/text/string.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

enum class SearchType {
    Plain,
    Path, ///< a word is any run of characters but blanks, controls and ",()|"
    Name, ///< a word may also start with "#", and hold "#" and "$"
};

/// What a scanner takes for one token. A setting may be changed between any two tokens.
template <typename Char>
struct ScannerSettings {
    static constexpr std::array<Char, 3> defaultQuotes = {'\'', '"', '`'};

    std::array<Char, 3> quoteChars = defaultQuotes; ///< 0 stands for none
    BasicString<Char> validFirstChars;              ///< further characters that start a word, even white space
    BasicString<Char> validMiddleChars;             ///< further characters that continue a word
    BasicString<Char> wordDelimiters;               ///< unless empty, a word is any run of other characters
    std::optional<Char> bracketOpen;                ///< starts a group that runs to the matching `bracketClose`
    Char bracketClose = 0;
    bool braceGroups = false;   ///< "{" up to the matching "}" is one token
    bool parenGroups = false;   ///< "(" up to the matching ")" is one token
    bool commentTokens = false; ///< a comment is one token
    bool skipComments = false;  ///< comments are passed over; the token behind one is read as `SearchType::Plain`
    bool decimalNumbers = true; ///< a number may hold one full stop; every new text switches this on
    bool bracketNames = false;  ///< "[" starts a name that is read like a quoted text, up to "]"
    bool braceQuoting = false;  ///< a delimited token that starts with "{" is read like a quoted text, up to "}"
    /// q'[...]' and Nq'[...]' (either case) are quoted texts, closed by the delimiter's partner and a quote
    bool alternativeQuotes = false;
};

/// What closes a text quoted as q'<open>...': the partner of a bracket, else the delimiter itself.
template <typename Char>
constexpr Char alternativeQuoteClosing(Char open) {
    switch (open) {
    case '[':
        return ']';
    case '{':
        return '}';
    case '(':
        return ')';
    case '<':
        return '>';
    default:
        return open;
    }
}

/// Cuts SQL and attribute text into tokens. Reading never fails: what is malformed comes as `Unclosed` or `Other`.
/// The text outlives the scanner and its tokens. Positions count elements.
template <typename Char>
class BasicScanner : public ScannerSettings<Char> {
public:
    using View = BasicSubString<Char>;
    using StdView = std::basic_string_view<Char>;
    using String = BasicString<Char>;
    using Token = BasicToken<Char>;

    BasicScanner() = default;

    /// 8-bit text is stepped by the class that its view carries.
    explicit BasicScanner(View text) : text_(text) {}

    /// Scans a string in place, which allows `changeToken` and `insertToken`.
    explicit BasicScanner(String* string) : text_(*string), scannedString_(string) {}

    /// These start at the beginning of a new text and keep the settings, except `decimalNumbers`.
    void setScanString(View text);
    void setScanString(String* string);

    /// Brings back the default quote characters and switches groups, comments, brace and alternative quoting off.
    void setDefaultQuotes();

    Status setValidFirstChars(View characters) { return this->validFirstChars.initialize(characters); }
    Status setValidMiddleChars(View characters) { return this->validMiddleChars.initialize(characters); }

    View text() const { return text_; }
    View rest() const { return text_.substr(position_); }
    std::size_t position() const { return position_; }
    void setPosition(std::size_t position) { position_ = std::min(position, text_.size()); }
    bool atEnd() const { return position_ == text_.size(); }

    /// Reads the next token, after any white space. At the end it keeps answering `End`.
    Token getToken(SearchType search = SearchType::Plain);
    void getToken(Token& token, SearchType search = SearchType::Plain) { token = getToken(search); }

    /// Makes the token a stretch of the text, without a type. The scan position stays.
    void getToken(Token& token, std::size_t position, std::size_t length) const {
        token = Token(text_.substr(position, length), position);
    }

    /// Reads up to the delimiter, which stays unread, and drops the white space at both ends. A delimiter between
    /// quotes or in a group that is switched on does not count. The type is `None` when the delimiter comes first.
    Token getDelimitedToken(Char delimiter);
    void getDelimitedToken(Token& token, Char delimiter) { token = getDelimitedToken(delimiter); }

    /// The token is read again next.
    void unGetToken(const Token& token) { setPosition(token.position); }

    /// Replaces a token's stretch of the string that is scanned in place; reading goes on where it would have. The
    /// string may move: the texts of all tokens read so far are then invalid, and only their positions are of use.
    Status changeToken(const Token& token, View text);

    /// Inserts a text in front of a token, which afterwards covers the same characters. Other tokens become invalid.
    Status insertToken(Token& token, View text);

    /// Whether the token is this word, or starts this phrase of words with single blanks between them. A match reads
    /// the further words and widens the token over them; a mismatch reads nothing.
    bool isEqual(Token& token, StdView phrase);
    bool isEqualCi(Token& token, StdView phrase);

    /// The same for the first phrase of a list that matches.
    bool isInSet(Token& token, std::span<const StdView> phrases);
    bool isInSetCi(Token& token, std::span<const StdView> phrases);

    /// The list becomes the delimited tokens of the rest of the text: always one more than there are delimiters.
    Status parseList(ZoArray<View>& list, Char delimiter);
    Status parseListZoString(ZoArray<String>& list, Char delimiter);

    bool isQuoteChar(Char element) const;

private:
    using WordTest = bool (*)(StdView, StdView);

    Char peek(std::size_t ahead = 0) const { return ahead < text_.size() - position_ ? text_[position_ + ahead] : 0; }
    void advance() { position_ = text_.nextChar(position_); }
    Token tokenFrom(std::size_t start, std::size_t end, TokenType type) const;

    template <typename Test>
    void advanceWhile(Test test);

    bool atWhiteSpace() const;
    bool atDigit(std::size_t ahead = 0) const;
    bool atComment() const;
    bool atOneOf(View characters) const;
    bool atWordStart() const;
    bool atWordPart() const;

    std::optional<TokenType> getEnclosedToken();
    std::optional<TokenType> getAlternativeQuotedToken();
    TokenType getQuotedToken(Char close);
    TokenType getMatchingSymbols(Char open, Char close);
    std::size_t getComment();
    TokenType getPlainToken(SearchType search);
    TokenType getNumber();
    TokenType getOperator();
    TokenType getDelimitedStretch(Char delimiter);
    bool matchPhrase(Token& token, StdView phrase, WordTest sameWord);

    View text_;
    std::size_t position_ = 0;
    String* scannedString_ = nullptr;
};

using ZoScanner = BasicScanner<char>;
using ZoScannerW = BasicScanner<char16_t>;

} // namespace vantorel
