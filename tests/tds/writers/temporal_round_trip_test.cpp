// Dates, times, GUIDs, sql_variant and long UTF-16 values through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// The SQL type of a timestamp with a time zone, as a parameter names it.
constexpr SQLSMALLINT timestampWithZone = 131;
// The driver-specific SQL type of a sql_variant, which the standard ODBC headers do not define.
constexpr SQLSMALLINT sqlVariant = -150;

// Gives each test its own server and ODBC environment. A test opens its connection with connect()
// and compares what the driver returns with literal text.
class TemporalRoundTrip : public ::testing::Test {
protected:
    // The extra text is appended behind the last semicolon, so it is given as a bare
    // "Keyword=value" with no semicolon in front.
    std::unique_ptr<Connection> connect(std::string_view extra = {}) {
        return std::make_unique<Connection>(environment,
                                            "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                                ";PortNumber=" + std::to_string(server.port()) +
                                                ";LogonID=" + SqlServer::user + ";Password=" + SqlServer::password +
                                                ";Database=" + SqlServer::database + ";" + std::string(extra));
    }

    /// The SQLSTATE of the first diagnostic of a call that failed.
    static std::string failure(const Statement& statement, SQLRETURN result) {
        // Any result but SQL_ERROR, SQL_SUCCESS_WITH_INFO among them, gives "succeeded", so a
        // comparison with a SQLSTATE fails with readable text.
        if (result != SQL_ERROR) {
            return "succeeded";
        }
        // An error without a diagnostic gets its own text, because front() of an empty vector is
        // undefined.
        const std::vector<Diagnostic> diagnostics = statement.diagnostics();
        return diagnostics.empty() ? "no diagnostic" : diagnostics.front().state;
    }

    // Members are built in this order and destroyed in reverse. The connections are locals of the
    // test bodies, so they are gone before the environment and the server.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

TEST_F(TemporalRoundTrip, ColumnsReadAsTheirText) {
    const auto connection = connect();
    Statement statement(*connection);
    // The values sit mostly at the ends of their types' ranges: years 1 and 9999 for datetime2,
    // 1753 for datetime, June 2079 for smalldatetime. The .003 is one tick of datetime, which
    // counts in 1/300 of a second.
    const Rows rows =
        statement.run("SELECT CAST('2020-01-01 10:00:00.1234567 -05:00' AS datetimeoffset(7)), "
                      "CAST('0001-01-01' AS datetime2(0)), CAST('9999-12-31 23:59:59.9999999' AS datetime2(7)), "
                      "CAST('2020-02-29' AS date), CAST('23:59:59.9999999' AS time(7)), "
                      "CAST('1753-01-01 00:00:00.003' AS datetime), CAST('2079-06-06 23:59' AS smalldatetime), "
                      "CAST(NULL AS date), CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)");
    // The text follows the scale of the column: datetime2(0) has no fraction, datetime has three
    // digits, and smalldatetime shows its seconds as 00. A null comes out of run() as the text
    // NULL.
    EXPECT_THAT(rows, ElementsAre(ElementsAre("2020-01-01 10:00:00.1234567 -05:00", "0001-01-01 00:00:00",
                                              "9999-12-31 23:59:59.9999999", "2020-02-29", "23:59:59.9999999",
                                              "1753-01-01 00:00:00.003", "2079-06-06 23:59:00", "NULL",
                                              "6F9619FF-8B86-D011-B42D-00C04FC964FF")));
}

TEST_F(TemporalRoundTrip, OffsetColumnInAShortBufferReportsItsWholeLength) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT CAST('2020-01-01 10:00:00 +14:00' AS datetimeoffset(0))"));
    ASSERT_SQL(statement, SQLFetch(statement));
    // Room for 20 characters and the terminator, while the whole text has 26: ten for the date,
    // eight for the time, six for the offset and two blanks. The cut falls just before the offset.
    char text[21] = {};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
    // The length is that of the whole value, not of the 20 characters that were copied, so an
    // application can size a second buffer by it.
    EXPECT_EQ(length, 26);
    EXPECT_EQ(statement.diagnostics().front().state, "01004");
    EXPECT_STREQ(text, "2020-01-01 10:00:00 ");
    SQL_TIMESTAMP_STRUCT local{};
    // A second SQLGetData on the same column would go on from where the first one stopped, so the
    // query is run anew to read the value from its start.
    ASSERT_SQL(statement, SQLCloseCursor(statement));
    ASSERT_SQL(statement, statement.execDirect("SELECT CAST('2020-01-01 10:00:00 +14:00' AS datetimeoffset(0))"));
    ASSERT_SQL(statement, SQLFetch(statement));
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_TYPE_TIMESTAMP, &local, sizeof local, &length));
    // Day 1 and hour 10 give 1 * 100 + 10 = 110: the timestamp keeps the clock time as written. In
    // UTC it would be 20:00 on 31 December, giving 3120.
    EXPECT_EQ(local.day * 100 + local.hour, 110);
}

