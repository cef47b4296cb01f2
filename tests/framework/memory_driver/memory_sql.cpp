/*
 * Parses and runs SQL in one pass: no tree is built, and each kind of statement consumes tokens
 * while it looks up its table and gathers columns and values. One token of lookahead drives the
 * parsing. A describing run takes the same path but changes no table and matches no row, so a
 * SELECT then yields columns without rows. A syntax or lookup error is thrown as a Refusal from
 * any depth, and runMemorySql turns it into a posted error. The database lock is held for the
 * whole text.
 */
#include "tests/framework/memory_driver/memory_sql.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/clause_scanner.h"

#include <algorithm>
#include <numeric>

namespace vantorel::test {
namespace {

constexpr SQLLEN longSize = 0x3FFFFFFF;

const MemoryColumn typeNames[] = {
    {u"SMALLINT", SQL_SMALLINT},
    {u"INTEGER", SQL_INTEGER},
    {u"BIGINT", SQL_BIGINT},
    {u"DOUBLE", SQL_DOUBLE},
    {u"DECIMAL", SQL_DECIMAL, 18},
    {u"DATE", SQL_TYPE_DATE},
    {u"TIME", SQL_TYPE_TIME, 8},
    {u"TIMESTAMP", SQL_TYPE_TIMESTAMP, 19},
    {u"VARCHAR", SQL_VARCHAR, 100},
    {u"NVARCHAR", SQL_WVARCHAR, 100},
    {u"VARBINARY", SQL_VARBINARY, 100},
    {u"TEXT", SQL_LONGVARCHAR, longSize},
    {u"NTEXT", SQL_WLONGVARCHAR, longSize},
    {u"IMAGE", SQL_LONGVARBINARY, longSize},
};

/// Ends a statement from any depth; it never leaves this file.
struct Refusal {
    Error error;
    std::u16string text;
};

// A column index with the value that UPDATE assigns to it or that a condition compares it with.
struct ColumnValue {
    std::size_t column;
    MemoryValue value;
};

class Interpreter {
public:
    Interpreter(std::u16string_view sql, std::span<const MemoryValue> parameters, MemoryRun run)
        : scanner_(sql), parameters_(parameters), executes_(run == MemoryRun::Execute) {
        // Loads the first token, because take, expect and word look at token_ before they move on.
        advance();
    }

    // A semicolon may end the text: after "DROP TABLE t;" the next token is End, and the loop
    // stops without asking for another statement. Empty text is a syntax error, since the body
    // runs once before any test.
    void run(std::vector<MemoryResult>& results) {
        do {
            results.push_back(statement());
        } while (take(u";") && token_.type != TokenType::End);
        if (token_.type != TokenType::End) {
            refuseToken();
        }
    }

private:
    MemoryResult statement() {
        if (take(u"CREATE TABLE")) {
            return create();
        }
        if (take(u"DROP TABLE")) {
            const std::u16string tableName = name();
            if (executes_) {
                MemoryDatabase::instance().tables.erase(tableName);
            }
            return {};
        }
        if (take(u"INSERT INTO")) {
            return insert();
        }
        if (take(u"UPDATE")) {
            return update();
        }
        if (take(u"DELETE FROM")) {
            return erase();
        }
        expect(u"SELECT");
        return select();
    }

    MemoryResult create() {
        const std::u16string tableName = name();
        // Built aside and stored only after the closing parenthesis, so a syntax error in the
        // definition leaves an existing table of that name as it was.
        MemoryTable created;
        expect(u"(");
        do {
            created.columns.push_back(columnDefinition());
        } while (take(u","));
        expect(u")");
        if (executes_) {
            MemoryDatabase::instance().tables[tableName] = std::move(created);
        }
        return {};
    }

    MemoryColumn columnDefinition() {
        const std::u16string columnName = name();
        // The predicate consumes the type name when it matches, and find_if stops at that hit, so
        // no second name is taken.
        const auto* type = std::ranges::find_if(typeNames, [&](const MemoryColumn& known) { return take(known.name); });
        if (type == std::end(typeNames)) {
            refuseToken();
        }
        // Starts from the defaults of the type: VARCHAR alone has size 100, while DECIMAL(10, 2)
        // gets size 10 and scale 2, and DECIMAL(10) scale 0.
        MemoryColumn column = *type;
        column.name = columnName;
        if (take(u"(")) {
            column.size = number();
            column.scale = static_cast<SQLSMALLINT>(take(u",") ? number() : 0);
            expect(u")");
        }
        // The order is fixed: in "AUTO KEY" the word KEY would be left over, and create would
        // refuse it where it expects a comma or parenthesis.
        column.isKey = take(u"KEY");
        column.isAuto = take(u"AUTO");
        return column;
    }

