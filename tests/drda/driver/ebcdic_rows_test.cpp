// Rows of a server whose dates and times are EBCDIC text, through the driver manager against the scripted DRDA server.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

// Scripts one answer of three timestamp rows, runs the same query through the driver, and compares
// the text of the whole result, so a fault in a later row shows as well as one in the first.
TEST(EbcdicRowsTest, EveryRowsTimestampIsReadInTheColumnsCcsid) {
    OdbcSandbox sandbox;
    Environment environment;
    // Declared before the connection, so it is destroyed after it and outlives the disconnect.
    ScriptedDrdaServer server;
    Connection connection(environment,
                          "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                              ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
                              ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;ValidatePackage=0;");
    Statement statement(connection);
    // The rows differ in each field, so a value carried over from the row before cannot pass. The
    // fraction .000001 shows lost leading zeros, and 23.59.59.999999 would roll into 2000 if
    // rounded up.
    server.answer(
        DrdaAnswer{.sql = "SELECT TS FROM T",
                   .columns = "TS TIMESTAMP CCSID 500",
                   .rows = "2024-01-31-10.20.30.123456\n2024-02-01-11.21.31.000001\n1999-12-31-23.59.59.999999"});
    statement.require(statement.execDirect("SELECT TS FROM T"));
    EXPECT_EQ(statement.rows(),
              (Rows{{"2024-01-31 10:20:30.123456"}, {"2024-02-01 11:21:31.000001"}, {"1999-12-31 23:59:59.999999"}}));
}

} // namespace
} // namespace vantorel::test
