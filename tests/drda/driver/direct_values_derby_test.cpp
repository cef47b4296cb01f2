// Bound columns and SQLGetData take the common column types straight from the row into the application's buffer;
// SQL_ATTR_MAX_LENGTH makes every value go through the framework's conversion instead. The two must give the same
// bytes, lengths, row statuses and diagnostics, for every value, NULL, bound, value that is cut and buffer too small.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// A result column of the query, as the application reads it.
struct ReadCase {
    // A column of DIRECT_VALUES. It goes into the select list as it stands, so several cases can
    // read the same column in different ways.
    const char* column;
    SQLSMALLINT cType;
    // In bytes, including the terminator of text. The roomy sizes fit the longest value:
    // -2147483648 needs 11 + 1 = 12, and twenty characters of up to four UTF-8 bytes need 80 + 1 =
    // 81. A wide buffer of 42 holds 20 two-byte units and the terminator, while 9 is not even a
    // whole number of units.
    SQLLEN capacity;
};

// The order matters. A case at index n is column n + 1 of the query, the enumerators of Case are
// indexes into this list, and the expected diagnostics name column numbers, so a new case is least
// disruptive at the end.
const std::vector<ReadCase> readCases{
    {"I", SQL_C_SLONG, 4},
    {"I", SQL_C_SBIGINT, 8},
    {"I", SQL_C_DOUBLE, 8},
    {"I", SQL_C_CHAR, 12},
    // Too small for most values: 22003.
    {"I", SQL_C_CHAR, 3},
    {"S", SQL_C_SSHORT, 2},
    {"S", SQL_C_SLONG, 4},
    {"S", SQL_C_SBIGINT, 8},
    {"S", SQL_C_CHAR, 7},
    {"B", SQL_C_SBIGINT, 8},
    {"B", SQL_C_CHAR, 21},
    {"B", SQL_C_CHAR, 4},
    // Left to the conversion, which fails the values beyond an integer.
    {"B", SQL_C_SLONG, 4},
    {"F", SQL_C_DOUBLE, 8},
    {"F", SQL_C_CHAR, 32},
    {"D", SQL_C_CHAR, 22},
    // Cuts the fraction (01004) or even the whole digits (22003).
    {"D", SQL_C_CHAR, 7},
    {"D", SQL_C_DOUBLE, 8},
    {"P", SQL_C_CHAR, 8},
    {"T", SQL_C_TYPE_TIMESTAMP, 16},
    {"T", SQL_C_CHAR, 30},
    {"V", SQL_C_CHAR, 21},
    // Cut with 01004.
    {"V", SQL_C_CHAR, 6},
    {"V", SQL_C_WCHAR, 42},
    {"V", SQL_C_WCHAR, 9},
    {"N", SQL_C_CHAR, 81},
    {"N", SQL_C_CHAR, 8},
    {"N", SQL_C_WCHAR, 42},
    {"N", SQL_C_WCHAR, 12},
};

/// The rows, in the order of their K: K, S, I, B, F, D, P, T, V, N.
const std::vector<std::string> rowValues{
    // The benchmark's kind of row.
    "1, 7, 7, 7000021, 1.0E0, 123.4567, 0.5, '2020-01-05 10:17:40.100000', 'xxxxxxxxxxxxxxxxxxx7', "
    "'yyyyyyyyyyyyyyyyy\u00e97'",
    "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
    "3, -32768, -2147483648, -9223372036854775807 - 1, -1.79769E308, -99999999999999.9999, -999.99, "
    "'0001-01-01 00:00:00', '', ''",
    "4, 32767, 2147483647, 9223372036854775807, 2.225E-307, 99999999999999.9999, 999.99, "
    "'9999-12-31 23:59:59.999999', 'abcdefghijklmnopqrst', "
    "'\u00e9\u00e8\u00ea\u00eb\U0001F600\u4e2d\u6587\u00ff0123456789'",
    "5, 0, 0, 0, 0.0E0, 0, 0, '2024-02-29 12:00:00.5', 'x', '\u00ff'",
    "6, -1, -5, 100000, -2.5E0, 12.5, -0.5, '1999-12-31 23:59:59', 'ab  ', ' \u00e9 '",
    "7, 1, 42, -42, 3.0E-1, -0.0005, 0.01, '2000-01-01 00:00:00.000001', 'trailing \u00e9', 'plain'",
};

