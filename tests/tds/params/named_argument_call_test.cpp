// A procedure called with arguments that the application names on the IPD, through the driver manager against the
// stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantorel::test {
namespace {

// GoogleTest builds the fixture anew for each test, so each one connects to a server of its own.
class NamedArguments : public ::testing::Test {
protected:
    NamedArguments()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";") {}

    // Widens the name character by character, which is right for ASCII names only. SQL_NTS works
    // because the string's data ends in a null character. An empty name gives an empty string,
    // which leaves the argument unnamed.
    static SQLRETURN name(const Statement& statement, SQLUSMALLINT number, std::string_view name) {
        std::basic_string<SQLWCHAR> wide(name.begin(), name.end());
        return SQLSetDescFieldW(statement.descriptor(SQL_ATTR_IMP_PARAM_DESC), static_cast<SQLSMALLINT>(number),
                                SQL_DESC_NAME, wide.data(), SQL_NTS);
    }

    // The order of these members matters: the initializer of connection reads the host and port of
    // server and uses environment, so both must be constructed before it. They are also destroyed
    // after it.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

TEST_F(NamedArguments, ArgumentsNamedOutOfOrderReachTheirParameters) {
    server.execute("CREATE PROCEDURE ordered @first int, @second int, @difference int OUTPUT AS\n"
                   "SET @difference = @first - @second");
    const std::string call = "{call ordered(?, ?, ?)}";
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        Statement statement(connection);
        if (prepared) {
            ASSERT_SQL(statement, statement.prepare(call));
        }
        // The variables bear the names of the parameters they are meant for, not of their markers:
        // marker 1 carries 3 for @second, marker 2 carries 10 for @first. By name the result is 10
        // - 3 = 7, by position it would be -7.
        SQLINTEGER second = 3;
        SQLINTEGER first = 10;
        SQLINTEGER difference = 0;
        SQLLEN differenceLength = 0;
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &second,
                                               0, nullptr));
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &first, 0, nullptr));
        ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                               &difference, 0, &differenceLength));
        ASSERT_SQL(statement, name(statement, 1, "@second"));
        ASSERT_SQL(statement, name(statement, 2, "@first"));
        ASSERT_SQL(statement, name(statement, 3, "@difference"));
        ASSERT_SQL(statement, prepared ? SQLExecute(statement) : statement.execDirect(call));
        // SQL Server returns output parameters behind the results, so difference is only filled
        // once the results are used up.
        while (SQLMoreResults(statement) == SQL_SUCCESS) {
        }
        EXPECT_EQ(difference, 7);
        // SQL_CLOSE keeps the bindings, so the next call changes nothing but the names.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));

        // Named the other way round, a prepared call is prepared again.
        ASSERT_SQL(statement, name(statement, 1, "@first"));
        ASSERT_SQL(statement, name(statement, 2, "@second"));
        ASSERT_SQL(statement, prepared ? SQLExecute(statement) : statement.execDirect(call));
        while (SQLMoreResults(statement) == SQL_SUCCESS) {
        }
        // Marker 1 still carries 3 but now goes to @first: 3 - 10 = -7.
        EXPECT_EQ(difference, -7);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));

        // Behind a named argument, one without a name takes the name of the procedure's parameter at its place.
        ASSERT_SQL(statement, name(statement, 3, ""));
        // The bindings hold addresses, so new values need no new binding. Marker 1 reads second
        // and is still named @first, which gives 4 - 1 = 3.
        first = 1;
        second = 4;
        ASSERT_SQL(statement, prepared ? SQLExecute(statement) : statement.execDirect(call));
        while (SQLMoreResults(statement) == SQL_SUCCESS) {
        }
        EXPECT_EQ(difference, 3);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

} // namespace
} // namespace vantorel::test
