// A whole session through the driver manager against the stand-in answering as a 10.2 server does: a level-11
// protocol with the DES logon, one-byte scales (a bare NUMBER's is -127, and it maps as a NUMBER without precision),
// return parameters of numbers alone (also between the rows and the status of an execute) and message 9 at the end
// of commit, rollback and logoff.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantorel::test {
namespace {

constexpr int typeNumber = 2;
constexpr int typeDate = 12;
// A column with this scale and no precision has to come out as SQL_DOUBLE, while P with precision
// 10 and scale 2 comes out as SQL_DECIMAL.
constexpr int bareNumberScale = -127;

// What one fetched cell must look like: its column's description and its text. The description is
// repeated in both expected rows because the test describes the columns again after each fetch.
struct DescribedColumn {
    const char* name;
    SQLSMALLINT type;
    // Counted in the type's own unit: 10 decimal digits for P, 53 binary digits for the double N,
    // 19 characters for a timestamp such as 2024-02-29 13:45:07.
    SQLULEN size;
    SQLSMALLINT digits;
    const char* value;
};

// GoogleTest builds a new fixture for each test, so posted answers and requests do not carry over.
// Members are built in the order of their declaration and destroyed in reverse, so the environment
// goes before the server and the sandbox.
class Oracle102Session : public ::testing::Test {
protected:
    Oracle102Session() : server(OracleServerSettings{{"profile", "10g"}}) {}

    // `extra` is put behind the last semicolon, so it has to be empty or hold whole pairs such as
    // "WireProtocolMode=2;".
    std::string connectionString(std::string_view extra) const {
        return "Driver=" + libraryFile("orawire") + ";LogonID=scott;Password=tiger;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
    }

    // Looks at `seen` alone: a test has to store server.takeRequests() there first, or the answer
    // is false.
    bool called(std::string_view name) const {
        return std::any_of(seen.begin(), seen.end(), [name](const OracleRequest& request) {
            return request.kind == "call" && request.text == name;
        });
    }

    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    std::vector<OracleRequest> seen;
};

TEST_F(Oracle102Session, DescribesFetchesUpdatesCommitsAndLogsOff) {
    // The texts expected below differ from the ones posted here: 0.000125 loses its leading zero,
    // -0.5 is padded to the scale of 2 as -.50, and the T of a date becomes a blank.
    server.answer(OracleAnswer{.sql = "SELECT P, N, D FROM T",
                               .columns = {{.name = "P", .type = typeNumber, .precision = 10, .scale = 2},
                                           {.name = "N", .type = typeNumber, .scale = bareNumberScale},
                                           {.name = "D", .type = typeDate}},
                               .rows = {{"12345678.91", "0.000125", "2024-02-29T13:45:07"},
                                        {"-0.5", "98765432109876543210", "1999-12-31T23:59:59"}}});
    server.answer(OracleAnswer{.sql = "UPDATE T SET P = 1", .rowCount = 2});
    const DescribedColumn expected[2][3] = {
        {{"P", SQL_DECIMAL, 10, 2, "12345678.91"},
         {"N", SQL_DOUBLE, 53, 0, ".000125"},
         {"D", SQL_TYPE_TIMESTAMP, 19, 0, "2024-02-29 13:45:07"}},
        {{"P", SQL_DECIMAL, 10, 2, "-.50"},
         {"N", SQL_DOUBLE, 53, 0, "98765432109876543210"},
         {"D", SQL_TYPE_TIMESTAMP, 19, 0, "1999-12-31 23:59:59"}},
    };
    // Both execute calls: the second reads the rows and the return parameters behind them in the execute's reply.
    for (const char* mode : {"WireProtocolMode=2;", "WireProtocolMode=1;"}) {
        SCOPED_TRACE(mode);
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(mode)));
        // With autocommit off the updates stay open until SQLEndTran, which is what sends the
        // commit and rollback calls looked for at the end.
        ASSERT_SQL(connection, SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
        {
            // The inner block ends the query's statement before the updates begin.
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("SELECT P, N, D FROM T"));
            for (const auto& row : expected) {
                ASSERT_SQL(statement, SQLFetch(statement));
                for (SQLUSMALLINT column = 1; column <= 3; ++column) {
                    const DescribedColumn& want = row[column - 1];
                    SCOPED_TRACE(want.name);
                    SQLCHAR name[8] = {};
                    SQLSMALLINT type = 0;
                    SQLULEN size = 0;
                    SQLSMALLINT digits = 0;
                    SQLSMALLINT nullable = 0;
                    // Describing in the middle of the fetch loop also shows that reading rows
                    // leaves the description unchanged.
                    ASSERT_SQL(statement, SQLDescribeCol(statement, column, name, sizeof name, nullptr, &type, &size,
                                                         &digits, &nullable));
                    EXPECT_STREQ(reinterpret_cast<const char*>(name), want.name);
                    EXPECT_EQ(type, want.type);
                    EXPECT_EQ(size, want.size);
                    EXPECT_EQ(digits, want.digits);
                    char text[48] = {};
                    SQLLEN length = 0;
                    // The 20 digits of 98765432109876543210 are more than a double holds exactly,
                    // so the text matches only if the number is converted straight to characters,
                    // although the column is described as SQL_DOUBLE.
                    ASSERT_SQL(statement, SQLGetData(statement, column, SQL_C_CHAR, text, sizeof text, &length));
                    EXPECT_STREQ(text, want.value);
                }
            }
            EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        }
        for (const SQLSMALLINT ending : {SQL_COMMIT, SQL_ROLLBACK}) {
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("UPDATE T SET P = 1"));
            SQLLEN rows = 0;
            ASSERT_SQL(statement, SQLRowCount(statement, &rows));
            EXPECT_EQ(rows, 2);
            ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, ending));
        }
        // The disconnect has to come before the requests are taken, or the logoff call would be
        // missing from them.
        ASSERT_SQL(connection, SQLDisconnect(connection));
        seen = server.takeRequests();
        for (const char* call : {"authPassword", "commit", "rollback", "logoff"}) {
            EXPECT_TRUE(called(call)) << call;
        }
        const auto proof = std::find_if(seen.begin(), seen.end(), [](const OracleRequest& request) {
            return request.kind == "call" && request.text == "authPassword";
        });
        // Stops the test before the iterator is dereferenced when no such call was found.
        ASSERT_NE(proof, seen.end());
        EXPECT_EQ(proof->fields.at("password"), "tiger");
        EXPECT_EQ(proof->fields.count("AUTH_SESSKEY"), 0U) << "the DES logon of a 10.2 server";
    }
}

