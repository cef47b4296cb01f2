// Parameters through the driver manager against the stand-in: the Oracle form in which each C and SQL type travels,
// single and as whole arrays; long values and LOBs put in pieces; too long values; parameter description and the
// SQL types that the driver binds.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Allocations on the calling thread while a test counts them; the driver, loaded into this process, takes its memory
// through these too.
thread_local bool countingAllocations = false;
// Kept for each thread, like the flag above, so that allocations of other threads do not enter the
// count. A test sets it to zero before it raises the flag.
thread_local std::size_t allocationsCounted = 0;

// The common ground of the operators below. It counts and allocates, and reports failure as a null
// pointer, so that each operator can throw or return null as its form demands. Zero bytes become
// one, since malloc may answer null to a size of zero, which would look like a failure.
void* allocate(std::size_t size) noexcept {
    if (countingAllocations) {
        ++allocationsCounted;
    }
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

// Replaces the global operator for the whole program. It must not return null, so a failed
// allocation throws.
void* operator new(std::size_t size) {
    if (void* memory = allocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array counts as one allocation.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow forms hand the null pointer to the caller in place of an exception.
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return allocate(size);
}
// The operators above take their memory from malloc, so each form of delete has to give it back
// with free. New and delete must be replaced together: memory from one allocator cannot be
// released by another.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
// The compiler may choose the sized forms, so they are replaced too. free does not need the size.
void operator delete(void* memory, std::size_t /*unused*/) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t /*unused*/) noexcept {
    std::free(memory);
}

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// What the application executes. The server sees the marker as :V1, so answers are registered
// under the text below, and the two must be changed together.
constexpr std::string_view insertText = "INSERT INTO T VALUES (?)";
constexpr std::string_view sentInsert = "INSERT INTO T VALUES (:V1)";

// Tests that need no connection options use the fixture's connection. Those that vary the options
// or the server's answers open one of their own for each case, through the same connect().
class OracleParameters : public ::testing::Test {
protected:
    OracleParameters() : server(OracleServerSettings{}) {}

    // Options in `extra` are appended at the end of the string and bring their own closing
    // semicolon, as in "EnableNcharSupport=1;".
    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
    }

    // The requests of the login are dropped, so that executes() starts with the test's own.
    // Answers may be registered before or after this.
    void connect(Connection& own, std::string_view extra = {}) {
        ASSERT_SQL(own, own.connect(connectionString(extra)));
        server.takeRequests();
    }

    /// The execute requests that carried bind values since the last look.
    std::vector<OracleRequest> executes() {
        // Empties the server's record and moves the matching requests out of it. Everything else
        // is dropped, LOB calls included, so a test that needs those must go through
        // takeRequests() itself.
        std::vector<OracleRequest> found;
        for (OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("binds")) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    static std::string field(const OracleRequest& request, const std::string& name) {
        const auto found = request.fields.find(name);
        return found == request.fields.end() ? std::string("<none>") : found->second;
    }

    static std::string lower(std::string text) {
        // The lambda takes an unsigned char because tolower is undefined for the negative values
        // that the bytes of non-ASCII text may have as plain char.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    OdbcSandbox sandbox;
    // Declared before the connection, which is therefore closed and destroyed first.
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

/// One value of one C type for one SQL type, and what the server must receive.
struct BindCase {
    // Names the case in the trace of a failure.
    const char* name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    // Given to SQLBindParameter as they stand, together with the digits. Some cases state a size
    // that fits their C type more than their SQL type, as 19 for a 64-bit integer sent to
    // SQL_INTEGER.
    SQLULEN columnSize;
    SQLSMALLINT digits;
    // The application's buffer, byte for byte. Its size is also the length of the value and, in an
    // array, the distance from one row to the next.
    std::vector<std::byte> value;
    /// The bind's Oracle type code as the server receives it (a native integer or double travels as a NUMBER), and
    /// the value as the server reads it.
    int oracleType;
    // Looked for as a part of what the server read, regardless of case, so a timestamp may be
    // given by its date alone and a float by its leading digits.
    std::string read;
};

// Copies the value's memory as it stands, in the byte order of the machine, as an application's
// own variable would hold it. The type must be trivially copyable.
template <typename Value>
std::vector<std::byte> bytesOfValue(const Value& value) {
    std::vector<std::byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// No terminator is added, so a case made from this must pass the length of its text and not
// SQL_NTS.
std::vector<std::byte> bytesOfText(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Two bytes for each UTF-16 unit, without a terminator. The size is in bytes, as ODBC counts the
// length of wide data.
std::vector<std::byte> bytesOfWideText(std::u16string_view text) {
    std::vector<std::byte> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Builds a positive value from decimal digits alone. A sign or a point in the text is not
// understood: the scale says where the point stands.
SQL_NUMERIC_STRUCT numericOf(std::string_view digits, SQLCHAR precision, SQLSCHAR scale) {
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = precision;
    numeric.scale = scale;
    numeric.sign = 1;
    // The digits as a little-endian 128-bit integer.
    for (char digit : digits) {
        // Each digit multiplies the number so far by ten and adds itself, with the carry running
        // from the low byte to the high one. For "256" the first two digits leave 25 in the lowest
        // byte. The last makes 25 * 10 + 6 = 256, so that byte becomes 0 and the carry 1 goes into
        // the next one.
        unsigned carry = static_cast<unsigned>(digit - '0');
        for (SQLCHAR& byte : numeric.val) {
            // At most 255 * 10 + 9 = 2559, so the carry is never above 9. What would run out of
            // the sixteenth byte is lost, but 38 digits stay below 2^128.
            const unsigned next = byte * 10U + carry;
            byte = static_cast<SQLCHAR>(next & 0xFFU);
            carry = next >> 8U;
        }
    }
    return numeric;
}

// The table behind the test of single values and whole arrays. The bind type follows from both
// types: an integer for a number column goes as 6, a text for the same column as 1, and a double
// as 101 for SQL_DOUBLE but as 6 for SQL_NUMERIC. The expected text is the value as the server
// sees it, so "  12345" is read without its blanks, and the float 1e30, which is not exact, shows
// the 17 digits 10000000150474662 before its zeros.
std::vector<BindCase> bindCases() {
    // The last member counts nanoseconds, so this is half a second past 10:20:30.
    SQL_TIMESTAMP_STRUCT stamp{2009, 3, 15, 10, 20, 30, 500000000};
    SQL_DATE_STRUCT date{1999, 12, 31};
    return {
        {"SlongIntegerLowest", SQL_C_SLONG, SQL_INTEGER, 10, 0, bytesOfValue(std::numeric_limits<std::int32_t>::min()),
         6, "-2147483648"},
        {"SlongIntegerHighest", SQL_C_SLONG, SQL_INTEGER, 10, 0, bytesOfValue(std::numeric_limits<std::int32_t>::max()),
         6, "2147483647"},
        {"SshortSmallint", SQL_C_SSHORT, SQL_SMALLINT, 5, 0, bytesOfValue(std::int16_t{-32768}), 6, "-32768"},
        {"SbigintNumberLowest", SQL_C_SBIGINT, SQL_NUMERIC, 19, 0,
         bytesOfValue(std::numeric_limits<std::int64_t>::min()), 6, "-9223372036854775808"},
        {"UbigintNumberHighest", SQL_C_UBIGINT, SQL_DECIMAL, 20, 0,
         bytesOfValue(std::numeric_limits<std::uint64_t>::max()), 6, "18446744073709551615"},
        {"UlongNumber", SQL_C_ULONG, SQL_NUMERIC, 10, 0, bytesOfValue(std::uint32_t{4294967295U}), 6, "4294967295"},
        {"StinyintTinyint", SQL_C_STINYINT, SQL_TINYINT, 3, 0, bytesOfValue(std::int8_t{-128}), 6, "-128"},
        {"UtinyintNumber", SQL_C_UTINYINT, SQL_NUMERIC, 3, 0, bytesOfValue(std::uint8_t{255}), 6, "255"},
        {"BitBit", SQL_C_BIT, SQL_BIT, 1, 0, bytesOfValue(std::uint8_t{1}), 6, "1"},
        {"DoubleNumber", SQL_C_DOUBLE, SQL_NUMERIC, 10, 2, bytesOfValue(-123.25), 6, "-123.25"},
        {"NumericStructWidest", SQL_C_NUMERIC, SQL_NUMERIC, 38, 0,
         bytesOfValue(numericOf("12345678901234567890123456789012345678", 38, 0)), 6,
         "12345678901234567890123456789012345678"},
        {"CharInteger", SQL_C_CHAR, SQL_INTEGER, 10, 0, bytesOfText("  12345"), 1, "12345"},
        {"DoubleBinaryDouble", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytesOfValue(1.5), 101, "1.5"},
        {"DoubleBinaryDoubleHighest", SQL_C_DOUBLE, SQL_FLOAT, 15, 0, bytesOfValue(std::numeric_limits<double>::max()),
         101, "1.7976931348623157e+308"},
        {"FloatBinaryFloat", SQL_C_FLOAT, SQL_REAL, 7, 0, bytesOfValue(0.25F), 100, "0.25"},
        {"SlongDouble", SQL_C_SLONG, SQL_DOUBLE, 15, 0, bytesOfValue(std::int32_t{7}), 6, "7"},
        {"CharVarchar", SQL_C_CHAR, SQL_VARCHAR, 10, 0, bytesOfText("hello"), 9, "hello"},
        {"CharChar", SQL_C_CHAR, SQL_CHAR, 5, 0, bytesOfText("abc"), 97, "abc"},
        {"WideVarchar", SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, bytesOfWideText(u"gr\u00fc\u00dfe"), 9, "gr\u00fc\u00dfe"},
        {"BinaryVarbinary",
         SQL_C_BINARY,
         SQL_VARBINARY,
         4,
         0,
         {std::byte{0xDE}, std::byte{0xAD}, std::byte{0xBE}, std::byte{0xEF}},
         15,
         "deadbeef"},
        {"DateDate", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytesOfValue(date), 12, "1999-12-31"},
        {"TimestampTimestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, bytesOfValue(stamp), 180, "2009-03-15"},
        {"CharTimestamp", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 9, bytesOfText("2009-03-15 10:20:30.5"), 180,
         "2009-03-15"},
        {"CharDate", SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, bytesOfText("2000-02-29"), 12, "2000-02-29"},
        {"TimeTime", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, bytesOfValue(SQL_TIME_STRUCT{23, 59, 59}), 12, "23:59:59"},
        {"BinaryTimestampAsItsBytes",
         SQL_C_BINARY,
         SQL_TYPE_TIMESTAMP,
         29,
         9,
         {std::byte{120}, std::byte{109}, std::byte{3}, std::byte{15}, std::byte{11}, std::byte{21}, std::byte{31},
          std::byte{29}, std::byte{205}, std::byte{101}, std::byte{0}},
         180,
         "2009-03-15"},
        // Some applications give 65023 for a binary value of any length: the bind takes 2000 bytes.
        {"BinaryAnyLength", SQL_C_BINARY, SQL_VARBINARY, 65023, 0, {std::byte{0x01}, std::byte{0xFF}}, 15, "01ff"},
        {"DoubleBeyondAFloatAsBinaryDouble", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytesOfValue(1e126), 101, "1e+126"},
        {"BinaryNumberAsItsBytes", SQL_C_BINARY, SQL_NUMERIC, 10, 0, {std::byte{0xC1}, std::byte{0x02}}, 6, "1"},
        {"CharNumeric", SQL_C_CHAR, SQL_NUMERIC, 10, 2, bytesOfText("-12.5"), 1, "-12.5"},
        {"WideDouble", SQL_C_WCHAR, SQL_DOUBLE, 15, 0, bytesOfWideText(u"2.5"), 1, "2.5"},
        {"DoubleLowest", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytesOfValue(std::numeric_limits<double>::lowest()), 101,
         "-1.7976931348623157e+308"},
        {"FloatHighestAsNumber", SQL_C_FLOAT, SQL_NUMERIC, 38, 0, bytesOfValue(1e30F), 6,
         "1000000015047466200000000000000"},
        // The pairs that the ones above leave out, each at a bound of its C type or its column.
        {"SshortSmallintHighest", SQL_C_SSHORT, SQL_SMALLINT, 5, 0, bytesOfValue(std::int16_t{32767}), 6, "32767"},
        {"StinyintTinyintHighest", SQL_C_STINYINT, SQL_TINYINT, 3, 0, bytesOfValue(std::int8_t{127}), 6, "127"},
        {"UtinyintNumberLowest", SQL_C_UTINYINT, SQL_NUMERIC, 3, 0, bytesOfValue(std::uint8_t{0}), 6, "0"},
        {"SbigintIntegerHighest", SQL_C_SBIGINT, SQL_INTEGER, 19, 0,
         bytesOfValue(std::numeric_limits<std::int64_t>::max()), 6, "9223372036854775807"},
        {"DoubleIntegerLowest", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytesOfValue(-2147483648.0), 6, "-2147483648"},
        {"NumericStructInteger", SQL_C_NUMERIC, SQL_INTEGER, 10, 0, bytesOfValue(numericOf("2147483647", 10, 0)), 6,
         "2147483647"},
        {"FloatRealHighest", SQL_C_FLOAT, SQL_REAL, 7, 0, bytesOfValue(std::numeric_limits<float>::max()), 100,
         "3.40282"},
        // A byte-counting session gives a wide CHAR one byte a character, and the NUL behind.
        {"WideCharFull", SQL_C_WCHAR, SQL_WCHAR, 5, 0, bytesOfWideText(u"abcde"), 97, "abcde"},
        {"CharVarcharFull", SQL_C_CHAR, SQL_VARCHAR, 10, 0, bytesOfText("helloworld"), 9, "helloworld"},
        {"CharVarbinaryAsHexDigits", SQL_C_CHAR, SQL_VARBINARY, 4, 0, bytesOfText("0aff"), 15, "0aff"},
        {"BinaryChar", SQL_C_BINARY, SQL_CHAR, 3, 0, bytesOfText("abc"), 97, "abc"},
        {"BinaryVarchar", SQL_C_BINARY, SQL_VARCHAR, 3, 0, bytesOfText("xyz"), 9, "xyz"},
        // A date takes a timestamp whose time is midnight (any other time is 22008, ODBC's rule).
        {"TimestampDate", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0,
         bytesOfValue(SQL_TIMESTAMP_STRUCT{2009, 3, 15, 0, 0, 0, 0}), 12, "2009-03-15"},
        {"DateDateHighest", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytesOfValue(SQL_DATE_STRUCT{9999, 12, 31}), 12,
         "9999-12-31"},
        {"TimestampTimestampLowest", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9,
         bytesOfValue(SQL_TIMESTAMP_STRUCT{1, 1, 1, 0, 0, 0, 0}), 180, "0001-01-01"},
    };
}

/// The bind types of a request's `binds` field: the first number of each `type:size:form`.
std::vector<int> bindTypesOf(const std::string& binds) {
    // For "6:22:1,9:40:1" the first number found is 6. The search then goes from its colon to the
    // comma, which skips the size and the form, and the next number found is 9. The result is 6,
    // 9, one entry for each bind in order.
    std::vector<int> types;
    std::size_t at = 0;
    while (at < binds.size()) {
        // Skips whatever stands before a number, such as an opening bracket. Without another digit
        // the list is finished.
        const std::size_t start = binds.find_first_of("0123456789", at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t colon = binds.find(':', start);
        types.push_back(std::stoi(binds.substr(start, colon - start)));
        // A bind without a colon is searched from its own start. Without a further separator the
        // position moves to the end, so the loop ends after the last bind.
        const std::size_t next = binds.find_first_of(",; ]", colon == std::string::npos ? start : colon);
        at = next == std::string::npos ? binds.size() : next + 1;
    }
    return types;
}

TEST_F(OracleParameters, TheTimestampGoesAsTheServersElevenBytes) {
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    connect(connection);
    Statement statement(connection);
    // In the server's form the century and the year carry 100 on top, and the hour, minute and
    // second carry 1: 20 and 09 become 120 and 109, and 10:20:30 becomes 11, 21, 31. The month and
    // the day go unchanged.
    SQL_TIMESTAMP_STRUCT stamp{2009, 3, 15, 10, 20, 30, 500000000};
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29,
                                           9, &stamp, 0, nullptr));
    ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
    const std::vector<OracleRequest> sent = executes();
    // Ends the test before sent[0] is read when there is no request or more than one.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(180));
    // 120, 109, 3, 15, 11, 21, 31, then the nanoseconds 500000000 big-endian: 29, 205, 101, 0.
    EXPECT_THAT(lower(field(sent[0], "form.1.1")), HasSubstr("786d030f0b151f1dcd6500"));
}

TEST_F(OracleParameters, EachTypeTravelsInItsOracleFormAloneAndAsAWholeArray) {
    // Large enough that a driver that splits an array or sends row by row is found out by the
    // number of requests. Row 10000 is looked at below, so the checks and this constant belong
    // together.
    constexpr SQLULEN arrayRows = 10000;
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    connect(connection);
    for (const BindCase& item : bindCases()) {
        SCOPED_TRACE(item.name);
        // Alone, then NULL.
        {
            // A new statement for each case, so that no bind or buffer is left from the type
            // before.
            Statement statement(connection);
            // SQLBindParameter takes a pointer to non-const data, so the case's bytes are copied.
            // The copy has to live until the last execution, because the driver reads the buffer
            // when it executes and not when it is bound.
            std::vector<std::byte> value = item.value;
            SQLLEN length = static_cast<SQLLEN>(value.size());
            ASSERT_SQL(statement,
                       SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType, item.columnSize,
                                        item.digits, value.data(), static_cast<SQLLEN>(value.size()), &length));
            ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
            // Turns the value into NULL through the bound indicator alone. The next execution
            // reads it again, so the parameter is not bound anew.
            length = SQL_NULL_DATA;
            ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
            const std::vector<OracleRequest> sent = executes();
            // One request for each execution, in order: the value, then the NULL.
            ASSERT_EQ(sent.size(), 2U);
            EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(item.oracleType));
            EXPECT_THAT(lower(field(sent[0], "value.1.1")), HasSubstr(lower(item.read)));
            EXPECT_EQ(field(sent[1], "value.1.1"), "<none>") << "NULL is no value";
        }
        // Ten thousand rows in one call, every third one NULL.
        {
            Statement statement(connection);
            // The rows lie `width` bytes apart. ODBC steps by the buffer length for character and
            // binary data and by the size of the C type for the others, and here both are equal to
            // `width`.
            const std::size_t width = item.value.size();
            std::vector<std::byte> values(width * arrayRows);
            std::vector<SQLLEN> lengths(arrayRows);
            for (std::size_t row = 0; row < arrayRows; ++row) {
                std::copy(item.value.begin(), item.value.end(),
                          values.begin() + static_cast<std::ptrdiff_t>(row * width));
                // Counted from 1, rows 2, 5, 8 and so on are NULL. Row 1 and row 10000, whose
                // index 9999 divides by 3, hold values, which is why the checks look at rows 1, 2
                // and 10000.
                lengths[row] = row % 3 == 1 ? SQL_NULL_DATA : static_cast<SQLLEN>(width);
            }
            ASSERT_SQL(statement,
                       SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(arrayRows), 0));
            ASSERT_SQL(statement,
                       SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType, item.columnSize,
                                        item.digits, values.data(), static_cast<SQLLEN>(width), lengths.data()));
            ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
            const std::vector<OracleRequest> sent = executes();
            ASSERT_EQ(sent.size(), 1U) << "the array goes in one call";
            // The request names the number of its rows, so a single request that carried part of
            // the array would fail here.
            EXPECT_EQ(field(sent[0], "rows"), std::to_string(arrayRows));
            EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(item.oracleType));
            EXPECT_THAT(lower(field(sent[0], "value.1.1")), HasSubstr(lower(item.read)));
            EXPECT_EQ(field(sent[0], "value.2.1"), "<none>");
            EXPECT_THAT(lower(field(sent[0], "value.10000.1")), HasSubstr(lower(item.read)));
        }
    }
}

TEST_F(OracleParameters, WideTextGoesInTheNationalCharacterSetWithEnableNcharSupport) {
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    // The option belongs to the connection string, so the fixture's plain connection will not do.
    Connection own(environment);
    connect(own, "EnableNcharSupport=1;");
    Statement statement(own);
    // Five characters of a column of five, each two bytes in the national character set.
    std::u16string value = u"gr\u00fc\u00dfe";
    // In bytes, while the column size of 5 is in characters: the value is 10 bytes long and must
    // not be refused as too long for its column.
    SQLLEN length = static_cast<SQLLEN>(value.size() * 2);
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 5, 0, value.data(),
                                           length, &length));
    ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
    const std::vector<OracleRequest> sent = executes();
    ASSERT_EQ(sent.size(), 1U);
    const std::string binds = field(sent[0], "binds");
    EXPECT_THAT(bindTypesOf(binds), ::testing::ElementsAre(9));
    // The form is the last number of type:size:form, so it stands behind the last colon. Form 2 is
    // the national character set. The type stays 9, so the type alone would not tell the two
    // character sets apart.
    EXPECT_EQ(binds.substr(binds.rfind(':') + 1, 1), "2") << binds;
    EXPECT_EQ(field(sent[0], "value.1.1"), "gr\u00fc\u00dfe");
}

