// Fetching through the driver manager against the stand-in: column values, scrolling, keyset and static cursors,
// and long data.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"
#include "vantorel/bulk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <span>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Codes of the two column types that recur throughout the tests. Other types appear as plain
// numbers, and in the big conversion test the variable that holds the column says what it is.
constexpr int typeNumber = 2;
constexpr int typeVarchar2 = 1;

// Each test gets a fresh object, so answers, tables and recorded requests do not leak from one
// test to the next. A test first registers answers for the SQL texts it expects, then calls
// connect(), and works through statements on the shared connection. What the driver really sent is
// checked afterwards with server.takeRequests().
class OracleFetch : public ::testing::Test {
protected:
    OracleFetch() : server(OracleServerSettings{}) {}

    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
    }

    // Opens the fixture's shared connection, which until then is only allocated. Tests that need
    // several connections pass connectionString() to a Connection of their own instead.
    void connect(std::string_view extra = {}) { ASSERT_SQL(connection, connection.connect(connectionString(extra))); }

    /// The calls that reached the server since the last look, one a line, for a failure's message.
    std::string requestLog() {
        // Taking the requests empties the server's record, so a test that still wants to examine
        // them must do so before it calls this. In the message of a gtest assertion the call runs
        // only when the assertion fails.
        std::string seen;
        for (const OracleRequest& request : server.takeRequests()) {
            seen += request.kind + ":" + request.text;
            // Not every request carries these fields, so a missing one is left out. The line for a
            // ROWID query starts like "call:execute sql= SELECT ROWID FROM T rows=2000".
            for (const char* field : {"sql", "rows", "cursor"}) {
                if (const auto value = request.fields.find(field); value != request.fields.end()) {
                    seen += std::string(" ") + field + "=" + value->second;
                }
            }
            seen += "\n";
        }
        return seen;
    }

    /// A table T of `count` rows: A the row's number from 1, B its text.
    void defineNumberedTable(std::size_t count) {
        // Values are given as text even for the number column, the same form in which the tests
        // later compare what comes back.
        OracleTable table{.name = "T",
                          .columns = {{.name = "A", .type = typeNumber, .precision = 10},
                                      {.name = "B", .type = typeVarchar2, .size = 20}}};
        // Row numbers start at 1 here, while updateTableRow and deleteTableRow take an index from
        // 0: index 1 there is the row whose A is 1 + 1 = 2.
        for (std::size_t row = 1; row <= count; ++row) {
            table.rows.push_back({std::to_string(row), "row " + std::to_string(row)});
        }
        server.defineTable(table);
        // Three statements belong to one keyset query: the application's own text, the query that
        // collects the ROWIDs, and the query that reads one row by its ROWID. Without an answer
        // for the last two a keyset cursor over T could not be served.
        server.answer(OracleAnswer{.sql = "SELECT A, B FROM T", .table = "T"});
        // The blank at the front is part of the text that the driver sends; the keyset test
        // compares the recorded SQL with it exactly. Dropping it here would break the match
        // between the two.
        server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T", .table = "T", .access = "rowids"});
        // A single row is read through the parameter :n1, which takes its ROWID. `select` names
        // the columns in the order of the query's select list, so the values land under the right
        // numbers.
        server.answer(OracleAnswer{
            .sql = " SELECT A, B FROM T WHERE ROWID = :n1", .table = "T", .access = "row", .select = {"A", "B"}});
    }

    // The order of these members matters: they are built from top to bottom and destroyed from
    // bottom to top. The connection therefore goes before its environment, and the server is still
    // there while both are torn down.
    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

// One buffer size offered to SQLGetData for the same number, and what the call must then return.
struct NumberText {
    SQLLEN buffer;
    SQLRETURN outcome;
    // Null where the call fails and the buffer's content is not looked at.
    const char* text;
    // Null for a plain success, where the diagnostics are not looked at.
    const char* state;
};

// The value "123.456" needs 7 characters and a terminator. 8 bytes hold it whole; 6 leave room for
// "123.4" and 4 for "123", which lose only decimals and give the warning 01004. 3 bytes would
// leave "12", a different number, so the call must fail with 22003 rather than cut.
TEST_F(OracleFetch, NumberIntoShortTextKeepsItsIntegerPartOrFails) {
    server.answer(OracleAnswer{.sql = "SELECT N FROM T",
                               .columns = {{.name = "N", .type = typeNumber, .precision = 10, .scale = 3}},
                               .rows = {{"123.456"}}});
    connect();
    const NumberText cases[] = {
        {8, SQL_SUCCESS, "123.456", nullptr},
        {6, SQL_SUCCESS_WITH_INFO, "123.4", "01004"},
        {4, SQL_SUCCESS_WITH_INFO, "123", "01004"},
        {3, SQL_ERROR, nullptr, "22003"},
    };
    for (const NumberText& item : cases) {
        SCOPED_TRACE(item.buffer);
        // A new statement for each size makes the value start from its beginning again; a second
        // SQLGetData on the same column would continue where the first one stopped.
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect("SELECT N FROM T"));
        ASSERT_SQL(statement, SQLFetch(statement));
        char text[16] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, item.buffer, &length), item.outcome);
        if (item.text != nullptr) {
            EXPECT_STREQ(text, item.text);
        }
        if (item.state != nullptr) {
            EXPECT_THAT(statement.states(), ElementsAre(item.state));
        }
    }
}

// With TreatEmptyAsNull=0 a text column that the server sends as NULL is not reported as NULL,
// while a NULL number in the same row still is. The second column guards against the option
// reaching beyond text.
TEST_F(OracleFetch, NullsAndTheEmptyValueOfTreatEmptyAsNull) {
    server.answer(OracleAnswer{
        .sql = "SELECT S, N FROM T",
        .columns = {{.name = "S", .type = typeVarchar2, .size = 10}, {.name = "N", .type = typeNumber, .precision = 5}},
        .rows = {{std::nullopt, std::nullopt}}});
    connect("TreatEmptyAsNull=0");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT S, N FROM T"));
    ASSERT_SQL(statement, SQLFetch(statement));
    // Filled with 'x' beforehand, so that a zero in the first byte can only have been written by
    // the call.
    char text[8] = {'x', 'x'};
    SQLLEN length = 0;
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length));
    // A length of 1 and a zero first byte is what the application sees here in place of
    // SQL_NULL_DATA.
    EXPECT_EQ(length, 1);
    EXPECT_EQ(text[0], '\0');
    ASSERT_SQL(statement, SQLGetData(statement, 2, SQL_C_CHAR, text, sizeof text, &length));
    EXPECT_EQ(length, SQL_NULL_DATA);
}

/// One value of a type read in one C type, with what the application sees.
struct TypedValue {
    OracleColumn column;
    std::optional<std::string> value;
    SQLSMALLINT cType;
    /// The text of the value read as SQL_C_CHAR, or the bytes of another C type in hexadecimal; none for NULL.
    std::optional<std::string> expected;
};

