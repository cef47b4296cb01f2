#pragma once

#include "support/grammar/lexer.h"
#include "support/grammar/notation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

class ZoParseState;

/// Only `Shift` uses up the token.
enum class ActionType { Push, Reduce, Shift, Goto, Accept };

struct ZoStateTransition {
    bool match(Lexeme lexeme) const;
    /// Whether taking either of the two leaves a parse in the same place.
    bool hasEffectOf(const ZoStateTransition& other) const;

    ZoTokenNode token;
    ActionType action = ActionType::Goto;
    const ZoParseState* nextParseState = nullptr;
    const ZoParseState* pushState = nullptr; ///< where a push goes on once its production is reduced
    std::int16_t productionNumber = 0;       ///< of a push
    bool duplicate = false;                  ///< another transition of the state matches the same token
};

/// A place in a production: the transitions for the tokens that may come next, and the one to take otherwise.
class ZoParseState {
public:
    /// Appends to the list and marks the duplicates.
    void addTransition(ZoStateTransition transition);
    void setOthersState(ZoStateTransition transition) { others_ = std::move(transition); }

    /// Appends another state's transitions as they are, or as gotos to a target.
    void copyList(const ZoParseState& source);
    void copyListOthers(const ZoParseState& source, const ZoParseState& target);

    std::span<const ZoStateTransition> getTransitionList() const { return transitions_; }

    /// The state that is reached without reading when no listed transition is wanted; null when there is none.
    const ZoParseState* skipsTo() const { return others_ ? others_->nextParseState : nullptr; }

    /// The choices for a token are the transitions that match it, in order, and then the otherwise transition.
    /// Null beyond the last.
    const ZoStateTransition* nextState(Lexeme lexeme, std::size_t choice) const;

private:
    std::vector<ZoStateTransition> transitions_;
    std::optional<ZoStateTransition> others_;
};

} // namespace vantorel
