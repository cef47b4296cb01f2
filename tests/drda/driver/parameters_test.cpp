// Parameters through the driver manager against the scripted DRDA server: the form in which each value goes out,
// and that a second execution, which sends only the values, describes them as the first did.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

std::string field(const DrdaReceivedRequest& request, const std::string& name) {
    const auto found = request.fields.find(name);
    return found != request.fields.end() ? found->second : "";
}

/// The EXCSQLSTT commands that the server received since its requests were last taken.
std::vector<DrdaReceivedRequest> executionsOf(ScriptedDrdaServer& server) {
    std::vector<DrdaReceivedRequest> executions;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        if (request.command == "EXCSQLSTT") {
            executions.push_back(request);
        }
    }
    return executions;
}

TEST(DriverParametersTest, EveryExecutionSendsTheSameForms) {
    struct Case {
        const char* doubleByteCcsid;
        const char* binaryColumn;
        const char* types;
    };
    // A time goes as hh.mm.ss; wide text goes as graphic only to a server that reported a double-byte CCSID, else
    // as mixed text of up to three bytes a character.
    const std::vector<Case> cases{
        {"1200", "CHAR(4) FOR BIT DATA", "23(8) 39(10) 27(4)"},
        {"0", "CHAR(4) FOR BIT DATA", "23(8) 3F(30) 27(4)"},
        // Bytes described as characters without a CCSID are still bytes, not a padded text.
        {"1200", "CHAR(4) CCSID 0", "23(8) 39(10) 27(4)"},
    };
    OdbcSandbox sandbox;
    Environment environment;
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string("double-byte CCSID ") + entry.doubleByteCcsid + ", " + entry.binaryColumn);
        ScriptedDrdaServer server(DrdaServerSettings{{"ccsid_dbc", entry.doubleByteCcsid}});
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(server.connectionString()))) << connection.messages();
        server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?, ?, ?)",
                                 .parameters = std::string("A TIME; B VARCHAR(10); C ") + entry.binaryColumn,
                                 .affected = 1});
        static_cast<void>(server.takeRequests());
        Statement statement(connection);
        statement.require(statement.prepare("INSERT INTO T VALUES (?, ?, ?)"));
        SQL_TIME_STRUCT time{10, 20, 30};
        char16_t wide[] = u"ab";
        unsigned char bytes[] = {0x01, 0xFF, 0x00, 0x7F};
        SQLLEN timeLength = 0;
        SQLLEN wideLength = SQL_NTS;
        SQLLEN bytesLength = sizeof bytes;
        statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, &time,
                                           0, &timeLength));
        statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, wide,
                                           sizeof wide, &wideLength));
        statement.require(SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_BINARY, 4, 0, bytes,
                                           sizeof bytes, &bytesLength));
        statement.require(SQLExecute(statement));
        statement.require(SQLExecute(statement));
        const std::vector<DrdaReceivedRequest> executions = executionsOf(server);
        ASSERT_EQ(executions.size(), 2U);
        for (const DrdaReceivedRequest& execution : executions) {
            EXPECT_EQ(field(execution, "types"), entry.types);
            EXPECT_EQ(field(execution, "parameters"), "10:20:30|ab|01FF007F");
        }
    }
}

TEST(DriverParametersTest, ADoubleSentAsDecfloatKeepsItsFormWhereTheServerDescribesAFloat) {
    // Under FloatingPointParameters a double goes to a server with DECFLOAT as DECFLOAT(34). The first execution
    // learns the server's description of the parameter, a DOUBLE, only after the value was encoded.
    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(server.connectionString()))) << connection.messages();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A DOUBLE", .affected = 1});
    static_cast<void>(server.takeRequests());
    Statement statement(connection);
    statement.require(statement.prepare("INSERT INTO T VALUES (?)"));
    double value = 1.5;
    statement.require(
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, 0, nullptr));
    statement.require(SQLExecute(statement));
    statement.require(SQLExecute(statement));
    const std::vector<DrdaReceivedRequest> executions = executionsOf(server);
    ASSERT_EQ(executions.size(), 2U);
    // decimal128 1.5: coefficient 15, exponent -1.
    for (const DrdaReceivedRequest& execution : executions) {
        EXPECT_EQ(field(execution, "types"), "BB(16)");
        EXPECT_EQ(field(execution, "parameters"), "2207C000000000000000000000000015");
    }
}

} // namespace
} // namespace vantorel::test
