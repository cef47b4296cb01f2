// How the driver walks a reply from one result to the next, through the driver manager against the stand-in server:
// the status of each parameter set, results that carry only messages, a row whose value cannot be carried, the code
// page of character results, and the queries that the driver sends for its own purposes.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"
#include "tests/tds/harness/reply_hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ResultWalk : public ::testing::Test {
protected:
    ResultWalk() : connection(environment, connectionString()) {}

    std::string connectionString() const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";";
    }

    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

TEST_F(ResultWalk, EachParameterSetsStatusLandsAtItsOwnSetAlsoWhenSqlMoreResultsReadsIt) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        SQLINTEGER divisors[] = {1, 0, 2, 5};
        SQLUSMALLINT statuses[4] = {99, 99, 99, 99};
        Statement statement(connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 4));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, divisors,
                                               0, nullptr));
        const std::string text = "SELECT 10 / ? AS q";
        SQLRETURN result = SQL_SUCCESS;
        if (prepared) {
            ASSERT_SQL(statement, statement.prepare(text));
            result = SQLExecute(statement);
        } else {
            result = statement.execDirect(text);
        }
        // Each set has a result: the first set's is at hand, the others follow by SQLMoreResults.
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
        std::vector<std::string> quotients;
        for (; result != SQL_NO_DATA; result = SQLMoreResults(statement)) {
            SQLSMALLINT columns = 0;
            ASSERT_SQL(statement, SQLNumResultCols(statement, &columns));
            if (columns == 1) {
                for (const auto& row : statement.rows()) {
                    quotients.push_back(row.at(0));
                }
            }
        }
        EXPECT_THAT(quotients, ElementsAre("10", "5", "2"));
        EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
    }
}

TEST_F(ResultWalk, AResultOfMessagesAloneHasNoColumns) {
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("select 1 as f; print 'after'"));
    EXPECT_THAT(statement.rows(), ElementsAre(ElementsAre("1")));
    const SQLRETURN result = SQLMoreResults(statement);
    ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
    EXPECT_THAT(statement.messages(), HasSubstr("after"));
    SQLSMALLINT columns = 99;
    ASSERT_SQL(statement, SQLNumResultCols(statement, &columns));
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(SQLFetch(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("24000"));
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
}

/// A sql_variant column "v" and an INT column "n", then three rows: the first one's variant has a base type that no
/// ODBC type carries (image), the second holds the int 20, the third is NULL.
std::string variantReply() {
    const std::string metadata = "81" + le(2, 2) + le(0, 4) + le(1, 2) + "62" + le(8009, 4) + byteText(u"v") +
                                 le(0, 4) + le(1, 2) + "38" + byteText(u"n");
    const std::string uncarried = le(6, 4) + "22" + "00" + hexFromBytes(bytesOf("abcd", 4));
    const std::string integer = le(6, 4) + "38" + "00" + le(20, 4);
    const std::string null = le(0, 4);
    const std::string hex = metadata + "d1" + uncarried + le(1, 4) + "d1" + integer + le(2, 4) + "d1" + null +
                            le(3, 4) + "fd" + le(0x10, 2) + le(193, 2) + le(3, 8);
    const std::vector<std::byte> bytes = bytesFromHex(hex);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST_F(ResultWalk, ARowWhoseVariantCannotBeCarriedFailsAloneAndTheRowsAfterItArriveWhole) {
    // In one rowset, bound.
    {
        server.script({.match = "uncarried", .tokens = variantReply()});
        Statement statement(connection);
        std::array<SQLINTEGER, 3> variants{};
        std::array<SQLINTEGER, 3> numbers{};
        std::array<SQLLEN, 3> variantLengths{};
        std::array<SQLLEN, 3> numberLengths{};
        std::array<SQLUSMALLINT, 3> statuses{};
        SQLULEN fetched = 0;
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, 3));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, variants.data(), 0, variantLengths.data()));
        ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_SLONG, numbers.data(), 0, numberLengths.data()));
        ASSERT_SQL(statement, statement.execDirect("SELECT v, n FROM uncarried"));
        EXPECT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(
            statement.diagnostics(),
            ElementsAre(::testing::Field(&Diagnostic::message, HasSubstr("cannot be carried in a sql_variant"))));
        EXPECT_EQ(fetched, 3U);
        EXPECT_THAT(statuses, ElementsAre(SQL_ROW_ERROR, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS));
        EXPECT_EQ(variants[1], 20);
        EXPECT_EQ(variantLengths[2], SQL_NULL_DATA);
        EXPECT_THAT(numbers, ElementsAre(::testing::_, 2, 3));
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
    }
    // Row by row, with SQLGetData, with the values in the cache and with them left on the wire.
    for (const bool onTheWire : {false, true}) {
        SCOPED_TRACE(onTheWire ? "values on the wire" : "values in the cache");
        Connection other(environment, connectionString() + (onTheWire ? "LongDataCacheSize=-1;" : ""));
        server.script({.match = "uncarried", .tokens = variantReply()});
        Statement statement(other);
        ASSERT_SQL(statement, statement.execDirect("SELECT v, n FROM uncarried"));
        std::vector<std::string> seen;
        for (int row = 1; row <= 4 && SQLFetch(statement) == SQL_SUCCESS; ++row) {
            std::string line;
            for (SQLUSMALLINT column = 1; column <= 2; ++column) {
                SQLINTEGER value = 0;
                SQLLEN length = 0;
                const SQLRETURN got = SQLGetData(statement, column, SQL_C_SLONG, &value, 0, &length);
                line += !SQL_SUCCEEDED(got)       ? std::string("error ") + statement.diagnostics().at(0).state
                        : length == SQL_NULL_DATA ? std::string("NULL")
                                                  : std::to_string(value);
                line += column == 1 ? "|" : "";
            }
            seen.push_back(line);
        }
        // The value that cannot be carried fails alone.
        EXPECT_THAT(seen, ElementsAre("error HY000|1", "20|2", "NULL|3"));
    }
}