TEST_F(OracleParameters, AnEmptyCharValueTravelsWithItsLengthWithoutTreatEmptyAsNull) {
    // Options, the SQL type bound and the Oracle type that must follow.
    struct EmptyCase {
        std::string extra;
        SQLSMALLINT sqlType;
        int oracleType;
    };
    // An empty value is NULL on the wire whichever way it goes; a CHARZ, which a NUL ends, cannot carry an empty text,
    // so without TreatEmptyAsNull it goes as a VARCHAR2 of its length.
    const std::vector<EmptyCase> cases = {
        {"", SQL_VARCHAR, 9},
        {"", SQL_CHAR, 97},
        {"TreatEmptyAsNull=0;", SQL_VARCHAR, 9},
        {"TreatEmptyAsNull=0;", SQL_CHAR, 1},
    };
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    for (const EmptyCase& item : cases) {
        SCOPED_TRACE(item.extra + std::to_string(item.sqlType));
        // TreatEmptyAsNull is an option of the connection, so each case opens one of its own.
        Connection own(environment);
        connect(own, item.extra);
        Statement statement(own);
        // An empty text is given through SQL_NTS: the length is zero because the first byte is the
        // terminator, not because the application said so.
        char value[4] = "";
        SQLLEN length = SQL_NTS;
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, item.sqlType, 3, 0, value,
                                               sizeof value, &length));
        ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
        const std::vector<OracleRequest> sent = executes();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(item.oracleType));
        // The value is missing in all four cases. What the option changes is the type of the
        // SQL_CHAR parameter, from 97 to 1.
        EXPECT_EQ(field(sent[0], "value.1.1"), "<none>");
    }
}

