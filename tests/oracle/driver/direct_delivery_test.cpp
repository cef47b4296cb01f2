// Values that go straight from the row buffer into bound columns arrive exactly as the general conversion delivers
// them: the same bytes, lengths, indicators, row statuses and diagnostics, for values that fit and for values that are
// cut, out of range or NULL. SQL_ATTR_MAX_LENGTH makes every value take the general conversion, which the same rows
// read without it are held against.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// Each test scripts rows on a test server, reads them through the driver and compares what came
// back. The query is run once with SQL_ATTR_MAX_LENGTH set and once without, and each run is
// flattened into a Reading, so a single equality check covers return codes, diagnostics, buffers
// and indicators together. The fixture holds the server and one connection; a test connects first,
// then registers an answer, then reads, and the readings open their own statements on that
// connection. Shapes are read both as a bound rowset and value by value, while the mixed test
// binds many column types side by side. Some results are also checked against literals, which
// would expose a mistake common to both paths.
constexpr int typeNumber = 2;
constexpr int typeVarchar2 = 1;
constexpr int typeDate = 12;
constexpr int typeTimestamp = 180;
constexpr int typeBinaryDouble = 101;
// Fill for buffers before a fetch. Both readings start from the same pattern, so a byte written
// past the end of a value by just one of them shows up as a difference.
constexpr std::byte untouched{0xAB};
// The scripted answer and the executed statement share this constant, so the two texts cannot
// drift apart. The select list must match the column names V, W and X that answer() sets up.
constexpr const char* query = "SELECT V, W, X FROM T";

using Values = std::vector<std::optional<std::string>>;

/// A column of one shape, its values, and how the application binds it.
struct Shape {
    OracleColumn column;
    SQLSMALLINT cType;
    // In bytes, also for SQL_C_WCHAR: 42 holds 20 two-byte units and a terminator. It is the
    // distance between rows in the bound buffer as well, so for a fixed-size C type it must equal
    // the size of that type.
    SQLLEN width;
    // One entry per row, with nullopt for NULL. The number of entries also sets the rowset size
    // and the number of fetches.
    Values values;
};

/// What the application saw of one reading.
struct Reading {
    // Holds a single entry for a rowset, but one per SQLGetData call when reading by value.
    std::vector<SQLRETURN> outcomes;
    // Filled by the rowset readings; stays empty when reading by value, where the outcomes carry
    // the same information.
    std::vector<SQLUSMALLINT> statuses;
    std::vector<std::string> diagnostics;
    std::vector<std::byte> bytes;
    std::vector<SQLLEN> indicators;

    // Compares member by member, so a field added to Reading takes part in the tests without
    // further work.
    bool operator==(const Reading&) const = default;
};

// GoogleTest finds this function through the namespace of Reading and uses it to print both sides
// of a failed comparison.
void PrintTo(const Reading& reading, std::ostream* out) {
    *out << "outcomes";
    for (const SQLRETURN outcome : reading.outcomes) {
        *out << ' ' << outcome;
    }
    *out << "; indicators";
    for (const SQLLEN indicator : reading.indicators) {
        *out << ' ' << indicator;
    }
    *out << "; diagnostics";
    for (const std::string& diagnostic : reading.diagnostics) {
        *out << " [" << diagnostic << ']';
    }
    *out << "; bytes " << ::testing::PrintToString(reading.bytes);
}

// Appends, so the diagnostics of several calls build up in call order. It has to run directly
// after the call of interest, because the next ODBC function on the same statement handle discards
// its diagnostics.
void keepDiagnostics(const Statement& statement, Reading& reading) {
    for (const Diagnostic& diagnostic : statement.diagnostics()) {
        reading.diagnostics.push_back(diagnostic.state + " " + diagnostic.message);
    }
}

// Connecting is left to the tests, since host and port come from the running server object. The
// answers registered on the server are shared state: each test replaces them before it reads.
class OracleDirectDelivery : public ::testing::Test {
protected:
    OracleDirectDelivery() : server(OracleServerSettings{}) {}

