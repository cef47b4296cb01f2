// Many connections of the Oracle driver, one after another, through the driver manager, against the stand-in server:
// what each takes, it gives back.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/resource_use.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

class OracleLongRun : public ::testing::Test {
protected:
    void SetUp() override {
        server.answer(OracleAnswer{.sql = "SELECT N, LABEL FROM ITEMS",
                                   .columns = {{.name = "N", .type = 2}, {.name = "LABEL", .type = 1, .size = 40}},
                                   .rows = {{"1", "one"}, {"2", "two"}, {"3", std::nullopt}}});
    }

    /// Connects, reads a result and disconnects.
    void round() {
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionText))) << connection.messages();
        {
            Statement statement(connection);
            ASSERT_EQ(statement.run("SELECT N, LABEL FROM ITEMS"), (Rows{{"1", "one"}, {"2", "two"}, {"3", "NULL"}}));
        }
        ASSERT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << connection.messages();
    }

    OdbcSandbox sandbox;
    OracleServer server{OracleServerSettings{{"log", "0"}}};
    Environment environment;
    std::string connectionText = "Driver=" + libraryFile("orawire") + ";HostName=" + server.host() +
                                 ";PortNumber=" + std::to_string(server.port()) +
                                 ";ServiceName=ORCL;LogonID=scott;Password=tiger;LTZO=99:99";
};

TEST_F(OracleLongRun, RoundsOfConnectQueryDisconnectGiveBackMemoryAndDescriptors) {
    expectRoundsGiveBack([this] { round(); });
}

} // namespace
} // namespace vantorel::test
