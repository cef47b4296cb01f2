// The driver's exchange with the server, decoded by Wireshark's TDS dissector as an independent reader of the protocol.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Records one session between the driver and the server and has an independent dissector read the
// recording. The session passes through login, a plain batch, a direct and a prepared execution
// with parameters of many types, a row of many column types, and a cancelled statement. The values
// are also checked on the way, so a fault in the recording can be told from a wrong result. The
// recording must start before the connection is opened and is dissected only after the last
// exchange.
std::string connectionString(const SqlServer& server) {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";";
}

// The dissector has faults of its own with some types (parameters of text, ntext, image and datetime2, a NULL date
// parameter, a NULL in a text, ntext or image column, a sql_variant value); the exchange stays clear of those.

/// A row of one value of each kind of column that the server describes differently.
constexpr const char* manyColumnTypes =
    "SELECT CAST(1 AS tinyint), CAST(-2 AS smallint), CAST(3 AS int), CAST(-4 AS bigint), CAST(1 AS bit), "
    "CAST(1.5 AS real), CAST(-2.25 AS float), CAST(12.345 AS decimal(10, 3)), CAST(7 AS numeric(30, 0)), "
    "CAST(1.25 AS money), CAST(-2.5 AS smallmoney), CAST('abc' AS char(5)), CAST('text' AS varchar(20)), "
    "CAST(N'\u00e9t\u00e9' AS nchar(4)), CAST(N'\U0001F600' AS nvarchar(10)), CAST(0x0102 AS binary(3)), "
    "CAST(0xABCD AS varbinary(8)), CAST('2020-02-29' AS date), CAST('23:59:59.1234567' AS time(7)), "
    "CAST('2020-02-29 12:34:56.789' AS datetime), CAST('2020-02-29 12:34' AS smalldatetime), "
    "CAST('2020-02-29 12:34:56.1234567' AS datetime2(7)), "
    "CAST('2020-02-29 12:34:56.12 +01:00' AS datetimeoffset(2)), "
    "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier), "
    "CAST(REPLICATE('x', 9000) AS varchar(max)), CAST(N'long' AS nvarchar(max)), CAST(0x00FF AS varbinary(max)), "
    "CAST('<a>1</a>' AS xml), CAST('old text' AS text), CAST(N'old ntext' AS ntext), CAST(0x0A AS image), "
    "CAST(NULL AS int), CAST(NULL AS nvarchar(10)), CAST(NULL AS varbinary(max)), CAST(NULL AS datetime2)";

