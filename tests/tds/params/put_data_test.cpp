// Long values sent at execution time, through the driver manager against the stand-in server: from TDS 7.2 on they
// go whole whatever their length; before, DefaultLongDataBuffLen holds them, and the error names it.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// Three times the default limit of 1024 KB, sent in pieces that no power of two divides.
constexpr std::size_t valueBytes = 3 * 1024 * 1024 + 7;
// A prime, so the value of 3145735 bytes takes 48 full pieces and a last one of 727 bytes.
constexpr std::size_t pieceBytes = 65521;

class PutData : public ::testing::TestWithParam<const char*> {
protected:
    PutData()
        : server(SqlServerSettings{{"tds", GetParam()}}),
          connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";") {
        for (std::size_t index = 0; index < value.size(); ++index) {
            // The period of 251 does not divide the piece size: each piece starts 10 further into
            // the pattern than the one before, so a piece that is lost, doubled or swapped changes
            // the bytes.
            value[index] = static_cast<unsigned char>(index % 251);
        }
    }

    /// Inserts the value with SQLPutData and answers the outcome of the last call.
    SQLRETURN insert(Statement& statement) {
        // Serves as both the indicator and the token address. The binding keeps this address after
        // `insert()` returns, so the statement needs a new binding before it is executed again.
        SQLLEN atExecution = SQL_DATA_AT_EXEC;
        SQLPOINTER token = nullptr;
        // The column size is the value's, as pyodbc gives it.
        EXPECT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, valueBytes, 0,
                                   &atExecution, 0, &atExecution),
                  SQL_SUCCESS);
        SQLRETURN result = statement.execDirect("INSERT blobs VALUES (?)");
        EXPECT_EQ(result, SQL_NEED_DATA) << statement.messages();
        // The first call moves on to the parameter and asks for its data; the one at the end says
        // that the data is complete and lets the statement run.
        EXPECT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
        for (std::size_t offset = 0; offset < value.size(); offset += pieceBytes) {
            const std::size_t length = std::min(pieceBytes, value.size() - offset);
            result = SQLPutData(statement, value.data() + offset, static_cast<SQLLEN>(length));
            if (!SQL_SUCCEEDED(result)) {
                // Leaves at the first failure, so the statement's diagnostics are still those of
                // the failing call.
                return result;
            }
        }
        return SQLParamData(statement, &token);
    }

    // Declared before `connection`, whose connection string needs the server's host and port.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
    std::vector<unsigned char> value = std::vector<unsigned char>(valueBytes);
};

// A suite name of its own, so that these tests and those of `PutDataHeld` can be instantiated for
// different versions.
class PutDataStreamed : public PutData {};

TEST_P(PutDataStreamed, AValueBeyondTheLongDataBufferGoesWhole) {
    server.execute("CREATE TABLE blobs (b varbinary(max))");
    Statement statement(connection);
    EXPECT_EQ(insert(statement), SQL_SUCCESS) << statement.messages();
    Statement reading(connection);
    ASSERT_SQL(reading, reading.execDirect("SELECT b FROM blobs"));
    ASSERT_SQL(reading, SQLFetch(reading));
    // One byte more than expected, so a value that came back too long would show in `length`
    // instead of filling the buffer exactly.
    std::vector<unsigned char> back(valueBytes + 1);
    SQLLEN length = 0;
    ASSERT_SQL(reading, SQLGetData(reading, 1, SQL_C_BINARY, back.data(), static_cast<SQLLEN>(back.size()), &length));
    EXPECT_EQ(length, static_cast<SQLLEN>(valueBytes));
    back.resize(valueBytes);
    EXPECT_TRUE(back == value);
}

TEST_P(PutDataStreamed, WideTextAsLongAsItsColumnSizeInCharactersGoesWhole) {
    server.execute("CREATE TABLE texts (t nvarchar(max))");
    // 1572867 characters take 3145734 bytes. The column size bound below counts characters, so a
    // limit that took it for bytes would stop the value halfway.
    const std::u16string text(valueBytes / 2, u'\u00e9');
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    SQLPOINTER token = nullptr;
    Statement statement(connection);
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, text.size(), 0,
                                           &atExecution, 0, &atExecution));
    ASSERT_EQ(statement.execDirect("INSERT texts VALUES (?)"), SQL_NEED_DATA) << statement.messages();
    ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
    // Counts whole UTF-16 units, 32760 or 65520 bytes, so no piece splits a character; the 49th
    // and last carries 387.
    const std::size_t pieceUnits = pieceBytes / 2;
    for (std::size_t offset = 0; offset < text.size(); offset += pieceUnits) {
        const std::size_t units = std::min(pieceUnits, text.size() - offset);
        ASSERT_SQL(statement,
                   SQLPutData(statement, const_cast<char16_t*>(text.data() + offset), static_cast<SQLLEN>(2 * units)));
    }
    EXPECT_EQ(SQLParamData(statement, &token), SQL_SUCCESS) << statement.messages();
    // The character is a single UTF-16 unit, so `len` must equal the number of units sent.
    EXPECT_THAT(server.query("SELECT len(t) FROM texts"), ElementsAre(std::to_string(text.size())));
}

INSTANTIATE_TEST_SUITE_P(Tds, PutDataStreamed, ::testing::Values("7.2", "7.4"));

class PutDataHeld : public PutData {};

TEST_P(PutDataHeld, AValueBeyondTheLongDataBufferFailsAndNamesTheOption) {
    // The (max) types arrive with TDS 7.2, hence `image` for this version.
    server.execute("CREATE TABLE blobs (b image)");
    Statement statement(connection);
    // The limit of 1048576 bytes is passed within the 17th piece: 16 pieces make 1048336.
    // `insert()` answers the error whether a piece or the closing call reports it.
    EXPECT_EQ(insert(statement), SQL_ERROR);
    const std::vector<Diagnostic> found = statement.diagnostics();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].state, "22001");
    EXPECT_THAT(found[0].message, HasSubstr("DefaultLongDataBuffLen"));
    EXPECT_THAT(found[0].message, HasSubstr("1048576 bytes"));
    EXPECT_EQ(SQLFreeStmt(statement, SQL_CLOSE), SQL_SUCCESS);
    // No row may remain, not even one with the part of the value that fitted.
    EXPECT_THAT(server.query("SELECT count(*) FROM blobs"), ElementsAre("0"));
}

INSTANTIATE_TEST_SUITE_P(Tds, PutDataHeld, ::testing::Values("7.1"));

} // namespace
} // namespace vantorel::test