/// What one read gave: the whole buffer (beyond what was written too), the length or indicator, and per value the
/// SQLSTATEs with their row and column numbers.
struct Outcome {
    // readBound adds one entry for each SQLFetch. readEach adds one for each SQLGetData, row by
    // row, so the entry for a value is at row * readCases.size() + case, with both counted from 0.
    std::vector<SQLRETURN> returns;
    // Filled by readBound alone; it stays empty after readEach, which sets no status array.
    std::vector<SQLUSMALLINT> rowStatuses;
    // One buffer for each read case, with the values of all rows one after another, each taking
    // the full capacity of its case.
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<std::vector<SQLLEN>> lengths;
    std::vector<std::string> diagnostics;

    // Compares every member, so two reads are equal only if they also left the same bytes
    // untouched.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this function by its name and argument type when a comparison fails. Buffers
// and lengths are not printed: if two outcomes look alike in the message, the difference is in
// those.
void PrintTo(const Outcome& outcome, std::ostream* stream) {
    *stream << "returns";
    for (const SQLRETURN value : outcome.returns) {
        *stream << ' ' << value;
    }
    *stream << "; statuses";
    for (const SQLUSMALLINT status : outcome.rowStatuses) {
        *stream << ' ' << status;
    }
    *stream << "; diagnostics";
    for (const std::string& diagnostic : outcome.diagnostics) {
        *stream << ' ' << diagnostic;
    }
}

// Collects the records from 1 up until there are no more. It has to run right after the call in
// question, because the next call on the statement clears them. An entry reads prefix, state, row
// and column: "22003@3:5" is state 22003 in row 3, column 5.
std::vector<std::string> diagnosticsWithPlaces(SQLHSTMT statement, std::string_view prefix) {
    std::vector<std::string> found;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512];
        SQLSMALLINT length = 0;
        // A message too long for its buffer still counts as success, so the record is kept; the
        // message itself is not used.
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state, &native, message, sizeof message, &length))) {
            return found;
        }
        // ODBC returns the row number as SQLLEN and the column number as SQLINTEGER. The two
        // variables must keep these different widths.
        SQLLEN row = 0;
        SQLINTEGER column = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
        found.push_back(std::string(prefix) + reinterpret_cast<const char*>(state) + "@" + std::to_string(row) + ":" +
                        std::to_string(column));
    }
}

// Fills the buffers before a read. It is not zero, so a terminator or a zero that the driver
// writes can be told from a byte that it left alone.
constexpr unsigned char unwritten = 0xA5;
// Neither a possible length nor one of the ODBC indicators such as SQL_NULL_DATA, so a length that
// was never written stays visible.
constexpr SQLLEN unwrittenLength = -12345;

