// The SQLSTATEs of the server's errors and messages, through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

// One statement the server must refuse, with the native error number and the SQLSTATE expected in
// the first diagnostic record.
struct ServerErrorCase {
    const char* statement;
    SQLINTEGER nativeError;
    const char* state;
};

class ServerMessages : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the connection opens once the
    // server can give its host and port, and is gone before the environment and the server.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    Connection connection{environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                           ";PortNumber=" + std::to_string(server.port()) +
                                           ";LogonID=" + SqlServer::user + ";Password=" + SqlServer::password +
                                           ";Database=" + SqlServer::database};
};

// Applications tell a fault in their own SQL from the others by 42000.
TEST_F(ServerMessages, SyntaxErrorsAndRaisedErrorsAreProgrammingErrors) {
    // Raised text without a message number arrives as 50000 and maps to 42000 at class 11 as at
    // 16, while THROW keeps its own 51000 and maps to HY000.
    const ServerErrorCase cases[] = {
        {"SELECT * FROM", 102, "42000"},
        {"SELECT 1 FROM FROM", 156, "42000"},
        {"SELECT 'unclosed", 105, "42000"},
        {"RAISERROR('the application refuses', 16, 1)", 50000, "42000"},
        {"RAISERROR('fatal to the batch', 11, 1)", 50000, "42000"},
        {"SELECT * FROM nowhere", 208, "42S02"},
        {"SELECT 1 / 0", 8134, "22012"},
        {"THROW 51000, 'thrown', 1", 51000, "HY000"},
    };
    for (const ServerErrorCase& test : cases) {
        SCOPED_TRACE(test.statement);
        // A new statement for each case keeps one case's diagnostics out of the next.
        Statement statement(connection);
        ASSERT_EQ(statement.execDirect(test.statement), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = statement.diagnostics();
        // front() on an empty vector is undefined, so the test stops here if no record came back.
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics.front().state, test.state);
        EXPECT_EQ(diagnostics.front().native, test.nativeError);
    }

    // A message of class 10 or less is no error.
    Statement statement(connection);
    EXPECT_EQ(statement.execDirect("RAISERROR('only a note', 10, 1)"), SQL_SUCCESS_WITH_INFO);
    // ElementsAre also fixes the count: exactly one record, 01000.
    EXPECT_THAT(statement.states(), ElementsAre("01000"));
}

} // namespace
} // namespace vantorel::test
