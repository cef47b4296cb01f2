// SQLDescribeParam. The server does not describe the markers of an ordinary statement, so the driver reads the
// text: a marker that is compared with, assigned to or inserted into a column takes the column's description, which
// a query under SET FMTONLY ON gives; the markers of a procedure call take those of the procedure's parameters, from
// the server's catalog. What cannot be inferred is described as varchar(999).

#include "framework/connection/connection.h"
#include "framework/descriptor/type_properties.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/rpc_request.h"
#include "tds/statement/describe_messages.h"
#include "tds/statement/describe_rows.h"
#include "tds/statement/parameter_text.h"
#include "tds/statement/statement.h"
#include "tds/types/type_table.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vantorel {
namespace {

using Kind = SqlTokenKind;

constexpr std::uint8_t catalogOdbcVersion = 3;
constexpr std::u16string_view fmtOnlyOnLine = u"SET FMTONLY ON\n";
constexpr std::u16string_view fmtOnlyQueryStart = u"SET FMTONLY ON\nSELECT ";
constexpr std::u16string_view fmtOnlyQueryEnd = u"\nSET FMTONLY OFF";
constexpr std::u16string_view fmtOnlyOffAlone = u" SET FMTONLY OFF";

/// The columns of the procedure-column catalog that a parameter's description takes, by ordinal.
enum class ProcedureColumn : SQLUSMALLINT {
    ColumnName = 4,
    DataType = 6,
    TypeName = 7,
    ColumnSize = 8,
    DecimalDigits = 10,
    Nullable = 12,
    CharOctetLength = 17,
    OrdinalPosition = 18,
};

SQLUSMALLINT procedureColumn(ProcedureColumn named) {
    return static_cast<SQLUSMALLINT>(named);
}

/// The row that a type of the catalog's falls back to when its name is none of the table's.
struct FallbackRow {
    SQLSMALLINT sqlType;
    TdsRow row;
};

constexpr FallbackRow fallbackRows[] = {
    {SQL_GUID, TdsRow::UniqueIdentifier},
    {SQL_WLONGVARCHAR, TdsRow::NVarCharMax},
    {SQL_WVARCHAR, TdsRow::NVarChar},
    {SQL_WCHAR, TdsRow::NChar},
    {SQL_BIT, TdsRow::Bit},
    {SQL_TINYINT, TdsRow::TinyInt},
    {SQL_BIGINT, TdsRow::BigInt},
    {SQL_LONGVARBINARY, TdsRow::VarBinaryMax},
    {SQL_VARBINARY, TdsRow::VarBinary},
    {SQL_BINARY, TdsRow::Binary},
    {SQL_LONGVARCHAR, TdsRow::VarCharMax},
    {SQL_CHAR, TdsRow::Char},
    {SQL_NUMERIC, TdsRow::Numeric},
    {SQL_DECIMAL, TdsRow::Decimal},
    {SQL_INTEGER, TdsRow::Int},
    {SQL_SMALLINT, TdsRow::SmallInt},
    // float is the server's double precision type; real would lose digits.
    {SQL_FLOAT, TdsRow::Float},
    {SQL_REAL, TdsRow::Real},
    {SQL_TYPE_DATE, TdsRow::Date},
    {SQL_TYPE_TIME, TdsRow::Time},
    // timestamp is the server's row version, a binary type; the date and time type is datetime.
    {SQL_TYPE_TIMESTAMP, TdsRow::DateTime},
};

char16_t lowerCase(char16_t character) {
    return character >= u'A' && character <= u'Z' ? static_cast<char16_t>(character - u'A' + u'a') : character;
}

bool equalsIgnoringCase(std::u16string_view first, std::u16string_view second) {
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(),
                      [](char16_t a, char16_t b) { return lowerCase(a) == lowerCase(b); });
}

} // namespace

const TdsTypeRow& typeInfoForSqlType(SQLSMALLINT sqlType) {
    for (const FallbackRow& fallback : fallbackRows) {
        if (fallback.sqlType == sqlType) {
            return tdsTypeRow(fallback.row);
        }
    }
    return tdsTypeRow(TdsRow::VarChar);
}

