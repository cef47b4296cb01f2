// A result that the server describes again between two query blocks, through the driver manager against the scripted
// DRDA server: the rows after it are read in the new columns, and the application sees those columns from the row on,
// whether it reads values with SQLGetData or has them delivered to bound buffers.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// Three columns for two rows, then one column for two rows more.
const DrdaAnswer fewer{.sql = "SELECT * FROM T",
                       .columns = "A INTEGER NOT NULL; B VARCHAR(10) NOT NULL; C INTEGER NOT NULL",
                       .rows = "1|one|10\n2|two|20\n3\n4",
                       .redescribe = "2:A INTEGER NOT NULL"};
/// One column for two rows, then three of other types.
const DrdaAnswer more{.sql = "SELECT * FROM T",
                      .columns = "A INTEGER NOT NULL",
                      .rows = "1\n2\n42|five|5.5\n43|six|6.5\n44|seven|7.5",
                      .redescribe = "2:A VARCHAR(10) NOT NULL; B VARCHAR(10) NOT NULL; C DOUBLE NOT NULL"};

class ResultDescribedAgainTest : public ::testing::Test {
protected:
    void open(Statement& statement, const DrdaAnswer& answer) {
        server.answer(answer);
        statement.require(statement.execDirect(answer.sql));
    }

    static SQLINTEGER integerAt(Statement& statement, SQLUSMALLINT column) {
        SQLINTEGER value = -1;
        SQLLEN length = 0;
        statement.require(SQLGetData(statement, column, SQL_C_SLONG, &value, 0, &length));
        return value;
    }

    static std::string textAt(Statement& statement, SQLUSMALLINT column) {
        std::array<char, 32> text{};
        SQLLEN length = 0;
        statement.require(SQLGetData(statement, column, SQL_C_CHAR, text.data(), text.size(), &length));
        return text.data();
    }

    static SQLSMALLINT columnCount(Statement& statement) {
        SQLSMALLINT count = -1;
        statement.require(SQLNumResultCols(statement, &count));
        return count;
    }

    static SQLSMALLINT columnType(Statement& statement, SQLUSMALLINT column, std::string* name = nullptr) {
        std::array<SQLCHAR, 64> text{};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        const SQLRETURN result =
            SQLDescribeCol(statement, column, text.data(), text.size(), &nameLength, &type, &size, &digits, &nullable);
        if (result != SQL_SUCCESS) {
            return 0;
        }
        if (name != nullptr) {
            *name = reinterpret_cast<const char*>(text.data());
        }
        return type;
    }

    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
    Connection connection{environment, server.connectionString()};
};

TEST_F(ResultDescribedAgainTest, ReadingAColumnBeyondFewerColumnsIsRefused) {
    Statement statement(connection);
    open(statement, fewer);
    // Every column read once, so that each has its way of reading; the second row's last column alone, before the
    // columns ahead of it.
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(integerAt(statement, 1), 1);
    EXPECT_EQ(textAt(statement, 2), "one");
    EXPECT_EQ(integerAt(statement, 3), 10);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(integerAt(statement, 3), 20);

    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    SQLINTEGER value = -1;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 3, SQL_C_SLONG, &value, 0, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("07009"));
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, &value, sizeof value, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("07009"));
    EXPECT_EQ(integerAt(statement, 1), 3);
    // The description follows the result.
    EXPECT_EQ(columnCount(statement), 1);
    std::string name;
    EXPECT_EQ(columnType(statement, 1, &name), SQL_INTEGER);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(columnType(statement, 2), 0);
    EXPECT_THAT(statement.states(), ElementsAre("07009"));

    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(integerAt(statement, 1), 4);
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