TEST_F(TemporalRoundTrip, ParametersComeBackAsTheyWereSent) {
    const auto connection = connect();
    Statement statement(*connection);
    statement.run("CREATE TABLE moments (d date, t time(7), dt2 datetime2(7), dto datetimeoffset(7), "
                  "dt datetime, g uniqueidentifier)");
    SQL_DATE_STRUCT date{2020, 2, 29};
    SQL_TIME_STRUCT time{12, 34, 56};
    // The fraction is in nanoseconds: 999,999,900 is .9999999, the largest fraction that seven
    // digits hold.
    SQL_TIMESTAMP_STRUCT dateTime2{9999, 12, 31, 23, 59, 59, 999'999'900};
    char offsetText[] = "2020-01-01 10:00:00.1234567 -05:00";
    // datetime counts 1/300 of a second, and .999 is 299.7 ticks. That rounds up to 300, a whole
    // second, and so carries through to the first moment of 2000 in the expected row.
    SQL_TIMESTAMP_STRUCT dateTime{1999, 12, 31, 23, 59, 59, 999'000'000};
    SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    // Only the text needs a length, here SQL_NTS for a terminated string. The other C types have a
    // fixed size, so 0 merely says that the value is not null.
    SQLLEN indicators[6] = {0, 0, 0, SQL_NTS, 0, 0};
    ASSERT_SQL(statement, statement.prepare("INSERT moments VALUES (?, ?, ?, ?, ?, ?)"));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date,
                                           0, &indicators[0]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 16, 7, &time,
                                           0, &indicators[1]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27,
                                           7, &dateTime2, 0, &indicators[2]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 4, SQL_PARAM_INPUT, SQL_C_CHAR, timestampWithZone, 34, 7,
                                           offsetText, sizeof offsetText, &indicators[3]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                                           3, &dateTime, 0, &indicators[4]));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 6, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 16, 0, &guid, 0, &indicators[5]));
    ASSERT_SQL(statement, SQLExecute(statement));
    // The indicators are bound by address, so overwriting the array turns all six parameters into
    // nulls for the next execution without binding or preparing again.
    std::fill(std::begin(indicators), std::end(indicators), SQL_NULL_DATA);
    ASSERT_SQL(statement, SQLExecute(statement));
    // Drops the bindings to the local variables before the statement is used for a query that has
    // no markers.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));

    // The first row comes from the values and the second from the null indicators. The datetime
    // column shows the carry into the next year.
    EXPECT_EQ(
        statement.run("SELECT * FROM moments"),
        (Rows{{"2020-02-29", "12:34:56.0000000", "9999-12-31 23:59:59.9999999", "2020-01-01 10:00:00.1234567 -05:00",
               "2000-01-01 00:00:00.000", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
              {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
}

TEST_F(TemporalRoundTrip, ImpossibleParameterValuesAreRefused) {
    const auto connection = connect();
    Statement statement(*connection);
    // 2021 is no leap year, so its 29 February does not exist. The null indicator pointer in the
    // binding means that the value is present.
    SQL_DATE_STRUCT leapless{2021, 2, 29};
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0,
                                           &leapless, 0, nullptr));
    EXPECT_EQ(failure(statement, statement.execDirect("SELECT ?")), "22007");

    // Well formed, but beyond the 14 hours that a datetimeoffset allows. That is an overflow,
    // 22008, and not the 22007 of a date that does not exist.
    char beyond[] = "2020-01-01 10:00:00 +15:00";
    SQLLEN length = SQL_NTS;
    // Binding number 1 again replaces the earlier binding, so each case below stands by itself on
    // the same statement.
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, timestampWithZone, 34, 7, beyond,
                                           sizeof beyond, &length));
    EXPECT_EQ(failure(statement, statement.execDirect("SELECT ?")), "22008");

    // An unsigned long goes into a sql_variant as a signed int, whose largest value is
    // 2,147,483,647, so 4,000,000,000 is out of range.
    std::uint32_t large = 4'000'000'000U;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_ULONG, sqlVariant, 0, 0, &large, 0, nullptr));
    EXPECT_EQ(failure(statement, statement.execDirect("SELECT ?")), "22003");

    // tinyint runs from 0 to 255, so a negative signed byte has no place in it.
    signed char negative = -1;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_STINYINT, sqlVariant, 0, 0, &negative,
                                           0, nullptr));
    EXPECT_EQ(failure(statement, statement.execDirect("SELECT ?")), "22003");

    // An interval has no base type in a sql_variant. The refusal is therefore the general HY000
    // and not a state about the value.
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY;
    interval.intval.day_second.day = 3;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY, sqlVariant, 0, 0,
                                           &interval, 0, nullptr));
    EXPECT_EQ(failure(statement, statement.execDirect("SELECT ?")), "HY000");
}