    void connect() {
        ASSERT_SQL(connection, connection.connect("Driver=" + libraryFile("orawire") +
                                                  ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
                                                  ";PortNumber=" + std::to_string(server.port()) +
                                                  ";ServiceName=ORCL;EnableNcharSupport=1"));
    }

    /// The values three times in a row, so that SQLGetData reads them both as a first column and as later ones.
    void answer(const Shape& shape) {
        // Shapes all use the same query text, so the answer of the previous shape has to go before
        // the new one is registered.
        server.clearAnswers();
        OracleColumn second = shape.column;
        second.name = "W";
        OracleColumn third = shape.column;
        third.name = "X";
        OracleAnswer answer{.sql = query, .columns = {shape.column, second, third}};
        for (const std::optional<std::string>& value : shape.values) {
            answer.rows.push_back({value, value, value});
        }
        server.answer(answer);
    }

    /// All rows in one rowset, bound by column; with `general`, every value takes the general conversion.
    Reading readRowset(const Shape& shape, bool general) {
        Reading reading;
        const std::size_t rows = shape.values.size();
        reading.bytes.assign(rows * static_cast<std::size_t>(shape.width), untouched);
        // -7 is neither a length nor SQL_NULL_DATA or SQL_NO_TOTAL, and 99 in the next line is no
        // row status, so an entry the driver never wrote remains recognisable.
        reading.indicators.assign(rows, -7);
        reading.statuses.assign(rows, 99);
        // A new statement for each reading keeps SQL_ATTR_MAX_LENGTH and the bindings of one
        // reading from leaking into the next.
        Statement statement(connection);
        if (general) {
            // 1 << 20 is 1048576 bytes, far longer than any value in these tests, so the limit
            // itself cuts nothing; values are cut by the buffer width alone.
            EXPECT_EQ(statement.set(SQL_ATTR_MAX_LENGTH, 1 << 20), SQL_SUCCESS) << statement.messages();
        }
        EXPECT_EQ(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rows), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, reading.statuses.data()), SQL_SUCCESS);
        // Binding is by column: the value of row r starts at r * width, and its indicator is
        // element r.
        EXPECT_EQ(SQLBindCol(statement, 1, shape.cType, reading.bytes.data(), shape.width, reading.indicators.data()),
                  SQL_SUCCESS);
        EXPECT_EQ(statement.execDirect(query), SQL_SUCCESS) << statement.messages();
        // The outcome is recorded rather than expected, because many shapes contain cut or
        // out-of-range values on purpose. The caller judges it by comparison.
        reading.outcomes.push_back(SQLFetch(statement));
        keepDiagnostics(statement, reading);
        clearBytesOfFailedRows(reading, shape.width);
        return reading;
    }

    /// Row by row, each value through SQLGetData into a buffer of the width; the third column without a length target.
    Reading readByValue(const Shape& shape, bool general) {
        Reading reading;
        Statement statement(connection);
        if (general) {
            EXPECT_EQ(statement.set(SQL_ATTR_MAX_LENGTH, 1 << 20), SQL_SUCCESS) << statement.messages();
        }
        EXPECT_EQ(statement.execDirect(query), SQL_SUCCESS) << statement.messages();
        for (std::size_t row = 0; row < shape.values.size(); ++row) {
            EXPECT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
            for (const SQLUSMALLINT column : {1, 2, 3}) {
                // A new buffer and indicator for each call, so nothing from the previous value can
                // pass for output of this one.
                std::vector<std::byte> buffer(static_cast<std::size_t>(shape.width), untouched);
                SQLLEN indicator = -7;
                // ODBC reports a NULL read without an indicator pointer as an error (22002). For a
                // NULL row the third column therefore tests the error path: it adds an outcome and
                // a diagnostic but no bytes.
                const SQLRETURN outcome = SQLGetData(statement, column, shape.cType, buffer.data(), shape.width,
                                                     column != 3 ? &indicator : nullptr);
                reading.outcomes.push_back(outcome);
                keepDiagnostics(statement, reading);
                if (outcome != SQL_ERROR) {
                    reading.bytes.insert(reading.bytes.end(), buffer.begin(), buffer.end());
                    // For the third column this is still the initial -7, since the driver was
                    // given no address to write to.
                    reading.indicators.push_back(indicator);
                }
            }
        }
        return reading;
    }

    /// What a row that failed left in its buffer is not defined.
    static void clearBytesOfFailedRows(Reading& reading, SQLLEN width) {
        for (std::size_t row = 0; row < reading.statuses.size(); ++row) {
            if (reading.statuses[row] == SQL_ROW_ERROR) {
                std::fill_n(reading.bytes.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(width)),
                            width, std::byte{0});
            }
        }
    }

    // Declaration order matters: members are destroyed in reverse, so the connection goes before
    // the environment it was built from, and both go before the server they talk to.
    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