// Gives two upper-case digits for each byte in memory order, so a 32-bit 42 becomes "2A000000" on
// a little-endian machine. The bytes are read as unsigned, since a negative char would index
// outside the digit table.
std::string hexOf(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Turns a C value into the same hexadecimal form that readValue gives for the driver's buffer, so
// the two compare as strings. Padding bytes would be compared too; the ODBC structures passed here
// are laid out without them.
template <typename Value>
std::string hexOfValue(const Value& value) {
    return hexOf(&value, sizeof value);
}

// The fraction counts billionths of a second, as ODBC defines it: .5 is 500000000, and .123456 is
// 123456000.
std::string timestampHex(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day, SQLUSMALLINT hour, SQLUSMALLINT minute,
                         SQLUSMALLINT second, SQLUINTEGER fraction) {
    SQL_TIMESTAMP_STRUCT value{year, month, day, hour, minute, second, fraction};
    return hexOfValue(value);
}

std::string dateHex(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
    SQL_DATE_STRUCT value{year, month, day};
    return hexOfValue(value);
}

std::string timeHex(SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second) {
    SQL_TIME_STRUCT value{hour, minute, second};
    return hexOfValue(value);
}

/// An SQL_NUMERIC_STRUCT of a value that fits in 64 bits; sign 1 is positive.
std::string numericHex(SQLCHAR precision, SQLSCHAR scale, SQLCHAR sign, std::uint64_t magnitude) {
    // The braces zero the whole structure, which matters because the loop below fills only the low
    // 8 of the 16 bytes of `val` and the comparison covers them all.
    SQL_NUMERIC_STRUCT value{};
    value.precision = precision;
    value.scale = scale;
    value.sign = sign;
    // The least significant byte goes first, as ODBC wants it. The magnitude 1234567899 is
    // 0x499602DB, so val starts DB 02 96 49; with scale 2 and sign 0 that reads as -12345678.99.
    for (std::size_t i = 0; i < sizeof magnitude; ++i) {
        value.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    }
    return hexOfValue(value);
}

/// The hexadecimal UTF-16LE bytes of ASCII text.
std::string wideHex(std::string_view text) {
    std::string hex;
    // Each char becomes one 16-bit unit, which is right for ASCII and for nothing beyond it. "42"
    // gives "34003200": the low byte of each unit comes first on a little-endian machine.
    for (const char c : text) {
        hex += hexOfValue(static_cast<char16_t>(c));
    }
    return hex;
}

/// Reads column 1 of the only row in the C type, either bound or with SQLGetData.
std::optional<std::string> readValue(Statement& statement, SQLSMALLINT cType, bool bound, SQLRETURN& outcome) {
    // 512 bytes hold the longest value of the tests with room to spare: "1E125" read as text has
    // 126 digits. The failure texts in parentheses below cannot equal an expected value, so a
    // failed step shows up in the comparison as well as in `outcome`.
    std::vector<char> buffer(512, '\0');
    SQLLEN length = 0;
    // With a bound column the conversion takes place inside SQLFetch, so that call's result is the
    // one to report. Without a binding the fetch has to succeed first, and the conversion's result
    // comes from SQLGetData.
    if (bound) {
        outcome = SQLBindCol(statement, 1, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length);
        if (outcome != SQL_SUCCESS) {
            return "(bind failed)";
        }
        outcome = SQLFetch(statement);
    } else {
        outcome = SQLFetch(statement);
        if (!SQL_SUCCEEDED(outcome)) {
            return "(fetch failed)";
        }
        outcome = SQLGetData(statement, 1, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length);
    }
    if (!SQL_SUCCEEDED(outcome)) {
        return "(failed)";
    }
    // Has to come before the length is used as a size: SQL_NULL_DATA is negative and would turn
    // into a huge count.
    if (length == SQL_NULL_DATA) {
        return std::nullopt;
    }
    // The reported length decides where the text ends, not the terminator, so trailing blanks of a
    // CHAR such as "ab   " count in the comparison. Wide text falls through to the hexadecimal
    // form below.
    if (cType == SQL_C_CHAR) {
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    const std::size_t fixed =
        cType == SQL_C_BINARY ? static_cast<std::size_t>(length) : static_cast<std::size_t>(length);
    return hexOf(buffer.data(), fixed);
}

// Runs the whole table of conversions twice, once with a bound column and once with SQLGetData,
// because the two ways go through different calls and must agree. The numbers include the limits
// of the C types, such as -128 and 127 for a signed tiny integer.
TEST_F(OracleFetch, EveryTypeThroughItsCTypesBoundAndInPieces) {
    const OracleColumn number{.name = "V", .type = typeNumber, .precision = 38};
    // The scale shows in the text form: "1.5" in this column reads as "1.50", while "2.5" in a
    // column without a fixed scale keeps its own digits.
    const OracleColumn decimal{.name = "V", .type = typeNumber, .precision = 10, .scale = 2};
    const OracleColumn varchar2{.name = "V", .type = typeVarchar2, .size = 20};
    const OracleColumn fixedChar{.name = "V", .type = 96, .size = 5};
    const OracleColumn date{.name = "V", .type = 12};
    const OracleColumn timestamp{.name = "V", .type = 180, .scale = 6};
    const OracleColumn raw{.name = "V", .type = 23, .size = 8};
    const OracleColumn binaryDouble{.name = "V", .type = 101};
    const OracleColumn binaryFloat{.name = "V", .type = 100};
    const OracleColumn longRaw{.name = "V", .type = 24};
    const OracleColumn localTimestamp{.name = "V", .type = 231, .scale = 6};
    const OracleColumn nationalText{.name = "V", .type = typeVarchar2, .size = 20, .form = 2};
    const OracleColumn clob{.name = "V", .type = 112};
    const OracleColumn blob{.name = "V", .type = 113};
    const OracleColumn integer{.name = "V", .type = typeNumber, .precision = 10};
    const OracleColumn zoned{.name = "V", .type = 181, .scale = 3};
    const OracleColumn nationalChar{.name = "V", .type = 96, .size = 10, .form = 2};
    const OracleColumn nationalClob{.name = "V", .type = 112, .form = 2};
    const OracleColumn universalRowId{.name = "V", .type = 208};
    const OracleColumn file{.name = "V", .type = 114};
    const OracleColumn longText{.name = "V", .type = 8};
    // One line holds the column, the value as the server has it, the C type asked for and the
    // expected text or bytes. The same value often stands under several C types, so that a fault
    // in one conversion is told apart from a fault in reading the column.
    const std::vector<TypedValue> cases = {
        {integer, "42", SQL_C_WCHAR, "34003200"},
        {integer, "-128", SQL_C_STINYINT, "80"},
        {integer, "127", SQL_C_STINYINT, "7F"},
        {integer, "255", SQL_C_UTINYINT, "FF"},
        {integer, "1", SQL_C_BIT, "01"},
        {integer, "0", SQL_C_BIT, "00"},
        {integer, "-2147483648", SQL_C_SLONG, hexOfValue(std::int32_t{INT32_MIN})},
        {integer, "2147483647", SQL_C_SLONG, hexOfValue(std::int32_t{INT32_MAX})},
        // The structure's precision is the digits that the value has.
        {integer, "42", SQL_C_NUMERIC, numericHex(2, 0, 1, 42)},
        {integer, "-42", SQL_C_NUMERIC, numericHex(2, 0, 0, 42)},
        {decimal, "-12345678.99", SQL_C_NUMERIC, numericHex(10, 2, 0, 1234567899)},
        {date, "2024-02-29T00:00:00", SQL_C_TYPE_DATE, dateHex(2024, 2, 29)},
        {date, "2024-02-29T13:05:06", SQL_C_TYPE_TIME, timeHex(13, 5, 6)},
        {date, "2024-02-29T13:05:06", SQL_C_WCHAR, wideHex("2024-02-29 13:05:06")},
        {zoned, "2004-02-29T13:05:06.123+05:30", SQL_C_CHAR, "2004-02-29 13:05:06.123 +05:30"},
        {zoned, "2004-02-29T13:05:06.123+05:30", SQL_C_WCHAR, wideHex("2004-02-29 13:05:06.123 +05:30")},
        {zoned, std::nullopt, SQL_C_CHAR, std::nullopt},
        {nationalChar, "abc  ", SQL_C_WCHAR, wideHex("abc  ")},
        {nationalChar, "abc  ", SQL_C_CHAR, "abc  "},
        {nationalClob, "ab\u00e9", SQL_C_WCHAR, "61006200E900"},
        {nationalClob, "ab", SQL_C_CHAR, "ab"},
        {universalRowId, "0100011D290004000000820005", SQL_C_CHAR, "AAAR0pAAEAAAACCAAF"},
        {universalRowId, "0100011D290004000000820005", SQL_C_WCHAR, wideHex("AAAR0pAAEAAAACCAAF")},
        {file, "00FF10", SQL_C_BINARY, "00FF10"},
        {file, "00FF10", SQL_C_CHAR, "00FF10"},
        {longText, "long text", SQL_C_CHAR, "long text"},
        {longText, "long text", SQL_C_WCHAR, wideHex("long text")},
        {longText, std::nullopt, SQL_C_CHAR, std::nullopt},
        {number, "42", SQL_C_CHAR, "42"},
        {number, "42", SQL_C_SLONG, hexOfValue(std::int32_t{42})},
        {number, "-9223372036854775808", SQL_C_SBIGINT, hexOfValue(std::int64_t{INT64_MIN})},
        {number, "9223372036854775807", SQL_C_SBIGINT, hexOfValue(std::int64_t{INT64_MAX})},
        {number, "1E125", SQL_C_CHAR, "1" + std::string(125, '0')},
        {number, "-1E-130", SQL_C_DOUBLE, hexOfValue(-1e-130)},
        {number, "2.5", SQL_C_DOUBLE, hexOfValue(2.5)},
        {number, std::nullopt, SQL_C_SLONG, std::nullopt},
        {decimal, "1.5", SQL_C_CHAR, "1.50"},
        {decimal, "-12345678.99", SQL_C_CHAR, "-12345678.99"},
        {varchar2, "abc", SQL_C_CHAR, "abc"},
        {varchar2, std::nullopt, SQL_C_CHAR, std::nullopt},
        {varchar2, "7", SQL_C_SLONG, hexOfValue(std::int32_t{7})},
        {varchar2, "abc", SQL_C_BINARY, "616263"},
        {fixedChar, "ab   ", SQL_C_CHAR, "ab   "},
        // The second wire form gives CHAR its returned length, which is served rather than the element.
        {fixedChar, "ab", SQL_C_CHAR, "ab"},
        {date, "2024-02-29T13:05:06", SQL_C_CHAR, "2024-02-29 13:05:06"},
        {date, "2024-02-29T13:05:06", SQL_C_TYPE_TIMESTAMP, timestampHex(2024, 2, 29, 13, 5, 6, 0)},
        {date, "9999-12-31T23:59:59", SQL_C_TYPE_TIMESTAMP, timestampHex(9999, 12, 31, 23, 59, 59, 0)},
        {date, "0001-01-01T00:00:00", SQL_C_TYPE_TIMESTAMP, timestampHex(1, 1, 1, 0, 0, 0, 0)},
        {timestamp, "2024-02-29T13:05:06.123456", SQL_C_TYPE_TIMESTAMP, timestampHex(2024, 2, 29, 13, 5, 6, 123456000)},
        {raw, "00FF10", SQL_C_BINARY, "00FF10"},
        {raw, "00FF10", SQL_C_CHAR, "00FF10"},
        {binaryDouble, "2.5", SQL_C_DOUBLE, hexOfValue(2.5)},
        {binaryDouble, "-1.7976931348623157E308", SQL_C_DOUBLE, hexOfValue(-1.7976931348623157e308)},
        {binaryDouble, "2.5", SQL_C_CHAR, "2.5"},
        {binaryFloat, "0.5", SQL_C_FLOAT, hexOfValue(0.5F)},
        {binaryFloat, std::nullopt, SQL_C_FLOAT, std::nullopt},
        {longRaw, "DEADBEEF", SQL_C_BINARY, "DEADBEEF"},
        {longRaw, "DEADBEEF", SQL_C_CHAR, "DEADBEEF"},
        // The session's zone is the database's here, so the value reads as stored.
        {localTimestamp, "2024-02-29T13:05:06.5", SQL_C_TYPE_TIMESTAMP, timestampHex(2024, 2, 29, 13, 5, 6, 500000000)},
        {nationalText, "abc", SQL_C_WCHAR, "610062006300"},
        {clob, "some text", SQL_C_CHAR, "some text"},
        {clob, "ab", SQL_C_WCHAR, "61006200"},
        {clob, std::nullopt, SQL_C_CHAR, std::nullopt},
        {blob, "00FF", SQL_C_BINARY, "00FF"},
        {blob, "00FF", SQL_C_CHAR, "00FF"},
    };
    connect("EnableNcharSupport=1;EnableTimestampWithTimeZone=1");
    // The outer loop changes only how the value is read. One connection serves all cases, so the
    // cases also follow one another with changing column types under the same SQL text.
    for (const bool bound : {true, false}) {
        for (const TypedValue& item : cases) {
            SCOPED_TRACE(::testing::Message() << "type " << item.column.type << " value " << item.value.value_or("NULL")
                                              << " C type " << item.cType << (bound ? " bound" : " in pieces"));
            // Each case answers the same text "SELECT V FROM T" with another column, so the answer
            // of the previous case has to go before the new one is registered.
            server.clearAnswers();
            server.answer(OracleAnswer{.sql = "SELECT V FROM T", .columns = {item.column}, .rows = {{item.value}}});
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("SELECT V FROM T"));
            SQLRETURN outcome = SQL_SUCCESS;
            const std::optional<std::string> read = readValue(statement, item.cType, bound, outcome);
            // Exactly SQL_SUCCESS is expected, not just a success: a warning about a cut or
            // rounded value would fail the case even if the bytes agree.
            EXPECT_EQ(outcome, SQL_SUCCESS) << statement.messages();
            EXPECT_EQ(read, item.expected);
        }
    }
}

// A value that the C type cannot take, with the one SQLSTATE that the driver must report for it.
struct FailedConversion {
    OracleColumn column;
    const char* value;
    SQLSMALLINT cType;
    const char* state;
    /// Where the conversion names the column in its own words too: the whole text of the diagnostic.
    const char* message = nullptr;
};

// Counts matches that do not overlap, by searching on from the end of the last one. `part` must
// not be empty: the position would then not move and the loop would not end.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A LOB, a LONG, national and plain text and a NUMBER that does not fit: the diagnostic names the column once.
TEST_F(OracleFetch, AFailedConversionNamesItsColumnOnce) {
    // "abc" is no number and gives 22018 whatever kind of text it comes from. 1E20 does not fit in
    // 32 bits and 1000 not in a signed byte (-128 to 127), which gives 22003.
    const FailedConversion cases[] = {
        {{.name = "V", .type = 112}, "abc", SQL_C_SLONG, "22018"},
        {{.name = "V", .type = 112, .form = 2}, "abc", SQL_C_DOUBLE, "22018"},
        {{.name = "V", .type = 8}, "abc", SQL_C_SLONG, "22018"},
        {{.name = "V", .type = typeVarchar2, .size = 20, .form = 2}, "abc", SQL_C_SLONG, "22018"},
        {{.name = "V", .type = typeVarchar2, .size = 20}, "abc", SQL_C_SLONG, "22018"},
        {{.name = "V", .type = typeNumber, .precision = 38}, "1E20", SQL_C_SLONG, "22003"},
        {{.name = "V", .type = typeNumber, .precision = 38},
         "1000",
         SQL_C_STINYINT,
         "22003",
         "The numeric value is out of range. (column 1) in result column 1."},
    };
    connect("EnableNcharSupport=1");
    for (const bool bound : {true, false}) {
        for (const FailedConversion& item : cases) {
            SCOPED_TRACE(::testing::Message() << "type " << item.column.type << " form " << item.column.form
                                              << " C type " << item.cType << (bound ? " bound" : " in pieces"));
            server.clearAnswers();
            server.answer(OracleAnswer{.sql = "SELECT V FROM T", .columns = {item.column}, .rows = {{item.value}}});
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("SELECT V FROM T"));
            SQLRETURN outcome = SQL_SUCCESS;
            // The returned text is of no interest here. `outcome` holds the result of the fetch
            // when bound and of SQLGetData otherwise, and the failure has to look the same in
            // both.
            readValue(statement, item.cType, bound, outcome);
            EXPECT_EQ(outcome, SQL_ERROR);
            EXPECT_THAT(statement.states(), ElementsAre(item.state));
            // The whole text is compared where the conversion's own words already hold "(column
            // 1)". That message contains "column 1" twice, so the count used in the other branch
            // would not fit it.
            if (item.message != nullptr) {
                EXPECT_THAT(statement.messages(), ::testing::EndsWith(std::string(item.message) + "\n"));
            } else {
                EXPECT_EQ(occurrences(statement.messages(), "column 1"), 1U) << statement.messages();
            }
        }
    }
}