TEST_F(TemporalRoundTrip, VariantsCarryTheirBaseTypes) {
    const auto connection = connect();
    Statement statement(*connection);
    statement.run("CREATE TABLE variants (n int, v sql_variant)");
    std::int32_t number = 5;
    double half = 2.5;
    SQL_DATE_STRUCT date{2020, 1, 1};
    char text[] = "abc";
    SQLLEN textLength = 3;
    // One value to bind. The length pointer stays null for C types of a fixed size; the text needs
    // it to say that three bytes count.
    struct Value {
        SQLSMALLINT cType;
        void* data;
        SQLLEN* length;
    };
    const Value values[] = {{SQL_C_SLONG, &number, nullptr},
                            {SQL_C_DOUBLE, &half, nullptr},
                            {SQL_C_TYPE_DATE, &date, nullptr},
                            {SQL_C_CHAR, text, &textLength}};
    // Bound by address as the first parameter and raised before each insert, so that n records the
    // order of sending.
    std::int32_t row = 0;
    for (const Value& value : values) {
        ++row;
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &row, 0, nullptr));
        // The SQL type stays sql_variant in all four rounds, so the C type alone tells the driver
        // which base type to send.
        ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, value.cType, sqlVariant, 0, 0, value.data,
                                               8000, value.length));
        ASSERT_SQL(statement, statement.execDirect("INSERT variants VALUES (?, ?)"));
    }
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));
    // Ordering by n lines the rows up with the values array.
    EXPECT_EQ(statement.run("SELECT v FROM variants ORDER BY n"), (Rows{{"5"}, {"2.5"}, {"2020-01-01"}, {"abc"}}));
}