const TdsTypeRow& typeInfoForProcColumn(const TdsProcedureParameter& entry) {
    for (std::size_t index = 0; index < static_cast<std::size_t>(TdsRow::Count); ++index) {
        const TdsTypeRow& row = tdsTypeRow(static_cast<TdsRow>(index));
        if (equalsIgnoringCase(row.typeName, entry.typeName)) {
            return row;
        }
    }
    return typeInfoForSqlType(entry.dataType);
}

namespace {

TdsMarkerDescription defaultDescription() {
    TdsMarkerDescription description;
    description.typeRow = &tdsTypeRow(TdsRow::VarChar);
    return description;
}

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
    bool atKind(Kind kind) const { return at().kind == kind; }
    bool atEnd() const { return atKind(Kind::End) || atKind(Kind::Semicolon); }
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

std::u16string_view ParameterInference::textOf(std::size_t first, std::size_t end) const {
    if (first >= end) {
        return {};
    }
    const std::size_t start = tokens_[first].start;
    return text_.substr(start, tokens_[end - 1].end - start);
}

bool ParameterInference::atStopWord() const {
    constexpr std::u16string_view stopWords[] = {u"WHERE", u"OR",    u"AND",   u"FROM",    u"IN",
                                                 u"NOT",   u"UNION", u"GROUP", u"BETWEEN", u"ORDER"};
    return std::any_of(std::begin(stopWords), std::end(stopWords),
                       [&](std::u16string_view word) { return atWord(word); });
}

bool ParameterInference::atClauseEnd() const {
    return atEnd() || atKind(Kind::Comma) || atKind(Kind::RightParen) || atWord(u"FROM") || atWord(u"WHERE") ||
           atWord(u"GROUP") || atWord(u"ORDER");
}

void ParameterInference::abandon(bool withMessage) {
    if (!gaveUp && withMessage) {
        (void)fail(Error::General, DescribeMessage::ParametersNotAnalysed);
        messagePosted = true;
    }
    gaveUp = true;
}

template <typename Stop>
std::u16string_view ParameterInference::skipUntil(Stop stops) {
    const std::size_t first = position_;
    int depth = 0;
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
    operand.bare = operand.markers > 0 && (!hasOther || hasCast);
    return operand;
}

Status ParameterInference::inferPredicate(std::u16string_view table, bool inList) {
    for (bool goOn = true; goOn && !gaveUp;) {
        RETURN_IF_FAILED(inferCondition(table, inList, goOn));
    }
    return Status::Ok;
}

Status ParameterInference::inferCondition(std::u16string_view table, bool inList, bool& goOn) {
    goOn = false;
    while (atWord(u"NOT") || atWord(u"EXISTS")) {
        ++position_;
    }
    if (atWord(u"SELECT")) {
        return inferSelect();
    }
    Operand left;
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
        if (atWord(u"ALL") || atWord(u"ANY") || atWord(u"SOME")) {
            ++position_;
        }
    } else if (atKind(Kind::Arithmetic)) {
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

Status ParameterInference::inferRightOperand(bool inBetween, Operand& right) {
    if (!atKind(Kind::LeftParen)) {
        right = scanOperand(false, inBetween);
        return Status::Ok;
    }
    const std::size_t open = position_++;
    if (atWord(u"SELECT")) {
        const std::size_t before = slots_.size();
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

void ParameterInference::fillSlots(const Operand& markers, const TdsMarkerDescription& description) {
    for (std::size_t index = 0; index < markers.markers; ++index) {
        slots_[markers.firstSlot + index] = description;
    }
}

Status ParameterInference::describeSides(const Operand& left, const Operand& right, std::u16string_view table) {
    const Operand* markers = nullptr;
    const Operand* described = nullptr;
    if (left.bare && right.subqueryWhere) {
        // The subquery's result describes the markers: "( SELECT a FROM t WHERE 1=2 )".
        std::u16string query(fmtOnlyOnLine);
        query += u"( ";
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
    if (columns.size() == 1) {
        fillSlots(*markers, columns.front());
    }
    return Status::Ok;
}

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

Status ParameterInference::inferSelect() {
    ++position_;
    while (atWord(u"DISTINCT") || atWord(u"ALL")) {
        ++position_;
    }
    if (atWord(u"TOP")) {
        ++position_;
        skipUntil([&] { return !atKind(Kind::LeftParen) && !atKind(Kind::Number) && !atKind(Kind::Marker); });
        if (atWord(u"PERCENT")) {
            ++position_;
        }
    }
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
        table = skipUntil([&] { return atWord(u"WHERE") || atWord(u"UNION") || atWord(u"ORDER") || atWord(u"GROUP"); });
    }
    if (atWord(u"WHERE")) {
        ++position_;
        RETURN_IF_FAILED(inferPredicate(table, false));
        if (gaveUp) {
            return Status::Ok;
        }
    }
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
        if (item.bare && item.endToken < described.size()) {
            fillSlots(item, described[item.endToken]);
        }
    }
    return Status::Ok;
}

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
    std::size_t next = returnEntry ? 1 : 0;
    for (bool goOn = !atKind(Kind::RightParen) && !atKind(Kind::RightBrace) && !atEnd(); goOn && !gaveUp;) {
        if (atKind(Kind::Comma)) {
            // A left-out argument: the places of the later ones are not known.
            break;
        }
        const TdsProcedureParameter* entry = next < entries.size() ? &entries[next] : nullptr;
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

/// The parts of the name of the procedure that a call names.
struct CallName {
    std::u16string catalog;
    std::u16string schema;
    std::u16string procedure;
    bool hasReturnValue = false;
};

std::u16string unquoted(std::u16string_view part) {
    if (part.size() >= 2 && (part.front() == u'[' || part.front() == u'"')) {
        const char16_t close = part.front() == u'[' ? u']' : u'"';
        std::u16string name;
        for (std::size_t index = 1; index + 1 < part.size(); ++index) {
            name += part[index];
            if (part[index] == close && part[index + 1] == close) {
                ++index;
            }
        }
        return name;
    }
    return std::u16string(part);
}

/// Reads "{[? =] call name" or "EXEC[UTE] name"; false for any other text.
bool parseCallName(std::u16string_view text, CallName& call) {
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    std::size_t at = 0;
    const bool isEscape = tokens[at].kind == Kind::LeftBrace;
    if (isEscape) {
        ++at;
        if (tokens[at].kind == Kind::Marker && tokens[at + 1].kind == Kind::Comparison) {
            call.hasReturnValue = true;
            at += 2;
        }
        if (!isWord(text, tokens[at], u"CALL")) {
            return false;
        }
        ++at;
    } else if (isWord(text, tokens[at], u"EXEC") || isWord(text, tokens[at], u"EXECUTE")) {
        ++at;
        if (tokens[at].kind == Kind::Marker && tokens[at + 1].kind == Kind::Comparison) {
            call.hasReturnValue = true;
            at += 2;
        }
    } else {
        return false;
    }
    std::vector<std::u16string> parts;
    for (;;) {
        const SqlToken& part = tokens[at];
        if (part.kind != Kind::Word && part.kind != Kind::Quoted) {
            return false;
        }
        std::u16string name = unquoted(text.substr(part.start, part.end - part.start));
        ++at;
        if (tokens[at].kind == Kind::Semicolon) {
            // "p;1" names the procedure of group number 1.
            const std::size_t start = tokens[at].start;
            while (tokens[at].kind != Kind::End && tokens[at].kind != Kind::LeftParen &&
                   tokens[at].kind != Kind::RightBrace) {
                ++at;
            }
            name += text.substr(start, tokens[at - 1].end - start);
        }
        parts.push_back(std::move(name));
        if (tokens[at].kind != Kind::Other || text[tokens[at].start] != u'.' || parts.size() == 3) {
            break;
        }
        ++at;
    }
    if (isEscape && tokens[at].kind != Kind::LeftParen && tokens[at].kind != Kind::RightBrace) {
        return false;
    }
    call.procedure = parts.back();
    if (parts.size() >= 2) {
        call.schema = parts[parts.size() - 2];
    }
    if (parts.size() == 3) {
        call.catalog = parts.front();
    }
    return true;
}

std::optional<std::u16string_view> optionalText(const std::u16string& text) {
    return text.empty() ? std::nullopt : std::optional<std::u16string_view>(text);
}

} // namespace

Status SswpStatement::describeColumnsOf(std::u16string_view query, std::vector<TdsMarkerDescription>& columns) {
    columns.clear();
    InternalStatement internal = createInternalStatement();
    if (!internal) {
        return Status::Failed;
    }
    auto& inner = static_cast<SswpStatement&>(*internal);
    const ErrorMark mark;
    if (failed(inner.runBatch(query))) {
        // The batch may have stopped before its SET FMTONLY OFF, which would leave later statements doing nothing.
        if (!engine_.broken()) {
            (void)inner.closeCursor();
            (void)inner.runBatch(fmtOnlyOffAlone);
        }
        (void)inner.closeCursor();
        mark.removeSince();
        return engine_.broken() ? Status::Failed : Status::Ok;
    }
    for (SQLUSMALLINT number = 1; number <= inner.result.columnCount; ++number) {
        const SswpIRDRecord& record = inner.sswpIrd().record(number);
        TdsMarkerDescription description;
        description.sqlType = record.type;
        description.columnSize = static_cast<SQLINTEGER>(std::max<SQLLEN>(record.columnSize(), 0));
        description.decimalDigits = record.scale;
        description.nullable = record.nullable;
        description.length = static_cast<SQLINTEGER>(record.length);
        description.octetLength = static_cast<SQLINTEGER>(record.octetLength);
        description.precision = record.precision;
        description.typeRow = record.value.typeRow != nullptr ? record.value.typeRow : &tdsTypeRow(TdsRow::VarChar);
        description.identity = record.flags.autoUnique;
        columns.push_back(description);
    }
    return inner.closeCursor();
}

Status SswpStatement::describeProcedureParams() {
    TdsParameterDescriptions& state = parameterDescriptions_;
    state.procedureParameters.clear();
    state.hasReturnValue = false;
    CallName call;
    const std::u16string_view given = prepared.saved ? std::u16string_view(*prepared.saved) : params.text.given;
    if (!parseCallName(given, call)) {
        return Status::Ok;
    }
    state.hasReturnValue = call.hasReturnValue;
    InternalStatement internal = createInternalStatement();
    if (!internal) {
        return Status::Failed;
    }
    auto& inner = static_cast<SswpStatement&>(*internal);
    const std::u16string_view procedure =
        engine_.tdsVersion() >= TdsVersion::Tds73 ? u"[sys].sp_sproc_columns_100" : u"sp_sproc_columns";
    RETURN_IF_FAILED(tdsBeginRpcByName(inner, procedure));
    TdsNetWriteBuffer& writer = engine_.requestWriter();
    if (failed(tdsWriteStringParam(inner, call.procedure)) ||
        failed(tdsWriteStringParam(inner, optionalText(call.schema))) ||
        failed(tdsWriteStringParam(inner, optionalText(call.catalog))) ||
        failed(tdsWriteStringParam(inner, std::nullopt)) || failed(tdsWriteTinyIntParam(writer, catalogOdbcVersion))) {
        return inner.abandonRequest();
    }
    const ErrorMark mark;
    Status status = readProcedureParams(inner);
    if (failed(inner.closeCursor())) {
        status = Status::Failed;
    }
    if (failed(status) && !engine_.broken()) {
        // A procedure that the catalog cannot describe has no parameters to describe from.
        mark.removeSince();
        state.procedureParameters.clear();
        return Status::Ok;
    }
    return status;
}

Status SswpStatement::readProcedureParams(SswpStatement& inner) {
    bool errorNoted = false;
    RETURN_IF_FAILED(inner.sendCatalogRequest(false, true, errorNoted));
    if (errorNoted || inner.reply.errorSeen) {
        return Status::Failed;
    }
    const Utf16Scope asUtf16(inner);
    for (;;) {
        bool atEnd = true;
        RETURN_IF_FAILED(inner.fetchRow(atEnd));
        if (atEnd) {
            return Status::Ok;
        }
        DescribedRowReader read(inner);
        TdsProcedureParameter entry;
        std::int32_t number = 0;
        RETURN_IF_FAILED(read.text(procedureColumn(ProcedureColumn::ColumnName), entry.columnName));
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::DataType), number));
        entry.dataType = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.text(procedureColumn(ProcedureColumn::TypeName), entry.typeName));
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::ColumnSize), number));
        entry.columnSize = number;
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::DecimalDigits), number));
        entry.decimalDigits = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::Nullable), number));
        entry.nullable = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::CharOctetLength), number));
        entry.charOctetLength = number;
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::OrdinalPosition), number));
        entry.ordinalPosition = static_cast<SQLUSMALLINT>(number);
        parameterDescriptions_.procedureParameters.push_back(std::move(entry));
    }
}

