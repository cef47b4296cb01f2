// A result whose query blocks come in other byte orders than the session's, through the driver manager against the
// scripted DRDA server: a reply that names its data representation (TYPDEFNAM) holds for the rows that it carries,
// and a bound buffer or SQLGetData gets each row's numbers right across the changes, within one rowset too.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// Six rows: two in the session's byte order, two in the other one, two in the session's again, each pair a block of
/// its own. No value reads the same in both orders.
DrdaAnswer changingOrders(const std::string& changes) {
    return DrdaAnswer{.sql = "SELECT N, F, B, S FROM T",
                      .columns = "N INTEGER NOT NULL; F DOUBLE NOT NULL; B BIGINT NOT NULL; S SMALLINT NOT NULL",
                      .rows = "1001|1.25|1000000000001|101\n"
                              "2002|2.25|2000000000002|202\n"
                              "3003|3.25|3000000000003|303\n"
                              "4004|4.25|4000000000004|404\n"
                              "5005|5.25|5000000000005|505\n"
                              "6006|6.25|6000000000006|606",
                      .typdefnam = changes};
}

struct SessionOrder {
    const char* byteOrder;
    const char* changes;
};
/// A little-endian session with big-endian rows 3 and 4, and a big-endian one with little-endian rows 3 and 4.
constexpr std::array<SessionOrder, 2> sessions{
    {{"little", "3:QTDSQLASC;5:QTDSQLX86"}, {"big", "3:QTDSQLX86;5:QTDSQLASC"}}};

constexpr std::size_t rowCount = 6;

SQLINTEGER integerOf(std::size_t row) {
    return static_cast<SQLINTEGER>(row * 1001);
}
double doubleOf(std::size_t row) {
    return static_cast<double>(row) + 0.25;
}
SQLBIGINT bigintOf(std::size_t row) {
    return static_cast<SQLBIGINT>(row) * 1000000000001LL;
}
std::string smallintTextOf(std::size_t row) {
    return std::to_string(row * 101);
}

class NumberOrderTest : public ::testing::Test {
protected:
    /// A server of the session's byte order that answers the query, and a connection to it.
    void serve(const SessionOrder& session) {
        connection.reset();
        server.emplace(DrdaServerSettings{{"byte_order", session.byteOrder}});
        answer = changingOrders(session.changes);
        server->answer(answer);
        connection.emplace(environment, server->connectionString());
    }

    OdbcSandbox sandbox;
    Environment environment;
    std::optional<ScriptedDrdaServer> server;
    std::optional<Connection> connection;
    DrdaAnswer answer;
};

TEST_F(NumberOrderTest, BoundRowsetsTakeEachBlocksByteOrder) {
    // A rowset of four rows spans the first two blocks; the next one holds the last block.
    constexpr std::size_t rowset = 4;
    for (const SessionOrder& session : sessions) {
        SCOPED_TRACE(session.byteOrder);
        serve(session);
        Statement statement(*connection);
        statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowset));
        SQLULEN fetched = 0;
        statement.require(statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        std::array<SQLINTEGER, rowset> integers{};
        std::array<double, rowset> doubles{};
        std::array<SQLBIGINT, rowset> bigints{};
        std::array<std::array<char, 8>, rowset> texts{};
        std::array<std::array<SQLLEN, rowset>, 4> lengths{};
        statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, integers.data(), 0, lengths[0].data()));
        statement.require(SQLBindCol(statement, 2, SQL_C_DOUBLE, doubles.data(), 0, lengths[1].data()));
        statement.require(SQLBindCol(statement, 3, SQL_C_SBIGINT, bigints.data(), 0, lengths[2].data()));
        statement.require(SQLBindCol(statement, 4, SQL_C_CHAR, texts.data(), texts[0].size(), lengths[3].data()));
        statement.require(statement.execDirect(answer.sql));

        for (std::size_t first = 1; first <= rowCount; first += rowset) {
            ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
            ASSERT_EQ(fetched, std::min(rowset, rowCount - first + 1));
            for (std::size_t index = 0; index < fetched; ++index) {
                const std::size_t row = first + index;
                SCOPED_TRACE("row " + std::to_string(row));
                EXPECT_EQ(integers[index], integerOf(row));
                EXPECT_EQ(doubles[index], doubleOf(row));
                EXPECT_EQ(bigints[index], bigintOf(row));
                EXPECT_EQ(texts[index].data(), smallintTextOf(row));
            }
        }
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
    }
}

TEST_F(NumberOrderTest, GetDataTakesEachBlocksByteOrder) {
    // Each column is read the same way in every row, so that the way chosen for the first rows meets the others.
    for (const SessionOrder& session : sessions) {
        SCOPED_TRACE(session.byteOrder);
        serve(session);
        Statement statement(*connection);
        statement.require(statement.execDirect(answer.sql));
        std::vector<SQLINTEGER> integers;
        std::vector<double> doubles;
        std::vector<SQLBIGINT> bigints;
        std::vector<std::string> texts;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            SQLINTEGER integer = 0;
            double number = 0;
            SQLBIGINT bigint = 0;
            std::array<char, 8> text{};
            SQLLEN length = 0;
            statement.require(SQLGetData(statement, 1, SQL_C_SLONG, &integer, 0, &length));
            statement.require(SQLGetData(statement, 2, SQL_C_DOUBLE, &number, 0, &length));
            statement.require(SQLGetData(statement, 3, SQL_C_SBIGINT, &bigint, 0, &length));
            statement.require(SQLGetData(statement, 4, SQL_C_CHAR, text.data(), text.size(), &length));
            integers.push_back(integer);
            doubles.push_back(number);
            bigints.push_back(bigint);
            texts.emplace_back(text.data());
        }
        EXPECT_THAT(integers, ElementsAre(1001, 2002, 3003, 4004, 5005, 6006));
        EXPECT_THAT(doubles, ElementsAre(1.25, 2.25, 3.25, 4.25, 5.25, 6.25));
        EXPECT_THAT(bigints, ElementsAre(bigintOf(1), bigintOf(2), bigintOf(3), bigintOf(4), bigintOf(5), bigintOf(6)));
        EXPECT_THAT(texts, ElementsAre("101", "202", "303", "404", "505", "606"));
    }
}

} // namespace
} // namespace vantorel::test