TEST_F(ResultDescribedAgainTest, MoreColumnsOfOtherTypesAreReadInTheirNewTypes) {
    Statement statement(connection);
    open(statement, more);
    // The first column read as a number, then as text: each way of reading it made for an integer.
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(integerAt(statement, 1), 1);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(textAt(statement, 1), "2");
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(columnCount(statement), 3);
    EXPECT_EQ(columnType(statement, 1), SQL_VARCHAR);
    EXPECT_EQ(columnType(statement, 3), SQL_DOUBLE);
    // The first column is text now, read as a number and then as text as before.
    EXPECT_EQ(integerAt(statement, 1), 42);
    EXPECT_EQ(textAt(statement, 2), "five");
    double number = 0;
    SQLLEN length = 0;
    statement.require(SQLGetData(statement, 3, SQL_C_DOUBLE, &number, 0, &length));
    EXPECT_EQ(number, 5.5);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(textAt(statement, 1), "43");
    EXPECT_EQ(textAt(statement, 2), "six");
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

TEST_F(ResultDescribedAgainTest, BelowSqlam7TheQueryDescriptionGivesTheNewTypes) {
    // The older column information has names alone; the query description behind it has the types.
    ScriptedDrdaServer older(DrdaServerSettings{{"sqlam", "6"}});
    Connection olderConnection{environment, older.connectionString()};
    Statement statement(olderConnection);
    older.answer(more);
    statement.require(statement.execDirect(more.sql));
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(integerAt(statement, 1), 2);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(columnCount(statement), 3);
    EXPECT_EQ(textAt(statement, 1), "42");
    EXPECT_EQ(textAt(statement, 2), "five");
    EXPECT_EQ(textAt(statement, 3), "5.5");
}

TEST_F(ResultDescribedAgainTest, BoundColumnsFollowTheNewColumns) {
    // Bound buffers of a rowset of two rows: the first rowset is the first description's, the second the next one's.
    struct Bound {
        std::array<SQLINTEGER, 2> numbers{};
        std::array<SQLLEN, 2> numberLengths{};
        std::array<std::array<char, 16>, 2> texts{};
        std::array<SQLLEN, 2> textLengths{};
    };
    Statement statement(connection);
    statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, 2));
    SQLULEN fetched = 0;
    statement.require(statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));

    {
        SCOPED_TRACE("more columns of other types");
        open(statement, more);
        Bound bound;
        statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, bound.numbers.data(), 0, bound.numberLengths.data()));
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(fetched, 2U);
        EXPECT_THAT(bound.numbers, ElementsAre(1, 2));
        // The first column is text from the second rowset on; its numbers still reach the buffer.
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(fetched, 2U);
        EXPECT_THAT(bound.numbers, ElementsAre(42, 43));
        // A column that the first description did not have can be bound now.
        statement.require(
            SQLBindCol(statement, 2, SQL_C_CHAR, bound.texts.data(), sizeof bound.texts[0], bound.textLengths.data()));
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(fetched, 1U);
        EXPECT_EQ(bound.numbers[0], 44);
        EXPECT_STREQ(bound.texts[0].data(), "seven");
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        statement.require(SQLFreeStmt(statement, SQL_CLOSE));
        statement.require(SQLFreeStmt(statement, SQL_UNBIND));
    }
    {
        SCOPED_TRACE("fewer columns");
        open(statement, fewer);
        Bound bound;
        std::array<SQLINTEGER, 2> last{};
        std::array<SQLLEN, 2> lastLengths{};
        statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, bound.numbers.data(), 0, bound.numberLengths.data()));
        statement.require(
            SQLBindCol(statement, 2, SQL_C_CHAR, bound.texts.data(), sizeof bound.texts[0], bound.textLengths.data()));
        statement.require(SQLBindCol(statement, 3, SQL_C_SLONG, last.data(), 0, lastLengths.data()));
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_THAT(bound.numbers, ElementsAre(1, 2));
        EXPECT_STREQ(bound.texts[1].data(), "two");
        EXPECT_THAT(last, ElementsAre(10, 20));
        // The columns bound beyond the one that the rows have now cannot be given values.
        last = {-1, -1};
        EXPECT_EQ(SQLFetch(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), ::testing::Contains("07009"));
        EXPECT_THAT(last, ElementsAre(-1, -1));
        statement.require(SQLBindCol(statement, 2, SQL_C_CHAR, nullptr, 0, nullptr));
        statement.require(SQLBindCol(statement, 3, SQL_C_SLONG, nullptr, 0, nullptr));
        statement.require(SQLFreeStmt(statement, SQL_CLOSE));
    }
}

