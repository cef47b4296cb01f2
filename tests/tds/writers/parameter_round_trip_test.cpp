// Parameter values through the driver manager and the driver to the stand-in server and back, in each wire form.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// The TDS versions that WireProtocolMode asks for: 7.1, 7.2 and 7.4.
const std::vector<std::string> protocolModes = {"0", "1", "3"};

// Starts its own server and connection for each test and each protocol mode, so no test sees what
// another left behind.
class ParameterRoundTrip : public ::testing::TestWithParam<std::string> {
protected:
    // The connection string needs the server's host and port. Members are built in the order they
    // are declared, not in the order of this list, so server has to stay above connection, and
    // connection above statement.
    ParameterRoundTrip()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
                                      ";WireProtocolMode=" + GetParam()),
          statement(connection) {}

    /// Runs the query with one parameter and answers the first column of its row.
    std::string selectWith(std::string_view sql, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                           SQLSMALLINT digits, const void* value, SQLLEN length) {
        // Binding stores only the address of the indicator, and it is read when the query runs.
        // The variable therefore has to live until run returns, and the binding is of no use after
        // this function.
        SQLLEN indicator = length;
        // Drops the binding of the call before, whose value and indicator may be gone by now.
        EXPECT_EQ(SQLFreeStmt(statement, SQL_RESET_PARAMS), SQL_SUCCESS);
        // SQL_NTS and SQL_NULL_DATA are negative and are no buffer sizes, so 0 is passed for them
        // and the indicator alone carries their meaning. The cast is there because ODBC takes a
        // pointer to non-const data, though an input parameter is only read.
        EXPECT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                   const_cast<void*>(value), length > 0 ? length : 0, &indicator),
                  SQL_SUCCESS)
            << statement.messages();
        const Rows rows = statement.run(sql);
        // Any other shape of result becomes a text that no test expects, so the failed comparison
        // shows the driver's messages.
        return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "no single value: " + statement.messages();
    }

    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
    Statement statement;
};

TEST_P(ParameterRoundTrip, NumbersComeBackAsTheyWent) {
    const SQLINTEGER integer = -7;
    const SQLBIGINT bigint = INT64_MIN;
    const SQLSMALLINT smallint = -32768;
    const SQLCHAR tinyint = 255;
    const SQLCHAR bit = 1;
    // 1.5 and -2.25 are exact in binary, so narrowing the first to a four-byte real cannot change
    // the text that comes back.
    const SQLDOUBLE real = 1.5;
    const SQLDOUBLE floating = -2.25;
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_SLONG, SQL_INTEGER, 0, 0, &integer, 4), "-7");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bigint, 8), "-9223372036854775808");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &smallint, 2), "-32768");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_UTINYINT, SQL_TINYINT, 0, 0, &tinyint, 1), "255");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_BIT, SQL_BIT, 0, 0, &bit, 1), "1");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_DOUBLE, SQL_REAL, 0, 0, &real, 8), "1.5");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &floating, 8), "-2.25");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_DECIMAL, 12, 2, "-123456789.01", SQL_NTS), "-123456789.01");
    // 38 nines are the largest number of the highest precision SQL Server has. They stay below 2
    // to the power of 128 and so fit the 16-byte magnitude.
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_NUMERIC, 38, 0, "99999999999999999999999999999999999999", SQL_NTS),
              "99999999999999999999999999999999999999");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, SQL_NULL_DATA), "NULL");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_DECIMAL, 5, 2, nullptr, SQL_NULL_DATA), "NULL");
}

TEST_P(ParameterRoundTrip, TextAndBytesComeBackWhole) {
    // Eight units, as the last character is a surrogate pair. The length passed below is in bytes,
    // 16.
    const std::u16string wide = u"h\u00e9llo \U0001F600";
    EXPECT_EQ(
        selectWith("SELECT ?", SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wide.data(), static_cast<SQLLEN>(2 * wide.size())),
        "h\u00e9llo \U0001F600");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_VARCHAR, 10, 0, "abc", SQL_NTS), "abc");
    // Has to come back as an empty text, while the null at the end of this test comes back as
    // NULL.
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_VARCHAR, 10, 0, "", 0), "");
    // The length of 2 leaves out the literal's terminating zero. The bytes are returned as
    // upper-case hex digits.
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_BINARY, SQL_VARBINARY, 10, 0, "\x01\xff", 2), "01FF");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, nullptr, SQL_NULL_DATA), "NULL");
}

TEST_P(ParameterRoundTrip, ValuesAboveEightThousandBytesArriveWhole) {
    // 70000 also goes beyond 65535, the most a two-byte length can hold.
    const std::string text(70000, 'x');
    // 5000 units are 10000 bytes, so this value passes 8000 only when counted in bytes. Its
    // parameter size is given in units and its length in bytes.
    const std::u16string wide(5000, u'\u00e9');
    const std::vector<char> bytes(9000, '\x5a');
    const auto length = [](const auto& value) { return static_cast<SQLLEN>(value.size() * sizeof(value[0])); };
    EXPECT_EQ(selectWith("SELECT LEN(?)", SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0, text.data(), length(text)),
              "70000");
    EXPECT_EQ(selectWith("SELECT LEN(?)", SQL_C_WCHAR, SQL_WLONGVARCHAR, wide.size(), 0, wide.data(), length(wide)),
              "5000");
    EXPECT_EQ(selectWith("SELECT DATALENGTH(?)", SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0, bytes.data(),
                         length(bytes)),
              "9000");
    // Sizes that only the long forms can carry, for the short types.
    EXPECT_EQ(selectWith("SELECT LEN(?)", SQL_C_CHAR, SQL_VARCHAR, text.size(), 0, text.data(), length(text)), "70000");
    EXPECT_EQ(
        selectWith("SELECT DATALENGTH(?)", SQL_C_BINARY, SQL_VARBINARY, bytes.size(), 0, bytes.data(), length(bytes)),
        "9000");
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_LONGVARCHAR, 10, 0, "", 0), "");
}

TEST_P(ParameterRoundTrip, TextTooLongForItsParameterIsRefused) {
    // Without an indicator the text counts as null-terminated, so four characters meet a size of
    // 3. The binding itself succeeds, and the refusal comes only when the statement is executed.
    EXPECT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, const_cast<char*>("abcd"),
                               0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(statement.execDirect("SELECT ?"), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("22001"));
    // The connection goes on with the next request.
    EXPECT_EQ(selectWith("SELECT ?", SQL_C_CHAR, SQL_VARCHAR, 3, 0, "abc", SQL_NTS), "abc");
}

// No name generator is given, so the tests are numbered by position: mode "3" runs under the index
// 2.
INSTANTIATE_TEST_SUITE_P(WireProtocolModes, ParameterRoundTrip, ::testing::ValuesIn(protocolModes));

} // namespace
} // namespace vantorel::test
