/*
 * Cuts one token off the front of a text in two passes. `TokenMeasure` finds in its constructor
 * where the token ends, what kind it is and whether its closing mark was found, without copying
 * anything. `copyToken` then copies that stretch character by character within the capacity. The
 * kind decides the later treatment: words are upper-cased, quoted text loses one of each doubled
 * quote, and the rest stays as it is.
 */
#include "support/text/token_copy.h"

#include "support/text/characters.h"
#include "support/text/messages.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::string_view pathDelimiters = ",()|";
constexpr std::string_view quotes = "'`\"";
// None of these is the start of another, so their order does not matter. The first match wins, so
// a longer one added later must stand before its own beginning.
constexpr std::string_view longOperators[] = {"||", "<=", "<>", ">=", "!<", "!=", "!>", "**", "*=", "=*", "(+)"};

enum class TokenKind { Word, Quoted, Other };

/// Finds the end of the token that a text starts with.
class TokenMeasure {
public:
    TokenMeasure(std::string_view text, const TokenCopyRules& rules)
        : text_(text), mode_(rules.mode), type_(rules.type) {
        if (!atEnd()) {
            kind_ = takeToken();
        }
    }

    std::string_view token() const { return text_.substr(0, end_); }
    TokenKind kind() const { return kind_; }
    bool isClosed() const { return isClosed_; }

private:
    bool atEnd() const { return end_ == text_.size(); }
    bool atOneOf(std::string_view set, std::size_t ahead = 0) const {
        return end_ + ahead < text_.size() && set.find(text_[end_ + ahead]) != notFound;
    }
    bool atDigit(std::size_t ahead = 0) const { return atOneOf("0123456789", ahead); }
    bool atLongCharacter() const { return zoCharSize(text_.substr(end_), type_) > 1; }
    bool atNameCharacter() const { return zoIsAlphaNumeric(text_, end_) || atOneOf("_"); }
    bool isIdentifierMode() const {
        return mode_ == TokenCopyMode::Identifier || mode_ == TokenCopyMode::AlternateIdentifier;
    }

    /// Takes the next character if the condition holds, and tells whether it did.
    bool takeIf(bool condition) {
        if (!condition || atEnd()) {
            return false;
        }
        end_ = zoCharNext(text_, end_, type_);
        return true;
    }

    TokenKind takeToken() {
        // A path may start with a digit or a quote, so this comes before those tests. At a
        // delimiter the tests below apply, and "||" is one token.
        if (mode_ == TokenCopyMode::Path && !atOneOf(pathDelimiters)) {
            takePath();
            return TokenKind::Word;
        }
        if (atOneOf(quotes)) {
            takeQuoted();
            return TokenKind::Quoted;
        }
        if ((atDigit() && mode_ != TokenCopyMode::QualifiedName) || (atOneOf(".") && atDigit(1))) {
            takeNumber();
            return TokenKind::Other;
        }
        if (startsWord() || atLongCharacter()) {
            // A long character that is no letter also starts a word, but one that goes on by the
            // plain rules, whatever the mode.
            takeWord(startsWord() ? mode_ : TokenCopyMode::Word);
            return TokenKind::Word;
        }
        takeSymbol();
        return TokenKind::Other;
    }

    bool startsWord() const {
        return zoIsAlpha(text_) || atOneOf("_") || (isIdentifierMode() && atOneOf("#")) ||
               (mode_ == TokenCopyMode::DottedOperator && atOneOf(".")) ||
               (mode_ == TokenCopyMode::QualifiedName && (atDigit() || atOneOf(":")));
    }

    void takePath() {
        bool isHidden = false;
        do {
            // Each grave accent flips the state before it is taken: in "a`b c`d,e" the blank is
            // hidden, and the token ends before the comma.
            isHidden = isHidden != atOneOf("`");
            takeIf(true);
        } while (!atEnd() && (isHidden || (static_cast<unsigned char>(text_[end_]) > ' ' && !atOneOf(pathDelimiters))));
    }

    void takeQuoted() {
        const std::string_view quote = text_.substr(0, 1);
        takeIf(true);
        isClosed_ = false;
        while (!isClosed_ && !atEnd()) {
            if (takeIf(atOneOf(quote))) {
                // A quote with another behind it is a doubled one, and the text goes on: 'a''b'
                // closes at its last quote.
                isClosed_ = !takeIf(atOneOf(quote));
            } else {
                takeIf(true);
            }
        }
    }