TEST_F(OracleParameters, EachExecutionSendsItsOwnSetsInTheFormsOfItsBindings) {
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    connect(connection);
    Statement statement(connection);
    // An array without indicators: none of the sets can be NULL.
    std::array<SQLINTEGER, 3> numbers = {1, 2, 3};
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           numbers.data(), 0, nullptr));
    ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
    // Fewer sets, and text bound in place of the numbers.
    std::array<std::array<char, 8>, 2> texts = {{{"ab"}, {"cd"}}};
    std::array<SQLLEN, 2> lengths = {SQL_NTS, SQL_NTS};
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, texts.data(),
                                           8, lengths.data()));
    ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
    const std::vector<OracleRequest> sent = executes();
    // Both executions are looked at together, so the first is sent[0] and the second is sent[1].
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(field(sent[0], "rows"), "3");
    EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(6));
    EXPECT_EQ(field(sent[1], "rows"), "2");
    EXPECT_THAT(bindTypesOf(field(sent[1], "binds")), ::testing::ElementsAre(9));
    EXPECT_EQ(field(sent[1], "value.1.1"), "ab");
    EXPECT_EQ(field(sent[1], "value.2.1"), "cd");
    // The execution before had three sets, so a third value here would be left over from it.
    EXPECT_EQ(field(sent[1], "value.3.1"), "<none>");

    // A prepared statement that runs again with fewer sets: the earlier execution's third set must not go again.
    Statement prepared(connection);
    // New values, so that what the prepared statement sends is not mistaken for the sets of the
    // first part.
    numbers = {4, 5, 6};
    ASSERT_SQL(prepared, SQLSetStmtAttr(prepared, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
    ASSERT_SQL(prepared, SQLBindParameter(prepared, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers.data(),
                                          0, nullptr));
    ASSERT_SQL(prepared, prepared.prepare(std::string(insertText)));
    ASSERT_SQL(prepared, SQLExecute(prepared));
    // Only the number of sets changes between the two executions. The parameter stays bound as it
    // was.
    ASSERT_SQL(prepared, SQLSetStmtAttr(prepared, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
    ASSERT_SQL(prepared, SQLExecute(prepared));
    const std::vector<OracleRequest> again = executes();
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(field(again[0], "rows"), "3");
    EXPECT_EQ(field(again[1], "rows"), "2");
    // The second set is still sent in full, with the 5 of the new numbers.
    EXPECT_EQ(field(again[1], "value.2.1"), "5");
    EXPECT_EQ(field(again[1], "value.3.1"), "<none>");
}

TEST_F(OracleParameters, AWholeArrayTakesNoAllocationForEachValue) {
    // With two parameters this makes 20000 values for each execution.
    constexpr SQLULEN rows = 10000;
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1, :V2)", .rowCount = static_cast<int>(rows)});
    connect(connection);
    Statement statement(connection);
    std::vector<SQLINTEGER> numbers(rows);
    // Twelve bytes hold the longest text, "v9999", and its NUL. The same 12 is given as the buffer
    // length, which the driver steps by.
    std::vector<std::array<char, 12>> texts(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        numbers[row] = static_cast<SQLINTEGER>(row);
        std::snprintf(texts[row].data(), texts[row].size(), "v%zu", row);
    }
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           numbers.data(), 0, nullptr));
    // Without an indicator array each text ends at its NUL and none is NULL.
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts.data(),
                                           12, nullptr));
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T VALUES (?, ?)"));
    // The first execution grows the buffers to the array's size; the second finds them grown.
    ASSERT_SQL(statement, SQLExecute(statement));
    // Only the execution itself stands between raising and lowering the flag. A check or a message
    // of the test in between would be counted as the driver's. What the driver allocates on
    // another thread is not seen, because flag and counter belong to this one.
    allocationsCounted = 0;
    countingAllocations = true;
    const SQLRETURN outcome = SQLExecute(statement);
    countingAllocations = false;
    ASSERT_TRUE(SQL_SUCCEEDED(outcome)) << statement.messages();
    // The bound is 1000 for 20000 values. A driver that allocates once for each value, or even
    // once for each row, is far above it, while a few allocations for the call as a whole do no
    // harm.
    EXPECT_LT(allocationsCounted, rows / 10) << "allocations for 2 x " << rows << " values";
    const std::vector<OracleRequest> sent = executes();
    ASSERT_EQ(sent.size(), 2U);
    // Row 10000 has index 9999. A correct last value shows that the execution that was counted did
    // send the whole array.
    EXPECT_EQ(field(sent[1], "value.10000.2"), "v9999");
}