/// A move of the cursor, and the row that it lands on (none: past an end).
struct Scroll {
    SQLSMALLINT orientation;
    // Used by the absolute and relative moves. Next, prior, first and last ignore it, and the
    // tables give 0 for them.
    SQLLEN offset;
    std::optional<int> row;
};

/// Makes each move in turn; column 1 holds the row's number, and with `withText` column 2 "row " and the number.
void expectScrolls(Statement& statement, std::span<const Scroll> scrolls, bool withText) {
    // The moves build on one another: each starts where the one before it left the cursor, so the
    // order of the entries is part of the expectation and an entry cannot be moved or dropped on
    // its own.
    for (const Scroll& scroll : scrolls) {
        SCOPED_TRACE(::testing::Message() << "orientation " << scroll.orientation << " offset " << scroll.offset);
        const SQLRETURN outcome = SQLFetchScroll(statement, scroll.orientation, scroll.offset);
        // A move past an end reads no row but does move the cursor there. The next entry can then
        // check the way back, as a prior from behind the end must land on the last row.
        if (!scroll.row) {
            EXPECT_EQ(outcome, SQL_NO_DATA) << statement.messages();
            continue;
        }
        ASSERT_SQL(statement, outcome);
        EXPECT_EQ(statement.text(1), std::to_string(*scroll.row));
        if (withText) {
            EXPECT_EQ(statement.text(2), "row " + std::to_string(*scroll.row));
        }
    }
}

TEST_F(OracleFetch, RowIdsReadAsTheirText) {
    // The row is given as JSON because a ROWID is a list of numbers here, not a text. A second row
    // with NULL follows, to see that it is not turned into a ROWID of zeros.
    server.answer(
        OracleAnswer{.sql = "SELECT ROWID FROM T",
                     .json = R"({"columns":[{"name":"ROWID","type":11}],"rows":[[[73001,4,0,130,5]],[null]]})"});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT ROWID FROM T"));
    ASSERT_SQL(statement, SQLFetch(statement));
    // The text is base 64 with A as 0. 73001 = 17 * 4096 + 52 * 64 + 41 gives "AAAR0p", 4 gives
    // "AAE", 130 = 2 * 64 + 2 gives "AAAACC" and 5 gives "AAF".
    EXPECT_EQ(statement.text(1), "AAAR0pAAEAAAACCAAF");
    char text[32] = {};
    SQLLEN length = 0;
    ASSERT_SQL(statement, SQLFetch(statement));
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length));
    EXPECT_EQ(length, SQL_NULL_DATA);
}

// 4500 rows make the driver collect its ROWIDs in more than one block: 2000, 2000 and a last one
// that asks for 2000 and finds 500. The moves afterwards cross the borders between the blocks.
TEST_F(OracleFetch, KeysetLoadsItsRowIdsInBlocksAndScrolls) {
    defineNumberedTable(4500);
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
    std::vector<std::string> rowIdCalls;
    // Keeps the execute of the ROWID query and the fetches, and notes how many rows each asked
    // for. A fetch is taken without looking at its SQL, while other executes, such as the one of
    // the application's own text, are passed over.
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind != "call" || (request.text != "execute" && request.text != "fetch")) {
            continue;
        }
        const auto sql = request.fields.find("sql");
        if (request.text == "execute" && (sql == request.fields.end() || sql->second != " SELECT ROWID FROM T")) {
            continue;
        }
        rowIdCalls.push_back(request.text + ":" + request.fields.at("rows"));
    }
    // The first block comes with the execute.
    EXPECT_THAT(rowIdCalls, ElementsAre("execute:2000", "fetch:2000", "fetch:2000"));
    SQLLEN count = 0;
    // Only the call's success matters; the count itself is not compared.
    ASSERT_SQL(statement, SQLRowCount(statement, &count));

    // Row 2001 is the first of the second block, and the relative move of -1 after it goes back
    // into the first one. Absolute -1 counts from the end and gives 4500; one further is past the
    // end, and a prior from there returns to 4500.
    const Scroll scrolls[] = {
        {SQL_FETCH_NEXT, 0, 1},         {SQL_FETCH_NEXT, 0, 2},         {SQL_FETCH_LAST, 0, 4500},
        {SQL_FETCH_PRIOR, 0, 4499},     {SQL_FETCH_FIRST, 0, 1},        {SQL_FETCH_ABSOLUTE, 2001, 2001},
        {SQL_FETCH_RELATIVE, -1, 2000}, {SQL_FETCH_ABSOLUTE, -1, 4500}, {SQL_FETCH_RELATIVE, 1, std::nullopt},
        {SQL_FETCH_PRIOR, 0, 4500},
    };
    expectScrolls(statement, scrolls, true);
}