// These descriptions are all named V, the first column of the query; answer() renames its copies
// to W and X.
const OracleColumn integer{.name = "V", .type = typeNumber, .precision = 10};
const OracleColumn bigInteger{.name = "V", .type = typeNumber, .precision = 19};
const OracleColumn decimal{.name = "V", .type = typeNumber, .precision = 18, .scale = 4};
const OracleColumn binaryDouble{.name = "V", .type = typeBinaryDouble};
const OracleColumn timestamp{.name = "V", .type = typeTimestamp, .scale = 6};
const OracleColumn shortTimestamp{.name = "V", .type = typeTimestamp, .scale = 3};
const OracleColumn date{.name = "V", .type = typeDate};
const OracleColumn text{.name = "V", .type = typeVarchar2, .size = 20};
const OracleColumn nationalText{.name = "V", .type = typeVarchar2, .size = 40, .form = 2};

// Includes both limits of a 32-bit integer, so the same list fits SQL_C_SLONG exactly and
// overflows a narrow character buffer.
const Values integers = {"0", "1", "-1", "2147483647", "-2147483648", "123456789", std::nullopt, "99"};
// Stays within 18 digits with 4 decimals: 12345678901234.5678 uses 14 digits before the point and
// 4 after it.
const Values decimals = {"0",   "1.5",        "-1.5",     "12345678901234.5678",  "-0.0001",
                         "100", std::nullopt, "123.4567", "-99999999999999.9999", "0.5"};
// Covers the first and last year, a leap day and a fraction of one microsecond. The column with
// scale 3 is given the same six-digit fractions.
const Values timestamps = {"2024-02-29T13:05:06.123456", "0001-01-01T00:00:00", "9999-12-31T23:59:59.999999",
                           std::nullopt, "1999-12-31T00:00:00.000001"};
// The 20-character value exactly fills a buffer of 21 with its terminator. The accented letter
// takes two bytes in UTF-8 but one unit in UTF-16, so lengths differ by target type.
const Values texts = {"abc", "abcdefghijklmnopqrst", "h\u00e9llo", std::nullopt, "a", "x y z"};
// The character beyond the 16-bit range becomes two UTF-16 units, so a count of characters and a
// count of units disagree for it.
const Values nationalTexts = {"abc", "h\u00e9llo \u20ac", "\U0001F600 smile", std::nullopt, "abcdefghijklmnopqrst"};
// Eight units, sixteen, one block and a tail that overlaps it, and surrogates in a later block or only in that tail.
const Values longNationalTexts = {"abcdefgh",
                                  "abcdefghijklmnop",
                                  "abcdefghijklmnopqr\u00e9",
                                  "abcdefgh\U0001F600ijkl",
                                  "abcdefghijklmnopq\U0001F600",
                                  "abcdefghijklmnopqrs"};