TEST_F(OracleParameters, ValuesThatNoBindTakesAreRefused) {
    // A binding that SQLBindParameter itself accepts, and the SQLSTATE with which the execution
    // refuses it.
    struct Refusal {
        const char* name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        SQLSMALLINT digits;
        std::vector<std::byte> value;
        std::string state;
        // Options added to the connection string. Most cases need none.
        std::string extra = {};
    };
    // Several cases stand one step past a limit: precision 39 for 38, 2001 bytes for 2000, 22
    // number bytes for 21, scale -85 for -84. A value at the limit must still pass, so a changed
    // limit has to be changed here too.
    const std::vector<Refusal> cases = {
        {"PrecisionAbove38", SQL_C_SLONG, SQL_NUMERIC, 39, 0, bytesOfValue(std::int32_t{1}), "HY104"},
        {"NumberTextTooLong", SQL_C_CHAR, SQL_INTEGER, 10, 0, bytesOfText(std::string(46, '1')), "22001"},
        {"TextLongerThanItsColumn", SQL_C_CHAR, SQL_VARCHAR, 3, 0, bytesOfText("abcdef"), "22001"},
        {"VarbinaryAbove2000", SQL_C_BINARY, SQL_VARBINARY, 2001, 0, {std::byte{1}}, "HY104"},
        // The server's own NUMBER bytes: at most 21 of them behind the length byte.
        {"NumberBytesBeyondANumber", SQL_C_BINARY, SQL_NUMERIC, 10, 0, std::vector<std::byte>(22, std::byte{0xC1}),
         "22003"},
        {"ScaleBelowANumbers", SQL_C_SLONG, SQL_NUMERIC, 10, -85, bytesOfValue(std::int32_t{1}), "HY021"},
        // A double goes as a NUMBER where FloatingPointParameters asks for FLOAT, which 1e126 is beyond.
        {"DoubleBeyondANumber", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytesOfValue(1e126), "22003",
         "FloatingPointParameters=1;"},
    };
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    for (const Refusal& item : cases) {
        SCOPED_TRACE(item.name);
        Connection own(environment);
        connect(own, item.extra);
        Statement statement(own);
        std::vector<std::byte> value = item.value;
        SQLLEN length = static_cast<SQLLEN>(value.size());
        // Binding must succeed. The refusal is expected from the execution, when the driver has
        // the value and its length before it.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType, item.columnSize,
                                               item.digits, value.data(), static_cast<SQLLEN>(value.size()), &length));
        EXPECT_EQ(statement.execDirect(std::string(insertText)), SQL_ERROR);
        EXPECT_THAT(statement.states(), Contains(item.state));
        // executes() reports requests that carry binds, so this says that no value was sent before
        // the refusal.
        EXPECT_TRUE(executes().empty()) << "nothing reached the server";
    }
}

TEST_F(OracleParameters, OnlyTheTypesThatTheDriverBindsAreAccepted) {
    // A SQL type, the connection options and whether SQLBindParameter takes the type. SQL_BIGINT
    // stands in the table twice, since SupportSQLBigInt decides about it.
    struct TypeCase {
        SQLSMALLINT sqlType;
        std::string_view extra;
        bool accepted;
    };
    const std::vector<TypeCase> cases = {
        {SQL_BIGINT, "", false},       {SQL_BIGINT, "SupportSQLBigInt=1;", true},
        {SQL_GUID, "", false},         {SQL_INTEGER, "", true},
        {SQL_WLONGVARCHAR, "", true},  {SQL_TYPE_TIMESTAMP, "", true},
        {SQL_INTERVAL_DAY, "", false},
    };
    for (const TypeCase& item : cases) {
        SCOPED_TRACE(std::to_string(item.sqlType) + " " + std::string(item.extra));
        Connection own(environment);
        connect(own, item.extra);
        Statement statement(own);
        char value[8] = "1";
        SQLLEN length = SQL_NTS;
        // The binding alone is tried, and no statement is executed. An unsupported type must be
        // reported here with HYC00, not put off until the execution.
        const SQLRETURN result = SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, item.sqlType, 10, 0, value,
                                                  sizeof value, &length);
        if (item.accepted) {
            EXPECT_EQ(result, SQL_SUCCESS) << statement.messages();
        } else {
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_THAT(statement.states(), Contains("HYC00"));
        }
    }
}

