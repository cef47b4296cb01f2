#pragma once

#include "support/base/status.h"
#include "support/grammar/notation.h"
#include "support/grammar/parse_state.h"

#include <cstdint>
#include <list>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

/// A named rule of a grammar, with the network of states that recognises it.
class ZoProduction {
public:
    ZoProduction(ProductionText text, std::int16_t number) : text_(std::move(text)), number_(number) {}
    ZoProduction(const ZoProduction&) = delete;
    ZoProduction& operator=(const ZoProduction&) = delete;

    std::string_view getName() const { return text_.name; }
    std::int16_t getNumber() const { return number_; }
    BnfAlternatives& getCompiledProduction() { return text_.alternatives; }

    /// The tokens that the production can begin with.
    std::span<const ZoTokenNode> getFirstList() const { return first_; }
    bool firstListIsNull() const { return first_.empty(); }

    const ZoParseState& getParseTop() const { return top_; }

    /// Needs all names resolved. Fails for a production that begins with itself, directly or through others.
    Status calculateFirst();

    /// Needs the first lists of all productions.
    void createParseStates();

private:
    Status addFirstOfElement(const BnfAlternatives& alternatives);
    Status addFirstOfItem(const ZoBNFElement& element);
    /// Needs the first lists of the productions that the element's leading items name.
    static bool mayMatchNothing(const ZoBNFElement& element);
    static bool mayMatchNothing(const BnfAlternatives& alternatives);
    void addToList(const ZoTokenNode& token);

    // A null state to go on with stands for the end of the production.
    void processTopLevel(ZoParseState& entry, const BnfAlternatives& alternatives, const ZoParseState* follow,
                         bool mandatory, bool repeat);
    void processAlternation(ZoParseState& entry, const BnfSequence& sequence, const ZoParseState* continuation);
    void processSequentialElement(ZoParseState& entry, const ZoBNFElement& element, const ZoParseState* next);
    ZoParseState& newState() { return states_.emplace_back(); }

    ProductionText text_;
    std::int16_t number_;
    std::vector<ZoTokenNode> first_;
    bool calculatingFirst_ = false;
    /// The production can match no token at all; known with the first list. Where its name stands, it is passed
    /// over on a token that it cannot begin with.
    bool mayBeEmpty_ = false;
    ZoParseState top_;
    std::list<ZoParseState> states_;
};

} // namespace vantorel
