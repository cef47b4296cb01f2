#include "support/parse/scanner.h"

#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <unicode/uchar.h>

namespace vantorel {
namespace {

constexpr std::string_view oneCharacterOperators = "?,().=+&|-/*><!;:{}$#%@\"'`";

constexpr std::array twoCharacterOperators = {
    TokenType::EqualsEquals,    TokenType::EqualsStar,         TokenType::EqualsLess,
    TokenType::EqualsGreater,   TokenType::PlusPlus,           TokenType::AmpersandAmpersand,
    TokenType::BarBar,          TokenType::MinusMinus,         TokenType::SlashSlash,
    TokenType::StarStar,        TokenType::StarEquals,         TokenType::GreaterEquals,
    TokenType::LessEquals,      TokenType::LessGreater,        TokenType::ExclamationEquals,
    TokenType::ExclamationLess, TokenType::ExclamationGreater,
};

constexpr std::string_view invalidPathChars = ",()|";
constexpr std::string_view outerJoinMarker = "(+)";
constexpr char32_t firstNonAscii = 0x80;

template <typename Char>
constexpr char32_t codeOf(Char element) {
    return static_cast<std::make_unsigned_t<Char>>(element);
}

template <typename Char>
bool isAmong(Char element, std::string_view asciiSet) {
    return codeOf(element) < firstNonAscii && asciiSet.find(static_cast<char>(element)) != notFound;
}

template <typename Char>
bool sameExactly(std::basic_string_view<Char> first, std::basic_string_view<Char> second) {
    return first == second;
}

template <typename Char>
bool sameIgnoringCase(std::basic_string_view<Char> first, std::basic_string_view<Char> second) {
    return strEqualCi(first, second);
}

template <typename Char>
std::size_t lengthWithoutTrailingSpace(BasicSubString<Char> text) {
    std::size_t length = 0;
    for (std::size_t index = 0; index < text.size();) {
        const bool isSpace = zoIsWhiteSpace(text.view(), index);
        index = text.nextChar(index);
        if (!isSpace) {
            length = index;
        }
    }
    return length;
}

} // namespace

template <typename Char>
void BasicScanner<Char>::setScanString(View text) {
    text_ = text;
    position_ = 0;
    scannedString_ = nullptr;
    this->decimalNumbers = true;
}

template <typename Char>
void BasicScanner<Char>::setScanString(String* string) {
    setScanString(View(*string));
    scannedString_ = string;
}

template <typename Char>
void BasicScanner<Char>::setDefaultQuotes() {
    this->quoteChars = this->defaultQuotes;
    this->braceGroups = false;
    this->parenGroups = false;
    this->commentTokens = false;
    this->skipComments = false;
    this->bracketOpen.reset();
    this->braceQuoting = false;
    this->alternativeQuotes = false;
}

template <typename Char>
auto BasicScanner<Char>::tokenFrom(std::size_t start, std::size_t end, TokenType type) const -> Token {
    return Token(text_.substr(start, end - start), start, type);
}

template <typename Char>
template <typename Test>
void BasicScanner<Char>::advanceWhile(Test test) {
    while (!atEnd() && test()) {
        advance();
    }
}

template <typename Char>
bool BasicScanner<Char>::isQuoteChar(Char element) const {
    const auto& quotes = this->quoteChars;
    return element != 0 && std::find(quotes.begin(), quotes.end(), element) != quotes.end();
}

template <typename Char>
bool BasicScanner<Char>::atWhiteSpace() const {
    return zoIsWhiteSpace(text_.view(), position_);
}

template <typename Char>
bool BasicScanner<Char>::atDigit(std::size_t ahead) const {
    const char32_t code = codeOf(peek(ahead));
    if constexpr (std::is_same_v<Char, char16_t>) {
        if (code >= firstNonAscii) {
            return u_isdigit(static_cast<UChar32>(zoCodePointAt(text_.view(), position_ + ahead))) != 0;
        }
    }
    return isAsciiDigit(code);
}

template <typename Char>
bool BasicScanner<Char>::atComment() const {
    return (peek() == '-' && peek(1) == '-') || (peek() == '/' && peek(1) == '*');
}

template <typename Char>
bool BasicScanner<Char>::atOneOf(View characters) const {
    if (characters.empty()) {
        return false;
    }
    const StdView current = text_.view().substr(position_, text_.nextChar(position_) - position_);
    for (std::size_t index = 0; index < characters.size();) {
        const std::size_t next = zoCharNext(characters.view(), index, text_.codePageClass());
        if (characters.view().substr(index, next - index) == current) {
            return true;
        }
        index = next;
    }
    return false;
}

template <typename Char>
bool BasicScanner<Char>::atWordStart() const {
    if (!this->wordDelimiters.empty() && !atOneOf(this->wordDelimiters)) {
        return true;
    }
    return zoIsAlpha(text_.view(), position_) || peek() == '_' || atOneOf(this->validFirstChars);
}

template <typename Char>
bool BasicScanner<Char>::atWordPart() const {
    if (!this->wordDelimiters.empty()) {
        return !atOneOf(this->wordDelimiters);
    }
    return zoIsAlphaNumeric(text_.view(), position_) || peek() == '_' || atOneOf(this->validMiddleChars);
}

template <typename Char>
auto BasicScanner<Char>::getToken(SearchType search) -> Token {
    for (;;) {
        advanceWhile([this] { return atWhiteSpace() && !atOneOf(this->validFirstChars); });
        const std::size_t start = position_;
        if (atEnd()) {
            return tokenFrom(start, start, TokenType::End);
        }
        if (const std::optional<TokenType> type = getEnclosedToken()) {
            return tokenFrom(start, position_, *type);
        }
        if (!(this->commentTokens || this->skipComments) || !atComment()) {
            const TokenType type = getPlainToken(search);
            return tokenFrom(start, position_, type);
        }
        const std::size_t commentEnd = getComment();
        if (this->commentTokens) {
            return tokenFrom(start, commentEnd, TokenType::Comment);
        }
        search = SearchType::Plain;
    }
}

template <typename Char>
std::optional<TokenType> BasicScanner<Char>::getEnclosedToken() {
    const Char first = peek();
    if (isQuoteChar(first)) {
        return getQuotedToken(first);
    }
    if (first == '(' && this->parenGroups) {
        return getMatchingSymbols('(', ')');
    }
    if (first == '{' && this->braceGroups) {
        return getMatchingSymbols('{', '}');
    }
    if (first == this->bracketOpen) {
        return getMatchingSymbols(first, this->bracketClose);
    }
    if (first == '[' && this->bracketNames) {
        return getQuotedToken(']');
    }
    return this->alternativeQuotes ? getAlternativeQuotedToken() : std::nullopt;
}

// The quotes inside such a text need not pair up: only the delimiter's partner followed by a quote ends it.
template <typename Char>
std::optional<TokenType> BasicScanner<Char>::getAlternativeQuotedToken() {
    const std::size_t prefix = peek() == 'n' || peek() == 'N' ? 1 : 0;
    if ((peek(prefix) != 'q' && peek(prefix) != 'Q') || peek(prefix + 1) != '\'' ||
        prefix + 2 >= text_.size() - position_) {
        return std::nullopt;
    }
    const Char close = alternativeQuoteClosing(peek(prefix + 2));
    position_ += prefix + 3;
    while (!atEnd()) {
        if (peek() == close && peek(1) == '\'') {
            position_ += 2;
            return TokenType::Quoted;
        }
        advance();
    }
    return TokenType::Unclosed;
}

template <typename Char>
TokenType BasicScanner<Char>::getQuotedToken(Char close) {
    // The second of a doubled closing character is passed over like the opening one.
    do {
        advance();
        advanceWhile([&] { return peek() != close; });
        if (atEnd()) {
            return TokenType::Unclosed;
        }
        advance();
    } while (!atEnd() && peek() == close);
    return TokenType::Quoted;
}

template <typename Char>
TokenType BasicScanner<Char>::getMatchingSymbols(Char open, Char close) {
    advance();
    for (std::size_t depth = 1; depth > 0;) {
        if (atEnd()) {
            return TokenType::Unclosed;
        }
        const Char element = peek();
        if (isQuoteChar(element)) {
            getQuotedToken(element);
            continue;
        }
        advance();
        if (element == close) {
            --depth;
        } else if (element == open) {
            ++depth;
        }
    }
    return TokenType::Quoted;
}

/// Answers where the comment ends, which is before the line feed that was read with it.
template <typename Char>
std::size_t BasicScanner<Char>::getComment() {
    constexpr std::size_t markerLength = 2;
    const bool isLineComment = peek() == '-';
    position_ += markerLength;
    if (isLineComment) {
        advanceWhile([this] { return peek() != '\n'; });
        const std::size_t end = position_;
        setPosition(end + 1);
        return end;
    }
    advanceWhile([this] { return peek() != '*' || peek(1) != '/'; });
    setPosition(position_ + markerLength);
    return position_;
}

template <typename Char>
TokenType BasicScanner<Char>::getPlainToken(SearchType search) {
    if (search == SearchType::Path && !isAmong(peek(), invalidPathChars)) {
        advance();
        advanceWhile([this] { return codeOf(peek()) > ' ' && !isAmong(peek(), invalidPathChars); });
        return TokenType::PathWord;
    }
    if (search == SearchType::Name && (zoIsAlpha(text_.view(), position_) || isAmong(peek(), "_#"))) {
        advance();
        advanceWhile(
            [this] { return zoIsAlphaNumeric(text_.view(), position_) || isAmong(peek(), "_#$") || atWordPart(); });
        return TokenType::Name;
    }
    if (atWordStart()) {
        advance();
        advanceWhile([this] { return atWordPart(); });
        return TokenType::Word;
    }
    if (atDigit() || (this->decimalNumbers && peek() == '.' && atDigit(1))) {
        return getNumber();
    }
    if (peek() == '(' && peek(1) == '+' && peek(2) == ')') {
        position_ += outerJoinMarker.size();
        return TokenType::OuterJoin;
    }
    return getOperator();
}

template <typename Char>
TokenType BasicScanner<Char>::getNumber() {
    advanceWhile([this] { return atDigit(); });
    if (this->decimalNumbers && peek() == '.') {
        advance();
        advanceWhile([this] { return atDigit(); });
    }
    return TokenType::Number;
}

template <typename Char>
TokenType BasicScanner<Char>::getOperator() {
    const Char first = peek();
    advance();
    if (!isAmong(first, oneCharacterOperators)) {
        return first == 0 ? TokenType::None : TokenType::Other;
    }
    if (const char32_t second = codeOf(peek()); second < firstNonAscii) {
        const TokenType pair = operatorType(codeOf(first), second);
        if (std::find(twoCharacterOperators.begin(), twoCharacterOperators.end(), pair) !=
            twoCharacterOperators.end()) {
            advance();
            return pair;
        }
    }
    return operatorType(codeOf(first));
}

template <typename Char>
auto BasicScanner<Char>::getDelimitedToken(Char delimiter) -> Token {
    advanceWhile([this] { return atWhiteSpace(); });
    const std::size_t start = position_;
    if (atEnd() || peek() == delimiter) {
        return tokenFrom(start, start, atEnd() ? TokenType::End : TokenType::None);
    }
    const TokenType type = this->braceQuoting && peek() == '{' ? getQuotedToken('}') : getDelimitedStretch(delimiter);
    const std::size_t length = lengthWithoutTrailingSpace(text_.substr(start, position_ - start));
    return tokenFrom(start, start + length, type == TokenType::Unclosed ? type : TokenType::Delimited);
}

template <typename Char>
TokenType BasicScanner<Char>::getDelimitedStretch(Char delimiter) {
    TokenType type = TokenType::Delimited;
    while (!atEnd() && peek() != delimiter) {
        const Char element = peek();
        if (isQuoteChar(element)) {
            getQuotedToken(element);
        } else if (element == '(' && this->parenGroups) {
            type = getMatchingSymbols('(', ')');
        } else if (element == '{' && this->braceGroups) {
            type = getMatchingSymbols('{', '}');
        } else {
            advance();
        }
    }
    return type;
}

template <typename Char>
Status BasicScanner<Char>::changeToken(const Token& token, View text) {
    assert(scannedString_ != nullptr);
    RETURN_IF_FAILED(scannedString_->changeChars(token.position, token.length(), text));
    text_ = *scannedString_;
    if (position_ >= token.endPosition()) {
        position_ = position_ - token.length() + text.length();
    } else if (position_ > token.position) {
        position_ = token.position + text.length();
    }
    return Status::Ok;
}

template <typename Char>
Status BasicScanner<Char>::insertToken(Token& token, View text) {
    if (text.empty()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(changeToken(tokenFrom(token.position, token.position, TokenType::None), text));
    token = tokenFrom(token.position + text.length(), token.endPosition() + text.length(), token.type);
    return Status::Ok;
}

template <typename Char>
bool BasicScanner<Char>::matchPhrase(Token& token, StdView phrase, WordTest sameWord) {
    const std::size_t entryPosition = position_;
    for (StdView word = token.view();; word = getToken().view()) {
        const std::size_t blank = phrase.find(' ');
        if (!sameWord(word, phrase.substr(0, blank))) {
            position_ = entryPosition;
            return false;
        }
        if (blank == notFound) {
            break;
        }
        phrase.remove_prefix(blank + 1);
    }
    if (position_ != entryPosition) {
        token = tokenFrom(token.position, position_, token.type);
    }
    return true;
}

template <typename Char>
bool BasicScanner<Char>::isEqual(Token& token, StdView phrase) {
    return matchPhrase(token, phrase, sameExactly<Char>);
}

template <typename Char>
bool BasicScanner<Char>::isEqualCi(Token& token, StdView phrase) {
    return matchPhrase(token, phrase, sameIgnoringCase<Char>);
}

template <typename Char>
bool BasicScanner<Char>::isInSet(Token& token, std::span<const StdView> phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](StdView phrase) { return isEqual(token, phrase); });
}

template <typename Char>
bool BasicScanner<Char>::isInSetCi(Token& token, std::span<const StdView> phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](StdView phrase) { return isEqualCi(token, phrase); });
}

template <typename Char>
Status BasicScanner<Char>::parseList(ZoArray<View>& list, Char delimiter) {
    list.deleteContents();
    for (;;) {
        RETURN_IF_FAILED(list.add(getDelimitedToken(delimiter)));
        // Read as a token, the delimiter could take the start of the next element with it, as in "1.2" or "a||b".
        if (!atEnd() && peek() == delimiter) {
            advance();
        } else if (getToken().type == TokenType::End) {
            return Status::Ok;
        }
    }
}

template <typename Char>
Status BasicScanner<Char>::parseListZoString(ZoArray<String>& list, Char delimiter) {
    list.deleteContents();
    ZoArray<View> views;
    RETURN_IF_FAILED(parseList(views, delimiter));
    for (const View view : views) {
        String copy;
        RETURN_IF_FAILED(copy.initialize(view));
        RETURN_IF_FAILED(list.add(std::move(copy)));
    }
    return Status::Ok;
}

template class BasicScanner<char>;
template class BasicScanner<char16_t>;

} // namespace vantorel