TEST_F(ResultWalk, VarcharColumnsReadAsCharactersUnderACodePageOverrideOfUtf16) {
    Connection overridden(environment, connectionString() + "CodePageOverride=1014;IANAAppCodePage=106;");
    Statement statement(overridden);
    EXPECT_THAT(statement.run("SELECT CAST('abcd' AS varchar(10)) AS a, CAST('Grüße' AS varchar(max)) AS b"),
                ElementsAre(ElementsAre("abcd", "Grüße")));
    // The override chooses how parameters go: their text arrives whole.
    server.execute("CREATE TABLE words (w varchar(20))");
    SQLCHAR word[] = "Zürich";
    SQLLEN length = SQL_NTS;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, word,
                                           sizeof word, &length));
    ASSERT_SQL(statement, statement.execDirect("INSERT words VALUES (?)"));
    EXPECT_THAT(server.query("SELECT w FROM words"), ElementsAre("Zürich"));
}

class ResultWalkOwnQueries : public ResultWalk {
protected:
    /// Leaves SET ROWCOUNT 1 in force on the session, as an application's SELECT with SQL_ATTR_MAX_ROWS 1 does.
    void limitRows() {
        Statement limited(connection);
        ASSERT_SQL(limited, limited.set(SQL_ATTR_MAX_ROWS, 1));
        EXPECT_THAT(limited.run("SELECT id FROM items"), ElementsAre(ElementsAre("1")));
    }
};

TEST_F(ResultWalkOwnQueries, AnEarlierStatementsMaximumRowsDoesNotCutTheDriversOwnQueries) {
    server.execute("CREATE TABLE items (id int PRIMARY KEY, name varchar(10), price int)\n"
                   "INSERT items VALUES (1, 'a', 10), (2, 'b', 20)");
    server.execute("CREATE PROCEDURE three @a int, @b varchar(7), @c float AS SELECT @a, @b, @c");
    // The query of a called procedure's parameters.
    limitRows();
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.prepare("{call three(?, ?, ?)}"));
        std::vector<SQLSMALLINT> types;
        for (SQLUSMALLINT number = 1; number <= 3; ++number) {
            SQLSMALLINT type = 0;
            ASSERT_SQL(statement, SQLDescribeParam(statement, number, &type, nullptr, nullptr, nullptr));
            types.push_back(type);
        }
        EXPECT_THAT(types, ElementsAre(SQL_INTEGER, SQL_VARCHAR, SQL_FLOAT));
    }
    // The catalog procedures.
    limitRows();
    {
        Statement statement(connection);
        ASSERT_SQL(statement, SQLColumnsA(statement, nullptr, 0, nullptr, 0,
                                          reinterpret_cast<SQLCHAR*>(const_cast<char*>("items")), SQL_NTS, nullptr, 0));
        EXPECT_EQ(statement.rows().size(), 3U);
    }
    // A statement of the application's own with no limit sees all rows again.
    limitRows();
    {
        Statement statement(connection);
        EXPECT_EQ(statement.run("SELECT id FROM items").size(), 2U);
    }
}

} // namespace
} // namespace vantorel::test
