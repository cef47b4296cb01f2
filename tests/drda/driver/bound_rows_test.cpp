// Bound rowsets through the driver manager against the scripted DRDA server, each column delivered where its value
// lies in the row: a value longer than its column's description that runs past the end of a query block, a NULL, a
// value cut to its buffer in the middle of a row, and rows bound row-wise behind a bind offset.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

class BoundRowsTest : public ::testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
    Connection connection{environment, server.connectionString()};
};

TEST_F(BoundRowsTest, AValueLongerThanItsDescriptionReadsOnIntoTheNextBlock) {
    // Each row's text is far longer than the two characters described, so a row that the block seems to hold whole by
    // the description runs on into the next block; small blocks put the end of a block in every few rows.
    constexpr std::size_t rowset = 4;
    constexpr std::size_t rowCount = 12;
    std::string rows;
    for (std::size_t row = 1; row <= rowCount; ++row) {
        rows += std::to_string(row) + "|{" + std::to_string(30 + row) + "}" + static_cast<char>('a' + row) + "|" +
                std::to_string(row * 7) + "\n";
    }
    const DrdaAnswer answer{.sql = "SELECT N, T, M FROM T",
                            .columns = "N INTEGER NOT NULL; T VARCHAR(2) NOT NULL; M INTEGER NOT NULL",
                            .rows = rows,
                            .blockSize = 100};
    server.answer(answer);
    Statement statement(connection);
    statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowset));
    SQLULEN fetched = 0;
    statement.require(statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
    std::array<SQLINTEGER, rowset> numbers{};
    std::array<std::array<char, 64>, rowset> texts{};
    std::array<SQLINTEGER, rowset> multiples{};
    std::array<std::array<SQLLEN, rowset>, 3> lengths{};
    statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, numbers.data(), 0, lengths[0].data()));
    statement.require(SQLBindCol(statement, 2, SQL_C_CHAR, texts.data(), texts[0].size(), lengths[1].data()));
    statement.require(SQLBindCol(statement, 3, SQL_C_SLONG, multiples.data(), 0, lengths[2].data()));
    statement.require(statement.execDirect(answer.sql));

    for (std::size_t first = 1; first <= rowCount; first += rowset) {
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        ASSERT_EQ(fetched, rowset);
        for (std::size_t index = 0; index < rowset; ++index) {
            const std::size_t row = first + index;
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(numbers[index], static_cast<SQLINTEGER>(row));
            EXPECT_EQ(texts[index].data(), std::string(30 + row, static_cast<char>('a' + row)));
            EXPECT_EQ(lengths[1][index], static_cast<SQLLEN>(30 + row));
            EXPECT_EQ(multiples[index], static_cast<SQLINTEGER>(row * 7));
        }
    }
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

TEST_F(BoundRowsTest, NullsAndACutValueInTheMiddleOfARowKeepTheirRowsStatuses) {
    // Bound row-wise behind a bind offset: row 2 has NULLs, row 3 a text too long for its buffer, which is cut with
    // 01004 while the column behind it is still delivered.
    struct Row {
        SQLINTEGER number;
        SQLLEN numberLength;
        std::array<char, 6> text;
        SQLLEN textLength;
        SQLINTEGER last;
        SQLLEN lastLength;
    };
    constexpr std::size_t rowset = 4;
    const DrdaAnswer answer{.sql = "SELECT N, T, M FROM T",
                            .columns = "N INTEGER; T VARCHAR(20); M INTEGER NOT NULL",
                            .rows = "1|one|10\n\\N|\\N|20\n3|three and more|30\n4|four|40"};
    server.answer(answer);
    Statement statement(connection);
    statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowset));
    statement.require(statement.set(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row)));
    std::array<Row, rowset + 1> buffers{};
    // The bindings name the first element; the offset moves them to the second.
    SQLLEN offset = sizeof(Row);
    statement.require(statement.setPointer(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset));
    std::array<SQLUSMALLINT, rowset> statuses{};
    statement.require(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
    statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, &buffers[0].number, 0, &buffers[0].numberLength));
    statement.require(
        SQLBindCol(statement, 2, SQL_C_CHAR, buffers[0].text.data(), buffers[0].text.size(), &buffers[0].textLength));
    statement.require(SQLBindCol(statement, 3, SQL_C_SLONG, &buffers[0].last, 0, &buffers[0].lastLength));
    statement.require(statement.execDirect(answer.sql));

    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO) << statement.messages();
    EXPECT_THAT(statement.states(), ElementsAre("01004"));
    EXPECT_THAT(statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS));
    EXPECT_EQ(buffers[0].numberLength, 0);
    const Row* const rows = &buffers[1];
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_STREQ(rows[0].text.data(), "one");
    EXPECT_EQ(rows[0].last, 10);
    EXPECT_EQ(rows[1].numberLength, SQL_NULL_DATA);
    EXPECT_EQ(rows[1].textLength, SQL_NULL_DATA);
    EXPECT_EQ(rows[1].last, 20);
    EXPECT_STREQ(rows[2].text.data(), "three");
    EXPECT_EQ(rows[2].textLength, 14);
    EXPECT_EQ(rows[2].number, 3);
    EXPECT_EQ(rows[2].last, 30);
    EXPECT_STREQ(rows[3].text.data(), "four");
    EXPECT_EQ(rows[3].last, 40);
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

} // namespace
} // namespace vantorel::test
