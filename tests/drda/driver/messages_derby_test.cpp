// What a user reads when something goes wrong against Derby, through the driver manager: a refused logon, a statement
// error that the driver has no text of its own for, a connect whose package check the server cannot answer, a query
// that runs past its time-out, and where the packet log of Trace goes.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class DerbyMessagesTest : public DerbySuite {
protected:
    /// Without the password and the package check, which each test gives as it needs.
    static std::string connectionString(std::string_view extra) {
        return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
               ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
               ";Database=" + DerbyServer::database + ";FloatingPointParameters=0;" + std::string(extra);
    }

    static std::string usable() {
        return connectionString(std::string("ValidatePackage=0;Password=") + DerbyServer::password + ";");
    }

    OdbcSandbox sandbox_;
    Environment environment_;
};

TEST_F(DerbyMessagesTest, AWrongPasswordIsNamed) {
    Connection connection(environment_);
    EXPECT_EQ(connection.connect(connectionString("ValidatePackage=0;Password=not the password;")), SQL_ERROR);
    EXPECT_EQ(connection.diagnostics().at(0).state, "28000");
    EXPECT_THAT(connection.messages(), HasSubstr("password")) << connection.messages();
}

// Derby's SQLCODEs are its own: the record gives its SQLSTATE and its message tokens as they came, which name the
// cause, each token apart.
TEST_F(DerbyMessagesTest, AnSqlcodeWithoutATextOfItsOwnGivesTheServersStateAndTokens) {
    struct Case {
        const char* sql;
        const char* state;
        const char* tokens;
    };
    const Case cases[] = {
        {"SELEC 1 FROM SYSIBM.SYSDUMMY1", "42X01", R"(Encountered "SELEC" at line 1, column 1)"},
        {"SELECT * FROM SYS.NO_SUCH_TABLE", "42X05", "SYS.NO_SUCH_TABLE"},
    };
    Connection connection(environment_, usable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Statement statement(connection);
        EXPECT_EQ(statement.execDirect(c.sql), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = statement.diagnostics();
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics[0].state, c.state);
        EXPECT_EQ(diagnostics[0].native, -20001);
        EXPECT_THAT(diagnostics[0].message,
                    AllOf(HasSubstr("SQLCODE -20001"), HasSubstr(std::string("SQLSTATE ") + c.state),
                          HasSubstr(c.tokens), Not(HasSubstr("\x14"))));
    }
}

// Derby has none of the catalog tables in which the packages are checked, and none of the binds that would create
// them: the connect says so, not that the line is closed.
TEST_F(DerbyMessagesTest, APackageCheckThatTheServerCannotAnswerSaysWhy) {
    Connection connection(environment_);
    EXPECT_EQ(connection.connect(connectionString(std::string("Password=") + DerbyServer::password + ";")), SQL_ERROR);
    const std::string messages = connection.messages();
    ASSERT_FALSE(connection.diagnostics().empty());
    EXPECT_THAT(connection.diagnostics()[0].message, HasSubstr("SYSPLAN")) << messages;
    EXPECT_THAT(messages, Not(HasSubstr("not open"))) << messages;
}

// Derby does not end a statement that the driver interrupts past its time-out, so its reply would come only when the
// statement ends: the connection is closed, and the record says why.
TEST_F(DerbyMessagesTest, AQueryPastItsTimeOutThatTheServerDoesNotEndClosesTheConnectionAndSaysSo) {
    Connection connection(environment_, usable());
    Statement statement(connection);
    ASSERT_EQ(statement.set(SQL_ATTR_QUERY_TIMEOUT, 1), SQL_SUCCESS) << statement.messages();
    // Minutes of work for Derby.
    const SQLRETURN result = statement.execDirect(
        "SELECT COUNT(*) FROM SYS.SYSCOLUMNS A, SYS.SYSCOLUMNS B, SYS.SYSCOLUMNS C, SYS.SYSCOLUMNS D");
    EXPECT_EQ(result, SQL_ERROR);
    const std::string messages = statement.messages();
    EXPECT_THAT(messages, AllOf(HasSubstr("HYT00"), HasSubstr("08S01"), HasSubstr("did not end it"))) << messages;
    Statement next(connection);
    EXPECT_EQ(next.execDirect("SELECT 1 FROM SYSIBM.SYSDUMMY1"), SQL_ERROR);
    EXPECT_EQ(next.diagnostics().at(0).state, "08S01") << next.messages();
}

// The log goes to the first free one of 0.out, 1.out ... in the working directory.
TEST_F(DerbyMessagesTest, TraceLogsThePacketsInTheWorkingDirectory) {
    const std::string folder = sandbox_.directory().file("trace");
    std::filesystem::create_directory(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        Connection connection(environment_, usable() + "Trace=1;");
        Statement statement(connection);
        EXPECT_TRUE(SQL_SUCCEEDED(statement.execDirect("SELECT 1 FROM SYSIBM.SYSDUMMY1"))) << statement.messages();
    }
    std::filesystem::current_path(before);
    ASSERT_TRUE(std::filesystem::exists(folder + "/0.out"));
    EXPECT_GT(std::filesystem::file_size(folder + "/0.out"), 0U);
}

} // namespace
} // namespace vantorel::test
