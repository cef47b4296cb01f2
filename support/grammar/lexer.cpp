/*
 * Numbers the tokens that the scanners find and remembers the place, so that reading can go back.
 * The main scanner reads until it meets quoted text; a second scanner then reads the contents, and
 * the main one resumes behind the closing quote. Operators are scanned whole and handed out by
 * character, counted in splitIndex. Both scanners are set from place_ at each read, so backup and
 * setPosition only have to restore place_ and beforeToken_.
 */
#include "support/grammar/lexer.h"

#include "support/errors/errors.h"
#include "support/text/compare.h"

#include <algorithm>

namespace vantorel {
namespace {

/// In the order of their numbers.
constexpr std::string_view punctuation = "~`!@#$%^&*()-_+=|\\{[}]:;\"'<,>.?/";
// This checks the count alone, 32 characters for the numbers 8 to 39. Two characters in the wrong
// order would still compile and get each other's numbers.
static_assert(punctuation.size() == static_cast<int>(TokenNumber::Slash) - static_cast<int>(TokenNumber::Tilde) + 1);

// The token has to hold both quotes, thus at least two characters: 'ab' has length 4 and gives the
// 2 characters from index 1.
ZoSubString contentsOf(const ZoToken& quoted) {
    return quoted.substr(1, quoted.length() - 2);
}

} // namespace

std::optional<TokenNumber> punctuationNumber(char character) {
    const std::size_t index = punctuation.find(character);
    if (index == notFound) {
        return std::nullopt;
    }
    // "!" stands at index 2 and so gets 8 + 2 = 10, Exclamation.
    return static_cast<TokenNumber>(static_cast<std::size_t>(TokenNumber::Tilde) + index);
}

Status ZoKeywordList::init(ResourceTable table) {
    keywords_.clear();
    return catchOutOfMemory([&] {
        std::vector<resourceElement> entries;
        RETURN_IF_FAILED(table.read(entries));
        std::vector<Keyword> keywords;
        for (const resourceElement& entry : entries) {
            keywords.push_back({entry.text, static_cast<TokenNumber>(entry.number)});
        }
        // The new list is moved in only when complete, so a failure midway leaves the list empty,
        // not half filled.
        keywords_ = std::move(keywords);
        return Status::Ok;
    });
}

std::optional<TokenNumber> ZoKeywordList::lookup(std::string_view word) const {
    for (const Keyword& keyword : keywords_) {
        if (caseSensitive_ ? keyword.text == word : strEqualCi(keyword.text, word)) {
            return keyword.number;
        }
    }
    return std::nullopt;
}

ZoLexer::ZoLexer(std::string_view text, zoCPType type, const ZoKeywordList* keywords) : keywords_(keywords) {
    newString(text, type);
}

void ZoLexer::newString(std::string_view text, zoCPType type) {
    type_ = type;
    mainScanner_.setScanString(ZoSubString(text, type));
    // Without quote characters of its own, this scanner does not take a quote inside a literal for
    // the start of another one.
    literalScanner_.quoteChars = {};
    hasText_ = true;
    place_ = beforeToken_ = {};
}

Status ZoLexer::setValidChars(std::string_view first, std::string_view middle, std::string_view both) {
    for (ZoScanner* scanner : {&mainScanner_, &literalScanner_}) {
        RETURN_IF_FAILED(scanner->validFirstChars.concatAll(first, both));
        RETURN_IF_FAILED(scanner->validMiddleChars.concatAll(middle, both));
    }
    return Status::Ok;
}

void ZoLexer::readToken() {
    beforeToken_ = place_;
    if (place_.literal) {
        // The contents are set anew for each token, since a restored place may lie in a different
        // literal from the one read last.
        literalScanner_.setScanString(contentsOf(*place_.literal));
        literalScanner_.decimalNumbers = false;
    }
    std::size_t& position = place_.literal ? place_.literalPosition : place_.mainPosition;
    ZoScanner& scanner = getScanner();
    scanner.setPosition(position);
    place_.token = scanner.getToken();
    position = scanner.position();
    place_.splitIndex = 0;
}

Lexeme ZoLexer::enterLiteral() {
    // The main position already stands behind the whole quoted text, so nothing has to be skipped
    // when the literal ends.
    place_.literal = place_.token;
    place_.literalPosition = 0;
    place_.literalUnread = true;
    return {TokenNumber::LiteralQuote, place_.token.view().substr(0, 1)};
}

Lexeme ZoLexer::endOfLiteral(bool nothingInside) {
    // A literal in which no token is found still delivers its contents as one word: '' comes as
    // quote, empty word, quote. The caller has cleared literalUnread by now, so the next read ends
    // up at the closing quote.
    if (nothingInside) {
        return {TokenNumber::Word, contentsOf(*place_.literal).view()};
    }
    place_.token = *place_.literal;
    place_.literal.reset();
    return {TokenNumber::LiteralQuote, place_.token.view().substr(place_.token.length() - 1)};
}

std::optional<Lexeme> ZoLexer::nextToken() {
    if (!hasText_) {
        return std::nullopt;
    }
    // For the operator "::=" the index runs through 1 and 2 while characters remain, and at 3 a
    // new token is due. Other tokens leave it at 0 and so lead to a read each time.
    if (place_.splitIndex == 0 || place_.splitIndex >= place_.token.length()) {
        readToken();
        // The flag is cleared after readToken has saved the place, so backing up over the first
        // token of a literal brings it back.
        const bool firstInLiteral = std::exchange(place_.literalUnread, false);
        if (tokenIsLiteral() && place_.token.type == TokenType::End) {
            return endOfLiteral(firstInLiteral);
        }
        if (!tokenIsLiteral() && place_.token.type == TokenType::Quoted) {
            return enterLiteral();
        }
    }
    return thisToken(true);
}

std::optional<Lexeme> ZoLexer::thisToken(bool consume) {
    if (!hasText_) {
        return std::nullopt;
    }
    const std::string_view text = place_.token.view();
    switch (place_.token.type) {
    case TokenType::None:
        return text.empty() ? std::optional(Lexeme{}) : std::nullopt;
    case TokenType::End:
        return Lexeme{TokenNumber::End, text};
    case TokenType::Word:
        return Lexeme{(keywords_ != nullptr ? keywords_->lookup(text) : std::nullopt).value_or(TokenNumber::Word),
                      text};
    case TokenType::Quoted:
        return Lexeme{TokenNumber::Quoted, text};
    case TokenType::Unclosed:
        return Lexeme{TokenNumber::Unclosed, text};
    case TokenType::Number:
        return text.find('.') == notFound ? std::optional(Lexeme{TokenNumber::Number, text}) : std::nullopt;
    case TokenType::PathWord:
    case TokenType::Name:
    case TokenType::Delimited:
    case TokenType::Comment:
        return std::nullopt;
    default:
        return operatorCharacter(consume);
    }
}

std::optional<Lexeme> ZoLexer::operatorCharacter(bool consume) {
    // Once an operator is used up, splitIndex equals its length; the limit makes thisToken show
    // the last character again.
    const std::size_t index = std::min(place_.splitIndex, place_.token.length() - 1);
    const std::string_view character = place_.token.view().substr(index, 1);
    const std::optional<TokenNumber> number = punctuationNumber(character.front());
    if (!number) {
        return std::nullopt;
    }
    if (consume) {
        place_.splitIndex = index + 1;
    }
    return Lexeme{*number, character};
}

void ZoLexer::backup() {
    // Within an operator one step back is enough. At its first character, or for any other token,
    // the place before the read returns, and the 0 forces a new scan. Only one scanned token can
    // be undone, so further calls stay there.
    if (place_.splitIndex > 1) {
        --place_.splitIndex;
    } else {
        place_ = beforeToken_;
        place_.splitIndex = 0;
    }
}

ZoLexer::Position ZoLexer::getPosition() const {
    Position position;
    position.place_ = place_;
    position.beforeToken_ = beforeToken_;
    return position;
}

void ZoLexer::setPosition(const Position& position) {
    place_ = position.place_;
    beforeToken_ = position.beforeToken_;
}

std::string_view ZoLexer::getLiteralContents() {
    if (!tokenIsLiteral()) {
        return {};
    }
    const std::string_view contents = contentsOf(*place_.literal).view();
    // Standing at the end makes the next read find no more tokens, and clearing the flag makes it
    // deliver the closing quote instead of an empty word.
    place_.literalPosition = contents.size();
    place_.literalUnread = false;
    place_.splitIndex = 0;
    return contents;
}

} // namespace vantorel