TEST_F(OracleParameters, ADateTextIsSentAsATimestampWhenItsTargetIsUnknown) {
    // A text, the Oracle type it must travel as and what the server reads. Texts that are no date
    // stay type 9 and have no bytes to compare.
    struct InferCase {
        std::string text;
        int oracleType;
        std::string read;
        /// The value's bytes as sent, where they are a date's or a timestamp's.
        std::string form = {};
    };
    // Only a whole date or timestamp is one; its fraction goes with it (500000000 ns, big-endian 1d cd 65 00).
    const std::vector<InferCase> cases = {
        {"2009-03-15 10:20:30.5", 180, "2009-03-15", "786d030f0b151f1dcd6500"},
        {"2009-03-15", 12, "2009-03-15", "786d030f010101"},
        {"2009-03-15 and more", 9, "2009-03-15 and more"},
        {"2009-13-15", 9, "2009-13-15"},
    };
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    // One connection serves all the cases, with a new statement for each. The executed text is the
    // same throughout, so the type can only come from the value.
    Connection own(environment);
    connect(own, "EnableDescribeParam=1;");
    for (const InferCase& item : cases) {
        SCOPED_TRACE(item.text);
        Statement statement(own);
        std::string value = item.text;
        SQLLEN length = SQL_NTS;
        // SQL_VARCHAR of 999 is what SQLDescribeParam reports for a parameter whose target is
        // unknown, so the driver meets the binding of an application that asked and had no better
        // answer. With a month of 13 the text is no date and goes as it stands.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 999, 0,
                                               value.data(), static_cast<SQLLEN>(value.size() + 1), &length));
        ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
        // A NULL afterwards is no date, and the parameter is the application's VARCHAR again.
        length = SQL_NULL_DATA;
        ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
        const std::vector<OracleRequest> sent = executes();
        // The first request holds the value and the second the NULL.
        ASSERT_EQ(sent.size(), 2U);
        EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(item.oracleType));
        EXPECT_THAT(field(sent[0], "value.1.1"), HasSubstr(item.read));
        if (!item.form.empty()) {
            EXPECT_THAT(lower(field(sent[0], "form.1.1")), HasSubstr(item.form));
        }
        // The type found for the value must not stick to the parameter.
        EXPECT_THAT(bindTypesOf(field(sent[1], "binds")), ::testing::ElementsAre(9));
        // The implementation parameter descriptor holds the parameter's SQL type as the
        // application sees it. It must still say SQL_VARCHAR after an execution that sent a date
        // or a timestamp.
        SQLHDESC ipd = nullptr;
        ASSERT_SQL(statement, SQLGetStmtAttr(statement, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr));
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_VARCHAR);
    }
}

/// Puts a value in pieces of `piece` bytes, and gives the outcome of each SQLPutData.
std::vector<SQLRETURN> putInPieces(Statement& statement, const std::string& value, std::size_t piece) {
    // The last piece may be shorter: 3 MiB in pieces of 400000 bytes are seven full ones and one
    // of 345728. An empty value makes no call at all, and `piece` must be above zero or the loop
    // would not move on. An error does not stop it, so callers check each outcome.
    std::vector<SQLRETURN> outcomes;
    for (std::size_t at = 0; at < value.size(); at += piece) {
        const std::size_t length = std::min(piece, value.size() - at);
        outcomes.push_back(SQLPutData(statement, const_cast<char*>(value.data()) + at, static_cast<SQLLEN>(length)));
    }
    return outcomes;
}

TEST_F(OracleParameters, LongValuesGoWhereTheirTargetColumnsAsk) {
    // A long value, the way it is given and the Oracle type that it must take for its target
    // column.
    struct LongCase {
        const char* name;
        /// The target column's type, or 0 for a table that the server does not describe.
        int columnType;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        // In bytes. 100 bytes given whole go inline as type 1 even for a CLOB column, while 2 MiB
        // need a LOB.
        std::size_t length;
        // True sends the value with SQLPutData during the execution. False binds the whole buffer.
        bool inPieces;
        int oracleType;
    };
    const std::vector<LongCase> cases = {
        {"ClobInPieces", 112, SQL_C_CHAR, SQL_LONGVARCHAR, std::size_t{3} << 20, true, 112},
        {"ClobShortWholeGoesInline", 112, SQL_C_CHAR, SQL_LONGVARCHAR, 100, false, 1},
        {"ClobLongWhole", 112, SQL_C_CHAR, SQL_LONGVARCHAR, std::size_t{2} << 20, false, 112},
        {"BlobInPieces", 113, SQL_C_BINARY, SQL_LONGVARBINARY, std::size_t{2} << 20, true, 113},
        {"LongInPieces", 8, SQL_C_CHAR, SQL_LONGVARCHAR, std::size_t{5} << 20, true, 8},
        {"LongRawWhole", 24, SQL_C_BINARY, SQL_LONGVARBINARY, std::size_t{1} << 20, false, 24},
        {"UnknownTableTakesALong", 0, SQL_C_CHAR, SQL_LONGVARCHAR, 70000, true, 8},
    };
    server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
    for (const LongCase& item : cases) {
        SCOPED_TRACE(item.name);
        // The description of T differs from case to case, so the answers are set anew. The answer
        // for the insert goes with the others and has to be registered again.
        server.clearAnswers();
        server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
        // The column types come from the answer to "SELECT * FROM T". Without that answer the
        // target stays unknown, and a LONG is expected.
        if (item.columnType != 0) {
            server.answer(OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "A", .type = item.columnType}}});
        }
        Connection own(environment);
        connect(own);
        Statement statement(own);
        std::string value(item.length, '\0');
        for (std::size_t at = 0; at < value.size(); ++at) {
            // The letters repeat every 26 bytes and a piece is 400000 bytes long, which leaves a
            // remainder of 16. Neighbouring pieces thus start at different letters, and a piece
            // that is lost or out of place changes the text.
            value[at] = static_cast<char>('a' + at % 26);
        }
        // SQL_DATA_AT_EXEC tells the driver to ask for the value. The pointer bound below is then
        // only a token that SQLParamData hands back, and nothing is read through it.
        SQLLEN length = item.inPieces ? SQL_DATA_AT_EXEC : static_cast<SQLLEN>(value.size());
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType, value.size(), 0,
                                               item.inPieces ? reinterpret_cast<SQLPOINTER>(1) : value.data(),
                                               static_cast<SQLLEN>(value.size()), &length));
        if (item.inPieces) {
            // The order is fixed by ODBC: the execution asks for data, the first SQLParamData
            // names the parameter, SQLPutData brings the pieces, and a last SQLParamData ends the
            // value and completes the execution.
            ASSERT_EQ(statement.execDirect(std::string(insertText)), SQL_NEED_DATA) << statement.messages();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA) << statement.messages();
            for (const SQLRETURN outcome : putInPieces(statement, value, 400000)) {
                ASSERT_EQ(outcome, SQL_SUCCESS) << statement.messages();
            }
            ASSERT_SQL(statement, SQLParamData(statement, &token));
        } else {
            ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
        }
        // Stays 0 when no append to a LOB is seen. takeRequests() is used directly because
        // executes() would drop the LOB calls.
        int lobNumber = 0;
        std::vector<OracleRequest> sent;
        for (OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "lob" && request.fields.at("operation") == "append") {
                lobNumber = std::stoi(request.fields.at("lob"));
            }
            // The query that describes the table is left out, so that the last entry is the
            // insert.
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("binds") &&
                field(request, "sql") != "SELECT * FROM T") {
                sent.push_back(std::move(request));
            }
        }
        ASSERT_FALSE(sent.empty());
        EXPECT_THAT(bindTypesOf(field(sent.back(), "binds")), ::testing::ElementsAre(item.oracleType));
        // A LOB's bytes are not in the execute request. They are read back from the server through
        // the number that the append named.
        if (item.oracleType == 112 || item.oracleType == 113) {
            ASSERT_NE(lobNumber, 0);
            const OracleLob lob = server.lob(lobNumber);
            EXPECT_EQ(lob.type, item.oracleType);
            // A CLOB of a multi-byte character set holds UTF-16, big-endian.
            std::string stored = value;
            if (lob.wide) {
                stored.clear();
                // The value is made of ASCII letters, so each becomes a zero byte followed by the
                // letter.
                for (const char c : value) {
                    stored += '\0';
                    stored += c;
                }
            }
            // Compared as a bool, so that a failure prints the number of bytes and not megabytes
            // of text.
            EXPECT_TRUE(lob.data == stored) << lob.data.size() << " bytes stored";
        } else if (item.cType == SQL_C_BINARY) {
            // The server shows binary data as hexadecimal, two digits for each byte. Only the
            // length is compared.
            EXPECT_EQ(lower(field(sent.back(), "value.1.1")).size(), 2 * value.size());
        } else {
            EXPECT_TRUE(field(sent.back(), "value.1.1") == value)
                << field(sent.back(), "value.1.1").size() << " characters sent";
        }
    }
}

