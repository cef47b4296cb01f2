// Column values as SQLGetData delivers them, through the driver manager against the scripted DRDA server: the checks
// of the fast paths, long values in pieces, and the server's own timestamp form.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

std::string connectionString(const ScriptedDrdaServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
           ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
           ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;ValidatePackage=0;" + std::string(extra);
}

class ColumnValuesTest : public ::testing::Test {
protected:
    /// Runs the query that the server answers with the columns and rows, and fetches its first row.
    void fetchFirst(Statement& statement, const std::string& names, const std::string& columns, const std::string& rows,
                    const std::string& extdtaForm = "length") {
        const std::string text = "SELECT " + names + " FROM T";
        server.answer(DrdaAnswer{.sql = text, .columns = columns, .rows = rows, .extdtaForm = extdtaForm});
        statement.require(statement.execDirect(text));
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    }

    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
};

TEST_F(ColumnValuesTest, ANegativeIntegerDoesNotFitAnUnsignedBuffer) {
    Connection connection(environment, connectionString(server));
    Statement statement(connection);
    fetchFirst(statement, "N, M", "N INTEGER; M INTEGER", "-1|-1");
    SQLUINTEGER unsignedValue = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_ULONG, &unsignedValue, 0, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("22003"));
    SQLINTEGER signedValue = 0;
    ASSERT_EQ(SQLGetData(statement, 2, SQL_C_SLONG, &signedValue, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(signedValue, -1);
    EXPECT_EQ(length, 4);
}

TEST_F(ColumnValuesTest, AStoredBlobComesAsHexadecimalTextInPieces) {
    // Too long to be kept in memory, the value goes to the column's store and is read from there piece by piece.
    constexpr std::size_t size = 40000;
    std::string hex;
    for (std::size_t index = 0; index < size; ++index) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[(index % 251) >> 4];
        hex += digits[(index % 251) & 15];
    }
    Connection connection(environment, connectionString(server));
    Statement statement(connection);
    fetchFirst(statement, "B", "B BLOB(1M)", hex, "streamed");
    std::string collected;
    for (SQLLEN expected = 2 * size; expected > SQLLEN{2 * size - 3 * 18}; expected -= 18) {
        char buffer[21];
        std::memset(buffer, '#', sizeof buffer);
        SQLLEN length = 0;
        // Each piece holds 21 / 2 - 1 = 9 bytes: 18 digits and the terminator, and never writes beyond them.
        ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO)
            << statement.messages();
        EXPECT_THAT(statement.states(), ::testing::ElementsAre("01004"));
        EXPECT_EQ(length, expected);
        EXPECT_EQ(std::strlen(buffer), 18U);
        EXPECT_EQ(buffer[20], '#');
        collected += buffer;
    }
    EXPECT_EQ(collected, hex.substr(0, 54));
    // The rest in one buffer.
    std::vector<char> rest(2 * size);
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()), &length), SQL_SUCCESS)
        << statement.messages();
    EXPECT_EQ(length, static_cast<SQLLEN>(2 * size - 54));
    EXPECT_EQ(std::string(rest.data()), hex.substr(54));
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()), &length),
              SQL_NO_DATA);
}

TEST_F(ColumnValuesTest, EveryRowsLobValueIsReadFromTheOpenResult) {
    Connection connection(environment, connectionString(server));
    // Described at prepare, the open's reply holds no description: its reading stops at the first query block.
    Statement plain(connection);
    server.answer(
        DrdaAnswer{.sql = "SELECT N, B FROM T", .columns = "N INTEGER; B BLOB(1K)", .rows = "1|ABCD\n2|\\N\n3|0102"});
    plain.require(plain.execDirect("SELECT N, B FROM T"));
    EXPECT_EQ(plain.rows(), (Rows{{"1", "ABCD"}, {"2", "NULL"}, {"3", "0102"}})) << plain.messages();
    // The CLOB's second prepare goes in the chain of the new open, after the first query was closed on the server:
    // the reading stops at the prepare's description, and the rows with the BLOB's values are read after it.
    Statement recast(connection);
    server.answer(DrdaAnswer{
        .sql = "SELECT N, B, C FROM T", .columns = "N INTEGER; B BLOB(1K); C CLOB(1K)", .rows = "1|ABCD|x\n2|0102|y"});
    server.answer(DrdaAnswer{.sql = "SELECT N, B, CAST(C AS LONG VARCHAR) FROM T",
                             .columns = "N INTEGER; B BLOB(1K); C LONG VARCHAR",
                             .rows = "1|ABCD|x\n2|0102|y"});
    recast.require(recast.execDirect("SELECT N, B, C FROM T"));
    EXPECT_EQ(recast.rows(), (Rows{{"1", "ABCD", "x"}, {"2", "0102", "y"}})) << recast.messages();
    std::vector<std::string> commands;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        commands.push_back(request.command);
    }
    EXPECT_THAT(commands, ::testing::Contains("CLSQRY"));
}