// A 10.2 server fails the describe call on a table that does not exist with a break and its reset, and sends the
// error once the client has answered with a reset of its own. The application gets the server's error, and the
// session goes on. (The describe call is that of the second wire protocol mode; the first describes by parsing.)
TEST_F(Oracle102Session, DescribeOfAMissingTableGivesTheServerErrorAndTheSessionGoesOn) {
    constexpr int tableMissing = 942;
    server.answer(OracleAnswer{.sql = "SELECT X FROM NOWHERE", .error = tableMissing});
    server.answer(OracleAnswer{
        .sql = "SELECT N FROM T", .columns = {{.name = "N", .type = typeNumber, .precision = 5}}, .rows = {{"7"}}});
    {
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString("WireProtocolMode=2;")));
        // The second round asks for the same missing table again over the same connection, so it
        // fails if the first break left something unread.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            {
                Statement missing(connection);
                SQLSMALLINT count = 0;
                const SQLRETURN prepared = missing.prepare("SELECT X FROM NOWHERE");
                // A failing prepare counts as the outcome as well, so the error may come from
                // either call; SQLNumResultCols is what needs the description.
                const SQLRETURN described = prepared == SQL_SUCCESS ? SQLNumResultCols(missing, &count) : prepared;
                ASSERT_EQ(described, SQL_ERROR);
                // One record is expected: a second one would mean that the break itself was
                // reported next to the server's error.
                const std::vector<Diagnostic> found = missing.diagnostics();
                ASSERT_EQ(found.size(), 1U) << missing.messages();
                EXPECT_EQ(found[0].state, "42S02");
                EXPECT_EQ(found[0].native, tableMissing);
                EXPECT_THAT(found[0].message, ::testing::HasSubstr("ORA-00942: table or view does not exist"));
            }
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("SELECT N FROM T"));
            ASSERT_SQL(statement, SQLFetch(statement));
            SQLINTEGER value = 0;
            // The length pointer may be null because the value is not NULL and an integer has a
            // fixed size.
            ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_SLONG, &value, sizeof value, nullptr));
            EXPECT_EQ(value, 7);
        }
        ASSERT_SQL(connection, SQLDisconnect(connection));
        seen = server.takeRequests();
        const auto resets = std::count_if(seen.begin(), seen.end(), [](const OracleRequest& request) {
            return request.kind == "marker" && request.text == "reset";
        });
        // One reset for each of the two rounds.
        EXPECT_EQ(resets, 2) << "the client answers each break with its reset";
        EXPECT_TRUE(called("logoff"));
    }
}

} // namespace
} // namespace vantorel::test