// A keyset cursor fixes which rows it holds, not their values. The test changes the table behind
// the open cursor and checks what a refresh of one row and a second fetch of the rowset show.
TEST_F(OracleFetch, KeysetRowsAreReadAgainWithTheirChanges) {
    defineNumberedTable(3);
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    // The rowset has three rows, so the status, value and length arrays need three elements each;
    // the driver writes into all of them at every fetch.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, 3));
    SQLUSMALLINT statuses[3] = {};
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses));
    SQLINTEGER values[3] = {};
    SQLLEN lengths[3] = {};
    ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, values, 0, lengths));
    ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_NEXT, 0));
    EXPECT_THAT(values, ElementsAre(1, 2, 3));
    // Another session changes row 2 and deletes row 3.
    server.updateTableRow("T", 1, {"20", "row 20"});
    // The index counts from 0, so 2 is the row whose A is 3.
    server.deleteTableRow("T", 2);
    // The row number of SQLSetPos counts from 1 within the rowset, so this reads the second row
    // again and its new value lands in values[1].
    ASSERT_SQL(statement, SQLSetPos(statement, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ(values[1], 20);
    // The rowset read again shows the deleted row as such; the others stay.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 1))) << statement.messages();
    // The deleted row keeps its place in the rowset and is marked by its status. Its element of
    // `values` is not compared, as there is no row left to fill it.
    EXPECT_THAT(statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 20);
}

// Only the end of data says that a row is gone; a lost line fails the fetch with its own diagnostic.
TEST_F(OracleFetch, AKeysetRowThatCannotBeReadIsNoDeletedRow) {
    // A lost line and a time-out while a row is read again fail with their own diagnostics.
    struct Case {
        // What the server does to the next matching call: drop the line or answer late.
        OracleScriptedReply reply;
        const char* state;
    };
    // The late answer takes 4 seconds while the statement below allows 1, so the time-out strikes
    // first and gives HYT00. The dropped line gives 08S01.
    const std::vector<Case> cases = {
        {OracleScriptedReply{.match = "execute", .dropAfter = 0}, "08S01"},
        {OracleScriptedReply{.match = "execute", .delay = std::chrono::milliseconds(4000)}, "HYT00"},
    };
    defineNumberedTable(3);
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.state);
        // A connection for each case, because the dropped line of the first leaves nothing that
        // the second could use.
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString()));
        Statement statement(own);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 1));
        SQLUSMALLINT status = 0;
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, &status));
        ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_NEXT, 0));
        // Installed only after the first row has been read. Opening the keyset needs an execute
        // too and would otherwise run into the scripted reply before the test reaches the row it
        // is about.
        server.script(entry.reply);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_ERROR);
        EXPECT_THAT(statement.states(), Contains(entry.state));
        // The status must not claim a deletion: an application would take the row for gone
        // although it could merely not be read.
        EXPECT_NE(status, SQL_ROW_DELETED);
    }
}

TEST_F(OracleFetch, ABoundClobColumnDeliversItsWholeValue) {
    const std::string columns = R"([{"name":"C","type":112}])";
    // The server generates the value by repeating ten digits up to 300 characters, so the
    // character at index 299 is the pattern's at 299 % 10 = 9, a '9'.
    server.answer(OracleAnswer{.sql = "SELECT C FROM T",
                               .json = R"({"columns":)" + columns +
                                       R"(,"rows":[[{"generated":{"length":300,"pattern":"0123456789"}}],[null]]})"});
    connect();
    Statement statement(connection);
    char text[512] = {};
    SQLLEN length = 0;
    ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_CHAR, text, sizeof text, &length));
    ASSERT_SQL(statement, statement.execDirect("SELECT C FROM T"));
    ASSERT_SQL(statement, SQLFetch(statement));
    EXPECT_EQ(length, 300);
    EXPECT_EQ(std::string(text, 20), "01234567890123456789");
    EXPECT_EQ(text[299], '9');
    // The same buffer and length serve the second row. Its NULL has to replace the 300 left there
    // by the first.
    ASSERT_SQL(statement, SQLFetch(statement));
    EXPECT_EQ(length, SQL_NULL_DATA);
}

/// Reads column 1 of the current row with SQLGetData into `room` bytes of SQL_C_WCHAR at a time, to the end.
std::u16string widePieces(Statement& statement, std::size_t room) {
    // `room` is in bytes and includes the terminator: 6 bytes bring two characters at a time. The
    // buffer has one unit more than the driver is told of. The limit of 1000 calls keeps a driver
    // that does not come to an end from hanging the test.
    std::u16string value;
    std::vector<char16_t> buffer(room / sizeof(char16_t) + 1);
    for (int calls = 0; calls < 1000; ++calls) {
        SQLLEN length = 0;
        const SQLRETURN outcome =
            SQLGetData(statement, 1, SQL_C_WCHAR, buffer.data(), static_cast<SQLLEN>(room), &length);
        if (outcome == SQL_NO_DATA) {
            break;
        }
        EXPECT_TRUE(SQL_SUCCEEDED(outcome)) << statement.messages();
        if (!SQL_SUCCEEDED(outcome) || length == SQL_NULL_DATA) {
            break;
        }
        // Takes the piece up to its terminator and so does not depend on the length, which speaks
        // of what was left before the call. A value with a zero unit inside would be cut short
        // here.
        value += std::u16string_view(buffer.data());
    }
    return value;
}

/// The same in SQL_C_CHAR.
std::string narrowPieces(Statement& statement, std::size_t room) {
    std::string value;
    // One byte more than the driver is told of. With 6 bytes of room a piece brings up to five
    // characters and the terminator.
    std::vector<char> buffer(room + 1);
    for (int calls = 0; calls < 1000; ++calls) {
        SQLLEN length = 0;
        const SQLRETURN outcome =
            SQLGetData(statement, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(room), &length);
        if (outcome == SQL_NO_DATA) {
            break;
        }
        EXPECT_TRUE(SQL_SUCCEEDED(outcome)) << statement.messages();
        if (!SQL_SUCCEEDED(outcome) || length == SQL_NULL_DATA) {
            break;
        }
        value += buffer.data();
    }
    return value;
}

// The text mixes ASCII with two characters beyond it, so swapped bytes or a piece cut within a
// unit would change it visibly. It is read under both character set forms, from a forward and a
// static cursor, and in tiny and in whole pieces.
TEST_F(OracleFetch, WideTextOfLobsHeldAsUtf16ArrivesInItsOwnByteOrderInAnyPieces) {
    // CLOBs of the multi-byte database character set and NCLOBs travel as UTF-16.
    const std::u16string text = u"abcd\u00e9fgh\u20acjklmnopq";
    connect("EnableNcharSupport=1");
    for (const int form : {1, 2}) {
        for (const bool isStatic : {false, true}) {
            // 6 bytes hold two units and the terminator, so the 17 units of the text take nine
            // pieces. 4096 bytes take them in one.
            for (const std::size_t room : {std::size_t{6}, std::size_t{4096}}) {
                SCOPED_TRACE(::testing::Message()
                             << "form " << form << (isStatic ? " static" : " forward") << " room " << room);
                server.clearAnswers();
                server.answer(OracleAnswer{.sql = "SELECT C FROM T",
                                           .json = R"({"columns":[{"name":"C","type":112,"form":)" +
                                                   std::to_string(form) + R"(}],"rows":[[")" + utf8(text) + R"("]]})"});
                Statement statement(connection);
                if (isStatic) {
                    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
                }
                ASSERT_SQL(statement, statement.execDirect("SELECT C FROM T"));
                ASSERT_SQL(statement, SQLFetch(statement));
                EXPECT_EQ(widePieces(statement, room), text);
                // Into the application's code page, whose characters are not all of the text's, the units pass
                // through a conversion.
                ASSERT_SQL(statement, SQLCloseCursor(statement));
                // The query runs again because the first reading has used up the value, and
                // SQLGetData would only report its end.
                ASSERT_SQL(statement, statement.execDirect("SELECT C FROM T"));
                ASSERT_SQL(statement, SQLFetch(statement));
                const std::string narrow = narrowPieces(statement, room);
                // Only the ASCII ends are compared. What the two characters in between become
                // depends on the application's code page.
                EXPECT_TRUE(narrow.starts_with("abcd") && narrow.ends_with("jklmnopq")) << narrow;
            }
        }
    }
}

TEST_F(OracleFetch, SetPosUpdatesAndDeletesThroughRowIds) {
    defineNumberedTable(3);
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    // A cursor is read-only by default, and SQLSetPos could not update or delete through it.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    // The SET list names both bound columns, so both buffers must hold valid values when the
    // update is made.
    server.answer(OracleAnswer{.sql = R"( UPDATE T SET "A"=:V1,"B"=:V2 WHERE  ROWID = :COFC1)",
                               .table = "T",
                               .access = "update",
                               .set = {"A", "B"}});
    server.answer(OracleAnswer{.sql = " DELETE FROM T WHERE  ROWID = :COFC1", .table = "T", .access = "delete"});
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    char text[21] = {};
    SQLLEN textLength = 0;
    ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, &value, 0, &length));
    ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_CHAR, text, sizeof text, &textLength));
    ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 2));
    // The bound buffers hold the row just fetched; what is written into them now is what
    // SQL_UPDATE sends. The rowset has one row, so row 1 of SQLSetPos is the table's row 2.
    value = 22;
    std::strcpy(text, "changed");
    // Necessary, because the fetch has left the length of "row 2" here. With 5 still in place
    // "changed" would go to the server as "chang".
    textLength = SQL_NTS;
    ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 3));
    ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE));
    // Looks at the server's own table: row 3 is gone, and row 2, at index 1, has the new values.
    const std::vector<OracleTableRow> rows = server.tableRows("T");
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_THAT(rows[1].values, ElementsAre("22", "changed"));
    // The row read again by its ROWID has the new values.
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 2));
    EXPECT_EQ(value, 22);
    EXPECT_STREQ(text, "changed");
}

