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

constexpr int typeNumber = 2;
constexpr int typeVarchar2 = 1;
constexpr int typeDate = 12;
constexpr int typeTimestamp = 180;
constexpr int typeBinaryDouble = 101;
constexpr std::byte untouched{0xAB};
constexpr const char* query = "SELECT V, W, X FROM T";

using Values = std::vector<std::optional<std::string>>;

/// A column of one shape, its values, and how the application binds it.
struct Shape {
    OracleColumn column;
    SQLSMALLINT cType;
    SQLLEN width;
    Values values;
};

/// What the application saw of one reading.
struct Reading {
    std::vector<SQLRETURN> outcomes;
    std::vector<SQLUSMALLINT> statuses;
    std::vector<std::string> diagnostics;
    std::vector<std::byte> bytes;
    std::vector<SQLLEN> indicators;

    bool operator==(const Reading&) const = default;
};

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

void keepDiagnostics(const Statement& statement, Reading& reading) {
    for (const Diagnostic& diagnostic : statement.diagnostics()) {
        reading.diagnostics.push_back(diagnostic.state + " " + diagnostic.message);
    }
}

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
        reading.indicators.assign(rows, -7);
        reading.statuses.assign(rows, 99);
        Statement statement(connection);
        if (general) {
            EXPECT_EQ(statement.set(SQL_ATTR_MAX_LENGTH, 1 << 20), SQL_SUCCESS) << statement.messages();
        }
        EXPECT_EQ(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rows), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, reading.statuses.data()), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(statement, 1, shape.cType, reading.bytes.data(), shape.width, reading.indicators.data()),
                  SQL_SUCCESS);
        EXPECT_EQ(statement.execDirect(query), SQL_SUCCESS) << statement.messages();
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
                std::vector<std::byte> buffer(static_cast<std::size_t>(shape.width), untouched);
                SQLLEN indicator = -7;
                const SQLRETURN outcome = SQLGetData(statement, column, shape.cType, buffer.data(), shape.width,
                                                     column != 3 ? &indicator : nullptr);
                reading.outcomes.push_back(outcome);
                keepDiagnostics(statement, reading);
                if (outcome != SQL_ERROR) {
                    reading.bytes.insert(reading.bytes.end(), buffer.begin(), buffer.end());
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

    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

const OracleColumn integer{.name = "V", .type = typeNumber, .precision = 10};
const OracleColumn bigInteger{.name = "V", .type = typeNumber, .precision = 19};
const OracleColumn decimal{.name = "V", .type = typeNumber, .precision = 18, .scale = 4};
const OracleColumn binaryDouble{.name = "V", .type = typeBinaryDouble};
const OracleColumn timestamp{.name = "V", .type = typeTimestamp, .scale = 6};
const OracleColumn shortTimestamp{.name = "V", .type = typeTimestamp, .scale = 3};
const OracleColumn date{.name = "V", .type = typeDate};
const OracleColumn text{.name = "V", .type = typeVarchar2, .size = 20};
const OracleColumn nationalText{.name = "V", .type = typeVarchar2, .size = 40, .form = 2};

const Values integers = {"0", "1", "-1", "2147483647", "-2147483648", "123456789", std::nullopt, "99"};
const Values decimals = {"0",   "1.5",        "-1.5",     "12345678901234.5678",  "-0.0001",
                         "100", std::nullopt, "123.4567", "-99999999999999.9999", "0.5"};
const Values timestamps = {"2024-02-29T13:05:06.123456", "0001-01-01T00:00:00", "9999-12-31T23:59:59.999999",
                           std::nullopt, "1999-12-31T00:00:00.000001"};
const Values texts = {"abc", "abcdefghijklmnopqrst", "h\u00e9llo", std::nullopt, "a", "x y z"};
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

TEST_F(OracleDirectDelivery, EveryShapeReadsAsTheGeneralConversionReadsIt) {
    connect();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << shape.column.type << " scale " << shape.column.scale << " form " << shape.column.form
                     << " C type " << shape.cType << " width " << shape.width);
        answer(shape);
        EXPECT_EQ(readRowset(shape, false), readRowset(shape, true)) << "bound";
        EXPECT_EQ(readByValue(shape, false), readByValue(shape, true)) << "SQLGetData";
    }
}

TEST_F(OracleDirectDelivery, BoundValuesArriveWithTheirLengthsAndWarnings) {
    connect();
    // Literal expectations, so that the comparison above is not of two equally wrong readings.
    const Shape cut{decimal, SQL_C_CHAR, 8, {"1.5", "-0.0001", "123.4567", std::nullopt}};
    answer(cut);
    const Reading decimalRows = readRowset(cut, false);
    EXPECT_EQ(decimalRows.outcomes, std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO});
    EXPECT_THAT(decimalRows.indicators, ::testing::ElementsAre(6, 6, 8, SQL_NULL_DATA));
    const auto textAt = [&](std::size_t row) {
        return std::string(reinterpret_cast<const char*>(decimalRows.bytes.data() + row * 8));
    };
    EXPECT_EQ(textAt(0), "1.5000");
    EXPECT_EQ(textAt(1), "-.0001");
    EXPECT_EQ(textAt(2), "123.456");
    EXPECT_THAT(decimalRows.statuses,
                ::testing::ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS));

    const Shape bounds{integer, SQL_C_SLONG, 4, {"2147483647", "-5"}};
    answer(bounds);
    const Reading integerRows = readRowset(bounds, false);
    std::int32_t values[2];
    std::memcpy(values, integerRows.bytes.data(), sizeof values);
    EXPECT_THAT(values, ::testing::ElementsAre(2147483647, -5));
    EXPECT_THAT(integerRows.indicators, ::testing::ElementsAre(4, 4));

    const Shape national{nationalText, SQL_C_WCHAR, 42, {"h\u00e9"}};
    answer(national);
    const Reading nationalRows = readRowset(national, false);
    EXPECT_EQ(nationalRows.indicators, std::vector<SQLLEN>{4});
    EXPECT_THAT(std::vector<std::byte>(nationalRows.bytes.begin(), nationalRows.bytes.begin() + 7),
                ::testing::ElementsAre(std::byte{'h'}, std::byte{0}, std::byte{0xE9}, std::byte{0}, std::byte{0},
                                       std::byte{0}, untouched));
}

} // namespace
} // namespace vantorel::test
