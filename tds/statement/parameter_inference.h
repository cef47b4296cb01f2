#pragma once

// Reading a statement's text for the description of its parameter markers: each marker gets a slot, which takes the
// description of the column or expression that the marker is compared with, assigned to or inserted into.

#include "tds/statement/parameter_text.h"
#include "tds/statement/statement.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vantorel {

/// What a marker is described as when nothing better is known: varchar(999).
TdsMarkerDescription defaultDescription();
/// A marker that stands for a parameter of a procedure.
TdsMarkerDescription describedByEntry(const TdsProcedureParameter& entry);

/// A stretch of tokens that is one side of a comparison, an assigned value or an argument.
struct Operand {
    std::size_t firstToken = 0;
    std::size_t endToken = 0;
    std::size_t firstSlot = 0;
    std::size_t markers = 0;
    /// It holds markers and nothing else, or markers inside a CAST.
    bool bare = false;
    /// Of a subquery: its own WHERE, which it is described up to; none when it has no WHERE or holds markers
    /// before it.
    std::optional<std::size_t> subqueryWhere;

    bool empty() const { return firstToken == endToken; }
};

/// Reads a statement's text and gives each of its markers a slot, which it fills where it can.
class ParameterInference {
public:
    ParameterInference(SswpStatement& statement, std::u16string_view text, std::vector<TdsMarkerDescription>& slots)
        : statement_(statement), text_(text), tokens_(tokenizeSql(text)), slots_(slots) {}

    /// `gaveUp` says that the text could not be handled; with `messagePosted` that an error says so.
    Status inferStatement(StatementType type);
    Status inferCall(const std::vector<TdsProcedureParameter>& entries, bool hasReturnValue);
    /// The markers of the text, a return value's included.
    std::size_t markerCount() const;

    bool gaveUp = false;
    bool messagePosted = false;

private:
    const SqlToken& at() const { return tokens_[position_]; }
    const SqlToken& peek(std::size_t ahead) const { return tokens_[std::min(position_ + ahead, tokens_.size() - 1)]; }
    bool atWord(std::u16string_view word) const { return isWord(text_, at(), word); }
    bool atKind(SqlTokenKind kind) const { return at().kind == kind; }
    bool atEnd() const { return atKind(SqlTokenKind::End) || atKind(SqlTokenKind::Semicolon); }
    bool atStopWord() const;
    bool atClauseEnd() const;
    std::u16string_view textOf(std::size_t first, std::size_t end) const;
    std::u16string_view textOf(const Operand& operand) const { return textOf(operand.firstToken, operand.endToken); }

    void abandon(bool withMessage);
    void addSlot() { slots_.push_back(defaultDescription()); }
    /// Steps over tokens up to one that `stops` at depth 0, giving every marker on the way a default slot.
    template <typename Stop>
    std::u16string_view skipUntil(Stop stops);

    Operand scanOperand(bool inList, bool inBetween);
    /// The WHERE of the subquery whose SELECT is the token, unless a marker comes first.
    std::optional<std::size_t> subqueryWhere(std::size_t select) const;
    Status inferPredicate(std::u16string_view table, bool inList);
    Status inferCondition(std::u16string_view table, bool inList, bool& goOn);
    Status inferRightOperand(bool inBetween, Operand& right);
    Status inferSelect();
    Status inferDelete();
    Status inferInsert();
    Status inferUpdate();
    Status describeSides(const Operand& left, const Operand& right, std::u16string_view table);
    void fillSlots(const Operand& markers, const TdsMarkerDescription& description);
    Status describeColumns(std::u16string_view columns, std::u16string_view table,
                           std::vector<TdsMarkerDescription>& described);
    void skipCallName();
    Status matchArgument(const TdsProcedureParameter* entry, bool isEscape, bool& goOn);

    SswpStatement& statement_;
    std::u16string_view text_;
    std::vector<SqlToken> tokens_;
    std::vector<TdsMarkerDescription>& slots_;
    std::size_t position_ = 0;
};

} // namespace vantorel
