// The Oracle forms of ODBC escapes as an application sees them through the driver manager, and as the server gets
// them.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;

// Each test gets a server, an environment and a connection of its own. Members are destroyed in
// reverse order, so the connection goes while its server still stands.
class NativeSql : public ::testing::Test {
protected:
    NativeSql() : server(OracleServerSettings{}) {}

    void connect() {
        ASSERT_SQL(connection,
                   connection.connect("Driver=" + libraryFile("orawire") +
                                      ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;"));
        server.takeRequests();
    }

    // The call must succeed without a diagnostic. The buffer starts zeroed and the result is read
    // up to its first NUL, so the reported length is not compared. The casts are there because
    // ODBC takes its input text through a non-const pointer.
    std::string nativeSql(const std::string& text) {
        std::vector<SQLCHAR> out(1024);
        SQLINTEGER length = 0;
        const SQLRETURN result = SQLNativeSql(connection, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                              SQL_NTS, out.data(), static_cast<SQLINTEGER>(out.size()), &length);
        EXPECT_EQ(result, SQL_SUCCESS) << connection.messages();
        return {reinterpret_cast<const char*>(out.data())};
    }

    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

TEST_F(NativeSql, EscapesTakeTheirOracleForms) {
    connect();
    // INSTR takes the searched text first, so the two arguments change places. The double space is
    // the blank of the source followed by the one that each translated escape begins with.
    EXPECT_EQ(nativeSql("SELECT {fn LOCATE('b', col)} FROM t"), "SELECT  INSTR(col,'b') FROM t");
    EXPECT_EQ(nativeSql("SELECT {fn UCASE(a)} FROM t WHERE d = {d '2009-03-15'}"),
              "SELECT  UPPER(a) FROM t WHERE d =  TO_TIMESTAMP('2009-03-15','YYYY-MM-DD')");
    EXPECT_EQ(nativeSql("{call P(?)}"), " BEGIN P(?); END;");

    // A form that would bind two markers the other way round is refused.
    std::vector<SQLCHAR> out(256);
    // The helper expects success, so the refused text goes to SQLNativeSql directly.
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(connection, reinterpret_cast<SQLCHAR*>(const_cast<char*>("{fn LOCATE(?, ?)}")), SQL_NTS,
                           out.data(), static_cast<SQLINTEGER>(out.size()), &length),
              SQL_ERROR);
    EXPECT_THAT(connection.states(), Contains("42000"));
}

TEST_F(NativeSql, TheServerGetsTheTranslatedText) {
    connect();
    // The answer is registered under the translated text, not under the text that the application
    // runs.
    server.answer(
        OracleAnswer{.sql = "SELECT  INSTR(NAME,'b') FROM T", .columns = {{.name = "P", .type = 2}}, .rows = {{"2"}}});
    Statement statement(connection);
    EXPECT_THAT(statement.run("SELECT {fn LOCATE('b', NAME)} FROM T"),
                ::testing::ElementsAre(::testing::ElementsAre("2")));
}

} // namespace
} // namespace vantorel::test