// The table is made once for the suite and then only read, so the tests do not depend on their
// order. The connection is new for each test.
class DirectValuesTest : public DerbySuite {
protected:
    static void SetUpTestSuite() {
        DerbySuite::SetUpTestSuite();
        // The table is made only when the base class has a server to offer.
        if (derby_) {
            derby_->execute("CREATE TABLE DIRECT_VALUES (K INT NOT NULL, S SMALLINT, I INT, B BIGINT, F DOUBLE, "
                            "D DECIMAL(18,4), P DECIMAL(5,2), T TIMESTAMP, V VARCHAR(20), N VARCHAR(20));");
            std::string inserts;
            for (const std::string& row : rowValues) {
                inserts += "INSERT INTO DIRECT_VALUES VALUES (" + row + ");";
            }
            derby_->execute(inserts);
        }
    }
    // A skip in the base class ends only the base's SetUp, not this one. The check keeps connect
    // from using the server when the test has been skipped.
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connect("");
        }
    }

    void connect(const std::string& options) {
        // Closes the old connection first. Assignment alone would open the new one while the old
        // one was still there.
        connection_.reset();
        // The caller's options come last, after a semicolon, each in the form "Name=value;".
        connection_ = std::make_unique<Connection>(
            environment_, "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
                              ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
                              ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
                              ";ValidatePackage=0;FloatingPointParameters=0;" + options);
    }

    // The select list follows readCases, so one column name can occur in it several times. ORDER
    // BY K gives each row a fixed place: the row with K = 3 is at index 2 in an Outcome.
    static std::string query() {
        std::string text = "SELECT ";
        for (std::size_t index = 0; index < readCases.size(); ++index) {
            text += std::string(index != 0 ? ", " : "") + readCases[index].column;
        }
        return text + " FROM DIRECT_VALUES ORDER BY K";
    }

    /// Every row once for each row of the table, with the other row's values behind its own (not read): rows longer
    /// than the smallest query block.
    static constexpr std::size_t pairedRows = 49;
    // A's columns come first, so columns 1 to readCases.size() are the same cases as in query().
    // The seven rows make 7 * 7 = 49 pairs, which pairedRows must equal. The pair of A.K and B.K
    // is at index (A.K - 1) * 7 + B.K - 1, so A.K = 2 with B.K = 1 is at index 7.
    static std::string pairedQuery() {
        std::string text = "SELECT ";
        for (const char* table : {"A.", "B."}) {
            for (std::size_t index = 0; index < readCases.size(); ++index) {
                // "SELECT " has 7 characters, so a longer text already has a column and needs a
                // comma. An index test would miss the comma between A's last column and B's first.
                text += std::string(text.size() > 7 ? ", " : "") + table + readCases[index].column;
            }
        }
        return text + " FROM DIRECT_VALUES A, DIRECT_VALUES B ORDER BY A.K, B.K";
    }

    /// The rows as one rowset into bound columns.
    Outcome readBound(bool throughConversion, const std::string& text = query(), std::size_t rows = rowValues.size()) {
        Statement statement(*connection_);
        if (throughConversion) {
            // Far longer than any value in the table, so the limit cuts nothing and changes only
            // the way the values take.
            statement.require(statement.set(SQL_ATTR_MAX_LENGTH, 100000));
        }
        Outcome outcome;
        // Not an ODBC row status, so a status that was not written stands out.
        outcome.rowStatuses.assign(rows, 9999);
        outcome.buffers.resize(readCases.size());
        outcome.lengths.resize(readCases.size());
        statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rows));
        statement.require(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, outcome.rowStatuses.data()));
        for (std::size_t index = 0; index < readCases.size(); ++index) {
            const ReadCase& read = readCases[index];
            // Allocated at full size before binding, since the driver keeps the pointers until the
            // fetch. Binding is by column, so the value of row r starts at r * capacity.
            outcome.buffers[index].assign(static_cast<std::size_t>(read.capacity) * rows, unwritten);
            outcome.lengths[index].assign(rows, unwrittenLength);
            statement.require(SQLBindCol(statement, static_cast<SQLUSMALLINT>(index + 1), read.cType,
                                         outcome.buffers[index].data(), read.capacity, outcome.lengths[index].data()));
        }
        statement.require(statement.execDirect(text));
        // The rowset holds all the rows, so one fetch brings them and a further one gives
        // SQL_NO_DATA; both return codes are kept. SQL_ERROR also ends the loop, as a fetch that
        // keeps failing would never reach the end.
        for (;;) {
            const SQLRETURN result = SQLFetch(statement);
            outcome.returns.push_back(result);
            const auto found = diagnosticsWithPlaces(statement, "");
            outcome.diagnostics.insert(outcome.diagnostics.end(), found.begin(), found.end());
            if (result == SQL_NO_DATA || result == SQL_ERROR) {
                break;
            }
        }
        return outcome;
    }

    /// Each value of each row with SQLGetData, in column order.
    Outcome readEach(bool throughConversion, const std::string& text = query()) {
        Statement statement(*connection_);
        if (throughConversion) {
            statement.require(statement.set(SQL_ATTR_MAX_LENGTH, 100000));
        }
        statement.require(statement.execDirect(text));
        Outcome outcome;
        outcome.buffers.resize(readCases.size());
        outcome.lengths.resize(readCases.size());
        // No rowset size is set, so each fetch brings one row. The row number counts from 1 and
        // goes into the diagnostics as a prefix such as "3/".
        for (std::size_t row = 1; SQL_SUCCEEDED(SQLFetch(statement)); ++row) {
            for (std::size_t index = 0; index < readCases.size(); ++index) {
                const ReadCase& read = readCases[index];
                std::vector<unsigned char> buffer(static_cast<std::size_t>(read.capacity), unwritten);
                SQLLEN length = unwrittenLength;
                // One call for each value: the rest of a value that is cut is not asked for. A
                // failure is recorded and the loop goes on, so the later columns of the row are
                // read as well.
                const SQLRETURN result = SQLGetData(statement, static_cast<SQLUSMALLINT>(index + 1), read.cType,
                                                    buffer.data(), read.capacity, &length);
                outcome.returns.push_back(result);
                const auto found = diagnosticsWithPlaces(statement, std::to_string(row) + "/");
                outcome.diagnostics.insert(outcome.diagnostics.end(), found.begin(), found.end());
                // Appending the whole buffer gives the same layout as a bound column, so valueOf
                // works for both kinds of read.
                outcome.buffers[index].insert(outcome.buffers[index].end(), buffer.begin(), buffer.end());
                outcome.lengths[index].push_back(length);
            }
        }
        return outcome;
    }

    /// The bytes of value `row` of the case's column.
    static std::vector<unsigned char> valueOf(const Outcome& outcome, std::size_t index, std::size_t row) {
        // Rows count from 0 here. For DecimalAsText, with a capacity of 22, row 5 is the bytes
        // from 110 up to but not including 132.
        const auto capacity = static_cast<std::size_t>(readCases[index].capacity);
        const auto& buffer = outcome.buffers[index];
        return {buffer.begin() + static_cast<std::ptrdiff_t>(row * capacity),
                buffer.begin() + static_cast<std::ptrdiff_t>((row + 1) * capacity)};
    }

    // The value must not be NULL, as the indicator is taken for a length. The length of a value
    // that was cut can exceed the buffer, so it is limited to the bytes that are there.
    static std::string textOf(const Outcome& outcome, std::size_t index, std::size_t row) {
        const std::vector<unsigned char> bytes = valueOf(outcome, index, row);
        const SQLLEN length = outcome.lengths[index][row];
        return {reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::size_t>(std::min<SQLLEN>(length, static_cast<SQLLEN>(bytes.size())))};
    }

    static std::u16string wideTextOf(const Outcome& outcome, std::size_t index, std::size_t row) {
        const std::vector<unsigned char> bytes = valueOf(outcome, index, row);
        // The length is in bytes and a unit has two, so "plain" has length 10 and gives 5 units.
        // Nothing limits it to the buffer, so this is for values that fit whole.
        std::u16string text(static_cast<std::size_t>(outcome.lengths[index][row]) / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }

    OdbcSandbox sandbox_;
    Environment environment_;
    // Declared last, so it is destroyed before the environment that it was opened in.
    std::unique_ptr<Connection> connection_;
};

