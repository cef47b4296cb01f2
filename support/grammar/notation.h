#pragma once

// The notation of a production: `name ::= alternative | alternative`.
//
//   [ a | b ]    optional           SELECT      a keyword, or else a word that must stand there
//   { a | b }    once               ~select     a word in lower case that must stand there
//   { a | b }*   any number         \|          a character of the notation itself
//   { a | b }+   at least once      select-list another production
//
// The names alphanum, number, literal-contents and literal-quote-char stand for classes of tokens.

#include "support/grammar/lexer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class ZoProduction;

/// A token that a grammar asks for. A word without a text stands for any word that is no keyword.
struct ZoTokenNode {
    TokenNumber number = TokenNumber::None;
    std::optional<std::string> text;
};

enum class BracketType { None, Optional, Braces };
enum class ClosureType { None, ZeroOrMore, OneOrMore };

struct ZoBNFElement;
using BnfSequence = std::vector<ZoBNFElement>;
using BnfAlternatives = std::vector<BnfSequence>;

/// A term or a group of a right-hand side.
struct ZoBNFElement {
    bool isGroup() const { return bracket != BracketType::None; }
    bool isSkippable() const { return bracket == BracketType::Optional || closure == ClosureType::ZeroOrMore; }
    /// Whether the term's text has to be the name of a production.
    bool isName() const;

    BracketType bracket = BracketType::None;
    ClosureType closure = ClosureType::None;
    BnfAlternatives contains; ///< of a group
    ZoTokenNode token;        ///< of a term
    bool literal = false;     ///< a word that is never taken for a name
    ZoProduction* nonTerminal = nullptr;
};

struct ProductionText {
    std::string name;
    BnfAlternatives alternatives;
};

/// Nothing when the text is malformed. No sequence and no list of alternatives in the result is empty.
std::optional<ProductionText> compReduct(std::string_view text, zoCPType type, const ZoKeywordList* keywords);

} // namespace vantorel