TEST_F(OracleParameters, AnEmptyBlobIsNullAndAnEmptyClobIsSentAsOne) {
    // An empty value, the type of its target column and the Oracle type that it takes. For the
    // BLOB column that is 24 and not 113.
    struct EmptyLob {
        int columnType;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        int oracleType;
    };
    for (const EmptyLob& item :
         {EmptyLob{113, SQL_C_BINARY, SQL_LONGVARBINARY, 24}, EmptyLob{112, SQL_C_CHAR, SQL_LONGVARCHAR, 112}}) {
        SCOPED_TRACE(item.columnType);
        server.clearAnswers();
        server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
        server.answer(OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "A", .type = item.columnType}}});
        Connection own(environment);
        connect(own);
        Statement statement(own);
        char value[1] = {0};
        // A length of zero is an empty value and not SQL_NULL_DATA. That the BLOB's value becomes
        // NULL is the driver's doing.
        SQLLEN length = 0;
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, item.cType, item.sqlType, 100, 0, value,
                                               0, &length));
        ASSERT_SQL(statement, statement.execDirect(std::string(insertText)));
        std::vector<OracleRequest> sent;
        for (OracleRequest& request : executes()) {
            // Leaves out the query that asks for the column's type.
            if (field(request, "sql") != "SELECT * FROM T") {
                sent.push_back(std::move(request));
            }
        }
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_THAT(bindTypesOf(field(sent[0], "binds")), ::testing::ElementsAre(item.oracleType));
        EXPECT_EQ(field(sent[0], "value.1.1") == "<none>", item.oracleType != 112) << field(sent[0], "value.1.1");
    }
}

TEST_F(OracleParameters, AnXmlTypeTargetTakesTheWholeValueWithItsTypeIdentifier) {
    // The parameter is the second argument: its target is found through its marker, not its number.
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (1, :V1)", .rowCount = 1});
    // The first column is a number and the second the XMLType with its identifier. A driver that
    // took parameter 1 for column 1 would find type 2 in place of 109.
    server.answer(OracleAnswer{.sql = "SELECT * FROM T", .json = R"({"columns": [{"name": "N", "type": 2},
                                          {"name": "A", "type": 109, "typeId": "00000000000000000000000000020100"}]})"});
    connect(connection);
    Statement statement(connection);
    // 1048583 characters: 1 MiB of x between the two tags, put in three pieces of 300000 and a
    // shorter last one.
    std::string value = "<a>" + std::string(std::size_t{1} << 20, 'x') + "</a>";
    SQLLEN length = SQL_DATA_AT_EXEC;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0,
                                           reinterpret_cast<SQLPOINTER>(1), 0, &length));
    ASSERT_EQ(statement.execDirect("INSERT INTO T VALUES (1, ?)"), SQL_NEED_DATA) << statement.messages();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
    for (const SQLRETURN outcome : putInPieces(statement, value, 300000)) {
        ASSERT_EQ(outcome, SQL_SUCCESS) << statement.messages();
    }
    ASSERT_SQL(statement, SQLParamData(statement, &token));
    std::vector<OracleRequest> sent;
    for (OracleRequest& request : executes()) {
        if (field(request, "sql") != "SELECT * FROM T") {
            sent.push_back(std::move(request));
        }
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_THAT(bindTypesOf(field(sent.back(), "binds")), ::testing::ElementsAre(109));
    // The beginning and the end are looked for, 40 characters each. Each part holds a tag, so a
    // value cut at either side is noticed without comparing a megabyte.
    EXPECT_THAT(field(sent.back(), "value.1.1"), HasSubstr(value.substr(0, 40)));
    EXPECT_THAT(field(sent.back(), "value.1.1"), HasSubstr(value.substr(value.size() - 40)));
}

TEST_F(OracleParameters, ALongValueForAClobOrXmlTypeArgumentTakesTheArgumentsType) {
    // Both procedures take a number first and the long value second, so the type has to be looked
    // up by the argument's position and cannot come from the first argument.
    server.declareDictionary(R"({"users": ["SCOTT"], "procedures": [
        {"owner": "SCOTT", "name": "PC", "kind": "PROCEDURE", "arguments": [
            {"name": "N", "dataType": "NUMBER", "inOut": "IN", "position": 1},
            {"name": "C", "dataType": "CLOB", "inOut": "IN", "position": 2}]},
        {"owner": "SCOTT", "name": "PX", "kind": "PROCEDURE", "arguments": [
            {"name": "N", "dataType": "NUMBER", "inOut": "IN", "position": 1},
            {"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "IN", "position": 2, "typeOwner": "PUBLIC",
             "typeName": "XMLTYPE"}]}]})");
    struct ArgumentCase {
        std::string name;
        int oracleType;
    };
    for (const ArgumentCase& item : {ArgumentCase{"PC", 112}, ArgumentCase{"PX", 109}}) {
        SCOPED_TRACE(item.name);
        Connection own(environment);
        connect(own);
        Statement statement(own);
        std::string value = "<a>" + std::string(std::size_t{1} << 20, 'c') + "</a>";
        SQLINTEGER number = 7;
        SQLLEN length = SQL_DATA_AT_EXEC;
        // The number is bound with its value, so only the second parameter is asked for at
        // execution.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number,
                                               0, nullptr));
        // The token is 2, after the parameter's number. It is no address and is not read through.
        ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(),
                                               0, reinterpret_cast<SQLPOINTER>(2), 0, &length));
        ASSERT_EQ(statement.execDirect("{call " + item.name + "(?, ?)}"), SQL_NEED_DATA) << statement.messages();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
        for (const SQLRETURN outcome : putInPieces(statement, value, 300000)) {
            ASSERT_EQ(outcome, SQL_SUCCESS) << statement.messages();
        }
        ASSERT_SQL(statement, SQLParamData(statement, &token));
        std::string binds;
        std::string sent;
        // As in the test of the target columns, 0 means that no LOB was written to.
        int lobNumber = 0;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "lob" && request.fields.at("operation") == "append") {
                lobNumber = std::stoi(request.fields.at("lob"));
            }
            // Picks the execution of the call by the procedure's name in its text, so that other
            // statements the driver may run are passed over.
            if (request.kind == "call" && request.text == "execute" &&
                field(request, "sql").find(item.name) != std::string::npos) {
                binds = field(request, "binds");
                sent = field(request, "value.1.2");
            }
        }
        // The number goes as 6 and the long value as the type of its argument, though both
        // procedures are bound in the same way.
        EXPECT_THAT(bindTypesOf(binds), ::testing::ElementsAre(6, item.oracleType));
        if (item.oracleType == 112) {
            ASSERT_NE(lobNumber, 0);
            // A wide LOB holds two bytes for each character. Only the size is compared here.
            EXPECT_EQ(server.lob(lobNumber).data.size(), value.size() * (server.lob(lobNumber).wide ? 2 : 1));
        } else {
            // The closing part is enough to show that the last piece arrived.
            EXPECT_THAT(sent, HasSubstr(value.substr(value.size() - 40)));
        }
    }
}

