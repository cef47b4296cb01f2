/*
 * Sends rewritten statements to a Derby server and checks the rows that come back, so that the
 * translations are tested by their meaning and not only by their text. Both tests read their
 * results through integersOf, which opens a query, fetches until no row is left and returns the
 * first column. Failures on the way are recorded as expectations, and each test ends by requiring
 * that no error was left behind.
 */
#include "drda/sql/escape_translation.h"
#include "drda/sql/statement_text.h"
#include "drda/statement/query_request.h"
#include "tests/drda/derby_fixture.h"
#include "tests/drda/sql/escape_support.h"
#include "tests/drda/statement/result_set_support.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

class DerbyStatementTextTest : public DerbySessionFixture {
protected:
    /// The rows of the query's first column, read as integers.
    std::vector<std::int32_t> integersOf(std::u16string_view text) {
        DrdaQueryStatementRequest query(communication);
        std::vector<std::int32_t> values;
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(openQuery(query, text), Status::Ok) << errors.describe();
        // A query that did not open may have no result set; the empty list then fails the caller's
        // comparison without a null dereference.
        if (!query.firstResultSet) {
            return values;
        }
        DrdaResultSetRequest& rows = *query.firstResultSet;
        for (;;) {
            // Starts as false in each round, so a fetch that fails without setting it ends the
            // loop.
            bool available = false;
            EXPECT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            if (!available) {
                break;
            }
            // The column has to be read for the current row before valueOf looks at it.
            EXPECT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
            values.push_back(valueOf<std::int32_t>(*rows.columns[0]));
        }
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        return values;
    }
};

TEST_F(DerbyStatementTextTest, LimitGoesAsFetchFirstAndNamesWithLimitStay) {
    derby->execute("CREATE TABLE limited (a INT, credit_limit INT);"
                   "INSERT INTO limited VALUES (1, 10), (2, 4), (3, 30), (4, 40), (5, 50);");
    std::u16string text = u"SELECT a FROM limited ORDER BY a LIMIT 3";
    ASSERT_TRUE(rewriteLimitClause(text));
    EXPECT_EQ(integersOf(text), (std::vector<std::int32_t>{1, 2, 3}));

    // The column name contains the word but is no clause. Row 2 has a credit_limit of 4 and is the
    // one the condition drops.
    text = u"SELECT a FROM limited WHERE credit_limit > 5 ORDER BY a";
    EXPECT_FALSE(rewriteLimitClause(text));
    EXPECT_EQ(integersOf(u"SELECT a FROM limited WHERE credit_limit > 5"), (std::vector<std::int32_t>{1, 3, 4, 5}));
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// Each literal and function, as written for a Database-named server at SQLAM level 7, compared by the server with
// the value that it stands for.
TEST_F(DerbyStatementTextTest, TranslatedEscapesMeanWhatTheyStandFor) {
    NrqSqlServer server;
    server.profile.serverType = 6;
    server.sqlamLevel = 7;
    server.databaseNamed = true;
    struct Case {
        EscapeKind kind;
        ScalarFunction function;
        const char* body;
        // An expression that the server evaluates itself, so the comparison does not depend on how
        // the client would format the value.
        const char* value;
    };
    const Case cases[] = {
        {EscapeKind::Timestamp, ScalarFunction::Unknown, "2024-01-31 10:20:30", "TIMESTAMP('2024-01-31 10:20:30')"},
        {EscapeKind::Timestamp, ScalarFunction::Unknown, "2024-01-31 10:20:30.25",
         "TIMESTAMP('2024-01-31 10:20:30.25')"},
        {EscapeKind::Date, ScalarFunction::Unknown, "2024/01/31", "DATE('2024-01-31')"},
        {EscapeKind::Time, ScalarFunction::Unknown, "10:20:30", "TIME('10:20:30')"},
        {EscapeKind::Function, ScalarFunction::Left, "('abcdef', 2)", "'ab'"},
        {EscapeKind::Function, ScalarFunction::Right, "('abcdef', 3)", "'def'"},
        {EscapeKind::Function, ScalarFunction::Concat, "('ab', 'cd')", "'abcd'"},
        {EscapeKind::Function, ScalarFunction::Substring, "('abcdef', 2, 3)", "'bcd'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.body);
        Status status = Status::Ok;
        // SYSDUMMY1 has one row, so the count is 1 when the comparison holds and 0 otherwise.
        // RIGHT of ('abcdef', 3) becomes a SUBSTR from 6+1-3 = 4, which is 'def'.
        const std::string condition = translate<char16_t>(server, "SELECT COUNT(*) FROM SYSIBM.SYSDUMMY1 WHERE ",
                                                          row.body, row.kind, row.function, status);
        ASSERT_EQ(status, Status::Ok) << errors.describe();
        const std::string query = condition + " = " + row.value;
        EXPECT_EQ(integersOf(std::u16string(query.begin(), query.end())), std::vector<std::int32_t>{1}) << query;
    }
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