    void takeNumber() {
        while (takeIf(atDigit())) {
        }
        // In "1.AND.2" the dot belongs to the operator, so the number is "1"; "1.5" is taken
        // whole.
        const bool dotStartsOperator = mode_ == TokenCopyMode::DottedOperator && zoIsAlpha(text_, end_ + 1);
        if (takeIf(atOneOf(".") && !dotStartsOperator)) {
            while (takeIf(atDigit())) {
            }
        }
    }

    void takeWord(TokenCopyMode mode) {
        takeIf(true);
        while (takeIf(atNameCharacter() || atLongCharacter()) || takeExtraCharacters(mode)) {
        }
        takeIf(mode == TokenCopyMode::DottedOperator && text_.starts_with('.') && atOneOf("."));
    }

    bool takeExtraCharacters(TokenCopyMode mode) {
        switch (mode) {
        case TokenCopyMode::Identifier:
        case TokenCopyMode::AlternateIdentifier:
            // The inner call takes the backslash and the outer one then the operator behind it, so
            // "A\-B" is one word. A backslash before anything else ends the word.
            return takeIf(takeIf(atOneOf("\\") && atOneOf("-+*/", 1)) || atOneOf("#$"));
        case TokenCopyMode::QualifiedName:
            return takeIf(atOneOf(".:"));
        case TokenCopyMode::RestOfText:
            return takeIf(true);
        default:
            return false;
        }
    }

    void takeSymbol() {
        const auto* longOperator = std::find_if(std::begin(longOperators), std::end(longOperators),
                                                [this](std::string_view name) { return text_.starts_with(name); });
        if (longOperator != std::end(longOperators)) {
            end_ = longOperator->size();
        } else if (takeIf(atOneOf("{"))) {
            // Braces do not nest: "{a{b}c}" gives "{a{b}". At the end of the text no brace is left
            // to take, and the token counts as not closed.
            while (takeIf(!atOneOf("}"))) {
            }
            isClosed_ = takeIf(true);
        } else if (takeIf(atOneOf("?"))) {
            for (bool goesOn = takeIf(zoIsAlpha(text_, end_)); goesOn; goesOn = takeIf(atNameCharacter())) {
            }
        } else {
            takeIf(true);
        }
    }

    std::string_view text_;
    TokenCopyMode mode_;
    zoCPType type_;
    std::size_t end_ = 0;
    TokenKind kind_ = TokenKind::Other;
    bool isClosed_ = true;
};

Status copyToken(ZoString& token, const TokenMeasure& measure, const TokenCopyRules& rules) {
    const std::string_view source = measure.token();
    RETURN_IF_FAILED(token.initialize(std::min(source.size(), rules.capacity), rules.type));
    for (std::size_t index = 0; index < source.size();) {
        // Skips the first of two doubled quotes but leaves the enclosing ones alone: 'it''s'
        // becomes 'it's'.
        if (measure.kind() == TokenKind::Quoted && index > 0 && index + 1 < source.size() &&
            source[index] == source.front()) {
            ++index;
        }
        const std::size_t next = zoCharNext(source, index, rules.type);
        // Equality is already too long, because the terminator needs a byte: with a capacity of 5,
        // "abcde" stops at "abcd". Whole characters are tested, so a cut never leaves half of one.
        if (token.length() + (next - index) >= rules.capacity) {
            return rules.truncate ? Status::Ok : failText(TextMessage::TokenTooLong, token.view());
        }
        RETURN_IF_FAILED(token.concat(source.substr(index, next - index)));
        index = next;
    }
    return Status::Ok;
}

} // namespace

Status buttoken(ZoString& token, std::string_view& cursor, const TokenCopyRules& rules) {
    const std::string_view text = zoSkipBlanks(cursor);
    const TokenMeasure measure(text, rules);
    RETURN_IF_FAILED(copyToken(token, measure, rules));
    // This speaks of the source, not of the copy: a token that lost its closing quote by
    // truncation still passes.
    if (!measure.isClosed()) {
        return failText(TextMessage::TokenNotClosed, token.view());
    }
    if (measure.kind() == TokenKind::Word && !rules.keepCase) {
        strUpper(token.elements());
    }
    // Goes by the measured size, so the part that truncation dropped is skipped as well.
    cursor = text.substr(measure.token().size());
    return Status::Ok;
}

} // namespace vantorel
