/*
 * Parses the text of one production by recursive descent into nested alternatives, sequences and
 * groups. After the name and the ::= sign, compBraceContents splits at the bars, compReductElement
 * collects the elements, and readGroup calls compBraceContents again for what stands in brackets.
 * Between these steps token_ holds the first token not yet used, except that compReductName reads
 * its first token itself. A failure at any depth gives up the whole production.
 */
#include "support/grammar/notation.h"

#include <algorithm>

namespace vantorel {
namespace {

struct TokenClass {
    std::string_view name;
    TokenNumber number;
};

constexpr TokenClass tokenClasses[] = {
    {"alphanum", TokenNumber::Word},
    {"number", TokenNumber::Number},
    {"literal-contents", TokenNumber::LiteralContents},
    {"literal-quote-char", TokenNumber::LiteralQuote},
};

std::optional<TokenNumber> tokenClassOf(std::string_view name) {
    for (const TokenClass& tokenClass : tokenClasses) {
        if (tokenClass.name == name) {
            return tokenClass.number;
        }
    }
    return std::nullopt;
}

bool isLowerCase(char character) {
    return character >= 'a' && character <= 'z';
}

bool isNameCharacter(char character) {
    return isLowerCase(character) || character == '-';
}

/// Reads one production, with one token in hand.
class NotationReader {
public:
    NotationReader(std::string_view text, zoCPType type, const ZoKeywordList* keywords) : lexer_(text, type, keywords) {
        // A quote in a production is thus an ordinary punctuation token and can be asked for as a
        // term.
        lexer_.setLiteralQuoteChars(0, 0, 0);
    }

    Status readProduction(ProductionText& production) {
        RETURN_IF_FAILED(compReductName(production.name));
        // A production of this name could not be referred to, since readNameTerm looks for a token
        // class first.
        if (tokenClassOf(production.name)) {
            return Status::Failed;
        }
        // The lexer hands out operators by character, so the sign arrives as three tokens.
        for (const TokenNumber sign : {TokenNumber::Colon, TokenNumber::Colon, TokenNumber::Equals}) {
            RETURN_IF_FAILED(compValidateToken(sign));
        }
        RETURN_IF_FAILED(compBraceContents(production.alternatives));
        return compValidateToken(TokenNumber::End);
    }

private:
    bool at(TokenNumber number) const { return token_.number == number; }

    bool atEndOfAlternative() const {
        return at(TokenNumber::Bar) || at(TokenNumber::RightBrace) || at(TokenNumber::RightBracket) ||
               at(TokenNumber::End);
    }

    Status advance() {
        const std::optional<Lexeme> next = lexer_.nextToken();
        // After a failed read the token has the number None, so the previous one cannot be taken
        // for the current one.
        token_ = next.value_or(Lexeme{});
        return next ? Status::Ok : Status::Failed;
    }

    Status compValidateToken(TokenNumber expected) { return at(expected) ? advance() : Status::Failed; }

    /// Reads the name that the lexer stands before. Only here does a hyphen continue a word.
    Status compReductName(std::string& name) {
        ZoScanner& scanner = lexer_.getScanner();
        RETURN_IF_FAILED(scanner.setValidMiddleChars("-"));
        RETURN_IF_FAILED(advance());
        // The hyphen has to go before the advance below, which already reads the token after the
        // name.
        scanner.validMiddleChars.clear();
        name = token_.text;
        const bool isName =
            !name.empty() && isLowerCase(name.front()) && std::all_of(name.begin(), name.end(), isNameCharacter);
        return isName ? advance() : Status::Failed;
    }

    Status compBraceContents(BnfAlternatives& alternatives) {
        RETURN_IF_FAILED(compReductElement(alternatives.emplace_back()));
        while (at(TokenNumber::Bar)) {
            RETURN_IF_FAILED(advance());
            RETURN_IF_FAILED(compReductElement(alternatives.emplace_back()));
        }
        return Status::Ok;
    }

    Status compReductElement(BnfSequence& sequence) {
        while (!atEndOfAlternative()) {
            // The reference stays valid while a group is read, because nested elements go into its
            // own contains and not into this sequence.
            ZoBNFElement& element = sequence.emplace_back();
            const bool opensGroup = at(TokenNumber::LeftBrace) || at(TokenNumber::LeftBracket);
            RETURN_IF_FAILED(opensGroup ? readGroup(element) : compReductTerm(element));
        }
        // This refuses "a | | b" and "[ ]". An unopened closing bracket ends the loop as well, and
        // is then refused by the caller, which expects a different token.
        return sequence.empty() ? Status::Failed : Status::Ok;
    }

    Status readGroup(ZoBNFElement& group) {
        const bool braces = at(TokenNumber::LeftBrace);
        group.bracket = braces ? BracketType::Braces : BracketType::Optional;
        RETURN_IF_FAILED(advance());
        RETURN_IF_FAILED(compBraceContents(group.contains));
        RETURN_IF_FAILED(compValidateToken(braces ? TokenNumber::RightBrace : TokenNumber::RightBracket));
        // Only braces take a repetition sign. After "]" a star is the next term, and after "}" a
        // star that is meant as a term needs a backslash.
        if (braces && (at(TokenNumber::Star) || at(TokenNumber::Plus))) {
            group.closure = at(TokenNumber::Star) ? ClosureType::ZeroOrMore : ClosureType::OneOrMore;
            return advance();
        }
        return Status::Ok;
    }

    Status compReductTerm(ZoBNFElement& term) {
        if (at(TokenNumber::Word) && std::all_of(token_.text.begin(), token_.text.end(), isLowerCase)) {
            return readNameTerm(term);
        }
        // A tilde makes the next token a plain word whatever its number, while a backslash keeps
        // the number: "\|" asks for Bar and does not end the alternative.
        term.literal = at(TokenNumber::Tilde);
        if (term.literal || at(TokenNumber::Backslash)) {
            RETURN_IF_FAILED(advance());
        }
        if (at(TokenNumber::End)) {
            return Status::Failed;
        }
        // The text is copied because the token is only a view into the table entry's text, which
        // the production may outlive.
        term.token = {term.literal ? TokenNumber::Word : token_.number, std::string(token_.text)};
        return advance();
    }

    Status readNameTerm(ZoBNFElement& term) {
        // The word in hand was read without hyphens, so of "select-list" it is just "select".
        // Reading it again through compReductName gets the whole name.
        lexer_.backup();
        std::string name;
        RETURN_IF_FAILED(compReductName(name));
        if (const std::optional<TokenNumber> tokenClass = tokenClassOf(name)) {
            // The text stays unset, which for alphanum means any word that is no keyword.
            term.token.number = *tokenClass;
        } else {
            term.token = {TokenNumber::Word, std::move(name)};
        }
        return Status::Ok;
    }

    ZoLexer lexer_;
    Lexeme token_;
};

} // namespace

bool ZoBNFElement::isName() const {
    // Only the first letter counts here. A word such as "selectX" that is no keyword is therefore
    // looked up too, and finds nothing because production names have no capitals; it needs the
    // tilde.
    return token.number == TokenNumber::Word && !literal && token.text && isLowerCase(token.text->front());
}

std::optional<ProductionText> compReduct(std::string_view text, zoCPType type, const ZoKeywordList* keywords) {
    ProductionText production;
    if (failed(NotationReader(text, type, keywords).readProduction(production))) {
        return std::nullopt;
    }
    return production;
}

} // namespace vantorel