// Whole numbers around the 18 digits that a short decoding takes, with and without zero pairs behind their digits.
const Values wholeNumbers = {"999999999999999999",
                             "-999999999999999999",
                             "1000000000000000000",
                             "-1000000000000000000",
                             "100",
                             "-100",
                             "1000000",
                             "-7",
                             std::nullopt,
                             "120000000000000000"};

const std::vector<Shape> shapes = {
    {integer, SQL_C_SLONG, 4, integers},
    {integer, SQL_C_SSHORT, 2, {"32767", "-32768", "32768", "7", std::nullopt}},
    {integer, SQL_C_SBIGINT, 8, integers},
    {integer, SQL_C_DOUBLE, 8, integers},
    {integer, SQL_C_CHAR, 12, integers},
    {integer, SQL_C_CHAR, 4, integers},
    {bigInteger, SQL_C_SLONG, 4, {"2147483648", "-2147483649", "5", "9223372036854775807"}},
    {bigInteger, SQL_C_SBIGINT, 8, wholeNumbers},
    {bigInteger, SQL_C_SLONG, 4, wholeNumbers},
    {bigInteger,
     SQL_C_SBIGINT,
     8,
     {"9223372036854775807", "-9223372036854775808", "1234567890123456789", "99999999999999999", std::nullopt}},
    {decimal, SQL_C_SLONG, 4, {"1.5", "-2.5", "3", "0.0001", "-0.0001", "2147483647.5"}},
    {decimal, SQL_C_DOUBLE, 8, decimals},
    {decimal, SQL_C_CHAR, 24, decimals},
    // Cut fractions keep the integer part (01004); an integer part that does not fit is out of range (22003).
    {decimal, SQL_C_CHAR, 6, decimals},
    {decimal, SQL_C_CHAR, 1, {"1.5", "0"}},
    {decimal, SQL_C_WCHAR, 48, decimals},
    {decimal, SQL_C_WCHAR, 12, decimals},
    {binaryDouble, SQL_C_DOUBLE, 8, {"2.5", "-1E300", std::nullopt, "0"}},
    {timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), timestamps},
    {shortTimestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), timestamps},
    {date, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), {"2024-02-29T13:05:06", std::nullopt}},
    {text, SQL_C_CHAR, 21, texts},
    {text, SQL_C_CHAR, 5, texts},
    {text, SQL_C_WCHAR, 42, texts},
    {text, SQL_C_WCHAR, 8, texts},
    {nationalText, SQL_C_WCHAR, 42, nationalTexts},
    {nationalText, SQL_C_WCHAR, 8, nationalTexts},
    {nationalText, SQL_C_WCHAR, 42, longNationalTexts},
    {nationalText, SQL_C_WCHAR, 34, longNationalTexts},
    {nationalText, SQL_C_CHAR, 21, nationalTexts},
};

// One registered answer serves four executions of the query. The checks are non-fatal, so a shape
// that differs does not keep later shapes from being tested.
TEST_F(OracleDirectDelivery, EveryShapeReadsAsTheGeneralConversionReadsIt) {
    connect();
    for (const Shape& shape : shapes) {
        // The shapes share one test body, so this trace is what tells which entry of the table a
        // failure belongs to.
        SCOPED_TRACE(::testing::Message()
                     << "type " << shape.column.type << " scale " << shape.column.scale << " form " << shape.column.form
                     << " C type " << shape.cType << " width " << shape.width);
        answer(shape);
        EXPECT_EQ(readRowset(shape, false), readRowset(shape, true)) << "bound";
        EXPECT_EQ(readByValue(shape, false), readByValue(shape, true)) << "SQLGetData";
    }
}

/// A column of a mixed row: its description, how the application binds it, and its value in each row.
struct MixedColumn {
    OracleColumn column;
    SQLSMALLINT cType;
    SQLLEN width;
    // All columns of a mixed row need the same number of entries, because the row count is taken
    // from the first column.
    Values values;
};