Status SswpStatement::describeProcedureParameters(std::vector<std::u16string>& names) {
    names.clear();
    RETURN_IF_FAILED(describeProcedureParams());
    for (const TdsProcedureParameter& entry : parameterDescriptions_.procedureParameters) {
        if (entry.ordinalPosition != 0) {
            names.push_back(entry.columnName);
        }
    }
    return Status::Ok;
}

Status SswpStatement::inferParameters(bool& gaveUp) {
    TdsParameterDescriptions& state = parameterDescriptions_;
    state.slots.clear();
    const bool isCall = prepared.callKind != CallEscapeKind::None || prepared.type == StatementType::Other;
    // A call is read as the application wrote it, like the name that the catalog is asked for; a statement as the
    // server gets it, since its parts go into the queries that describe it.
    const std::u16string_view text =
        isCall && prepared.saved ? std::u16string_view(*prepared.saved) : std::u16string_view(params.text.given);
    ParameterInference inference(*this, text, state.slots);
    if (isCall) {
        RETURN_IF_FAILED(describeProcedureParams());
        if (state.procedureParameters.empty()) {
            gaveUp = true;
            return fail(Error::General, DescribeMessage::ProcedureNotDescribed);
        }
        RETURN_IF_FAILED(inference.inferCall(state.procedureParameters, state.hasReturnValue));
    } else {
        RETURN_IF_FAILED(inference.inferStatement(prepared.type));
    }
    // Every marker has its slot, or the text was read wrongly and none is trusted.
    gaveUp = inference.gaveUp || state.slots.size() != inference.markerCount();
    return inference.messagePosted ? Status::Failed : Status::Ok;
}