    MemoryResult insert() {
        MemoryTable& target = table();
        std::vector<std::u16string> names;
        if (take(u"(")) {
            names = nameList();
            expect(u")");
        }
        const std::vector<std::size_t> columns = columnsOf(target, names);
        expect(u"VALUES");
        SQLLEN count = 0;
        do {
            // Starts with NULL in each column, so those not listed stay NULL: for a table with a,
            // b and c, "(c) VALUES (5)" stores NULL, NULL, 5.
            MemoryRow row(target.columns.size());
            for (std::size_t index = 0; index < columns.size(); ++index) {
                expect(index == 0 ? u"(" : u",");
                row[columns[index]] = value();
            }
            expect(u")");
            if (executes_) {
                // Compares with the stored rows, which include those this INSERT has just added.
                // If the second row repeats a key, the statement is refused but the first row
                // stays.
                checkKeys(target, row);
                target.rows.push_back(std::move(row));
            }
            ++count;
        } while (take(u","));
        return {.rowCount = count};
    }

    MemoryResult update() {
        MemoryTable& target = table();
        expect(u"SET");
        // Changes and conditions are parsed before a row is touched, so an unknown column in
        // either leaves the table unchanged. This order also matches that of the "?" marks in the
        // text.
        std::vector<ColumnValue> changes;
        do {
            const std::size_t column = columnOf(target, name());
            expect(u"=");
            changes.push_back({column, value()});
        } while (take(u","));
        const std::vector<ColumnValue> conditions = where(target);
        SQLLEN count = 0;
        for (MemoryRow& row : target.rows) {
            if (matches(row, conditions)) {
                ++count;
                for (const auto& [column, changed] : changes) {
                    row[column] = changed;
                }
            }
        }
        return {.rowCount = count};
    }

    MemoryResult erase() {
        MemoryTable& target = table();
        const std::vector<ColumnValue> conditions = where(target);
        // In a describing run matches is false for each row, so nothing is erased.
        const auto count = std::erase_if(target.rows, [&](const MemoryRow& row) { return matches(row, conditions); });
        return {.rowCount = static_cast<SQLLEN>(count)};
    }

    MemoryResult select() {
        const std::vector<std::u16string> names = take(u"*") ? std::vector<std::u16string>() : nameList();
        expect(u"FROM");
        const MemoryTable& source = table();
        take(u"alias");
        // The names can be resolved only here, because the select list stands in front of the
        // table name.
        const std::vector<std::size_t> columns = columnsOf(source, names);
        const std::vector<ColumnValue> conditions = where(source);
        take(u"FOR UPDATE");

        // Columns and values are copied, so the result stays valid after the lock is released and
        // the table changes.
        MemoryResult result;
        for (const std::size_t column : columns) {
            result.table.columns.push_back(source.columns[column]);
        }
        for (const MemoryRow& row : source.rows) {
            if (matches(row, conditions)) {
                MemoryRow& selected = result.table.rows.emplace_back();
                for (const std::size_t column : columns) {
                    selected.push_back(row[column]);
                }
            }
        }
        return result;
    }

    std::vector<ColumnValue> where(const MemoryTable& source) {
        std::vector<ColumnValue> conditions;
        for (bool more = take(u"WHERE"); more; more = take(u"AND")) {
            // "0 = 1" adds no condition but sets the flag that makes matches reject rows.
            if (take(u"0")) {
                expect(u"=");
                expect(u"1");
                comparesWithNull_ = true;
                continue;
            }
            const std::size_t column = columnOf(source, name());
            if (take(u"IS NULL")) {
                conditions.push_back({column, std::nullopt});
                continue;
            }
            // LIKE is read as "=": the pattern is compared as a whole, and "%" has no special
            // meaning.
            if (!take(u"LIKE")) {
                expect(u"=");
            }
            conditions.push_back({column, value()});
            // "c = NULL" and "c IS NULL" both store an empty value, which equals a stored NULL.
            // The flag keeps them apart, since in SQL a comparison with NULL is never true; a "?"
            // that was sent as NULL sets it too.
            comparesWithNull_ = comparesWithNull_ || !conditions.back().value;
        }
        return conditions;
    }

    // Without conditions all_of is true, so an UPDATE without WHERE changes each row. Values are
    // compared as stored bytes, not as numbers: '01' does not equal 1.
    bool matches(const MemoryRow& row, const std::vector<ColumnValue>& conditions) const {
        const auto holds = [&](const ColumnValue& condition) { return row[condition.column] == condition.value; };
        return executes_ && !comparesWithNull_ && std::ranges::all_of(conditions, holds);
    }

    // Each key column is checked on its own, not as part of a compound key: if a and b are both
    // keys, (1, 2) is refused after (1, 3). NULL does not count as a repeat.
    static void checkKeys(const MemoryTable& target, const MemoryRow& added) {
        for (std::size_t column = 0; column < added.size(); ++column) {
            const auto repeats = [&](const MemoryRow& row) { return row[column] == added[column]; };
            if (target.columns[column].isKey && added[column] && std::ranges::any_of(target.rows, repeats)) {
                throw Refusal{Error::IntegrityViolation, u"duplicate key"};
            }
        }
    }