// A row whose change failed is still there: a refresh reads it again, and a delete deletes it.
TEST_F(OracleFetch, ARowWhoseUpdateFailedIsReadAgainAndDeleted) {
    defineNumberedTable(3);
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    // The server refuses the update with an error, while the DELETE below it is answered normally,
    // so the row stays in the table until it is deleted.
    server.answer(OracleAnswer{.sql = R"( UPDATE T SET "A"=:V1,"B"=:V2 WHERE  ROWID = :COFC1)", .error = 1});
    server.answer(OracleAnswer{.sql = " DELETE FROM T WHERE  ROWID = :COFC1", .table = "T", .access = "delete"});
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    char text[21] = {};
    SQLLEN textLength = 0;
    SQLUSMALLINT rowStatus = 0;
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, &rowStatus));
    ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, &value, 0, &length));
    ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_CHAR, text, sizeof text, &textLength));
    ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
    // The first round works on row 2 and refreshes it after the failed update, the second deletes
    // row 3 straight away. Both must find the row still usable.
    for (const bool refreshFirst : {true, false}) {
        SCOPED_TRACE(refreshFirst ? "refreshed" : "deleted at once");
        // Row 3 keeps its number although row 2 was deleted in the round before, since the keyset
        // does not close up its gaps.
        const SQLLEN row = refreshFirst ? 2 : 3;
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, row));
        value = 22;
        std::strcpy(text, "changed");
        textLength = SQL_NTS;
        EXPECT_EQ(SQLSetPos(statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(rowStatus, SQL_ROW_ERROR);
        if (refreshFirst) {
            ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
            // The refresh has replaced the 22 that the failed update left in the buffer with the
            // table's own value, and the text likewise.
            EXPECT_EQ(value, row);
            EXPECT_EQ(std::string(text), "row " + std::to_string(row));
            EXPECT_EQ(rowStatus, SQL_ROW_SUCCESS);
        }
        ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ(rowStatus, SQL_ROW_DELETED);
    }
    const std::vector<OracleTableRow> rows = server.tableRows("T");
    // Two of the three rows were deleted, and row 1 was not touched.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_THAT(rows[0].values, ElementsAre("1", "row 1"));
}

// A row of a DISTINCT query stands for no single row of the table and has no ROWID to be read by.
// The driver then opens a static cursor and says so with the warning 01S02, and the attribute read
// back shows the type in use.
TEST_F(OracleFetch, QueriesWithoutOwnRowIdsFallBackToAStaticCursor) {
    server.answer(OracleAnswer{.sql = "SELECT DISTINCT A FROM T",
                               .columns = {{.name = "A", .type = typeNumber, .precision = 5}},
                               .rows = {{"1"}, {"2"}, {"3"}}});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    EXPECT_EQ(statement.execDirect("SELECT DISTINCT A FROM T"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.states(), Contains("01S02"));
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_STATIC});
    // From row 3 a relative -2 leads to row 1. Absolute 4 is past the three rows and gives no
    // data, and a prior from there returns to row 3.
    const Scroll scrolls[] = {
        {SQL_FETCH_LAST, 0, 3},
        {SQL_FETCH_PRIOR, 0, 2},
        {SQL_FETCH_FIRST, 0, 1},
        {SQL_FETCH_NEXT, 0, 2},
        {SQL_FETCH_ABSOLUTE, 3, 3},
        {SQL_FETCH_RELATIVE, -2, 1},
        {SQL_FETCH_ABSOLUTE, 4, std::nullopt},
        {SQL_FETCH_PRIOR, 0, 3},
    };
    expectScrolls(statement, scrolls, false);
}

// Inside a q-quoted literal neither an apostrophe nor a word counts: the query stays a keyset cursor, and its row
// query locks nothing that the application did not lock.
TEST_F(OracleFetch, AKeysetQueryReadsQQuotedLiteralsAsTheServerDoes) {
    struct Case {
        // The application's query, from which the driver has to derive the next two.
        const char* select;
        const char* rowIdQuery;
        // Reads a single row by its ROWID. It keeps the select list, drops the WHERE clause and
        // must not gain a locking clause.
        const char* rowQuery;
        const char* secondValue;
    };
    // The first literal holds an apostrophe, which would end an ordinary literal too early. The
    // second holds the words "for update", which would look like a lock if the literal were not
    // recognised.
    const Case cases[] = {
        {"SELECT A, q'[it's]' B FROM Q", " SELECT ROWID FROM Q", " SELECT A, q'[it's]' B FROM Q WHERE ROWID = :n1",
         "it's"},
        {"SELECT A, B FROM T WHERE B <> q'[it's for update]'", " SELECT ROWID FROM T WHERE B <> q'[it's for update]'",
         " SELECT A, B FROM T WHERE ROWID = :n1", "row 3"},
    };
    // Also supplies the answer for the second case's row query, whose text is the same as for the
    // plain table, so it is not registered again below.
    defineNumberedTable(3);
    // The literal's value stands in the table's second column.
    server.defineTable(OracleTable{
        .name = "Q",
        .columns = {{.name = "A", .type = typeNumber, .precision = 10}, {.name = "B", .type = typeVarchar2, .size = 4}},
        .rows = {{"1", "it's"}, {"2", "it's"}, {"3", "it's"}}});
    server.answer(OracleAnswer{.sql = cases[0].select, .table = "Q"});
    server.answer(OracleAnswer{.sql = cases[0].rowIdQuery, .table = "Q", .access = "rowids"});
    server.answer(OracleAnswer{.sql = cases[0].rowQuery, .table = "Q", .access = "row", .select = {"A", "B"}});
    server.answer(OracleAnswer{.sql = cases[1].select, .table = "T"});
    server.answer(OracleAnswer{.sql = cases[1].rowIdQuery, .table = "T", .access = "rowids"});
    connect();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.select);
        Statement statement(connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
        // Empties the record, so that the texts collected below belong to this case alone.
        server.takeRequests();
        // A fall back to a static cursor would return SQL_SUCCESS_WITH_INFO, so a plain success
        // already says that the keyset was kept.
        EXPECT_EQ(statement.execDirect(entry.select), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
        // Going to the last row makes the driver read one by its ROWID, so that the row query is
        // among the requests checked below.
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
        EXPECT_EQ(statement.text(1), "3");
        EXPECT_EQ(statement.text(2), entry.secondValue);
        std::vector<std::string> texts;
        for (const OracleRequest& request : server.takeRequests()) {
            if (const auto sql = request.fields.find("sql"); request.kind == "call" && sql != request.fields.end()) {
                texts.push_back(sql->second);
            }
        }
        EXPECT_THAT(texts, Contains(entry.rowIdQuery));
        EXPECT_THAT(texts, Contains(entry.rowQuery));
    }
}

// The driver's ROWID query keeps the application's WHERE clause and so needs the application's
// parameter values as well. The marker "?" reaches the server as :V1.
TEST_F(OracleFetch, AKeysetQueryWithParametersBindsThemToItsRowIdQuery) {
    defineNumberedTable(5);
    server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T WHERE A > :V1", .table = "T", .access = "rowids"});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    SQLINTEGER bound = 3;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &bound, 0, nullptr));
    // Has to come before the execute: what is collected below must come from this statement only.
    server.takeRequests();
    ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T WHERE A > ?"));
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    std::vector<std::string> values;
    for (const OracleRequest& request : server.takeRequests()) {
        // Takes only executes of the ROWID query that carry values, so a call that sent the text
        // without its parameters does not count.
        if (request.text == "execute" && request.fields.count("values") != 0 && request.fields.count("sql") != 0 &&
            request.fields.at("sql") == " SELECT ROWID FROM T WHERE A > :V1") {
            values.push_back(request.fields.at("values"));
        }
    }
    // Exactly one such execute is expected, with the bound 3 among its values. A second one would
    // mean that the query ran twice.
    EXPECT_THAT(values, ElementsAre(HasSubstr("3"))) << requestLog();
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
}

