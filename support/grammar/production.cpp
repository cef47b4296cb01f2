#include "support/grammar/production.h"

#include "support/text/compare.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isSameToken(const ZoTokenNode& first, const ZoTokenNode& second) {
    if (first.number != second.number || first.number != TokenNumber::Word) {
        return first.number == second.number;
    }
    return first.text && second.text ? strEqualCi(*first.text, *second.text) : !first.text && !second.text;
}

ZoStateTransition leaveTo(const ZoParseState* follow) {
    return {.action = follow != nullptr ? ActionType::Goto : ActionType::Reduce, .nextParseState = follow};
}

} // namespace

Status ZoProduction::calculateFirst() {
    if (calculatingFirst_) {
        return Status::Failed;
    }
    if (firstListIsNull()) {
        calculatingFirst_ = true;
        RETURN_IF_FAILED(addFirstOfElement(text_.alternatives));
        calculatingFirst_ = false;
        mayBeEmpty_ = mayMatchNothing(text_.alternatives);
    }
    return Status::Ok;
}

Status ZoProduction::addFirstOfElement(const BnfAlternatives& alternatives) {
    for (const BnfSequence& sequence : alternatives) {
        for (const ZoBNFElement& element : sequence) {
            RETURN_IF_FAILED(addFirstOfItem(element));
            if (!mayMatchNothing(element)) {
                break;
            }
        }
    }
    return Status::Ok;
}

Status ZoProduction::addFirstOfItem(const ZoBNFElement& element) {
    if (element.isGroup()) {
        return addFirstOfElement(element.contains);
    }
    if (element.nonTerminal == nullptr) {
        addToList(element.token);
        return Status::Ok;
    }
    RETURN_IF_FAILED(element.nonTerminal->calculateFirst());
    if (firstListIsNull()) {
        first_ = element.nonTerminal->first_;
    }
    for (const ZoTokenNode& token : element.nonTerminal->first_) {
        addToList(token);
    }
    return Status::Ok;
}

bool ZoProduction::mayMatchNothing(const ZoBNFElement& element) {
    if (element.isGroup()) {
        return element.isSkippable() || mayMatchNothing(element.contains);
    }
    return element.nonTerminal != nullptr && element.nonTerminal->mayBeEmpty_;
}

bool ZoProduction::mayMatchNothing(const BnfAlternatives& alternatives) {
    return std::ranges::any_of(alternatives, [](const BnfSequence& sequence) {
        return std::ranges::all_of(sequence, [](const ZoBNFElement& element) { return mayMatchNothing(element); });
    });
}

void ZoProduction::addToList(const ZoTokenNode& token) {
    if (std::none_of(first_.begin(), first_.end(), [&](const ZoTokenNode& each) { return isSameToken(each, token); })) {
        first_.insert(first_.begin() + (firstListIsNull() ? 0 : 1), token);
    }
}

void ZoProduction::createParseStates() {
    processTopLevel(top_, text_.alternatives, nullptr, true, false);
}

void ZoProduction::processTopLevel(ZoParseState& entry, const BnfAlternatives& alternatives, const ZoParseState* follow,
                                   bool mandatory, bool repeat) {
    if (!mandatory) {
        entry.setOthersState(leaveTo(follow));
    }
    ZoParseState* const again = !repeat ? nullptr : mandatory ? &newState() : &entry;

    for (const BnfSequence& sequence : alternatives) {
        ZoParseState& start = newState();
        processAlternation(start, sequence, repeat ? again : follow);
        entry.copyListOthers(start, start);
        for (const ZoParseState* later = start.skipsTo(); later != nullptr; later = later->skipsTo()) {
            entry.copyListOthers(*later, *start.skipsTo());
        }
    }

    if (mandatory && repeat) {
        again->copyList(entry);
        again->setOthersState(leaveTo(follow));
    }
}

void ZoProduction::processAlternation(ZoParseState& entry, const BnfSequence& sequence,
                                      const ZoParseState* continuation) {
    ZoParseState* state = &entry;
    for (const ZoBNFElement& element : std::span(sequence).first(sequence.size() - 1)) {
        ZoParseState& next = newState();
        processSequentialElement(*state, element, &next);
        state = &next;
    }
    processSequentialElement(*state, sequence.back(), continuation);
}

void ZoProduction::processSequentialElement(ZoParseState& entry, const ZoBNFElement& element,
                                            const ZoParseState* next) {
    if (element.isGroup()) {
        processTopLevel(entry, element.contains, next, !mayMatchNothing(element), element.closure != ClosureType::None);
        return;
    }
    if (next == nullptr) {
        ZoParseState& end = newState();
        end.setOthersState(leaveTo(nullptr));
        next = &end;
    }
    const ZoProduction* const named = element.nonTerminal;
    if (named == nullptr) {
        entry.addTransition({.token = element.token, .action = ActionType::Shift, .nextParseState = next});
        return;
    }
    for (const ZoTokenNode& token : named->first_) {
        entry.addTransition({token, ActionType::Push, &named->top_, next, named->number_});
    }
    // A production that may match nothing is entered on the tokens it begins with, as an optional group is, and
    // passed over otherwise: its own states need not accept an empty text.
    if (named->mayBeEmpty_) {
        entry.setOthersState(leaveTo(next));
    }
}

} // namespace vantorel
