// Arguments left to the procedure's default, through the driver manager against the stand-in server: the output
// parameters behind them land in their own buffers, and a prepared call follows the arguments as they change.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

class DefaultArguments : public ::testing::Test {
protected:
    // The connection string asks the server for its host and port, so server has to be declared
    // ahead of connection. Members are destroyed in reverse order, which ends the connection
    // before its environment and the server.
    DefaultArguments()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";") {}

    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

TEST_F(DefaultArguments, OutputsBehindADefaultLandOnEveryExecution) {
    server.execute("CREATE PROCEDURE defaulted @factor int = 5, @given int, @result int OUTPUT, @echo int OUTPUT AS\n"
                   "BEGIN SET @result = @factor * @given; SET @echo = @given END");
    struct Execution {
        SQLLEN factorLength;
        SQLINTEGER factor;
        SQLINTEGER given;
    };
    // The argument goes from default to a value and back, so a prepared call that kept the form of
    // its first execution would fail on the second or third. The expected results are 5 * 3 = 15,
    // 7 * 2 = 14 and 5 * 4 = 20.
    const Execution executions[] = {
        {SQL_DEFAULT_PARAM, 0, 3},
        {sizeof(SQLINTEGER), 7, 2},
        {SQL_DEFAULT_PARAM, 0, 4},
    };
    const std::string call = "{call defaulted(?, ?, ?, ?)}";
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        Statement statement(connection);
        if (prepared) {
            ASSERT_SQL(statement, statement.prepare(call));
        }
        // Bound once and read or written through their addresses at each execution, so they must
        // stay alive as long as the statement is executed.
        SQLINTEGER factor = 0;
        SQLINTEGER given = 0;
        SQLINTEGER result = 0;
        SQLINTEGER echo = 0;
        SQLLEN factorLength = 0;
        SQLLEN resultLength = 0;
        SQLLEN echoLength = 0;
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &factor,
                                               0, &factorLength));
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &given, 0, nullptr));
        ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result,
                                               0, &resultLength));
        ASSERT_SQL(statement, SQLBindParameter(statement, 4, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                               &echo, 0, &echoLength));
        for (const Execution& execution : executions) {
            SCOPED_TRACE(execution.given);
            factor = execution.factor;
            factorLength = execution.factorLength;
            given = execution.given;
            // No expected result or echo is -1, so an output that was not written, or landed in
            // the other's buffer, is noticed.
            result = -1;
            echo = -1;
            // For an input and output parameter the length is read before the call and may be
            // overwritten after it, so it is set for each execution.
            echoLength = sizeof echo;
            ASSERT_SQL(statement, prepared ? SQLExecute(statement) : statement.execDirect(call));
            // Output parameters are certain to be filled in only when all results have been
            // consumed, so these are run through before the values are checked.
            while (SQLMoreResults(statement) == SQL_SUCCESS) {
            }
            const SQLINTEGER usedFactor = execution.factorLength == SQL_DEFAULT_PARAM ? 5 : execution.factor;
            EXPECT_EQ(result, usedFactor * execution.given);
            EXPECT_EQ(echo, execution.given);
            // SQL_CLOSE ends the cursor but keeps the bindings and the prepared call for the next
            // round.
            ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
        }
    }
}

} // namespace
} // namespace vantorel::test
