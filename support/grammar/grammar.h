#pragma once

#include "support/base/status.h"
#include "support/grammar/lexer.h"
#include "support/grammar/production.h"
#include "support/grammar/resource_table.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

namespace vantorel {

/// A table of productions in the notation of notation.h, compiled for `ZoParser`. It compiles whole or not at all.
class ZoGrammar {
public:
    ZoGrammar() = default;

    /// Compiles. The keyword list, which may be null, outlives the grammar and is left ignoring case.
    ZoGrammar(ResourceTable table, ZoKeywordList* keywords, zoCPType type = zoCPType::Locale);
    ZoGrammar(const ZoGrammar&) = delete;
    ZoGrammar& operator=(const ZoGrammar&) = delete;

    /// Replaces the productions. Malformed text, an undefined name, left recursion and a missing goal fail it, and
    /// post nothing.
    Status compile(ResourceTable table);
    bool isCompiled() const { return goal_ != nullptr; }

    /// The production that a parse starts from: the one named "goal" until `changeGoal`. Null unless compiled.
    const ZoProduction* getParseTable() const { return goal_; }
    Status changeGoal(std::string_view name);

    /// The first production of that name, or null.
    ZoProduction* getNonTerminalProduction(std::string_view name);

    /// The name of the first production of that number from the goal on; empty when there is none.
    std::string_view numberToName(std::int16_t number) const;

private:
    Status readProductions(ResourceTable table);
    Status resolveNonTerminals();
    Status resolve(BnfAlternatives& alternatives);
    Status createParseTree();
    Status findGoal();
    void compareKeywordsExactly(bool exactly);
    void freeGrammar();

    zoCPType type_ = zoCPType::Locale;
    ZoKeywordList* keywords_ = nullptr;
    std::list<ZoProduction> productions_;
    std::string goalName_ = "goal";
    const ZoProduction* goal_ = nullptr;
};

} // namespace vantorel