// The server refuses the ROWID query with an error on every attempt. The driver tries a second
// time with placeholder values and then gives up the keyset for a static cursor, which runs the
// application's own query.
TEST_F(OracleFetch, AKeysetDescribeThatLacksBindsIsRetriedOnceWithPlaceholders) {
    defineNumberedTable(3);
    server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T WHERE A > :V1", .error = 1008});
    // The query that the static cursor falls back to; without this answer there would be nothing
    // to open.
    server.answer(OracleAnswer{.sql = "SELECT A, B FROM T WHERE A > :V1", .table = "T"});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    SQLINTEGER bound = 1;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &bound, 0, nullptr));
    server.takeRequests();
    EXPECT_EQ(statement.execDirect("SELECT A, B FROM T WHERE A > ?"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.states(), ElementsAre("01S02"));
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_STATIC});
    int describes = 0;
    std::vector<std::string> executed;
    for (const OracleRequest& request : server.takeRequests()) {
        const auto sql = request.fields.find("sql");
        if (sql == request.fields.end()) {
            continue;
        }
        // Both attempts at the ROWID query are counted, with or without values. For the
        // application's query only the runs that carry values are kept.
        if (sql->second == " SELECT ROWID FROM T WHERE A > :V1") {
            ++describes;
        } else if (sql->second == "SELECT A, B FROM T WHERE A > :V1" && request.fields.count("values") != 0) {
            executed.push_back(request.fields.at("values"));
        }
    }
    // The first attempt and one retry. More would mean that the driver goes on trying against an
    // error that does not go away.
    EXPECT_EQ(describes, 2);
    // The placeholder value stays with the describe; the query runs with the application's.
    EXPECT_THAT(executed, ElementsAre(HasSubstr("1")));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
}

TEST_F(OracleFetch, ALongValueCutToTheBufferSaysSo) {
    server.answer(OracleAnswer{.sql = "SELECT L FROM T",
                               .columns = {{.name = "L", .type = 8}},
                               .rows = {{std::string(3000, 'x')}, {std::string(100, 'y')}}});
    // LONG values are fetched into a buffer of 1 KiB.
    connect("DefaultLongDataBuffLen=1");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT L FROM T"));
    // Larger than the 3000 characters of the value, so a cut can only come from the driver's own 1
    // KiB fetch buffer and not from this one.
    std::vector<char> text(4096);
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << statement.messages();
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &length),
              SQL_SUCCESS_WITH_INFO);
    // 1024 of the 3000 characters are left, and the warning is the application's only sign that
    // the rest is missing.
    EXPECT_EQ(std::strlen(text.data()), 1024U);
    EXPECT_THAT(statement.messages(), HasSubstr("cut"));
    // The cut must not spill into the next row, whose 100 characters come whole.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << statement.messages() << requestLog();
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &length));
    EXPECT_EQ(length, 100);
}

// A server that sends more than it described: the fetch keeps what the define holds, and says that the rest is lost,
// bound in a rowset and through SQLGetData alike; a value that fits beside it is whole and says nothing.
TEST_F(OracleFetch, AValueLongerThanItsDescribedSizeComesCutWithAWarning) {
    // N holds 20 bytes: ten national characters, where the server sends twenty.
    server.answer(OracleAnswer{.sql = "SELECT N, V FROM T",
                               .columns = {{.name = "N", .type = typeVarchar2, .size = 20, .form = 2},
                                           {.name = "V", .type = typeVarchar2, .size = 4}},
                               .rows = {{"abcdefghijklmnopqrst", "abcdefgh"}, {"short", "ok"}}});
    connect("EnableNcharSupport=1");
    const std::u16string keptN = u"abcdefghij";
    {
        // Bound columns first: two rows in one rowset, where the first has both values cut and the
        // second has both whole. The statement ends with the block, before the same query is read
        // with SQLGetData.
        Statement statement(connection);
        constexpr SQLULEN rows = 2;
        std::array<std::array<SQLWCHAR, 32>, rows> national{};
        std::array<std::array<char, 16>, rows> narrow{};
        std::array<SQLLEN, rows> nationalLengths{};
        std::array<SQLLEN, rows> narrowLengths{};
        std::array<SQLUSMALLINT, rows> statuses{};
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rows));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        // With column-wise binding the size of one element is also the step from row to row, so
        // row 2 is written at national[1] and narrow[1].
        ASSERT_SQL(statement,
                   SQLBindCol(statement, 1, SQL_C_WCHAR, national.data(), sizeof national[0], nationalLengths.data()));
        ASSERT_SQL(statement,
                   SQLBindCol(statement, 2, SQL_C_CHAR, narrow.data(), sizeof narrow[0], narrowLengths.data()));
        ASSERT_SQL(statement, statement.execDirect("SELECT N, V FROM T"));
        EXPECT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO);
        // Two warnings, one for each cut column of the first row; the second row adds none.
        EXPECT_THAT(statement.states(), ElementsAre("01004", "01004")) << statement.messages();
        EXPECT_THAT(statement.messages(), HasSubstr("was cut"));
        // The warning is tied to the row that was cut. An application that looks at the statuses
        // can tell which row of the rowset is incomplete.
        EXPECT_THAT(statuses, ElementsAre(SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(national[0].data())), keptN);
        // The length counts the bytes kept: ten characters of two bytes are 20, not the 40 that
        // the server's text would take.
        EXPECT_EQ(nationalLengths[0], static_cast<SQLLEN>(2 * keptN.size()));
        EXPECT_STREQ(narrow[0].data(), "abcd");
        EXPECT_STREQ(narrow[1].data(), "ok");
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(national[1].data())), u"short");
    }
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT N, V FROM T"));
    std::array<SQLWCHAR, 32> national{};
    std::array<char, 16> narrow{};
    SQLLEN length = 0;
    ASSERT_SQL(statement, SQLFetch(statement));
    // Read singly, each cut column reports its own warning with its own call, so one 01004 is
    // expected where the rowset had two.
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_WCHAR, national.data(), sizeof national, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.states(), ElementsAre("01004")) << statement.messages();
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(national.data())), keptN);
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, narrow.data(), sizeof narrow, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(narrow.data(), "abcd");
    ASSERT_SQL(statement, SQLFetch(statement));
    // Plain success for both columns of the second row: the warnings of the first must not stick
    // to the column.
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_WCHAR, national.data(), sizeof national, &length), SQL_SUCCESS)
        << statement.messages();
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, narrow.data(), sizeof narrow, &length), SQL_SUCCESS)
        << statement.messages();
    EXPECT_STREQ(narrow.data(), "ok");
}

// Text of odd widths, whose elements are padded to four bytes, zoned timestamps and LOB prefixes come back from the
// static cache as they were fetched, row by row.
TEST_F(OracleFetch, TheStaticCacheKeepsEveryColumnOfEveryRow) {
    const std::string columns = R"([{"name":"S","type":1,"size":3},{"name":"Z","type":181},{"name":"C","type":112},)"
                                R"({"name":"B","type":113}])";
    std::string rows;
    for (int row = 1; row <= 40; ++row) {
        // The length runs through 2, 3, 1 and the letter changes with the row: "bb", "ccc", "d"
        // for the first three. A value read from a wrong place in the cache would differ in length
        // or letter.
        const std::string text = std::string(static_cast<std::size_t>(row % 3 + 1), static_cast<char>('a' + row % 26));
        // The zoned timestamp varies in its last digit of seconds. The CLOB grows by ten
        // characters a row and the BLOB by one byte, so no two rows have LOBs of equal length.
        rows += std::string(rows.empty() ? "" : ",") + R"([")" + text + R"(","2024-02-29T13:05:0)" +
                std::to_string(row % 10) + R"(+05:30",{"generated":{"length":)" + std::to_string(row * 10) +
                R"(,"pattern":"xyz"}},{"generated":{"length":)" + std::to_string(row) + R"(,"pattern":"0102"}}])";
    }
    server.answer(OracleAnswer{.sql = "SELECT S, Z, C, B FROM T",
                               .json = R"({"columns":)" + columns + R"(,"rows":[)" + rows + "]}"});
    connect("EnableTimestampWithTimeZone=1");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_SQL(statement, statement.execDirect("SELECT S, Z, C, B FROM T"));
    // The order jumps from the last row to the first and about, so the rows have to come from the
    // cache rather than from the stream of the fetch.
    for (const int row : {40, 1, 17, 39, 2}) {
        SCOPED_TRACE(row);
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, row));
        EXPECT_EQ(statement.text(1),
                  std::string(static_cast<std::size_t>(row % 3 + 1), static_cast<char>('a' + row % 26)));
        EXPECT_THAT(statement.text(2), HasSubstr("13:05:0" + std::to_string(row % 10)));
        std::string clob;
        // Rebuilds the generated value: the pattern "xyz" repeated and cut at ten times the row
        // number.
        for (int i = 0; i < row * 10; ++i) {
            clob += "xyz"[i % 3];
        }
        EXPECT_EQ(statement.text(3), clob);
        std::string blob;
        // The pattern is the two bytes 01 and 02, and the BLOB read as text shows each byte as two
        // digits: row 3 is "010201".
        for (int i = 0; i < row; ++i) {
            blob += i % 2 == 0 ? "01" : "02";
        }
        EXPECT_EQ(statement.text(4), blob);
    }
}