TEST_F(ResultDescribedAgainTest, ADescriptionWithinARowsetIsMetAtItsRow) {
    // Rowsets of three rows, so that the new description comes after the second row of the first rowset: the rows
    // before it are delivered in the old columns, the row at it and those after in the new ones. A bound column that
    // the new columns no longer have fails the row, and leaves that row's buffers as they were.
    constexpr SQLINTEGER unset = -1;
    constexpr std::string_view unsetText = "-";
    const auto textIs = ::testing::Truly(
        [](const auto& pair) { return std::string_view(std::get<0>(pair).data()) == std::get<1>(pair); });
    struct Rowset {
        SQLRETURN result;
        std::vector<std::string> states;
        SQLULEN fetched;
        std::vector<SQLUSMALLINT> statuses;
        std::vector<SQLINTEGER> numbers;
        std::vector<std::string> texts; // empty when the second and third columns are not bound
        std::vector<SQLINTEGER> lasts;
    };
    struct Case {
        const char* name;
        const DrdaAnswer& answer;
        bool bindAll;
        std::vector<Rowset> rowsets;
        // The fetch after the rowsets, which delivers nothing.
        SQLRETURN last;
        std::vector<std::string> lastStates;
    };
    const std::vector<Case> cases{
        {"more columns of other types",
         more,
         false,
         {{SQL_SUCCESS, {}, 3, {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}, {1, 2, 42}, {}, {}},
          {SQL_SUCCESS, {}, 2, {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW}, {43, 44, unset}, {}, {}}},
         SQL_NO_DATA,
         {}},
        {"fewer columns",
         fewer,
         true,
         {{SQL_SUCCESS_WITH_INFO,
           {"07009"},
           3,
           {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_ERROR},
           {1, 2, unset},
           {"one", "two", "-"},
           {10, 20, unset}}},
         // The next rowset begins in the new columns, so the whole fetch is refused.
         SQL_ERROR,
         {"07009"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Statement statement(connection);
        statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, 3));
        SQLULEN fetched = 0;
        std::array<SQLUSMALLINT, 3> statuses{};
        statement.require(statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        statement.require(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        open(statement, test.answer);
        std::array<SQLINTEGER, 3> numbers{};
        std::array<SQLLEN, 3> numberLengths{};
        std::array<std::array<char, 16>, 3> texts{};
        std::array<SQLLEN, 3> textLengths{};
        std::array<SQLINTEGER, 3> lasts{};
        std::array<SQLLEN, 3> lastLengths{};
        statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, numbers.data(), 0, numberLengths.data()));
        if (test.bindAll) {
            statement.require(SQLBindCol(statement, 2, SQL_C_CHAR, texts.data(), sizeof texts[0], textLengths.data()));
            statement.require(SQLBindCol(statement, 3, SQL_C_SLONG, lasts.data(), 0, lastLengths.data()));
        }
        for (std::size_t index = 0; index < test.rowsets.size(); ++index) {
            SCOPED_TRACE("rowset " + std::to_string(index + 1));
            const Rowset& expected = test.rowsets[index];
            numbers.fill(unset);
            lasts.fill(unset);
            for (auto& text : texts) {
                text.fill(0);
                unsetText.copy(text.data(), unsetText.size());
            }
            EXPECT_EQ(SQLFetch(statement), expected.result) << statement.messages();
            EXPECT_EQ(statement.states(), expected.states);
            EXPECT_EQ(fetched, expected.fetched);
            EXPECT_THAT(statuses, ::testing::ElementsAreArray(expected.statuses));
            EXPECT_THAT(numbers, ::testing::ElementsAreArray(expected.numbers));
            if (test.bindAll) {
                EXPECT_THAT(texts, ::testing::Pointwise(textIs, expected.texts));
                EXPECT_THAT(lasts, ::testing::ElementsAreArray(expected.lasts));
            }
        }
        numbers.fill(unset);
        lasts.fill(unset);
        EXPECT_EQ(SQLFetch(statement), test.last) << statement.messages();
        EXPECT_EQ(statement.states(), test.lastStates);
        EXPECT_THAT(numbers, ::testing::Each(unset));
        EXPECT_THAT(lasts, ::testing::Each(unset));
    }
}

} // namespace
} // namespace vantorel::test
