// Many connections of the SQL Server driver, one after another, through the driver manager, against the stand-in
// server: what each takes, it gives back.

#include "tests/harness/odbc.h"
#include "tests/harness/resource_use.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

class LongRun : public ::testing::Test {
protected:
    void SetUp() override {
        connectionText_ = ("Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database);
        server.execute("CREATE TABLE items (n int, label nvarchar(40))");
        server.execute("INSERT items VALUES (1, N'one'), (2, N'two'), (3, NULL)");
    }

    /// Connects, reads a result and disconnects.
    void round() {
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionText_))) << connection.messages();
        {
            Statement statement(connection);
            ASSERT_EQ(statement.run("SELECT n, label FROM items ORDER BY n"),
                      (Rows{{"1", "one"}, {"2", "two"}, {"3", "NULL"}}));
        }
        ASSERT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << connection.messages();
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    std::string connectionText_;
};

TEST_F(LongRun, RoundsOfConnectQueryDisconnectGiveBackMemoryAndDescriptors) {
    expectRoundsGiveBack([this] { round(); });
}

} // namespace
} // namespace vantorel::test