TEST_F(OracleFetch, TheStaticCacheKeepsLongValues) {
    // LONG and LONG RAW values are cached as their length and bytes; each is read back whole and without the
    // neighbouring rows' bytes.
    std::string rows;
    // The text has seven letters more in each row, and the bytes change between "FF" and "0A0B"
    // with odd and even rows. Row 2 is fourteen times 'c' and "0A0B0A0B", so leftovers of a
    // neighbour would be noticed.
    for (int row = 1; row <= 12; ++row) {
        const std::string text(static_cast<std::size_t>(row * 7), static_cast<char>('a' + row));
        std::string bytes;
        for (int i = 0; i < row; ++i) {
            bytes += row % 2 == 0 ? "0A0B" : "FF";
        }
        rows += std::string(rows.empty() ? "" : ",") + R"([")" + std::to_string(row) + R"(",")" + text + R"(",")" +
                bytes + R"("])";
    }
    server.answer(OracleAnswer{
        .sql = "SELECT N, L, R FROM T",
        .json = R"({"columns":[{"name":"N","type":2,"precision":5},{"name":"L","type":8},{"name":"R","type":24}],)"
                R"("rows":[)" +
                rows + "]}"});
    connect("EnableStaticCursorsForLongData=1");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_SQL(statement, statement.execDirect("SELECT N, L, R FROM T"));
    SQLULEN cursorType = 0;
    // Asks for the cursor type in use after the execute, since the driver can replace the
    // requested one. Otherwise the moves below might not test the static cache at all.
    ASSERT_SQL(statement, SQLGetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, &cursorType, 0, nullptr));
    EXPECT_EQ(cursorType, SQLULEN{SQL_CURSOR_STATIC});
    for (const int row : {12, 1, 7, 2, 11}) {
        SCOPED_TRACE(row);
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, row));
        EXPECT_EQ(statement.text(1), std::to_string(row));
        EXPECT_EQ(statement.text(2), std::string(static_cast<std::size_t>(row * 7), static_cast<char>('a' + row)));
        std::string bytes;
        for (int i = 0; i < row; ++i) {
            bytes += row % 2 == 0 ? "0A0B" : "FF";
        }
        EXPECT_EQ(statement.text(3), bytes);
    }
}

TEST_F(OracleFetch, AnXmlTypeColumnReadsInEveryCursorAndCallForm) {
    // The stand-in's XMLType values are NULL: the rows around them keep their own values.
    std::string rows;
    // The text grows by one 'x' a row and stands before the XML column, the number stands after
    // it. If the XML column were read with a wrong length, the number behind it would come out
    // wrong.
    for (int row = 1; row <= 9; ++row) {
        rows += std::string(rows.empty() ? "" : ",") + R"([")" + std::string(static_cast<std::size_t>(row), 'x') +
                R"(",null,")" + std::to_string(row) + R"("])";
    }
    server.answer(OracleAnswer{.sql = "SELECT S, X, N FROM T",
                               .json = R"({"columns":[{"name":"S","type":1,"size":12},)"
                                       R"({"name":"X","type":109,"typeId":"00000000000000000000000000020100"},)"
                                       R"({"name":"N","type":2,"precision":5}],"rows":[)" +
                                       rows + "]}"});
    for (const char* extra : {"", "WireProtocolMode=1;"}) {
        for (const SQLULEN cursorType : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
            SCOPED_TRACE(std::string(extra) + " cursor " + std::to_string(cursorType));
            // The option belongs to the connection string, so each combination opens a connection
            // of its own instead of using the fixture's.
            Connection own(environment);
            ASSERT_SQL(own, own.connect(connectionString(extra)));
            Statement statement(own);
            ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, cursorType));
            ASSERT_SQL(statement, statement.execDirect("SELECT S, X, N FROM T"));
            // The static cursor is read out of order, which shows that its rows are cached
            // properly. A forward-only cursor can only go from the first row to the last.
            const std::vector<int> order = cursorType == SQL_CURSOR_STATIC
                                               ? std::vector<int>{9, 1, 5, 2}
                                               : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
            for (const int row : order) {
                SCOPED_TRACE(row);
                ASSERT_SQL(statement, cursorType == SQL_CURSOR_STATIC
                                          ? SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, row)
                                          : SQLFetch(statement));
                EXPECT_EQ(statement.text(1), std::string(static_cast<std::size_t>(row), 'x'));
                char value[16];
                SQLLEN length = 0;
                ASSERT_SQL(statement, SQLGetData(statement, 2, SQL_C_CHAR, value, sizeof value, &length));
                EXPECT_EQ(length, SQL_NULL_DATA);
                EXPECT_EQ(statement.text(3), std::to_string(row));
            }
        }
    }
}

TEST_F(OracleFetch, AnExportedTimestampWithTimeZoneColumnKeepsItsZoneType) {
    server.answer(OracleAnswer{.sql = "SELECT Z FROM T",
                               .columns = {{.name = "Z", .type = 181, .scale = 3}},
                               .rows = {{"2004-02-29T13:05:06.123+05:30"}}});
    connect("EnableTimestampWithTimeZone=1");
    const TemporaryDirectory folder;
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT Z FROM T"));
    // The export runs through statement attributes of this driver. `version` tells it which layout
    // of the structure the caller was built with.
    VantorelExportOptions options{.version = VANTOREL_EXPORT_OPTIONS_VERSION,
                                  .codePage = 106,
                                  .writesLog = 0,
                                  .errorTolerance = 0,
                                  .warningTolerance = 0};
    // The options have to be set before the file name. The wrapped length tells the driver manager
    // that the value is a block of bytes to pass on, not a string or an integer.
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, VANTOREL_ATTR_EXPORT_OPTIONS, &options,
                                         SQL_LEN_BINARY_ATTR(static_cast<SQLINTEGER>(sizeof options))));
    const std::u16string file = utf16(folder.file("t.csv"));
    // Setting the file name is what makes the export run: the files are looked for directly
    // afterwards, with no other call in between.
    ASSERT_SQL(statement, SQLSetStmtAttrW(statement, VANTOREL_ATTR_EXPORT_FILE, sqlText(file), SQL_NTS));
    // The description is found by its extension, so its name does not matter. If there is none the
    // string stays empty and the check below fails.
    std::string description;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().extension() == ".xml") {
            std::ifstream in(entry.path());
            description.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    EXPECT_THAT(description, HasSubstr(R"(datatype="DATETIME_WITH_TZ")"));
}

// Takes the bookmark of row 2, moves away to the last row, and returns by it, once with an offset
// and once without, for both kinds of scrollable cursor.
TEST_F(OracleFetch, ABookmarkLeadsBackToItsRow) {
    defineNumberedTable(5);
    connect();
    for (const SQLULEN cursorType : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_STATIC}}) {
        SCOPED_TRACE(cursorType);
        Statement statement(connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, cursorType));
        // Bookmarks must be asked for before the statement is executed; column 0, from which the
        // bookmark is read below, exists only then.
        ASSERT_SQL(statement, statement.set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE));
        ASSERT_SQL(statement, statement.execDirect("SELECT A, B FROM T"));
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 2));
        std::array<unsigned char, 16> bookmark{};
        SQLLEN length = 0;
        ASSERT_SQL(statement, SQLGetData(statement, 0, SQL_C_VARBOOKMARK, bookmark.data(),
                                         static_cast<SQLLEN>(bookmark.size()), &length));
        // The statement keeps the address and not a copy, so the array has to live and stay
        // unchanged until the last fetch by bookmark.
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, bookmark.data()));
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
        // The offset counts from the bookmarked row and not from the current one: row 2 + 1 is row
        // 3, though the cursor stands on row 5.
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, 1));
        EXPECT_EQ(statement.text(1), "3");
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, 0));
        EXPECT_EQ(statement.text(1), "2");
    }
}

