#pragma once

#include "support/base/status.h"
#include "support/grammar/grammar.h"
#include "support/grammar/lexer.h"
#include "support/grammar/reduction.h"
#include "support/text/string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// A production that has been begun and not yet completed.
struct ZoParseStackNode {
    const ZoParseState* returnState;
    std::int16_t productionNumber;
};

/// Parses texts against a grammar. Where the next token does not settle the way, it tries one way after the other;
/// once a production is complete, the choices made inside it are final. Nodes are made, and `ReductProc` is called,
/// only for the way that is kept, in text order.
class ZoParser {
public:
    ZoParser() = default;
    ZoParser(ResourceTable grammar, ResourceTable keywords, zoCPType type = zoCPType::Locale);
    virtual ~ZoParser() = default;

    /// Replaces the grammar and the keywords. After a failure the parser refuses to parse.
    Status init(ResourceTable grammar, ResourceTable keywords, zoCPType type = zoCPType::Locale);
    Status changeGoal(std::string_view name) { return grammar_ ? grammar_->changeGoal(name) : Status::Failed; }

    /// 0 stands for none.
    void setLiteralQuoteChars(char first, char second, char third) { quoteChars_ = {first, second, third}; }

    /// Further characters that may start a word, continue one, or do both.
    Status setValidFirstChars(std::string_view characters) { return validFirstChars_.initialize(characters); }
    Status setValidMiddleChars(std::string_view characters) { return validMiddleChars_.initialize(characters); }
    Status setValidChars(std::string_view characters) { return validChars_.initialize(characters); }

    /// A text that is not accepted leaves the result alone; without a grammar the result becomes null.
    Status parse(std::string_view text, ReductionPtr& result, zoCPType type = zoCPType::Locale);

protected:
    /// Makes the node for a completed production from the chain of its children. Null leaves it out of the tree.
    virtual ReductionPtr ReductProc(std::int16_t productionNumber, ReductionPtr firstChild);

    /// Told of a rejected text, for one open production after the other from the outermost, until it answers true.
    virtual bool FailProc(Lexeme token, std::int16_t productionNumber, std::string_view productionName,
                          std::span<const ZoStateTransition> expected);

    /// Makes that report, and answers whether `FailProc` stopped it.
    bool parseFailed(Lexeme token, std::span<const ZoParseStackNode> open, std::span<const ZoStateTransition> expected);

private:
    class Run;

    ZoKeywordList keywords_;
    std::optional<ZoGrammar> grammar_;
    std::array<char, 3> quoteChars_ = ZoScanner::defaultQuotes;
    ZoString validFirstChars_;
    ZoString validMiddleChars_;
    ZoString validChars_;
};

} // namespace vantorel