// The order of this select list must follow the order of the column vector, as columns are bound
// by position.
const std::string mixedQuery = "SELECT A, B, C, D, E, F, G, H FROM M";

/// Every column bound by column, all rows in one rowset; with `general`, every value takes the general conversion.
std::vector<Reading> readMixedRowset(Connection& connection, const std::vector<MixedColumn>& columns, bool general) {
    const std::size_t rows = columns.front().values.size();
    std::vector<Reading> readings(columns.size());
    std::vector<SQLUSMALLINT> statuses(rows, 99);
    Statement statement(connection);
    if (general) {
        EXPECT_EQ(statement.set(SQL_ATTR_MAX_LENGTH, 1 << 20), SQL_SUCCESS) << statement.messages();
    }
    EXPECT_EQ(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rows), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()), SQL_SUCCESS);
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // The vector of readings has its final size already, so neither this reference nor the
        // buffers bound through it move before the fetch.
        Reading& reading = readings[index];
        reading.bytes.assign(rows * static_cast<std::size_t>(columns[index].width), untouched);
        reading.indicators.assign(rows, -7);
        EXPECT_EQ(SQLBindCol(statement, static_cast<SQLUSMALLINT>(index + 1), columns[index].cType,
                             reading.bytes.data(), columns[index].width, reading.indicators.data()),
                  SQL_SUCCESS);
    }
    EXPECT_EQ(statement.execDirect(mixedQuery), SQL_SUCCESS) << statement.messages();
    // The return code and the diagnostics belong to the fetch as a whole, so they are kept once,
    // in the first column's reading.
    readings.front().outcomes.push_back(SQLFetch(statement));
    keepDiagnostics(statement, readings.front());
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // Row status is shared by all columns: one failing value marks the row, and the buffers of
        // every column in that row are then zeroed.
        readings[index].statuses = statuses;
        for (std::size_t row = 0; row < rows; ++row) {
            // What a row that failed left in its buffers is not defined.
            if (statuses[row] == SQL_ROW_ERROR) {
                const auto width = static_cast<std::size_t>(columns[index].width);
                std::fill_n(readings[index].bytes.begin() + static_cast<std::ptrdiff_t>(row * width), width,
                            std::byte{0});
            }
        }
    }
    return readings;
}