/// Indexes into `readCases`.
enum Case : std::size_t {
    // An unscoped enumeration over std::size_t, so that its names index vectors directly. One more
    // than the value is the column number in a diagnostic.
    IntegerAsLong = 0,
    IntegerAsShortText = 4,
    DecimalAsText = 15,
    DecimalAsShortText = 16,
    SmallDecimalAsText = 18,
    TimestampAsStruct = 19,
    NationalAsWide = 27,
};

TEST_F(DirectValuesTest, BoundColumnsGetWhatTheConversionGives) {
    const Outcome direct = readBound(false);
    const Outcome converted = readBound(true);
    EXPECT_EQ(direct, converted);

    // And what both give is right.
    ASSERT_EQ(direct.rowStatuses.size(), rowValues.size());
    SQLINTEGER integer = 0;
    std::memcpy(&integer, valueOf(direct, IntegerAsLong, 2).data(), sizeof integer);
    // Written as a difference because 2147483648 does not fit an int, so its negative cannot be
    // written as an int literal.
    EXPECT_EQ(integer, -2147483647 - 1);
    EXPECT_EQ(direct.lengths[IntegerAsLong][1], SQL_NULL_DATA);
    EXPECT_EQ(textOf(direct, DecimalAsText, 0), "123.4567");
    EXPECT_EQ(textOf(direct, DecimalAsText, 4), "0.0000");
    EXPECT_EQ(textOf(direct, DecimalAsText, 5), "12.5000");
    // Text from a decimal has every digit of its scale but no zero before the point, while zero
    // itself is "0.0000". With a scale of 2, the -0.5 checked next is "-.50".
    EXPECT_EQ(textOf(direct, DecimalAsText, 6), "-.0005");
    EXPECT_EQ(textOf(direct, SmallDecimalAsText, 5), "-.50");
    EXPECT_EQ(textOf(direct, DecimalAsText, 3), "99999999999999.9999");
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::memcpy(&timestamp, valueOf(direct, TimestampAsStruct, 0).data(), sizeof timestamp);
    EXPECT_EQ(timestamp.year, 2020);
    EXPECT_EQ(timestamp.second, 40);
    // ODBC counts the fraction in nanoseconds, so the .100000 of the first row is 100000000.
    EXPECT_EQ(timestamp.fraction, 100000000U);
    EXPECT_EQ(wideTextOf(direct, NationalAsWide, 3), u"\u00e9\u00e8\u00ea\u00eb\U0001F600\u4e2d\u6587\u00ff0123456789");
    EXPECT_EQ(direct.lengths[IntegerAsShortText][0], 1);
    EXPECT_EQ(direct.rowStatuses[2], SQL_ROW_ERROR); // -2147483648 in 3 bytes
    // Row 3 is the one with -2147483648, and column 5 is IntegerAsShortText + 1.
    EXPECT_THAT(direct.diagnostics, ::testing::Contains("22003@3:5"));
    // Seven bytes leave room for six characters of "123.4567", so only fraction digits are lost
    // and the row gets a warning, not an error. Column 17 is DecimalAsShortText + 1.
    EXPECT_THAT(direct.diagnostics, ::testing::Contains("01004@1:17"));
}

