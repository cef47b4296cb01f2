// What a statement leaves on the session must not reach the next one, and what the driver cannot do it refuses.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// Checks over a real driver connection that session state set by one statement does not reach the
// next, and that login and refused requests behave as stated. The row limit tests first run a
// statement limited to two rows, let it go, and then run a second statement on the same connection
// whose result must be complete. Each test opens its own connection from the fixture's server and
// environment, so no session is shared between tests.
std::string connectionString(const SqlServer& server) {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";";
}

Rows numbersUpTo(int count) {
    Rows rows;
    for (int number = 1; number <= count; ++number) {
        rows.push_back({std::to_string(number)});
    }
    return rows;
}

class SessionState : public ::testing::Test {
protected:
    /// Leaves a row limit of 2 on the session, through another statement of the connection.
    void leaveRowLimit(Connection& connection) {
        Statement limited(connection);
        ASSERT_SQL(limited, limited.set(SQL_ATTR_MAX_ROWS, 2));
        // Nine rows are asked for and two arrive, which proves that the limit was in force on this
        // session before the test goes on.
        EXPECT_EQ(limited.run("SELECT value FROM GENERATE_SERIES(1, 9)"), (Rows{{"1"}, {"2"}}));
    }

    // Members are destroyed in reverse order, so the environment goes before the server and the
    // sandbox goes last.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

TEST_F(SessionState, RowLimitOfAnEarlierStatementDoesNotCutAParameterArray) {
    Connection connection(environment, connectionString(server));
    leaveRowLimit(connection);

    Statement statement(connection);
    // Both counts exceed the limit of 2, so a limit still in force would show as two rows in
    // either result.
    SQLINTEGER counts[] = {4, 5};
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 2));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, counts, 0, nullptr));
    ASSERT_SQL(statement, statement.execDirect("SELECT value FROM GENERATE_SERIES(1, ?)"));
    EXPECT_EQ(statement.rows(), numbersUpTo(4));
    // Each parameter set has its own result; this moves from the four rows of the first to the
    // five of the second.
    ASSERT_SQL(statement, SQLMoreResults(statement));
    EXPECT_EQ(statement.rows(), numbersUpTo(5));
}

TEST_F(SessionState, RowLimitOfAnEarlierStatementDoesNotCutAValueGivenAtExecution) {
    Connection connection(environment, connectionString(server));
    leaveRowLimit(connection);

    Statement statement(connection);
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    // The pointer is only a token for SQLParamData to hand back; the value itself comes through
    // SQLPutData.
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           reinterpret_cast<SQLPOINTER>(1), 0, &atExecution));
    EXPECT_EQ(statement.execDirect("SELECT value FROM GENERATE_SERIES(1, ?)"), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
    SQLINTEGER count = 6;
    ASSERT_SQL(statement, SQLPutData(statement, &count, sizeof count));
    // No parameter is left to ask for, so this second call is the one that executes the statement.
    ASSERT_SQL(statement, SQLParamData(statement, &token));
    EXPECT_EQ(statement.rows(), numbersUpTo(6));
}

TEST_F(SessionState, LoginAsksForTheLargestPacketAndTakesWhatTheServerGrants) {
    Connection connection(environment, connectionString(server));
    SQLUINTEGER granted = 0;
    ASSERT_SQL(connection, SQLGetConnectAttr(connection, SQL_ATTR_PACKET_SIZE, &granted, 0, nullptr));
    EXPECT_EQ(granted, 32767U);
    std::vector<std::string> asked;
    for (const ReceivedRequest& request : server.takeRequests()) {
        if (request.kind == "login") {
            asked.push_back(request.fields.at("packetSize"));
        }
    }
    EXPECT_EQ(asked, std::vector<std::string>{"65535"});
    Statement statement(connection);
    // The value of 40000 bytes exceeds the granted 32767, so it must be put together from several
    // packets. Without the cast to varchar(max), REPLICATE would stop at 8000 bytes.
    EXPECT_EQ(statement.run("SELECT REPLICATE(CAST('x' AS varchar(max)), 40000)").at(0).at(0).size(), 40000U);
}

TEST_F(SessionState, EnlistingInAGlobalTransactionIsRefused) {
    Connection connection(environment, connectionString(server));
    EXPECT_EQ(SQLSetConnectAttr(connection, SQL_ATTR_ENLIST_IN_XA, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
    EXPECT_NE(connection.messages(), "");
    // The connection goes on as before.
    Statement statement(connection);
    EXPECT_EQ(statement.run("SELECT 1"), (Rows{{"1"}}));
}

} // namespace
} // namespace vantorel::test
