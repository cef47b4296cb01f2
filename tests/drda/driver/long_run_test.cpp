// Many connections of the NRQ driver, one after another, through the driver manager, against the scripted DRDA server:
// what each takes, it gives back.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"
#include "tests/harness/resource_use.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

class NrqLongRun : public ::testing::Test {
protected:
    void SetUp() override {
        server.answer(DrdaAnswer{.sql = "SELECT N, LABEL FROM ITEMS",
                                 .columns = "N INTEGER NOT NULL; LABEL VARCHAR(40)",
                                 .rows = "1|one\n2|two\n3|\\N"});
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
    ScriptedDrdaServer server;
    Environment environment;
    std::string connectionText = "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                                 ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
                                 ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;ValidatePackage=0";
};

TEST_F(NrqLongRun, RoundsOfConnectQueryDisconnectGiveBackMemoryAndDescriptors) {
    expectRoundsGiveBack([this] { round(); });
}

} // namespace
} // namespace vantorel::test