// Rows whose columns are of every type that goes straight to the application, side by side, with the edge values of
// each: zero, negative values, 38 digits, exponents, integers at and beyond their limits (22003), text that fills its
// buffer and text that is cut (01004), and NULLs.
TEST_F(OracleDirectDelivery, MixedRowsReadAsTheGeneralConversionReadsThem) {
    connect();
    const std::vector<MixedColumn> columns = {
        {{.name = "A", .type = typeNumber, .precision = 10},
         SQL_C_SLONG,
         4,
         {"0", "-1", "2147483647", "-2147483648", "2147483648", std::nullopt, "7", "-2147483649"}},
        {{.name = "B", .type = typeNumber, .precision = 19},
         SQL_C_SBIGINT,
         8,
         {"9223372036854775807", "-9223372036854775808", "0", "-1", "1000000000000000000", "5", std::nullopt,
          "9223372036854775808"}},
        {{.name = "C", .type = typeNumber, .precision = 38},
         SQL_C_CHAR,
         40,
         {"12345678901234567890123456789012345678", "-12345678901234567890123456789012345678", "0", "-1", "1E100",
          "1E37", std::nullopt, "100"}},
        {{.name = "D", .type = typeNumber, .precision = 18, .scale = 4},
         SQL_C_CHAR,
         8,
         {"-0.0001", "123.4567", "0", "1.5", "-99999999999999.9999", std::nullopt, "2.25", "12345678901234.5"}},
        {{.name = "E", .type = typeBinaryDouble},
         SQL_C_DOUBLE,
         8,
         {"0", "-1E300", "2.5", std::nullopt, "1E-300", "-0.5", "3", "4"}},
        {{.name = "F", .type = typeTimestamp, .scale = 6},
         SQL_C_TYPE_TIMESTAMP,
         sizeof(SQL_TIMESTAMP_STRUCT),
         {"2024-02-29T13:05:06.123456", "0001-01-01T00:00:00", std::nullopt, "9999-12-31T23:59:59.999999",
          "2020-01-05T10:17:40", "1999-12-31T00:00:00.000001", "2000-01-01T00:00:00.5", "2038-01-19T03:14:08"}},
        {{.name = "G", .type = typeVarchar2, .size = 25},
         SQL_C_CHAR,
         21,
         {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu", "", std::nullopt, "h\u00e9llo", "abcdefghijklmnopqrstuvwxy",
          "a", "x y z"}},
        {{.name = "H", .type = typeVarchar2, .size = 50, .form = 2},
         SQL_C_WCHAR,
         42,
         {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu", "\U0001F600 smile", "h\u00e9llo \u20ac", std::nullopt,
          "abcdefgh", "abcdefghijklmnopqr\u00e9", "y"}},
    };
    // The values above are listed by column while the server wants rows, so the loops below
    // transpose them: row 0 takes the first value of A, of B and so on.
    OracleAnswer answer{.sql = mixedQuery};
    for (const MixedColumn& column : columns) {
        answer.columns.push_back(column.column);
    }
    for (std::size_t row = 0; row < columns.front().values.size(); ++row) {
        std::vector<std::optional<std::string>> values;
        for (const MixedColumn& column : columns) {
            values.push_back(column.values[row]);
        }
        answer.rows.push_back(values);
    }
    server.clearAnswers();
    server.answer(answer);
    const std::vector<Reading> direct = readMixedRowset(connection, columns, false);
    const std::vector<Reading> general = readMixedRowset(connection, columns, true);
    // Fatal, because the loop below indexes both vectors with the same index.
    ASSERT_EQ(direct.size(), general.size());
    for (std::size_t index = 0; index < columns.size(); ++index) {
        EXPECT_EQ(direct[index], general[index]) << "column " << columns[index].column.name;
    }
    // Literal expectations besides: the rows with a value out of range fail, the others succeed, some with a warning.
    EXPECT_EQ(direct.front().outcomes, std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO});
    // Row 1 has cut text in D, G and H, and row 5 in G. Row 4 fails because 2147483648 exceeds the
    // 32-bit column A, among others; row 7 exceeds the lower limit of A and the upper limit of B.
    EXPECT_THAT(direct.front().statuses,
                ::testing::ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS,
                                       SQL_ROW_ERROR, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_ERROR));
    // Copies the bytes because the buffer is a plain byte vector with no object of the wanted type
    // in it. The size of the variable passed in must match the column width.
    const auto valueAt = [&]<typename Value>(std::size_t column, std::size_t row, Value& value) {
        std::memcpy(&value, direct[column].bytes.data() + row * static_cast<std::size_t>(columns[column].width),
                    sizeof value);
    };
    // Reads up to the first zero byte, so it suits character columns whose value was delivered. A
    // NULL leaves no terminator to rely on.
    const auto textAt = [&](std::size_t column, std::size_t row) {
        return std::string(reinterpret_cast<const char*>(direct[column].bytes.data() +
                                                         row * static_cast<std::size_t>(columns[column].width)));
    };
    std::int32_t smallest = 0;
    valueAt(0, 3, smallest);
    // Written as a subtraction because 2147483648 does not fit an int, and negating it would give
    // an expression of another type.
    EXPECT_EQ(smallest, -2147483647 - 1);
    std::int64_t largest = 0;
    valueAt(1, 0, largest);
    EXPECT_EQ(largest, 9223372036854775807);
    // A sign and 38 digits make 39 characters, which with the terminator fill the 40 bytes of
    // column C.
    EXPECT_EQ(textAt(2, 1), "-12345678901234567890123456789012345678");
    EXPECT_EQ(textAt(3, 1), "123.456");
    // The indicator reports the full length of 123.4567, not the 7 characters that fitted before
    // the terminator.
    EXPECT_EQ(direct[3].indicators[1], 8);
    double real = 0;
    valueAt(4, 1, real);
    EXPECT_EQ(real, -1E300);
    SQL_TIMESTAMP_STRUCT moment{};
    valueAt(5, 0, moment);
    EXPECT_EQ(moment.year, 2024);
    EXPECT_EQ(moment.second, 6);
    // The fraction counts nanoseconds, so .123456 seconds becomes 123456000.
    EXPECT_EQ(moment.fraction, 123456000U);
    EXPECT_EQ(textAt(6, 1), "abcdefghijklmnopqrst");
    EXPECT_EQ(direct[6].indicators[1], 21);
    // Lengths are in bytes, two per UTF-16 unit. The second value has 21 units and reports 42
    // although it was cut to 20; the smile text has 8 units, two of them for the emoji, and
    // reports 16.
    EXPECT_THAT(direct[7].indicators, ::testing::ElementsAre(40, 42, 16, 14, SQL_NULL_DATA, 16, 38, 2));
}