/// The bytes of the heap in use now.
std::size_t heapInUse() {
    // Large blocks are mapped on their own and are missing from the first figure, so both are
    // added. Without the second a driver that held a whole LOB in one block would go unnoticed.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

TEST_F(OracleFetch, HundredMegabyteLobsStreamInConstantMemory) {
    constexpr std::size_t length = 100'000'000;
    const std::string columns = R"([{"name":"C","type":112},{"name":"B","type":113}])";
    server.answer(OracleAnswer{.sql = "SELECT C, B FROM T",
                               .json = R"({"columns":)" + columns + R"(,"rows":[[{"generated":{"length":)" +
                                       std::to_string(length) + R"(,"pattern":"abcdefg"}},{"generated":{"length":)" +
                                       std::to_string(length) + R"(,"pattern":"00ff7f"}}]]})"});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT C, B FROM T"));
    ASSERT_SQL(statement, SQLFetch(statement));
    // The baseline is taken after the fetch, so it already holds what the statement and its row
    // need. The buffer for the pieces comes later and counts as part of the growth.
    const std::size_t before = heapInUse();
    std::size_t peak = before;
    std::vector<char> piece(1 << 20);
    struct Column {
        SQLUSMALLINT number;
        SQLSMALLINT cType;
        std::string_view pattern;
    };
    // The length is given because the first byte is zero; as a plain C string the pattern would be
    // empty. The string has to outlive the loop, whose columns only refer to it.
    const std::string blobPattern("\x00\xff\x7f", 3);
    for (const Column& column : {Column{1, SQL_C_CHAR, "abcdefg"}, Column{2, SQL_C_BINARY, blobPattern}}) {
        SCOPED_TRACE(column.number);
        std::size_t total = 0;
        bool patternHolds = true;
        SQLRETURN outcome = SQL_SUCCESS_WITH_INFO;
        int calls = 0;
        // SQL_SUCCESS_WITH_INFO means that the buffer was filled and more is to come, SQL_SUCCESS
        // that this was the last piece. The start value lets the first call happen.
        while (outcome == SQL_SUCCESS_WITH_INFO) {
            SQLLEN indicator = 0;
            outcome = SQLGetData(statement, column.number, column.cType, piece.data(),
                                 static_cast<SQLLEN>(piece.size()), &indicator);
            if (!SQL_SUCCEEDED(outcome)) {
                break;
            }
            ++calls;
            const std::size_t terminator = column.cType == SQL_C_CHAR ? 1 : 0;
            // While more is to come the indicator speaks of what was left and not of what was
            // delivered, so the size of a full buffer is used, less the terminator for text. The
            // last piece is measured by the indicator.
            const std::size_t got =
                outcome == SQL_SUCCESS_WITH_INFO ? piece.size() - terminator : static_cast<std::size_t>(indicator);
            // Checks one byte in 4099, which keeps 200 million bytes quick to go through. 4099 is
            // a multiple of neither 7 nor 3, so the samples reach every position of both patterns.
            for (std::size_t i = 0; i < got && patternHolds; i += 4099) {
                patternHolds = piece[i] == column.pattern[(total + i) % column.pattern.size()];
            }
            total += got;
            peak = std::max(peak, heapInUse());
        }
        EXPECT_EQ(outcome, SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(total, length);
        EXPECT_TRUE(patternHolds);
        // 100,000,000 bytes in pieces of 1 MiB take 96 calls. Far fewer would mean that the value
        // did not come in pieces of the buffer's size.
        EXPECT_GT(calls, 90);
    }
    // 32 MiB of growth are allowed, the 1 MiB buffer included. Holding even one of the two LOBs
    // whole would take about three times that.
    EXPECT_LT(peak - before, std::size_t{32} << 20);
}

TEST_F(OracleFetch, ALongValuePutInPiecesGoesIntoATemporaryLobInWholeCharacters) {
    server.answer(OracleAnswer{.sql = "INSERT INTO T (C) VALUES (:V1)", .rowCount = 1});
    server.answer(OracleAnswer{.sql = "INSERT INTO T (B) VALUES (:V1)", .rowCount = 1});
    // The table's LOB columns, which the driver finds before it chooses how a long value goes.
    server.answer(
        OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "C", .type = 112}, {.name = "B", .type = 113}}});
    connect();
    // 2.5 MiB of UTF-16 with a surrogate pair across the first 1 MiB mark, put in pieces of an odd byte count.
    constexpr std::size_t units = std::size_t{5} << 18;
    std::u16string text(units, u'x');
    // Every seventh unit gets a changing letter between the x's, so that a piece lost, doubled or
    // shifted changes the stored value.
    for (std::size_t unit = 0; unit < units; unit += 7) {
        text[unit] = static_cast<char16_t>(u'a' + unit % 26);
    }
    // The pair takes units 524287 and 524288, that is, bytes 1048574 to 1048577, and so lies
    // across the mark at 1048576.
    text[(std::size_t{1} << 19) - 1] = 0xD83D;
    text[std::size_t{1} << 19] = 0xDE00;
    std::string binary(std::size_t{3} << 19, '\0');
    for (std::size_t at = 0; at < binary.size(); ++at) {
        // The bytes repeat after 251, which does not divide the sizes of the blocks, so a block
        // stored in the wrong place would not look right by chance.
        binary[at] = static_cast<char>(at * 7 % 251);
    }
    struct Case {
        const char* sql;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::string value;
        int lobType;
        std::string stored;
        // The sizes in bytes of the blocks that the driver appends to the temporary LOB, in order.
        std::vector<std::size_t> appends;
    };
    std::string wideBytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    // The server holds the text with the high byte of each unit first, while the application hands
    // it over in the machine's order. The expected content is therefore swapped here.
    std::string bigEndian;
    for (const char16_t unit : text) {
        bigEndian += static_cast<char>(unit >> 8);
        bigEndian += static_cast<char>(unit & 0xFF);
    }
    // The first text block stops 2 bytes short of 1 MiB to keep the surrogate pair together. The
    // next is a full 1 MiB and the last holds the other 524290 bytes, 2621440 in all. Binary data
    // has no characters to respect and is cut at exactly 1 MiB.
    const std::vector<Case> cases = {
        {"INSERT INTO T (C) VALUES (?)",
         SQL_C_WCHAR,
         SQL_WLONGVARCHAR,
         wideBytes,
         112,
         bigEndian,
         {(std::size_t{1} << 20) - 2, std::size_t{1} << 20, (std::size_t{1} << 19) + 2}},
        {"INSERT INTO T (B) VALUES (?)",
         SQL_C_BINARY,
         SQL_LONGVARBINARY,
         binary,
         113,
         binary,
         {std::size_t{1} << 20, std::size_t{1} << 19}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.sql);
        Statement statement(connection);
        SQLLEN atExecution = SQL_DATA_AT_EXEC;
        // The parameter has no buffer: SQL_DATA_AT_EXEC says that its value follows later. The
        // address is merely a token that SQLParamData hands back, so the 1 is not read through.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType,
                                               item.value.size(), 0, reinterpret_cast<SQLPOINTER>(1), 0, &atExecution));
        ASSERT_EQ(statement.execDirect(item.sql), SQL_NEED_DATA) << statement.messages();
        SQLPOINTER token = nullptr;
        // The sequence is fixed by ODBC: the execute asks for data, this call names the parameter
        // that is wanted, the pieces follow, and a last SQLParamData ends the value and runs the
        // statement.
        ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA) << statement.messages();
        server.takeRequests();
        // An odd size splits a two-byte unit between two pieces, so the driver has to hold the odd
        // byte back and join it to the next piece.
        constexpr std::size_t piece = 333333;
        for (std::size_t at = 0; at < item.value.size(); at += piece) {
            const std::size_t length = std::min(piece, item.value.size() - at);
            ASSERT_SQL(statement,
                       SQLPutData(statement, const_cast<char*>(item.value.data()) + at, static_cast<SQLLEN>(length)));
        }
        ASSERT_SQL(statement, SQLParamData(statement, &token));
        std::vector<std::size_t> appends;
        int lobNumber = 0;
        std::string binds;
        for (const OracleRequest& request : server.takeRequests()) {
            // Notes the size of each append and the number of the LOB it went to. The number leads
            // to the stored content below, and the execute shows as what type the value was bound.
            if (request.text == "lob" && request.fields.at("operation") == "append") {
                appends.push_back(std::stoul(request.fields.at("bytes")));
                lobNumber = std::stoi(request.fields.at("lob"));
            }
            if (request.text == "execute") {
                binds = request.fields.at("binds");
            }
        }
        EXPECT_EQ(appends, item.appends);
        EXPECT_THAT(binds, HasSubstr(std::to_string(item.lobType) + ":"));
        // Still 0 if no append was seen, in which case there is no LOB to look at.
        ASSERT_NE(lobNumber, 0);
        const OracleLob lob = server.lob(lobNumber);
        EXPECT_EQ(lob.type, item.lobType);
        // Compared as a condition, so that a failure prints the size instead of megabytes of
        // content.
        EXPECT_TRUE(lob.data == item.stored) << lob.data.size() << " bytes stored";
    }
}

TEST(OracleLobReads, AReadOfNoUnitsEndsTheValue) {
    // A server may answer a read with no units although the LOB's length says more: the value ends there, at once,
    // for a bound column and for SQLGetData in pieces alike, and the next row is read as usual.
    OdbcSandbox sandbox;
    // The setting belongs to the server as a whole, which is why this test does without the
    // fixture and sets up its own sandbox, server and connection.
    OracleServer server(OracleServerSettings{{"lob_reads_end_at", "40000"}});
    server.answer(OracleAnswer{.sql = "SELECT B FROM T",
                               .json = R"({"columns":[{"name":"B","type":113}],"rows":[[{"generated":{"length":100000,)"
                                       R"("pattern":"0102030405"}}],[null]]})"});
    Environment environment;
    Connection connection{environment};
    ASSERT_SQL(connection, connection.connect("Driver=" + libraryFile("orawire") +
                                              ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
                                              ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;"));
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT B FROM T"));
    ASSERT_SQL(statement, SQLFetch(statement));
    std::vector<unsigned char> value;
    std::array<unsigned char, 7000> piece{};
    SQLRETURN outcome = SQL_SUCCESS;
    int calls = 0;
    // 100000 bytes in pieces of 7000 take 15 calls at most, so 100 is reached only if the value
    // does not end.
    for (; calls < 100; ++calls) {
        SQLLEN length = 0;
        outcome = SQLGetData(statement, 1, SQL_C_BINARY, piece.data(), static_cast<SQLLEN>(piece.size()), &length);
        if (!SQL_SUCCEEDED(outcome)) {
            break;
        }
        ASSERT_NE(length, SQL_NULL_DATA);
        // While more is to come the length may be unknown or larger than the piece, so it is
        // limited to what the buffer can hold.
        const std::size_t got = length == SQL_NO_TOTAL ? piece.size() : std::min<std::size_t>(length, piece.size());
        value.insert(value.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // The early end has to look like the ordinary end of a value, not like an error.
    EXPECT_EQ(outcome, SQL_NO_DATA) << statement.messages();
    EXPECT_LT(calls, 100);
    // The value holds at least the 40000 bytes of the setting and less than the 100000 that its
    // length promised. The exact figure is left open.
    ASSERT_GE(value.size(), 40000U);
    EXPECT_LT(value.size(), 100000U);
    for (std::size_t index = 0; index < value.size(); ++index) {
        // The pattern is the bytes 1 to 5, so byte 0 is 1, byte 4 is 5 and byte 5 is 1 again. It
        // shows that nothing was invented or repeated where the reads broke off.
        ASSERT_EQ(value[index], index % 5 + 1) << "at byte " << index;
    }
    // The next row must still be readable. Its NULL shows that nothing of the broken-off value is
    // carried over.
    ASSERT_SQL(statement, SQLFetch(statement));
    SQLLEN length = 0;
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_BINARY, piece.data(), 1, &length));
    EXPECT_EQ(length, SQL_NULL_DATA);
}

} // namespace
} // namespace vantorel::test
