/*
 * Compiles a table of production texts into productions that point at each other, and looks them
 * up by name or number. The passes build on one another: reading fills the list, resolving turns
 * names into pointers into that list, and createParseTree prepares the productions and finds the
 * goal last. A failure in any pass empties the list again, so a goal that is set also tells that
 * the compile succeeded.
 */
#include "support/grammar/grammar.h"

#include "support/errors/errors.h"

namespace vantorel {

ZoGrammar::ZoGrammar(ResourceTable table, ZoKeywordList* keywords, zoCPType type) : type_(type), keywords_(keywords) {
    ignoreOutcome(compile(table));
}

Status ZoGrammar::compile(ResourceTable table) {
    freeGrammar();
    // With case ignored, the name "select" would come back as the keyword SELECT and not as a
    // word, and could not refer to a production. The setting is put back before the outcome is
    // looked at, so a failed compile restores it too.
    compareKeywordsExactly(true);
    const Status outcome = catchOutOfMemory([&] {
        RETURN_IF_FAILED(readProductions(table));
        RETURN_IF_FAILED(resolveNonTerminals());
        return createParseTree();
    });
    compareKeywordsExactly(false);
    if (failed(outcome)) {
        freeGrammar();
    }
    return outcome;
}

void ZoGrammar::freeGrammar() {
    goal_ = nullptr;
    productions_.clear();
}

void ZoGrammar::compareKeywordsExactly(bool exactly) {
    if (keywords_ != nullptr) {
        keywords_->setCaseSensitiveCompare(exactly);
    }
}

Status ZoGrammar::readProductions(ResourceTable table) {
    std::vector<resourceElement> entries;
    RETURN_IF_FAILED(table.read(entries));
    for (const resourceElement& entry : entries) {
        std::optional<ProductionText> text = compReduct(entry.text, type_, keywords_);
        if (!text) {
            return Status::Failed;
        }
        productions_.emplace_back(std::move(*text), entry.number);
    }
    return Status::Ok;
}

Status ZoGrammar::resolveNonTerminals() {
    // This waits until the whole table is read, because a production may name a later one or
    // itself.
    for (ZoProduction& production : productions_) {
        RETURN_IF_FAILED(resolve(production.getCompiledProduction()));
    }
    return Status::Ok;
}

Status ZoGrammar::resolve(BnfAlternatives& alternatives) {
    for (BnfSequence& sequence : alternatives) {
        for (ZoBNFElement& element : sequence) {
            RETURN_IF_FAILED(resolve(element.contains));
            if (!element.isName()) {
                continue;
            }
            // isName has made sure that the text is present, which the dereference relies on.
            element.nonTerminal = getNonTerminalProduction(*element.token.text);
            if (element.nonTerminal == nullptr) {
                return Status::Failed;
            }
        }
    }
    return Status::Ok;
}

Status ZoGrammar::createParseTree() {
    // Every production passes this step, which can fail, before states are created for the first
    // one.
    for (ZoProduction& production : productions_) {
        RETURN_IF_FAILED(production.calculateFirst());
    }
    for (ZoProduction& production : productions_) {
        production.createParseStates();
    }
    return findGoal();
}

Status ZoGrammar::findGoal() {
    const ZoProduction* const goal = getNonTerminalProduction(goalName_);
    if (goal == nullptr) {
        return Status::Failed;
    }
    goal_ = goal;
    return Status::Ok;
}

Status ZoGrammar::changeGoal(std::string_view name) {
    // The name is kept even if no production has it: the former goal then stays in force, but the
    // next compile looks for the new name.
    RETURN_IF_FAILED(catchOutOfMemory([&] { goalName_ = name; }));
    return findGoal();
}

ZoProduction* ZoGrammar::getNonTerminalProduction(std::string_view name) {
    for (ZoProduction& production : productions_) {
        if (production.getName() == name) {
            return &production;
        }
    }
    return nullptr;
}

std::string_view ZoGrammar::numberToName(std::int16_t number) const {
    bool reachedGoal = false;
    for (const ZoProduction& production : productions_) {
        // Productions ahead of the goal are passed over. With the numbers 7, 1 (the goal) and 7 in
        // table order, 7 gives the name of the third.
        reachedGoal = reachedGoal || &production == goal_;
        if (reachedGoal && production.getNumber() == number) {
            return production.getName();
        }
    }
    return {};
}

} // namespace vantorel