TEST_F(ColumnValuesTest, TheServersTimestampFormIsWrittenOnlyWhereThePieceReaches) {
    Connection connection(environment, connectionString(server, "ReturnNativeTimestampFormat=1;"));
    Statement statement(connection);
    fetchFirst(statement, "TS, T", "TS TIMESTAMP; T TIMESTAMP",
               "2024-01-31-10.20.30.123456|2024-01-31-10.20.30.123456");
    EXPECT_EQ(statement.text(1), "2024-01-31-10.20.30.123456");
    // A buffer too small for the date and time is refused, and nothing is written beyond it.
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, buffer, 16, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("22003"));
    EXPECT_EQ(std::string(buffer + 16, 16), std::string(16, '#'));
    // One that cuts the fraction gets the server's punctuation within the characters it holds.
    Statement again(connection);
    server.answer(
        DrdaAnswer{.sql = "SELECT * FROM U", .columns = "TS TIMESTAMP", .rows = "2024-01-31-10.20.30.123456"});
    again.require(again.execDirect("SELECT * FROM U"));
    ASSERT_EQ(SQLFetch(again), SQL_SUCCESS) << again.messages();
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(SQLGetData(again, 1, SQL_C_CHAR, buffer, 22, &length), SQL_SUCCESS_WITH_INFO) << again.messages();
    EXPECT_EQ(std::string(buffer), "2024-01-31-10.20.30.1");
    EXPECT_EQ(buffer[22], '#');
}

TEST_F(ColumnValuesTest, AnXmlValueAsTextBeginsWithItsDeclaration) {
    Connection connection(environment, connectionString(server, "XMLDescribeType=-10;IANAAppCodePage=106;"));
    Statement statement(connection);
    fetchFirst(statement, "X", "X XML", "<a>1</a>");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    const std::string whole = declaration + "<a>1</a>";
    char buffer[20];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO)
        << statement.messages();
    // The first piece counts the declaration and the whole value.
    EXPECT_EQ(length, static_cast<SQLLEN>(whole.size()));
    EXPECT_EQ(std::string(buffer), whole.substr(0, 19));
    char rest[64];
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest, sizeof rest, &length), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(std::string(rest), whole.substr(19));
    EXPECT_EQ(length, static_cast<SQLLEN>(whole.size() - 19));
}

TEST_F(ColumnValuesTest, TheOutputsOfACallReachTheBoundBuffers) {
    Connection connection(environment, connectionString(server));
    // The server returns what came for the input-output parameters, and NULL for the output one.
    server.answer(DrdaAnswer{.sql = "CALL P(?, ?, ?)"});
    Statement statement(connection);
    statement.require(statement.prepare("CALL P(?, ?, ?)"));
    SQLINTEGER number = 41;
    char text[16] = "abc";
    SQLLEN textLength = SQL_NTS;
    SQLINTEGER none = 5;
    SQLLEN noneLength = 0;
    statement.require(
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr));
    statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text,
                                       sizeof text, &textLength));
    statement.require(
        SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &none, 0, &noneLength));
    statement.require(SQLExecute(statement));
    EXPECT_EQ(number, 41);
    EXPECT_EQ(std::string(text), "abc");
    EXPECT_EQ(textLength, 3);
    EXPECT_EQ(noneLength, SQL_NULL_DATA);
}

} // namespace
} // namespace vantorel::test
