// Escape clauses through the driver manager, as an application writes them.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

std::string driverString(const SqlServer& server, std::string_view options = "") {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=tester;Password={Stand-in 1};" +
           std::string(options);
}

std::string nativeSql(const Connection& connection, std::string_view sql) {
    const std::u16string text = utf16(sql);
    std::u16string translated(1024, u'\0');
    SQLINTEGER length = 0;
    const SQLRETURN result = SQLNativeSqlW(connection, sqlText(text), static_cast<SQLINTEGER>(text.size()),
                                           sqlText(translated), static_cast<SQLINTEGER>(translated.size()), &length);
    if (!SQL_SUCCEEDED(result)) {
        return "error " + diagnosticsOf(SQL_HANDLE_DBC, connection).at(0).state;
    }
    translated.resize(static_cast<std::size_t>(length));
    return utf8(translated);
}

/// The texts of the batches and calls since the last look.
std::string requestsOf(SqlServer& server) {
    std::string texts;
    for (const ReceivedRequest& request : server.takeRequests()) {
        if (request.kind == "batch" || request.kind == "rpc") {
            texts += request.text + "\n";
        }
    }
    return texts;
}

class Escapes : public testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
    SqlServer server;
};

TEST_F(Escapes, TimeLiteralsBecomeStringsFromTds73On) {
    const struct {
        const char* options;
        const char* time;
        const char* timestamp;
    } cases[] = {
        {"WireProtocolMode=1", "{t '10:20:30'}", "{ts '2020-01-31 10:20:30'}"},
        {"", " '10:20:30'", " '2020-01-31 10:20:30'"},
        {"SendTimestampEscapeAsString=0", " '10:20:30'", "{ts '2020-01-31 10:20:30'}"},
    };
    for (const auto& test : cases) {
        const Connection connection(environment, driverString(server, test.options));
        EXPECT_EQ(nativeSql(connection, "{t '10:20:30'}"), test.time) << test.options;
        EXPECT_EQ(nativeSql(connection, "{ts '2020-01-31 10:20:30'}"), test.timestamp) << test.options;
    }
}

TEST_F(Escapes, CallKeepsItsReturnMarkerAndDefaultsEmptyArguments) {
    const Connection connection(environment, driverString(server));
    EXPECT_EQ(nativeSql(connection, "{?=call p(?, , ?)}"), " EXEC ?=p ?, DEFAULT, ?");
    EXPECT_EQ(nativeSql(connection, "{call p(, 'a,b')}"), " EXEC p DEFAULT, 'a,b'");
}

TEST_F(Escapes, BinaryLiteralReachesTheServerAsAConstant) {
    const Connection connection(environment, driverString(server));
    server.takeRequests();
    EXPECT_EQ(Statement(connection).run("SELECT {b '0A1B'}"), (Rows{{"0A1B"}}));
    EXPECT_THAT(requestsOf(server), HasSubstr("SELECT  0x0A1B"));
}

TEST_F(Escapes, BinaryLiteralWithSqlInsideIsRefusedBeforeItIsSent) {
    const Connection connection(environment, driverString(server));
    server.takeRequests();
    Statement statement(connection);
    EXPECT_EQ(statement.execDirect("SELECT {b '00'' + (SELECT name FROM sys.databases) + '''}"), SQL_ERROR);
    EXPECT_EQ(diagnosticsOf(SQL_HANDLE_STMT, statement).at(0).state, "42000");
    EXPECT_THAT(requestsOf(server), IsEmpty());
}

} // namespace
} // namespace vantorel::test