TEST_F(DirectValuesTest, SQLGetDataGetsWhatTheConversionGives) {
    const Outcome direct = readEach(false);
    const Outcome converted = readEach(true);
    EXPECT_EQ(direct, converted);

    // Reading ends at the first fetch that fails, so the number of rows is checked before the rows
    // are indexed.
    ASSERT_EQ(direct.lengths[DecimalAsText].size(), rowValues.size());
    EXPECT_EQ(direct.lengths[DecimalAsText][1], SQL_NULL_DATA);
    EXPECT_EQ(textOf(direct, DecimalAsText, 5), "12.5000");
    EXPECT_EQ(wideTextOf(direct, NationalAsWide, 0), u"yyyyyyyyyyyyyyyyy\u00e97");
    // Index 2 is the third row, so with 29 cases this is entry 2 * 29 + 4 = 62. Only the call for
    // this value fails.
    EXPECT_EQ(direct.returns[2 * readCases.size() + IntegerAsShortText], SQL_ERROR);
    EXPECT_EQ(direct.returns[DecimalAsShortText], SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(direct.diagnostics, ::testing::Contains(::testing::StartsWith("3/22003")));
}

// A column read as SQL_C_SLONG in most rows and, in every third, in the ARD's SQL_C_CHAR: each value arrives in the C
// type that its own call asked for, as the conversion gives it.
TEST_F(DirectValuesTest, AColumnReadInTurnsInTwoCTypesGetsEachAsAsked) {
    const auto readInTurns = [&](bool throughConversion) {
        Statement statement(*connection_);
        if (throughConversion) {
            statement.require(statement.set(SQL_ATTR_MAX_LENGTH, 100000));
        }
        SQLHDESC ard = SQL_NULL_HDESC;
        statement.require(SQLGetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
        // Sets the type of column 2 in the application row descriptor without giving it a buffer.
        // The column stays unbound, and SQLGetData can still read it.
        statement.require(SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0));
        statement.require(statement.execDirect("SELECT K, I FROM DIRECT_VALUES ORDER BY K"));
        std::vector<std::string> values;
        for (std::size_t row = 0; SQL_SUCCEEDED(SQLFetch(statement)); ++row) {
            SQLINTEGER key = 0;
            statement.require(SQLGetData(statement, 1, SQL_C_SLONG, &key, sizeof key, nullptr));
            // True for indexes 2 and 5, which are the third and sixth rows; the rows between them
            // return to the integer.
            const bool asText = row % 3 == 2;
            char buffer[16] = {};
            SQLLEN length = unwrittenLength;
            const SQLRETURN result =
                SQLGetData(statement, 2, asText ? SQL_ARD_TYPE : SQL_C_SLONG, buffer, sizeof buffer, &length);
            SQLINTEGER number = 0;
            std::memcpy(&number, buffer, sizeof number);
            // Each entry is return code, length and value. The third row as text is
            // "0:11:-2147483648", with 11 characters; the fourth as an integer is
            // "0:4:2147483647", with 4 bytes; a NULL has -1 and no value.
            values.push_back(std::to_string(result) + ":" + std::to_string(length) + ":" +
                             (length == SQL_NULL_DATA ? ""
                              : asText                ? std::string(buffer)
                                                      : std::to_string(number)));
        }
        return values;
    };
    const std::vector<std::string> direct = readInTurns(false);
    EXPECT_EQ(direct, readInTurns(true));
    EXPECT_THAT(direct, ::testing::ElementsAre("0:4:7", "0:-1:", "0:11:-2147483648", "0:4:2147483647", "0:4:0",
                                               "0:2:-5", "0:4:42"));
}

// In query blocks of 512 bytes every row is cut by a block's end, in its values and between them, and a rowset's rows
// span many blocks: the values that wait in the row are read whole, and the same as in one large block.
TEST_F(DirectValuesTest, RowsCutByQueryBlocksReadAsInOneBlock) {
    // Both reference reads must come before connect, which replaces the connection. An Outcome
    // holds its own data, so it stays usable afterwards.
    const Outcome wholeBound = readBound(false, pairedQuery(), pairedRows);
    const Outcome wholeEach = readEach(false, pairedQuery());
    ASSERT_EQ(wholeBound.rowStatuses.size(), pairedRows);
    connect("QueryBlockByteSize=512;");
    const Outcome bound = readBound(false, pairedQuery(), pairedRows);
    EXPECT_EQ(bound, wholeBound);
    // Small blocks must change neither way of reading, so the conversion is run over them as well.
    EXPECT_EQ(bound, readBound(true, pairedQuery(), pairedRows));
    const Outcome each = readEach(false, pairedQuery());
    EXPECT_EQ(each, wholeEach);
    EXPECT_EQ(each, readEach(true, pairedQuery()));
    // The NULLs of the second row, and the values on both sides of them.
    EXPECT_EQ(bound.lengths[IntegerAsLong][7], SQL_NULL_DATA);
    // A's second row, full of NULLs, fills indexes 7 to 13. Index 6 is the last pair before it,
    // with A.K = 1, and index 14 the first after it, with A.K = 3.
    EXPECT_EQ(textOf(bound, DecimalAsText, 6), "123.4567");
    EXPECT_EQ(textOf(bound, DecimalAsText, 14), "-99999999999999.9999");
    // Index 48 is the last pair, so the rowset was read to its end.
    EXPECT_EQ(wideTextOf(bound, NationalAsWide, 48), u"plain");
}

} // namespace
} // namespace vantorel::test