TEST(DriverExchange, DissectorFindsNothingMalformed) {
    OdbcSandbox sandbox;
    SqlServer server;
    // Started before the connection exists; otherwise the login would be missing from the messages
    // checked at the end.
    server.startRecording();
    const Environment environment;
    const Connection connection(environment, connectionString(server));
    Statement statement(connection);

    EXPECT_EQ(statement.run("SELECT 'batch'"), (Rows{{"batch"}}));

    SQLINTEGER integer = -7;
    SQLBIGINT big = 1234567890123;
    double real = 2.5;
    unsigned char bit = 1;
    SQL_NUMERIC_STRUCT decimal{};
    decimal.precision = 10;
    decimal.scale = 2;
    decimal.sign = 1;
    // The value is stored with its lowest byte first: 0x30 * 256 + 0x39 = 12288 + 57 = 12345, and
    // the scale of 2 makes it 123.45. A sign of 1 means positive.
    decimal.val[0] = 0x39; // 12345, that is 123.45
    decimal.val[1] = 0x30;
    std::u16string wide = u"wide \u00e9";
    char narrow[] = "narrow";
    unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    SQL_DATE_STRUCT date{2021, 12, 31};
    SQL_TIME_STRUCT time{23, 58, 59};
    SQLLEN nullIndicator = SQL_NULL_DATA;
    // ODBC takes this length in bytes, not characters: the six UTF-16 units make 12.
    SQLLEN wideLength = static_cast<SQLLEN>(wide.size() * sizeof(char16_t));
    SQLLEN narrowLength = SQL_NTS;
    SQLLEN bytesLength = sizeof bytes;
    SQLLEN decimalLength = sizeof decimal;
    // Never read as a value, since its indicator says NULL; it only gives the binding an address.
    SQLINTEGER absent = 0;
    struct Parameter {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLPOINTER value;
        SQLLEN* length;
    };
    // The order is that of the columns in the expected row below. Fixed-size types need no length
    // pointer, so most of them pass null. The bindings keep the addresses of the variables above,
    // which therefore have to live until the last execution.
    const Parameter parameters[] = {
        {SQL_C_SLONG, SQL_INTEGER, 0, 0, &integer, nullptr},
        {SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, nullptr},
        {SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, nullptr},
        {SQL_C_BIT, SQL_BIT, 0, 0, &bit, nullptr},
        {SQL_C_NUMERIC, SQL_DECIMAL, 10, 2, &decimal, &decimalLength},
        {SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wide.data(), &wideLength},
        {SQL_C_CHAR, SQL_VARCHAR, 20, 0, narrow, &narrowLength},
        {SQL_C_BINARY, SQL_VARBINARY, 8, 0, bytes, &bytesLength},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, nullptr},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &time, nullptr},
        {SQL_C_SLONG, SQL_INTEGER, 0, 0, &absent, &nullIndicator},
    };
    std::string markers;
    for (SQLUSMALLINT number = 1; number <= std::size(parameters); ++number) {
        const Parameter& parameter = parameters[number - 1];
        ASSERT_SQL(statement, SQLBindParameter(statement, number, SQL_PARAM_INPUT, parameter.cType, parameter.sqlType,
                                               parameter.size, parameter.digits, parameter.value, 0, parameter.length));
        // Builds one marker for each parameter, separated by commas, so the text always fits the
        // number of bindings.
        markers += number == 1 ? "?" : ", ?";
    }
    // Once directly, through sp_executesql, then prepared and executed twice, through sp_prepexec and sp_execute.
    const Rows expected{{"-7", "1234567890123", "2.5", "1", "123.45", "wide \u00e9", "narrow", "DEADBEEF", "2021-12-31",
                         "23:58:59.0000000", "NULL"}};
    EXPECT_EQ(statement.run("SELECT " + markers), expected);
    ASSERT_SQL(statement, statement.prepare("SELECT " + markers));
    for (int execution = 0; execution < 2; ++execution) {
        ASSERT_SQL(statement, SQLExecute(statement));
        EXPECT_EQ(statement.rows(), expected);
        // The open result has to be closed before the statement can be executed again.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
    // The statements that follow have no markers, so the bindings are removed from the handle.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));

    const Rows typed = statement.run(manyColumnTypes);
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].front(), "1");

    // The execution blocks until the server answers, so it runs on another thread while this one
    // cancels it.
    auto running = std::async(std::launch::async, [&] { return statement.execDirect("WAITFOR DELAY '00:00:30'"); });
    // Waits until the server has the request. A cancel sent earlier could find nothing running,
    // and the delay would then run its full 30 seconds.
    server.awaitRequest("WAITFOR DELAY '00:00:30'");
    ASSERT_EQ(SQLCancel(statement), SQL_SUCCESS);
    // Getting the result also waits for the other thread to finish, so the handle's diagnostics
    // are read only after that.
    EXPECT_EQ(running.get(), SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("HY008"));
    SQLFreeStmt(statement, SQL_CLOSE);
    // The same connection must still work, which requires that the driver has read the answer to
    // the cancel completely.
    EXPECT_EQ(statement.run("SELECT 'after'"), (Rows{{"after"}}));

    const SqlServer::Dissection dissection = server.dissectRecording();
    EXPECT_TRUE(dissection.faults.empty()) << ::testing::PrintToString(dissection.faults);
    // An empty recording would have no faults either. These checks show that each kind of message
    // was really captured and recognised.
    EXPECT_THAT(dissection.messages, Contains("TDS7 login"));
    EXPECT_THAT(dissection.messages, Contains(HasSubstr("SQL batch")));
    EXPECT_THAT(dissection.messages, Contains(HasSubstr("Remote Procedure Call")));
    EXPECT_THAT(dissection.messages, Contains(HasSubstr("Attention")));
}

} // namespace
} // namespace vantorel::test