TEST_F(OracleDirectDelivery, BoundValuesArriveWithTheirLengthsAndWarnings) {
    connect();
    // Literal expectations, so that the comparison above is not of two equally wrong readings.
    const Shape cut{decimal, SQL_C_CHAR, 8, {"1.5", "-0.0001", "123.4567", std::nullopt}};
    // With width 8 there is room for 7 characters: 1.5000 and -.0001 need 6 each and fit, while
    // 123.4567 needs 8 and loses its last digit.
    answer(cut);
    const Reading decimalRows = readRowset(cut, false);
    // A single cut row is enough to turn the result of the whole fetch into success with
    // information.
    EXPECT_EQ(decimalRows.outcomes, std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO});
    EXPECT_THAT(decimalRows.indicators, ::testing::ElementsAre(6, 6, 8, SQL_NULL_DATA));
    const auto textAt = [&](std::size_t row) {
        // The 8 is the width of the shape above and has to change along with it.
        return std::string(reinterpret_cast<const char*>(decimalRows.bytes.data() + row * 8));
    };
    EXPECT_EQ(textAt(0), "1.5000");
    // The zero before the decimal point is left out, which is why this value is 6 characters long
    // and not 7.
    EXPECT_EQ(textAt(1), "-.0001");
    EXPECT_EQ(textAt(2), "123.456");
    EXPECT_THAT(decimalRows.statuses,
                ::testing::ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS));

    const Shape bounds{integer, SQL_C_SLONG, 4, {"2147483647", "-5"}};
    answer(bounds);
    const Reading integerRows = readRowset(bounds, false);
    std::int32_t values[2];
    // Both rows can be copied at once because the width of 4 leaves no gap between them.
    std::memcpy(values, integerRows.bytes.data(), sizeof values);
    EXPECT_THAT(values, ::testing::ElementsAre(2147483647, -5));
    EXPECT_THAT(integerRows.indicators, ::testing::ElementsAre(4, 4));

    const Shape national{nationalText, SQL_C_WCHAR, 42, {"h\u00e9"}};
    answer(national);
    const Reading nationalRows = readRowset(national, false);
    EXPECT_EQ(nationalRows.indicators, std::vector<SQLLEN>{4});
    // Two units and a two-byte terminator take 6 bytes, low byte first. The seventh must still
    // hold the fill, which shows that nothing was written behind the terminator.
    EXPECT_THAT(std::vector<std::byte>(nationalRows.bytes.begin(), nationalRows.bytes.begin() + 7),
                ::testing::ElementsAre(std::byte{'h'}, std::byte{0}, std::byte{0xE9}, std::byte{0}, std::byte{0},
                                       std::byte{0}, untouched));
}

} // namespace
} // namespace vantorel::test
