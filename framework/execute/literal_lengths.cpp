/*
 * Compares the quoted literals of an INSERT or UPDATE with the lengths of the columns they are
 * meant for. The statement's tokens are parsed into a list of values and a query that names their
 * target columns in the same order. An internal statement describes that query, and value and
 * column are matched by position. Statements that do not fit the expected shapes yield no values
 * and pass unchecked.
 */
#include "framework/execute/literal_lengths.h"

#include "framework/execute/execute_core.h"
#include "framework/execute/token_list.h"
#include "framework/params/validation.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The values that a statement stores, and a query whose columns are their targets in the same order.
struct StoredValues {
    std::u16string query;
    std::vector<TokenRun> values;
};

// The condition is never true, so the query yields the description of its columns and no rows.
std::u16string describingQuery(std::u16string_view columns, TokenRun table) {
    return std::u16string(u"SELECT ").append(columns).append(u" FROM ").append(textOfRun(table)) + u" WHERE 0=1 ";
}

/// The tokens follow the word INSERT.
StoredValues parseInsert(TokenRun tokens) {
    // For INTO t (a, b) VALUES ('x', 1) the values are 'x' and 1, and the query selects a and b
    // from t. Without a column list the query selects all columns, as the values then follow the
    // table's own order.
    if (!tokens.empty() && isKeyword(tokens.front(), u"INTO")) {
        tokens = tokens.subspan(1);
    }
    const std::size_t valuesWord = findOutsideParentheses(tokens, u"VALUES");
    // Covers an INSERT that takes its rows from a query, where there is no list of values to
    // compare.
    if (valuesWord + 1 >= tokens.size() || tokens[valuesWord + 1].type != TokenType::LeftParen) {
        return {};
    }
    const TokenRun target = tokens.first(valuesWord);
    const std::size_t columnList = findOutsideParentheses(target, TokenType::LeftParen);
    StoredValues stored{.values = splitAtCommas(insideParentheses(tokens.subspan(valuesWord + 1)))};
    if (columnList < target.size()) {
        stored.query =
            describingQuery(textOfRun(insideParentheses(target.subspan(columnList))), target.first(columnList));
    } else {
        stored.query = std::u16string(u"SELECT * FROM ").append(textOfRun(target));
    }
    return stored;
}

/// The tokens follow the word UPDATE.
StoredValues parseUpdate(TokenRun tokens) {
    const std::size_t setWord = findOutsideParentheses(tokens, u"SET");
    // UPDATE STATISTICS changes no columns. An absent SET, which includes an empty run, is caught
    // first, so front() has a token to return.
    if (setWord == tokens.size() || isKeyword(tokens.front(), u"statistics")) {
        return {};
    }
    const TokenRun assignments = tokens.subspan(setWord + 1);
    StoredValues stored;
    std::u16string columns;
    for (const TokenRun assignment : splitAtCommas(assignments.first(findOutsideParentheses(assignments, u"WHERE")))) {
        const std::size_t equals = findOutsideParentheses(assignment, TokenType::Equals);
        // One assignment that cannot be split would shift the pairing of values and columns, so
        // the whole statement is left unchecked.
        if (equals == assignment.size()) {
            return {};
        }
        columns.append(columns.empty() ? u"" : u",").append(textOfRun(assignment.first(equals)));
        stored.values.push_back(assignment.subspan(equals + 1));
    }
    stored.query = describingQuery(columns, tokens.first(setWord));
    return stored;
}

// The value must be a single token, so an expression that merely contains a literal does not
// count. The look at the first character tells text from names in double quotes.
bool isTextLiteral(TokenRun value) {
    return value.size() == 1 && value.front().type == TokenType::Quoted && value.front()[0] == u'\'';
}

/// A doubled quote is one character.
SQLLEN lengthOfLiteral(std::u16string_view quoted) {
    // For 'it''s' the content has five characters, two of them quotes, which gives 5 - 2 / 2 = 4.
    // The text must include both enclosing quotes.
    const std::u16string_view content = quoted.substr(1, quoted.size() - 2);
    return static_cast<SQLLEN>(content.size()) - std::count(content.begin(), content.end(), u'\'') / 2;
}

// Some drivers know the columns after preparing; for the others the query is executed. Calling
// executeStatement directly bypasses Execution and with it this very check.
Status describeColumns(BaseStatement& describer, std::u16string_view query) {
    RETURN_IF_FAILED(runToEnd(describer, [&] { return prepareText(describer, query); }));
    if (describer.result.columnCount != 0) {
        return Status::Ok;
    }
    return runToEnd(describer, [&] { return describer.executeStatement(); });
}

} // namespace

Status checkLiteralLengths(BaseStatement& statement) {
    if (!statement.prepared.saved) {
        return Status::Ok;
    }
    ZoScannerW scanner(*statement.prepared.saved);
    const ZoTokenW verb = scanner.getToken();
    const bool isInsert = isKeyword(verb, u"INSERT");
    if (!isInsert && !isKeyword(verb, u"UPDATE")) {
        return Status::Ok;
    }
    const std::vector<ZoTokenW> tokens = readTokens(scanner);
    const StoredValues stored = isInsert ? parseInsert(tokens) : parseUpdate(tokens);
    // Without a text literal there is nothing to compare, which spares the server a query.
    if (std::none_of(stored.values.begin(), stored.values.end(), isTextLiteral)) {
        return Status::Ok;
    }

    const InternalStatement describer = statement.createInternalStatement();
    if (!describer || failed(describeColumns(*describer, stored.query))) {
        return Status::Failed;
    }
    const bool withGraphic = statement.connection().driver.comparesGraphicLengths;
    // The lists can differ in length, so only pairs present on both sides are compared. Descriptor
    // records are numbered from 1, hence index + 1.
    for (std::size_t index = 0; index < std::min(stored.values.size(), describer->ird().count()); ++index) {
        const BaseIRDRecord& column = describer->ird().record(index + 1);
        const TokenRun value = stored.values[index];
        // A literal that fills the column exactly passes; one of four characters for a column of
        // three fails.
        if (isTextLiteral(value) && isSizedStringType(column.type, withGraphic) &&
            column.length < lengthOfLiteral(value.front())) {
            return fail(Error::StringRightTruncated);
        }
    }
    return Status::Ok;
}

} // namespace vantorel
