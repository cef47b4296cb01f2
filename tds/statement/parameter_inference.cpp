/*
 * Works out type descriptions for a statement's parameter markers by walking its tokens from left
 * to right with one shared cursor, `position_`. Markers passed on the way get a slot in text
 * order, so a slot's index is tied to how many markers came before it. In queries and
 * data-changing statements a marker takes the description of what stands opposite it, a compared
 * expression or a target column, which is learnt by having the server describe a small SELECT
 * under FMTONLY. In procedure calls the list of the procedure's parameters gives the descriptions
 * instead. Text that the walk cannot follow sets `gaveUp`, which callers test after each nested
 * step, since the returned Status is still Ok then.
 */
#include "tds/statement/parameter_inference.h"

#include "tds/statement/describe_messages.h"
#include "tds/types/type_table.h"

#include <algorithm>
#include <string>

namespace vantorel {
namespace {

using Kind = SqlTokenKind;

// Under FMTONLY the server describes a query's columns and returns no rows. The setting belongs to
// the session, so the closing part has to turn it off again. The first constant precedes a text
// that brings its own SELECT, the second a bare column list.
constexpr std::u16string_view fmtOnlyOnLine = u"SET FMTONLY ON\n";
constexpr std::u16string_view fmtOnlyQueryStart = u"SET FMTONLY ON\nSELECT ";
constexpr std::u16string_view fmtOnlyQueryEnd = u"\nSET FMTONLY OFF";

} // namespace

TdsMarkerDescription defaultDescription() {
    TdsMarkerDescription description;
    description.typeRow = &tdsTypeRow(TdsRow::VarChar);
    return description;
}

// The entry's one column size serves as size, length and precision alike; the length in bytes
// comes from its own field.
TdsMarkerDescription describedByEntry(const TdsProcedureParameter& entry) {
    TdsMarkerDescription description;
    description.sqlType = entry.dataType;
    description.columnSize = entry.columnSize;
    description.length = entry.columnSize;
    description.precision = entry.columnSize;
    description.octetLength = entry.charOctetLength;
    description.decimalDigits = entry.decimalDigits;
    description.nullable = entry.nullable;
    description.typeRow = &typeInfoForProcColumn(entry);
    return description;
}

// Takes the half-open token range from `first` to `end` and returns the statement's own text for
// it, with the spacing between the tokens kept. An empty range is answered first, because `end -
// 1` would name a token in front of it.
std::u16string_view ParameterInference::textOf(std::size_t first, std::size_t end) const {
    if (first >= end) {
        return {};
    }
    const std::size_t start = tokens_[first].start;
    return text_.substr(start, tokens_[end - 1].end - start);
}

// Words that end an operand. `scanOperand` asks this outside parentheses and not within a BETWEEN
// range, whose AND is part of the operand.
bool ParameterInference::atStopWord() const {
    constexpr std::u16string_view stopWords[] = {u"WHERE", u"OR",    u"AND",   u"FROM",    u"IN",
                                                 u"NOT",   u"UNION", u"GROUP", u"BETWEEN", u"ORDER"};
    return std::any_of(std::begin(stopWords), std::end(stopWords),
                       [&](std::u16string_view word) { return atWord(word); });
}

// Where an operand may stand without an operator after it, as an item of a select list does. UNION
// is missing on purpose of the order in `inferCondition`, which tests for it next and steps into
// the following SELECT.
bool ParameterInference::atClauseEnd() const {
    return atEnd() || atKind(Kind::Comma) || atKind(Kind::RightParen) || atWord(u"FROM") || atWord(u"WHERE") ||
           atWord(u"GROUP") || atWord(u"ORDER");
}

// Giving up is no failure: slots filled so far stay as they are. The message is posted at the
// first call if that asks for it; once `gaveUp` is set, a later call adds none.
void ParameterInference::abandon(bool withMessage) {
    if (!gaveUp && withMessage) {
        (void)fail(Error::General, DescribeMessage::ParametersNotAnalysed);
        messagePosted = true;
    }
    gaveUp = true;
}

// Moves on until `stops` holds outside parentheses, a right parenthesis closes something opened
// before the start, or the tokens end, and returns the text passed over. The stopping token is not
// consumed, so callers must test which one it was. Markers on the way still get slots; without
// them the slots of all later markers would shift.
template <typename Stop>
std::u16string_view ParameterInference::skipUntil(Stop stops) {
    const std::size_t first = position_;
    int depth = 0;
    // The stop test comes before the depth is raised, so a `stops` that names the left parenthesis
    // halts in front of it, as the table name in "t (a, b)" needs.
    while (!atEnd() && !(depth == 0 && (stops() || atKind(Kind::RightParen)))) {
        if (atKind(Kind::LeftParen)) {
            ++depth;
        } else if (atKind(Kind::RightParen)) {
            --depth;
        } else if (atKind(Kind::Marker)) {
            addSlot();
        }
        ++position_;
    }
    return textOf(first, position_);
}

// Reads one operand, giving a slot to each marker in it, and leaves the cursor on the token that
// ended it. `inList` lets commas pass, so "?, ?" is one operand with two markers. `inBetween` lets
// the range's AND pass and ignores comparisons and stop words.
Operand ParameterInference::scanOperand(bool inList, bool inBetween) {
    Operand operand{position_, position_, slots_.size(), 0, false};
    if (atEnd()) {
        abandon(true);
        return operand;
    }
    int depth = 0;
    bool hasCast = false;
    bool hasOther = false;
    bool rangeAndSeen = false;
    for (;; ++position_) {
        if (atEnd()) {
            if (depth > 0) {
                abandon(true);
            }
            break;
        }
        if (depth == 0) {
            if ((atKind(Kind::Comma) && !inList) || atKind(Kind::RightParen)) {
                break;
            }
            if (atKind(Kind::RightBrace)) {
                break;
            }
            // The first AND outside parentheses joins the two bounds, the second ends the range:
            // "? AND ? AND b = 1" stops before the second AND with two markers. The `continue`
            // keeps the joining AND from counting as other text, which would make the operand not
            // bare.
            if (inBetween && atWord(u"AND")) {
                if (rangeAndSeen) {
                    break;
                }
                rangeAndSeen = true;
                continue;
            }
            if (!inBetween && (atKind(Kind::Comparison) || atStopWord())) {
                break;
            }
        }
        switch (at().kind) {
        case Kind::LeftParen:
        case Kind::LeftBrace:
            ++depth;
            break;
        case Kind::RightParen:
        case Kind::RightBrace:
            --depth;
            break;
        case Kind::Marker:
            ++operand.markers;
            addSlot();
            break;
        case Kind::Comma:
            break;
        default:
            if (!hasCast && atWord(u"CAST")) {
                hasCast = true;
            } else {
                hasOther = true;
            }
        }
    }
    operand.endToken = position_;
    // Bare means that the other side may describe the markers. "?" and "?, ?" are bare, "? + 1" is
    // not, and "CAST(? AS int)" is, since a CAST outweighs the other words around it.
    operand.bare = operand.markers > 0 && (!hasOther || hasCast);
    return operand;
}

// Reads conditions for as long as `inferCondition` reports that it has consumed a joining AND or
// OR.
Status ParameterInference::inferPredicate(std::u16string_view table, bool inList) {
    for (bool goOn = true; goOn && !gaveUp;) {
        RETURN_IF_FAILED(inferCondition(table, inList, goOn));
    }
    return Status::Ok;
}

// Reads one condition: a left operand, an operator and a right operand, then has the sides
// describe each other. Select-list items come through here too and usually end after the left
// operand. `goOn` is set just where an AND or OR was stepped over, so the cursor then stands at
// the next condition.
Status ParameterInference::inferCondition(std::u16string_view table, bool inList, bool& goOn) {
    goOn = false;
    while (atWord(u"NOT") || atWord(u"EXISTS")) {
        ++position_;
    }
    if (atWord(u"SELECT")) {
        return inferSelect();
    }
    Operand left;
    // A parenthesis may open a subquery, a nested condition or a plain value, and is read before
    // that is known. What follows decides: after AND or OR it was a complete condition, otherwise
    // it is the left operand, as "(a + b)" in "(a + b) = ?".
    if (atKind(Kind::LeftParen)) {
        const std::size_t open = position_++;
        const std::size_t before = slots_.size();
        if (atWord(u"SELECT")) {
            RETURN_IF_FAILED(inferSelect());
        } else {
            RETURN_IF_FAILED(inferPredicate(table, true));
        }
        if (gaveUp) {
            return Status::Ok;
        }
        if (!atKind(Kind::RightParen)) {
            abandon(true);
            return Status::Ok;
        }
        ++position_;
        if (atWord(u"AND") || atWord(u"OR")) {
            ++position_;
            goOn = true;
            return Status::Ok;
        }
        // The group is the left operand; its own markers are described already.
        left = {open, position_, before, slots_.size() - before, false};
    } else {
        left = scanOperand(inList, false);
    }
    if (gaveUp || atClauseEnd()) {
        return Status::Ok;
    }
    // Reached by a SELECT without FROM, as in "SELECT 1 UNION SELECT ?"; the recursion reads the
    // rest of the union.
    if (atWord(u"UNION")) {
        ++position_;
        if (atWord(u"ALL")) {
            ++position_;
        }
        if (!atWord(u"SELECT")) {
            abandon(true);
            return Status::Ok;
        }
        return inferSelect();
    }
    if (atWord(u"AND") || atWord(u"OR")) {
        ++position_;
        goOn = true;
        return Status::Ok;
    }
    bool inBetween = false;
    if (atKind(Kind::Comparison)) {
        ++position_;
        // The quantifier is stepped over so that `inferRightOperand` finds the parenthesis of the
        // subquery in "a = ANY (SELECT ...)".
        if (atWord(u"ALL") || atWord(u"ANY") || atWord(u"SOME")) {
            ++position_;
        }
    } else if (atKind(Kind::Arithmetic)) {
        // An arithmetic operator can stand here just after a parenthesised group, because
        // `scanOperand` runs past such operators. In "(a) + ?" the group then describes the
        // marker.
        ++position_;
    } else {
        if (atWord(u"NOT")) {
            ++position_;
            if (!atWord(u"BETWEEN") && !atWord(u"IN") && !atWord(u"LIKE")) {
                abandon(true);
                return Status::Ok;
            }
        }
        if (atWord(u"BETWEEN")) {
            inBetween = true;
        } else if (!atWord(u"IN") && !atWord(u"LIKE")) {
            abandon(true);
            return Status::Ok;
        }
        ++position_;
    }
    Operand right;
    RETURN_IF_FAILED(inferRightOperand(inBetween, right));
    // Tested before `describeSides`, which may send a query to the server for operands that were
    // not read to their end.
    if (gaveUp) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(describeSides(left, right, table));
    if (atWord(u"AND") || atWord(u"OR")) {
        ++position_;
        goOn = true;
    }
    return Status::Ok;
}

// Looks ahead for the subquery's own WHERE without moving the cursor; one inside nested
// parentheses is passed over. A marker in front of it gives no result, because the text up to
// WHERE is sent to the server as it stands and must hold no marker.
std::optional<std::size_t> ParameterInference::subqueryWhere(std::size_t select) const {
    int depth = 0;
    for (std::size_t at = select; at < tokens_.size(); ++at) {
        const SqlToken& token = tokens_[at];
        if (token.kind == Kind::End || token.kind == Kind::Marker || (depth == 0 && token.kind == Kind::RightParen)) {
            return std::nullopt;
        }
        if (token.kind == Kind::LeftParen) {
            ++depth;
        } else if (token.kind == Kind::RightParen) {
            --depth;
        } else if (depth == 0 && isWord(text_, token, u"WHERE")) {
            return at;
        }
    }
    return std::nullopt;
}

// Reads what follows the operator, and for a parenthesised operand also the closing parenthesis. A
// list is recorded without its parentheses, so "(?, ?)" becomes the bare operand "?, ?", and "(1)"
// can be put into a select list as "1".
Status ParameterInference::inferRightOperand(bool inBetween, Operand& right) {
    if (!atKind(Kind::LeftParen)) {
        right = scanOperand(false, inBetween);
        return Status::Ok;
    }
    const std::size_t open = position_++;
    if (atWord(u"SELECT")) {
        const std::size_t before = slots_.size();
        // Has to be found before `inferSelect`, which moves the cursor past the subquery.
        const std::optional<std::size_t> where = subqueryWhere(position_);
        RETURN_IF_FAILED(inferSelect());
        if (!gaveUp && !atKind(Kind::RightParen)) {
            abandon(true);
            return Status::Ok;
        }
        ++position_;
        right = {open, position_, before, slots_.size() - before, false};
        right.subqueryWhere = where;
        return Status::Ok;
    }
    right = scanOperand(true, false);
    if (!gaveUp && !atKind(Kind::RightParen)) {
        abandon(true);
        return Status::Ok;
    }
    ++position_;
    return Status::Ok;
}

// Gives all markers of one operand the same description. They hold consecutive slots because an
// operand is scanned in one go: with `firstSlot` 4 and three markers, slots 4, 5 and 6 are
// written.
void ParameterInference::fillSlots(const Operand& markers, const TdsMarkerDescription& description) {
    for (std::size_t index = 0; index < markers.markers; ++index) {
        slots_[markers.firstSlot + index] = description;
    }
}

// Needs one side whose markers are bare and another without markers; otherwise the slots stay as
// they are. For "a = ?" on table t the query sent is "SELECT a FROM t" between the two FMTONLY
// settings.
Status ParameterInference::describeSides(const Operand& left, const Operand& right, std::u16string_view table) {
    const Operand* markers = nullptr;
    const Operand* described = nullptr;
    if (left.bare && right.subqueryWhere) {
        // The subquery's result describes the markers: "( SELECT a FROM t WHERE 1=2 )".
        std::u16string query(fmtOnlyOnLine);
        query += u"( ";
        // Copies from SELECT, one token after the parenthesis, through WHERE itself. The
        // subquery's own condition is replaced by "1=2", so markers in it do not reach the server.
        query += textOf(right.firstToken + 1, *right.subqueryWhere + 1);
        query += u" 1=2 )";
        query += fmtOnlyQueryEnd;
        std::vector<TdsMarkerDescription> columns;
        RETURN_IF_FAILED(statement_.describeColumnsOf(query, columns));
        if (columns.size() == 1) {
            fillSlots(left, columns.front());
        }
        return Status::Ok;
    }
    if (left.bare && right.markers == 0 && !right.empty()) {
        markers = &left;
        described = &right;
    } else if (right.bare && left.markers == 0 && !left.empty()) {
        markers = &right;
        described = &left;
    } else {
        return Status::Ok;
    }
    std::vector<TdsMarkerDescription> columns;
    RETURN_IF_FAILED(describeColumns(textOf(*described), table, columns));
    // Several columns cannot describe one operand: "? IN (1, 2)" asks for "SELECT 1, 2", gets two
    // columns and leaves the marker alone.
    if (columns.size() == 1) {
        fillSlots(*markers, columns.front());
    }
    return Status::Ok;
}

// An empty `table` leaves FROM out. That is so for conditions in a select list, which are read
// before the cursor has come to the FROM clause.
Status ParameterInference::describeColumns(std::u16string_view columns, std::u16string_view table,
                                           std::vector<TdsMarkerDescription>& described) {
    std::u16string query(fmtOnlyQueryStart);
    query += columns;
    if (!table.empty()) {
        query += u" FROM ";
        query += table;
    }
    query += fmtOnlyQueryEnd;
    return statement_.describeColumnsOf(query, described);
}

// Expects the cursor on SELECT. It ends on the right parenthesis that closes a subquery, or at the
// end of the text, which is what the callers that opened a parenthesis test for.
Status ParameterInference::inferSelect() {
    ++position_;
    while (atWord(u"DISTINCT") || atWord(u"ALL")) {
        ++position_;
    }
    if (atWord(u"TOP")) {
        ++position_;
        // Passes the row count in either form: "TOP (?) a" stops at "a", and its marker has got
        // its slot.
        skipUntil([&] { return !atKind(Kind::LeftParen) && !atKind(Kind::Number) && !atKind(Kind::Marker); });
        if (atWord(u"PERCENT")) {
            ++position_;
        }
    }
    // Each item is read as a condition without a table. After it a comma leads to the next item
    // and a clause word ends the list; anything else gives up without a message.
    for (;;) {
        RETURN_IF_FAILED(inferPredicate({}, false));
        if (gaveUp) {
            return Status::Ok;
        }
        if (atKind(Kind::Comma)) {
            ++position_;
            continue;
        }
        if (atWord(u"FROM") || atWord(u"UNION") || atEnd() || atKind(Kind::RightParen) || atWord(u"ORDER") ||
            atWord(u"GROUP") || atWord(u"WHERE")) {
            break;
        }
        abandon(false);
        return Status::Ok;
    }
    std::u16string_view table;
    if (atWord(u"FROM")) {
        ++position_;
        // The whole FROM clause is kept as the table text, joins included, so that columns of each
        // joined table can be described in the WHERE clause.
        table = skipUntil([&] { return atWord(u"WHERE") || atWord(u"UNION") || atWord(u"ORDER") || atWord(u"GROUP"); });
    }
    if (atWord(u"WHERE")) {
        ++position_;
        RETURN_IF_FAILED(inferPredicate(table, false));
        if (gaveUp) {
            return Status::Ok;
        }
    }
    // Passes GROUP BY, ORDER BY and the like, where markers get slots but no description from
    // another side.
    skipUntil([&] { return atWord(u"UNION"); });
    if (atWord(u"UNION")) {
        ++position_;
        if (atWord(u"ALL")) {
            ++position_;
        }
        if (!atWord(u"SELECT")) {
            abandon(false);
            return Status::Ok;
        }
        return inferSelect();
    }
    return Status::Ok;
}

Status ParameterInference::inferDelete() {
    ++position_;
    if (atWord(u"FROM")) {
        ++position_;
    }
    const std::u16string_view table = skipUntil([&] { return atWord(u"WHERE"); });
    if (atWord(u"WHERE")) {
        ++position_;
        return inferPredicate(table, false);
    }
    return Status::Ok;
}

// Collects the values of all rows first and then asks once for the target columns. Without a
// column list "*" stands for them.
Status ParameterInference::inferInsert() {
    ++position_;
    if (atWord(u"INTO")) {
        ++position_;
    }
    const std::u16string_view table =
        skipUntil([&] { return atWord(u"VALUES") || atWord(u"SELECT") || atKind(Kind::LeftParen); });
    std::u16string_view columns = u"*";
    const bool hasColumnList = atKind(Kind::LeftParen);
    if (hasColumnList) {
        ++position_;
        // Nothing but the closing parenthesis, or the end of the text, ends the column list.
        columns = skipUntil([] { return false; });
        if (!atKind(Kind::RightParen)) {
            abandon(false);
            return Status::Ok;
        }
        ++position_;
    }
    if (atWord(u"SELECT")) {
        return inferSelect();
    }
    if (!atWord(u"VALUES") || table.empty()) {
        abandon(false);
        return Status::Ok;
    }
    ++position_;
    std::vector<Operand> items;
    while (atKind(Kind::LeftParen)) {
        ++position_;
        for (std::size_t item = 0;; ++item) {
            Operand value = scanOperand(false, false);
            if (gaveUp) {
                return Status::Ok;
            }
            if (!atKind(Kind::Comma) && !atKind(Kind::RightParen)) {
                abandon(false);
                return Status::Ok;
            }
            // The place of the item within its row.
            value.endToken = item;
            // From here on `endToken` holds a place and no longer a token index, so the operand
            // must not be given to `textOf`. In "VALUES (1, ?), (?, 2)" the bare items have the
            // places 1 and 0.
            items.push_back(value);
            if (atKind(Kind::RightParen)) {
                break;
            }
            ++position_;
        }
        ++position_;
        if (!atKind(Kind::Comma)) {
            break;
        }
        ++position_;
    }
    const bool anyBare = std::any_of(items.begin(), items.end(), [](const Operand& item) { return item.bare; });
    // Without a bare marker there is nothing to learn, and the server is not asked.
    if (!anyBare) {
        return Status::Ok;
    }
    std::vector<TdsMarkerDescription> described;
    RETURN_IF_FAILED(describeColumns(columns, table, described));
    if (!hasColumnList) {
        // The values of an INSERT without a column list go to the columns other than the identity column.
        std::erase_if(described, [](const TdsMarkerDescription& column) { return column.identity; });
    }
    for (const Operand& item : items) {
        // Places count the columns left after the erasure: with an identity column id and then a
        // and b, place 0 is a. A value beyond the last column keeps the description it has.
        if (item.bare && item.endToken < described.size()) {
            fillSlots(item, described[item.endToken]);
        }
    }
    return Status::Ok;
}

// Builds a select list from the assigned columns, in step with their values: "SET a = ?, b = 1"
// gives "a, b" and two operands, so the first described column belongs to the marker.
Status ParameterInference::inferUpdate() {
    ++position_;
    const std::u16string_view table = skipUntil([&] { return atWord(u"SET"); });
    if (!atWord(u"SET")) {
        abandon(false);
        return Status::Ok;
    }
    ++position_;
    std::u16string columns;
    std::vector<Operand> values;
    for (;;) {
        const std::size_t first = position_;
        skipUntil([&] { return atKind(Kind::Comparison) || atKind(Kind::Comma) || atWord(u"WHERE"); });
        // A plain "=" with a target in front of it is required; other comparison tokens give up.
        if (!atKind(Kind::Comparison) || textOf(position_, position_ + 1) != u"=" || position_ == first) {
            abandon(false);
            return Status::Ok;
        }
        columns += columns.empty() ? u"" : u", ";
        columns += textOf(first, position_);
        ++position_;
        values.push_back(scanOperand(false, false));
        if (gaveUp) {
            return Status::Ok;
        }
        if (!atKind(Kind::Comma)) {
            break;
        }
        ++position_;
    }
    if (std::any_of(values.begin(), values.end(), [](const Operand& value) { return value.bare; })) {
        std::vector<TdsMarkerDescription> described;
        RETURN_IF_FAILED(describeColumns(columns, table, described));
        for (std::size_t index = 0; index < values.size() && index < described.size(); ++index) {
            if (values[index].bare) {
                fillSlots(values[index], described[index]);
            }
        }
    }
    if (atWord(u"WHERE")) {
        ++position_;
        return inferPredicate(table, false);
    }
    return Status::Ok;
}

Status ParameterInference::inferStatement(StatementType type) {
    switch (type) {
    case StatementType::Select:
        if (!atWord(u"SELECT")) {
            abandon(false);
            return Status::Ok;
        }
        return inferSelect();
    case StatementType::Delete:
        return inferDelete();
    case StatementType::Insert:
        return inferInsert();
    case StatementType::Update:
        return inferUpdate();
    default:
        abandon(false);
        return Status::Ok;
    }
}

// Reads one argument of a call and gives all its markers the entry's description, bare or not.
// Without an entry the slots stay as they are. `goOn` tells that a comma was consumed and another
// argument is due.
Status ParameterInference::matchArgument(const TdsProcedureParameter* entry, bool isEscape, bool& goOn) {
    goOn = false;
    const Operand argument = scanOperand(false, false);
    if (gaveUp) {
        return Status::Ok;
    }
    if (isEscape && !atKind(Kind::Comma) && !atKind(Kind::RightParen)) {
        abandon(false);
        return Status::Ok;
    }
    if (entry != nullptr && argument.markers > 0) {
        fillSlots(argument, describedByEntry(*entry));
    }
    if (atKind(Kind::Comma)) {
        ++position_;
        goOn = true;
    }
    return Status::Ok;
}

// Steps over everything up to the argument list, as "{? = call dbo.p;1" in "{? = call
// dbo.p;1(?)}". The marker for the return value gets no slot here, because `inferCall` has added
// it already; a second one would shift the arguments' slots.
void ParameterInference::skipCallName() {
    if (atKind(Kind::LeftBrace)) {
        ++position_;
    }
    if (atKind(Kind::Marker) && peek(1).kind == Kind::Comparison) {
        position_ += 2;
    }
    if (atWord(u"CALL") || atWord(u"EXEC") || atWord(u"EXECUTE")) {
        ++position_;
    }
    while (atKind(Kind::Word) || atKind(Kind::Quoted)) {
        ++position_;
        if (atKind(Kind::Semicolon)) {
            ++position_;
            if (atKind(Kind::Number)) {
                ++position_;
            }
        }
        if (!atKind(Kind::Other) || text_[at().start] != u'.') {
            break;
        }
        ++position_;
    }
}

// Counts the marker tokens themselves, so the result does not depend on how far the walk has come
// or on the slots.
std::size_t ParameterInference::markerCount() const {
    return static_cast<std::size_t>(std::count_if(tokens_.begin(), tokens_.end(),
                                                  [](const SqlToken& token) { return token.kind == Kind::Marker; }));
}

Status ParameterInference::inferCall(const std::vector<TdsProcedureParameter>& entries, bool hasReturnValue) {
    const bool isEscape = atKind(Kind::LeftBrace);
    const bool returnEntry = !entries.empty() && entries.front().ordinalPosition == 0;
    if (hasReturnValue) {
        addSlot();
        if (returnEntry) {
            slots_.back() = describedByEntry(entries.front());
        }
    }
    skipCallName();
    if (atKind(Kind::LeftParen)) {
        ++position_;
    }
    // An entry with ordinal position 0 describes the return value and is passed over even when the
    // call has no marker for it: with entries for the return value, @a and @b, the first argument
    // of "{call p(?, ?)}" takes @a.
    std::size_t next = returnEntry ? 1 : 0;
    for (bool goOn = !atKind(Kind::RightParen) && !atKind(Kind::RightBrace) && !atEnd(); goOn && !gaveUp;) {
        if (atKind(Kind::Comma)) {
            // A left-out argument: the places of the later ones are not known.
            break;
        }
        const TdsProcedureParameter* entry = next < entries.size() ? &entries[next] : nullptr;
        // An argument written as "@b = ?" is matched by name, whatever its place. A name that is
        // not in the list yields no entry, so its markers are not given the description of a
        // different parameter.
        if (at().kind == Kind::Word && text_[at().start] == u'@' && textOf(position_ + 1, position_ + 2) == u"=") {
            const std::u16string_view name = textOf(position_, position_ + 1);
            const auto named = std::find_if(entries.begin(), entries.end(), [&](const TdsProcedureParameter& e) {
                return equalsIgnoringCase(e.columnName, name);
            });
            entry = named != entries.end() ? &*named : nullptr;
            position_ += 2;
        }
        RETURN_IF_FAILED(matchArgument(entry, isEscape, goOn));
        ++next;
    }
    // The markers that were not matched keep the defaults.
    skipUntil([] { return false; });
    return Status::Ok;
}

} // namespace vantorel