TEST_F(OracleParameters, ALongValueBeyondItsColumnSizeFailsOrIsCutForAnOdbc2Application) {
    // The ODBC version, the target column and the way the value is given decide together between
    // an error and a cut.
    struct TooLong {
        const char* name;
        SQLULEN version;
        int columnType;
        bool inPieces;
        SQLRETURN outcome;
        std::string state;
    };
    // Pieces of 10, 20 and 30 characters for a column of 50 fail at the third: the driver asks for the length of long
    // values, so an ODBC 2 application is refused too. A whole value is cut to the column for an ODBC 2 application.
    const std::vector<TooLong> cases = {
        {"LongPiecesOdbc3", SQL_OV_ODBC3, 8, true, SQL_ERROR, "22001"},
        {"LongPiecesOdbc2", SQL_OV_ODBC2, 8, true, SQL_ERROR, "22001"},
        {"ClobPiecesOdbc3", SQL_OV_ODBC3, 112, true, SQL_ERROR, "22001"},
        {"LongWholeOdbc3", SQL_OV_ODBC3, 8, false, SQL_ERROR, "22001"},
        {"LongWholeOdbc2", SQL_OV_ODBC2, 8, false, SQL_SUCCESS_WITH_INFO, "01004"},
        {"ClobWholeOdbc2", SQL_OV_ODBC2, 112, false, SQL_SUCCESS_WITH_INFO, "01004"},
    };
    for (const TooLong& item : cases) {
        SCOPED_TRACE(item.name);
        server.clearAnswers();
        server.answer(OracleAnswer{.sql = std::string(sentInsert), .rowCount = 1});
        server.answer(OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "A", .type = item.columnType}}});
        // The version is set on the environment, so each case needs an environment of its own and
        // a connection made from it. Both are destroyed at the end of the round, the connection
        // first.
        Environment own(item.version);
        Connection session(own);
        connect(session);
        Statement statement(session);
        if (item.inPieces) {
            SQLLEN length = SQL_DATA_AT_EXEC;
            ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 50, 0,
                                                   reinterpret_cast<SQLPOINTER>(1), 0, &length));
            ASSERT_EQ(statement.execDirect(std::string(insertText)), SQL_NEED_DATA) << statement.messages();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
            std::string pieces[] = {std::string(10, 'a'), std::string(20, 'b'), std::string(30, 'c')};
            // 10 and then 30 characters fit the column of 50. The third piece would make 60, so it
            // is the one that fails.
            ASSERT_SQL(statement, SQLPutData(statement, pieces[0].data(), 10));
            ASSERT_SQL(statement, SQLPutData(statement, pieces[1].data(), 20));
            EXPECT_EQ(SQLPutData(statement, pieces[2].data(), 30), item.outcome);
            EXPECT_THAT(statement.states(), Contains(item.state));
            // The execution was never completed, so there is no insert to look at, and the
            // statement is dropped as it stands.
            continue;
        }
        // Ten characters more than the column takes.
        std::string value(60, 'v');
        SQLLEN length = static_cast<SQLLEN>(value.size());
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 50, 0,
                                               value.data(), length, &length));
        EXPECT_EQ(statement.execDirect(std::string(insertText)), item.outcome);
        EXPECT_THAT(statement.states(), Contains(item.state));
        std::vector<std::string> sent;
        for (const OracleRequest& request : executes()) {
            if (field(request, "sql") != "SELECT * FROM T") {
                sent.push_back(field(request, "value.1.1"));
            }
        }
        // After a refusal no insert may have gone out. After a cut the LONG column gets the first
        // 50 characters, while for the CLOB only the outcome and the state are checked.
        if (item.outcome == SQL_ERROR) {
            EXPECT_TRUE(sent.empty());
        } else if (item.columnType == 8) {
            EXPECT_THAT(sent, ::testing::ElementsAre(std::string(50, 'v')));
        }
    }
}

TEST_F(OracleParameters, ParametersAreDescribedAsTheirTargetColumnsAre) {
    // The one answer describes all five columns, and the parameters of the insert take them in
    // order.
    server.answer(OracleAnswer{.sql = "SELECT * FROM T",
                               .columns = {{.name = "A", .type = 2, .precision = 10, .scale = 2, .nullable = false},
                                           {.name = "B", .type = 2},
                                           {.name = "C", .type = 181},
                                           {.name = "D", .type = 1, .size = 30},
                                           {.name = "E", .type = 112}}});
    server.answer(OracleAnswer{.sql = "SELECT X FROM T WHERE X = :V1", .columns = {{.name = "X", .type = 1}}});
    Connection own(environment);
    connect(own, "EnableDescribeParam=1;");
    // What SQLDescribeParam must give for one parameter.
    struct Expected {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    // Entry 0 belongs to parameter 1, as parameters are numbered from 1. Digits are 0 for each
    // type without a scale.
    const std::vector<Expected> expected = {
        {SQL_DECIMAL, 10, 2, SQL_NO_NULLS},
        // A NUMBER without precision and scale is a double, of 53 bits as binary precision reports it.
        {SQL_DOUBLE, 53, 0, SQL_NULLABLE},
        {SQL_VARCHAR, 36, 0, SQL_NULLABLE},
        // Character columns are described with the wide types, as the connection reports character data.
        {SQL_WVARCHAR, 30, 0, SQL_NULLABLE},
        {SQL_WLONGVARCHAR, 2147483647, 0, SQL_NULLABLE},
    };
    Statement statement(own);
    // Prepared and not executed: the description has to come from the table alone, with no
    // parameter bound.
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)"));
    for (std::size_t number = 1; number <= expected.size(); ++number) {
        SCOPED_TRACE(number);
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        // Digits and nullability start at -1, since 0 is a valid answer for both and an output
        // that was not written would pass for one.
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        ASSERT_SQL(statement,
                   SQLDescribeParam(statement, static_cast<SQLUSMALLINT>(number), &type, &size, &digits, &nullable));
        EXPECT_EQ(type, expected[number - 1].type);
        EXPECT_EQ(size, expected[number - 1].size);
        EXPECT_EQ(digits, expected[number - 1].digits);
        EXPECT_EQ(nullable, expected[number - 1].nullable);
    }
    // A query's parameter has no target: the default description. (SQLDescribeParam is there with EnableDescribeParam.)
    Statement query(own);
    ASSERT_SQL(query, query.prepare("SELECT X FROM T WHERE X = ?"));
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = -1;
    SQLSMALLINT nullable = -1;
    ASSERT_SQL(query, SQLDescribeParam(query, 1, &type, &size, &digits, &nullable));
    EXPECT_EQ(type, SQL_VARCHAR);
    // The default description: a VARCHAR of 999, nullable, although the column X compared with the
    // marker is known to the server.
    EXPECT_EQ(size, 999U);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
}

TEST_F(OracleParameters, TheParametersOfACallAreDescribedAsItsArgumentsAre) {
    // P has a number with precision and scale and a text without a length. F has a result, which
    // the dictionary lists as an argument without a name at position 0, and a DATE.
    server.declareDictionary(R"({"users": ["SCOTT"], "procedures": [
        {"owner": "SCOTT", "name": "P", "kind": "PROCEDURE", "arguments": [
            {"name": "A", "dataType": "NUMBER", "inOut": "IN", "position": 1, "length": 22, "precision": 10,
             "scale": 2},
            {"name": "B", "dataType": "VARCHAR2", "inOut": "IN", "position": 2}]},
        {"owner": "SCOTT", "name": "F", "kind": "FUNCTION", "arguments": [
            {"name": null, "dataType": "BINARY_DOUBLE", "inOut": "OUT", "position": 0},
            {"name": "D", "dataType": "DATE", "inOut": "IN", "position": 1}]}]})");
    struct Expected {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    // The call text, the connection options and the expected description of each marker in order.
    struct CallCase {
        std::string call;
        std::string extra;
        std::vector<Expected> parameters;
    };
    const std::vector<CallCase> cases = {
        // A VARCHAR2 argument has no length in the dictionary: the type's own, or the small one.
        {"{call P(?, ?)}", "EnableDescribeParam=1;", {{SQL_DECIMAL, 10, 2}, {SQL_WVARCHAR, 4000, 0}}},
        {"{call P(?, ?)}",
         "EnableDescribeParam=1;SmallProcColVarchar=1;",
         {{SQL_DECIMAL, 10, 2}, {SQL_WVARCHAR, 999, 0}}},
        // The function's value is parameter 1, its argument parameter 2.
        {"{? = call F(?)}", "EnableDescribeParam=1;", {{SQL_DOUBLE, 53, 0}, {SQL_TYPE_TIMESTAMP, 19, 0}}},
        // A procedure called with a return value: parameter 1 has the default description.
        {"{? = call P(?, ?)}",
         "EnableDescribeParam=1;",
         {{SQL_VARCHAR, 999, 0}, {SQL_DECIMAL, 10, 2}, {SQL_WVARCHAR, 4000, 0}}},
    };
    // SmallProcColVarchar is read from the connection string, so each case connects anew. It
    // changes the size of the VARCHAR2 argument from 4000 to 999 and leaves the number as it is.
    for (const CallCase& item : cases) {
        SCOPED_TRACE(item.call + " " + item.extra);
        Connection own(environment);
        connect(own, item.extra);
        Statement statement(own);
        ASSERT_SQL(statement, statement.prepare(item.call));
        // The markers are numbered across the whole text. With a return value in front, the first
        // argument is parameter 2.
        for (std::size_t number = 1; number <= item.parameters.size(); ++number) {
            SCOPED_TRACE(number);
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = -1;
            SQLSMALLINT nullable = -1;
            ASSERT_SQL(statement, SQLDescribeParam(statement, static_cast<SQLUSMALLINT>(number), &type, &size, &digits,
                                                   &nullable));
            EXPECT_EQ(type, item.parameters[number - 1].type);
            EXPECT_EQ(size, item.parameters[number - 1].size);
            EXPECT_EQ(digits, item.parameters[number - 1].digits);
            // Nullable for each parameter of a call, so it is not part of the table.
            EXPECT_EQ(nullable, SQL_NULLABLE);
        }
    }
}