    MemoryTable& table() {
        std::u16string tableName = name();
        // Qualifiers are read and dropped: for "x.y.t" each name overwrites the one before, and
        // only "t" is looked up, with its exact case.
        while (take(u".")) {
            tableName = name();
        }
        auto& tables = MemoryDatabase::instance().tables;
        // Tested first, because the subscript below would create an empty table under an unknown
        // name.
        if (!tables.contains(tableName)) {
            throw Refusal{Error::TableNotFound, u"no table " + tableName};
        }
        return tables[tableName];
    }

    static std::size_t columnOf(const MemoryTable& source, const std::u16string& columnName) {
        const auto found = std::ranges::find(source.columns, columnName, &MemoryColumn::name);
        if (found == source.columns.end()) {
            throw Refusal{Error::ColumnNotFound, u"no column " + columnName};
        }
        return static_cast<std::size_t>(found - source.columns.begin());
    }

    /// No names stand for all columns.
    static std::vector<std::size_t> columnsOf(const MemoryTable& source, const std::vector<std::u16string>& names) {
        // Without names, three columns give 0, 1, 2. With names the vector starts empty and keeps
        // their order, so "SELECT b, a" returns b first.
        std::vector<std::size_t> columns(names.empty() ? source.columns.size() : 0);
        std::iota(columns.begin(), columns.end(), 0);
        for (const std::u16string& columnName : names) {
            columns.push_back(columnOf(source, columnName));
        }
        return columns;
    }

    std::vector<std::u16string> nameList() {
        std::vector<std::u16string> names;
        do {
            if (take(u"(")) {
                // The skip ends at the first closing parenthesis, so the ignored part cannot
                // contain a pair of its own. If it is never closed, End stops the loop and name
                // refuses the token.
                while (token_.type != TokenType::End && !take(u")")) {
                    advance();
                }
            }
            names.push_back(name());
        } while (take(u","));
        return names;
    }

    MemoryValue value() {
        if (take(u"NULL")) {
            return std::nullopt;
        }
        if (take(u"?")) {
            // Parameters are used up in the order of the "?" marks, across the joined statements
            // of the text. A describing run does not touch the list, so it may be empty then.
            if (executes_ && nextParameter_ == parameters_.size()) {
                throw Refusal{Error::CountFieldIncorrect, u"a parameter was not sent"};
            }
            return executes_ ? parameters_[nextParameter_++] : std::nullopt;
        }
        const std::u16string sign = take(u"-") ? u"-" : u"";
        // Numbers are kept as text with their sign, so -5 becomes the two characters "-5". Quoted
        // literals pass through here too.
        return memoryText(sign + word(TokenType::Number));
    }

    std::u16string name() { return word(TokenType::Name); }

    SQLLEN number() {
        const std::u16string digits = word(TokenType::Number);
        return std::stol(std::string(digits.begin(), digits.end()));
    }

    /// A token of the type, or what stands between quotes.
    std::u16string word(TokenType type) {
        if (token_.type != type && token_.type != TokenType::Quoted) {
            refuseToken();
        }
        std::u16string text;
        const bool isQuoted = token_.type == TokenType::Quoted;
        // Leaves out the enclosing quotes of a quoted token, and the extra step after a copied
        // quote skips its double: 'it''s' gives it's.
        for (std::size_t index = isQuoted; index < token_.length() - isQuoted; ++index) {
            text += token_[index];
            index += isQuoted && token_[index] == token_[0];
        }
        advance();
        return text;
    }

    // Moves on only when the phrase matches, so callers can try one alternative after another on
    // the same token.
    bool take(std::u16string_view phrase) {
        const bool found = scanner_.isEqualCi(token_, phrase);
        if (found) {
            advance();
        }
        return found;
    }

    void expect(std::u16string_view phrase) {
        if (!take(phrase)) {
            refuseToken();
        }
    }

    void advance() { token_ = nextSqlToken(scanner_); }

    [[noreturn]] void refuseToken() const {
        throw Refusal{Error::SyntaxOrAccessViolation, u"syntax error at '" + token_.str() + u"'"};
    }

    ZoScannerW scanner_;
    ZoTokenW token_;
    std::span<const MemoryValue> parameters_;
    std::size_t nextParameter_ = 0;
    bool executes_;
    bool comparesWithNull_ = false;
};

} // namespace

Status runMemorySql(std::u16string_view sql, std::span<const MemoryValue> parameters, MemoryRun run,
                    std::vector<MemoryResult>& results) {
    const std::lock_guard guard(MemoryDatabase::instance().mutex);
    try {
        // Results and table changes of statements that ended before a refusal stay; nothing is
        // rolled back.
        Interpreter(sql, parameters, run).run(results);
    } catch (const Refusal& refusal) {
        postErrorText(refusal.error, 1, refusal.text);
        return Status::Failed;
    }
    return Status::Ok;
}

} // namespace vantorel::test