Status SswpStatement::describeParameters(SQLUSMALLINT number, ParameterDescription& description) {
    TdsParameterDescriptions& state = parameterDescriptions_;
    const TdsMarkerDescription defaults = defaultDescription();
    const auto answer = [&](const TdsMarkerDescription& slot) {
        description.type = slot.sqlType;
        description.size = static_cast<SQLULEN>(std::max<SQLINTEGER>(slot.columnSize, 0));
        description.decimalDigits = decimalDigitsForType(slot.sqlType, slot.decimalDigits).value_or(0);
        description.nullable = static_cast<SQLSMALLINT>(slot.nullable);
        return Status::Ok;
    };
    if (number == 0) {
        state.defaultsOnly = true;
    }
    if (state.defaultsOnly) {
        return answer(defaults);
    }
    if (!state.described) {
        bool gaveUp = false;
        const Status status = inferParameters(gaveUp);
        if (failed(status) || gaveUp) {
            state.slots.clear();
            state.described = false;
            if (failed(status)) {
                return Status::Failed;
            }
            state.defaultsOnly = true;
            return answer(defaults);
        }
        state.described = true;
        storeDescribedParameters();
    }
    return number <= state.slots.size() ? answer(state.slots[number - 1]) : answer(defaults);
}

void SswpStatement::storeDescribedParameters() {
    // The descriptions also serve SQL_ATTR_ENABLE_AUTO_IPD, through the framework's own record of them.
    const std::vector<TdsMarkerDescription>& slots = parameterDescriptions_.slots;
    BaseIPD& described = describedParameters();
    described.setDescCount(0);
    described.setDescCount(slots.size());
    for (std::size_t index = 0; index < slots.size(); ++index) {
        BaseIPDRecord& record = described.record(index + 1);
        const TdsMarkerDescription& slot = slots[index];
        record.setType(slot.sqlType);
        record.length = slot.length;
        record.octetLength = slot.octetLength;
        record.setPrecision(static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(slot.precision, 0x7FFF)));
        record.setScale(slot.decimalDigits);
        record.nullable = static_cast<SQLSMALLINT>(slot.nullable);
        if (slot.typeRow != nullptr) {
            record.typeInfo = borrowTypeInfo(slot.typeRow->info);
        }
    }
}

void SswpStatement::forgetParameterDescriptions() {
    parameterDescriptions_ = {};
}

} // namespace vantorel