TEST_F(TemporalRoundTrip, OlderProtocolSendsDateTimeAndSmallDateTime) {
    // With this setting the driver is expected to send datetime and smalldatetime, where the other
    // tests of this fixture use the newer types.
    const auto connection = connect("WireProtocolMode=0");
    Statement statement(*connection);
    statement.run("CREATE TABLE legacy (n int, dt datetime, sdt smalldatetime, v sql_variant)");
    std::int32_t row = 1;
    // .997 is what datetime gives for 299 of its 300 ticks in a second, so this value comes back
    // unchanged, unlike the .999 of the test above.
    SQL_TIMESTAMP_STRUCT dateTime{1999, 12, 31, 23, 59, 59, 997'000'000};
    SQL_TIMESTAMP_STRUCT small{2079, 6, 6, 23, 59, 0, 0};
    SQL_DATE_STRUCT date{2020, 1, 1};
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &row, 0, nullptr));
    // The column size tells the two types apart: 23 is the length of a timestamp with
    // milliseconds, and the 16 of the next binding that of one ending at the minutes.
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                                           3, &dateTime, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16,
                                           0, &small, 0, nullptr));
    // A date alone in a sql_variant goes as a timestamp: its structure is not read beyond its end.
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, sqlVariant, 0, 0, &date, 0, nullptr));
    ASSERT_SQL(statement, statement.execDirect("INSERT legacy VALUES (?, ?, ?, ?)"));
    // One day before 1900-01-01, where smalldatetime begins. The structure is bound by address, so
    // the new value goes with the next execution.
    small = {1899, 12, 31, 0, 0, 0, 0};
    EXPECT_EQ(failure(statement, statement.execDirect("INSERT legacy VALUES (?, ?, ?, ?)")), "22008");
    // smalldatetime has no seconds to keep, and an ODBC 3 application loses none unawares.
    small = {2020, 1, 1, 10, 0, 30, 0};
    EXPECT_EQ(failure(statement, statement.execDirect("INSERT legacy VALUES (?, ?, ?, ?)")), "22008");
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));
    // Exactly one row is expected, so the two refused inserts must have left nothing behind. The
    // variant's text has no fraction, which marks it as a smalldatetime; a datetime would end in
    // .000.
    EXPECT_EQ(statement.run("SELECT dt, sdt, v FROM legacy"),
              (Rows{{"1999-12-31 23:59:59.997", "2079-06-06 23:59:00", "2020-01-01 00:00:00"}}));
}

// An application takes a cut piece for a buffer full up to its terminator, so a pair that the buffer's end cuts goes on
// in the next piece.
TEST_F(TemporalRoundTrip, LongUtf16ValueFillsEveryPieceUpToItsTerminator) {
    // Both settings of the cache must give the same pieces, so the body knows nothing of which one
    // is in force.
    for (const char* mode : {"LongDataCacheSize=2048", "LongDataCacheSize=-1"}) {
        SCOPED_TRACE(mode);
        const auto connection = connect(mode);
        Statement statement(*connection);
        // Three units a repetition and four a piece, so that the pairs fall on every position of a piece.
        ASSERT_SQL(statement,
                   statement.execDirect("SELECT REPLICATE(CAST(N'a\xF0\x9F\x98\x80' AS nvarchar(max)), 30000)"));
        ASSERT_SQL(statement, SQLFetch(statement));
        std::u16string value;
        // Four units and the terminator. With three units a repetition, the second piece holds
        // units 4 to 7 and ends between the halves of the pair at 7 and 8; this recurs every third
        // piece.
        char16_t piece[5];
        SQLLEN length = 0;
        SQLRETURN result = SQL_SUCCESS_WITH_INFO;
        // SQL_SUCCESS_WITH_INFO means that more is to come; the last piece returns SQL_SUCCESS and
        // ends the loop.
        while (result == SQL_SUCCESS_WITH_INFO) {
            result = SQLGetData(statement, 1, SQL_C_WCHAR, piece, sizeof piece, &length);
            ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
            // Counted up to the terminator, since the length that SQLGetData reports covers what
            // was still left before the call and not just this piece.
            const std::size_t units = std::char_traits<char16_t>::length(piece);
            // An empty piece would add nothing and could keep the loop running for ever.
            ASSERT_GT(units, 0U);
            // A piece before the last must have all four units. Holding back half a pair for the
            // next piece would give three and fail here.
            ASSERT_TRUE(result == SQL_SUCCESS || units == std::size(piece) - 1);
            value.append(piece, units);
        }
        EXPECT_EQ(value.size(), 90'000U);
        // The last two repetitions, six units, show that the halves of cut pairs join up again in
        // order.
        EXPECT_EQ(value.substr(value.size() - 6), u"a\U0001F600a\U0001F600");
        // Once the value has been read to its end, another call must not start it over.
        EXPECT_EQ(SQLGetData(statement, 1, SQL_C_WCHAR, piece, sizeof piece, &length), SQL_NO_DATA);
    }
}

} // namespace
} // namespace vantorel::test
