/*
 * Keeps the transitions of a parse state and picks the one that a lexeme takes. Each transition
 * enters through addTransition, also when copied from another state, and is marked together with
 * any earlier one that it competes with. nextState goes through them in the order of adding, so
 * that order decides which match comes first.
 */
#include "support/grammar/parse_state.h"

#include "support/text/compare.h"

namespace vantorel {
namespace {

bool competes(const ZoStateTransition& earlier, const ZoTokenNode& later) {
    // An open word competes with any word. match would miss this, as it would compare the earlier
    // text, such as "FROM", with an empty one.
    if (later.number == TokenNumber::Word && !later.text && earlier.token.number == TokenNumber::Word) {
        return true;
    }
    return earlier.match({later.number, later.text ? std::string_view(*later.text) : std::string_view()});
}

} // namespace

bool ZoStateTransition::match(Lexeme lexeme) const {
    if (token.number == TokenNumber::LiteralContents) {
        return true;
    }
    // The lexer gives all quotes one number, whereas a grammar may ask for a certain one, so the
    // character is turned back into its punctuation number: ' matches SingleQuote.
    if (lexeme.number == TokenNumber::LiteralQuote) {
        constexpr std::string_view quotes = "`\"'";
        return lexeme.text.find_first_of(quotes) == 0 && token.number == punctuationNumber(lexeme.text.front());
    }
    if (lexeme.number != token.number) {
        return false;
    }
    return token.number != TokenNumber::Word || !token.text || strEqualCi(*token.text, lexeme.text);
}

// The text is left out, so two words that lead to the same place have the same effect.
bool ZoStateTransition::hasEffectOf(const ZoStateTransition& other) const {
    return action == other.action && nextParseState == other.nextParseState && pushState == other.pushState &&
           token.number == other.token.number;
}

void ZoParseState::addTransition(ZoStateTransition transition) {
    // A copied transition brings the mark from its source, where it had other rivals.
    transition.duplicate = false;
    for (ZoStateTransition& earlier : transitions_) {
        if (competes(earlier, transition.token)) {
            earlier.duplicate = transition.duplicate = true;
        }
    }
    transitions_.push_back(std::move(transition));
}

void ZoParseState::copyList(const ZoParseState& source) {
    for (const ZoStateTransition& transition : source.transitions_) {
        addTransition(transition);
    }
}

void ZoParseState::copyListOthers(const ZoParseState& source, const ZoParseState& target) {
    // A loop whose body may be skipped leads back to its own head, which has nothing to offer itself.
    if (&source == this) {
        return;
    }
    for (const ZoStateTransition& transition : source.transitions_) {
        // Just the token is taken over; it leads to target, and the remaining fields keep their
        // defaults.
        addTransition({.token = transition.token, .nextParseState = &target});
    }
}

const ZoStateTransition* ZoParseState::nextState(Lexeme lexeme, std::size_t choice) const {
    std::size_t matches = 0;
    for (const ZoStateTransition& transition : transitions_) {
        if (transition.match(lexeme) && matches++ == choice) {
            return &transition;
        }
    }
    // The fallback comes after all matches: with two of them, choices 0 and 1 give these, 2 gives
    // others_ and 3 gives null. A state without transitions gives others_ for any choice.
    return others_ && (matches == choice || transitions_.empty()) ? &*others_ : nullptr;
}

} // namespace vantorel