TEST_F(OracleParameters, AnArrayWithALongParameterRunsSetBySet) {
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1, :V2)", .rowCount = 1});
    server.answer(
        OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "N", .type = 2}, {.name = "L", .type = 8}}});
    connect(connection);
    Statement statement(connection);
    // The three sets are expected as three executions of one set each, because one of the
    // parameters is a LONG.
    constexpr SQLULEN sets = 3;
    std::array<SQLINTEGER, sets> numbers = {1, 2, 3};
    // Each text has 16 bytes of room, which is also the buffer length that leads from one set to
    // the next.
    std::array<std::array<char, 16>, sets> texts = {{{"one"}, {"two"}, {"three"}}};
    std::array<SQLLEN, sets> lengths = {SQL_NTS, SQL_NTS, SQL_NTS};
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           numbers.data(), 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0,
                                           texts.data(), 16, lengths.data()));
    ASSERT_SQL(statement, statement.execDirect("INSERT INTO T VALUES (?, ?)"));
    std::vector<std::string> sent;
    for (const OracleRequest& request : executes()) {
        if (field(request, "sql") != "SELECT * FROM T") {
            EXPECT_THAT(bindTypesOf(field(request, "binds")), ::testing::ElementsAre(6, 8));
            // Each set is a request of its own, so its text is in value.1.2, parameter 2 of the
            // first and only set.
            sent.push_back(field(request, "value.1.2"));
        }
    }
    // The order of the sets has to be kept as well.
    EXPECT_THAT(sent, ::testing::ElementsAre("one", "two", "three"));
}

TEST_F(OracleParameters, AnExecutionWhoseValuesFitItsBindsSendsValuesAlone) {
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1, :V2)", .rowCount = 1});
    connect(connection);
    Statement statement(connection);
    // The three variables are bound once and changed between the executions. The driver reads them
    // anew each time.
    std::array<char, 32> text{};
    SQLLEN textLength = SQL_NTS;
    SQLINTEGER number = 0;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text.data(),
                                           static_cast<SQLLEN>(text.size()), &textLength));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr));
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T VALUES (?, ?)"));
    // The first execution binds; the later ones send their values alone, into the same binds, NULL too.
    const std::array<const char*, 4> values = {"abcdefghij", "ab", nullptr, "xyz"};
    for (const char* value : values) {
        SCOPED_TRACE(value != nullptr ? value : "NULL");
        std::snprintf(text.data(), text.size(), "%s", value != nullptr ? value : "");
        textLength = value != nullptr ? SQL_NTS : SQL_NULL_DATA;
        // Changes in each round, so that the second parameter shows a value left over from the
        // round before.
        ++number;
        ASSERT_SQL(statement, SQLExecute(statement));
        const std::vector<OracleRequest> sent = executes();
        ASSERT_EQ(sent.size(), 1U);
        // Compares the pointers and not the texts, which is true in the first round alone. Just
        // that execution may describe its binds, so bindsSent must be "0" afterwards, after the
        // NULL as well.
        EXPECT_EQ(field(sent[0], "bindsSent") != "0", value == values.front()) << field(sent[0], "binds");
        EXPECT_EQ(field(sent[0], "value.1.1"), value != nullptr ? value : "<none>");
        EXPECT_EQ(field(sent[0], "value.1.2"), std::to_string(number));
    }
}

TEST_F(OracleParameters, EachParameterOfASetBySetArrayWithALongValueSendsItsOwnBytes) {
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1, :V2)", .rowCount = 1});
    server.answer(
        OracleAnswer{.sql = "SELECT * FROM T", .columns = {{.name = "L", .type = 8}, {.name = "S", .type = 1}}});
    connect(connection);
    Statement statement(connection);
    // The LONG values grow and shrink from set to set, so that its buffer moves while the other's stays.
    constexpr SQLULEN sets = 4;
    // The binds of one set sit side by side in the request. If the driver kept an address into a
    // buffer that has since moved, one parameter would send the bytes of another, and the short
    // texts below would come out wrong.
    std::array<std::array<char, 64>, sets> longs = {{{"a"},
                                                     {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
                                                     {"cc"},
                                                     {"dddddddddddddddddddddddddddddddddddddddddddddddddddd"}}};
    std::array<std::array<char, 8>, sets> texts = {{{"x1"}, {"y2"}, {"z3"}, {"w4"}}};
    std::array<SQLLEN, sets> longLengths = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    std::array<SQLLEN, sets> textLengths = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0,
                                           longs.data(), 64, longLengths.data()));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts.data(),
                                           8, textLengths.data()));
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T VALUES (?, ?)"));
    // The second round starts with buffers that have already grown and with the binds of the
    // first, and must send the same again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_SQL(statement, SQLExecute(statement));
        std::vector<std::string> sent;
        for (const OracleRequest& request : executes()) {
            if (field(request, "sql") != "SELECT * FROM T") {
                EXPECT_THAT(bindTypesOf(field(request, "binds")), ::testing::ElementsAre(8, 9));
                // Both parameters are joined into one text, so that a value that ends up in the
                // wrong set fails even when the lists by themselves are right.
                sent.push_back(field(request, "value.1.1") + "|" + field(request, "value.1.2"));
            }
        }
        EXPECT_THAT(sent,
                    ::testing::ElementsAre(std::string(longs[0].data()) + "|x1", std::string(longs[1].data()) + "|y2",
                                           std::string(longs[2].data()) + "|z3", std::string(longs[3].data()) + "|w4"));
    }
}

TEST_F(OracleParameters, AKeysetCursorReadsItsRowsWithItsParametersBinds) {
    // The table behind the three answers below: the application's query, the query that collects
    // the ROWIDs and the one that reads a single row by its ROWID.
    OracleTable table{.name = "T",
                      .columns = {{.name = "A", .type = 2, .precision = 10}, {.name = "B", .type = 1, .size = 20}}};
    for (int row = 1; row <= 3; ++row) {
        table.rows.push_back({std::to_string(row), "row " + std::to_string(row)});
    }
    server.defineTable(table);
    // The texts must match what the driver sends, down to the blank at the beginning of the two
    // that it writes itself. Only the first two hold the application's parameter, and the third
    // takes a ROWID.
    server.answer(OracleAnswer{.sql = "SELECT A, B FROM T WHERE B <> :V1", .table = "T"});
    server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T WHERE B <> :V1", .table = "T", .access = "rowids"});
    server.answer(OracleAnswer{
        .sql = " SELECT A, B FROM T WHERE ROWID = :n1", .table = "T", .access = "row", .select = {"A", "B"}});
    connect(connection);
    Statement statement(connection);
    // The cursor type has to be set before the statement is prepared and executed.
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE,
                                         reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0));
    std::array<char, 16> text{};
    SQLLEN textLength = SQL_NTS;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text.data(),
                                           static_cast<SQLLEN>(text.size()), &textLength));
    ASSERT_SQL(statement, statement.prepare("SELECT A, B FROM T WHERE B <> ?"));
    // The ROWID query takes the parameter's bind, and the rows are read one by one through their ROWIDs.
    std::snprintf(text.data(), text.size(), "%s", "row 9");
    // The buffer was filled after binding and preparing, so the text is read at this execution.
    ASSERT_SQL(statement, SQLExecute(statement));
    std::vector<std::string> keysetValues;
    for (const OracleRequest& request : executes()) {
        // The driver may send other executions with binds, so just the query for the ROWIDs is
        // looked at. It must run once, with the parameter's value.
        if (field(request, "sql").find("SELECT ROWID") != std::string::npos) {
            keysetValues.push_back(field(request, "value.1.1"));
        }
    }
    EXPECT_THAT(keysetValues, ::testing::ElementsAre("row 9"));
    std::vector<std::string> rows;
    // Ends at SQL_NO_DATA, but also at an error or a warning. A loop that stopped early shows as
    // missing rows in the comparison below.
    while (SQLFetch(statement) == SQL_SUCCESS) {
        rows.push_back(statement.text(1) + ":" + statement.text(2));
    }
    EXPECT_THAT(rows, ::testing::ElementsAre("1:row 1", "2:row 2", "3:row 3"));
}

} // namespace
} // namespace vantorel::test
