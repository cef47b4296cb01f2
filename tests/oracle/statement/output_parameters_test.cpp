// Output and input-output parameters through the driver manager against the stand-in: each travels in the Oracle
// form of its SQL and C types, and what the server gives back lands in the application's buffer, length and indicator.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

// LIST_EMP(DEPT IN NUMBER, TOTAL OUT NUMBER); BUMP(N IN OUT NUMBER), which gives back what came in when it has no
// output of its own.
constexpr const char* dictionary = R"({
  "procedures": [
    {"owner": "SCOTT", "name": "LIST_EMP", "kind": "PROCEDURE", "arguments": [
      {"name": "DEPT", "dataType": "NUMBER", "inOut": "IN", "position": 1},
      {"name": "TOTAL", "dataType": "NUMBER", "inOut": "OUT", "position": 2, "output": "14"}]},
    {"owner": "SCOTT", "name": "BUMP", "kind": "PROCEDURE", "arguments": [
      {"name": "N", "dataType": "NUMBER", "inOut": "IN/OUT", "position": 1, "output": "8"}]},
    {"owner": "SCOTT", "name": "GET_DOC", "kind": "PROCEDURE", "arguments": [
      {"name": "DOC", "dataType": "CLOB", "inOut": "OUT", "position": 1,
       "output": {"generated": {"length": 100000, "pattern": "abcdefghij"}}}]},
    {"owner": "SCOTT", "name": "GET_IMAGE", "kind": "PROCEDURE", "arguments": [
      {"name": "IMAGE", "dataType": "BLOB", "inOut": "OUT", "position": 1,
       "output": {"generated": {"length": 70000, "pattern": "00ff10"}}}]},
    {"owner": "SCOTT", "name": "EDIT_DOC", "kind": "PROCEDURE", "arguments": [
      {"name": "DOC", "dataType": "CLOB", "inOut": "IN/OUT", "position": 1}]},
    {"owner": "SCOTT", "name": "GET_XML", "kind": "PROCEDURE", "arguments": [
      {"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "OUT", "position": 1, "typeOwner": "PUBLIC",
       "typeName": "XMLTYPE", "output": "<doc>hello</doc>"}]},
    {"owner": "SCOTT", "name": "GET_INLINE_XML", "kind": "PROCEDURE", "arguments": [
      {"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "OUT", "position": 1, "typeOwner": "PUBLIC",
       "typeName": "XMLTYPE", "output": {"inline": "<a>inline</a>"}}]},
    {"owner": "SCOTT", "name": "GET_NO_XML", "kind": "PROCEDURE", "arguments": [
      {"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "OUT", "position": 1, "typeOwner": "PUBLIC",
       "typeName": "XMLTYPE"}]},
    {"owner": "SCOTT", "name": "EDIT_XML", "kind": "PROCEDURE", "arguments": [
      {"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "IN/OUT", "position": 1, "typeOwner": "PUBLIC",
       "typeName": "XMLTYPE"}]}]})";

// The dictionary is declared in the constructor, before a test connects, so that its procedures
// are known at the first call. Tests that need no procedure register an answer for their SQL text
// instead.
class OracleOutputParameters : public ::testing::Test {
protected:
    OracleOutputParameters() : server(OracleServerSettings{}) { server.declareDictionary(dictionary); }

    // The requests of the login are taken and dropped, so that a test finds just its own
    // statements in what the server recorded.
    void connect() {
        ASSERT_SQL(connection,
                   connection.connect("Driver=" + libraryFile("orawire") +
                                      ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;"));
        server.takeRequests();
    }

    /// The bind descriptions of the execute calls that carried binds since the last look.
    std::vector<std::string> bindsSent() {
        // Taking the requests empties the server's record, so a call returns what came since the
        // last one, in order of arrival. Requests of other kinds are dropped along with the rest.
        // A test that runs several statements between two calls gets the binds of all of them and
        // looks at the last.
        std::vector<std::string> found;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("binds")) {
                found.push_back(request.fields.at("binds"));
            }
        }
        return found;
    }

    OdbcSandbox sandbox;
    // Declared ahead of the connection, so that it is destroyed after it and the connection can
    // still reach it when it closes.
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

/// UTF-16 units (of the basic plane) as UTF-8.
std::string narrowed(const unsigned char* bytes, std::size_t length) {
    // The units are put together low byte first. The loop needs both bytes of a unit, so an odd
    // byte at the end is left out.
    std::string text;
    for (std::size_t at = 0; at + 1 < length; at += 2) {
        const unsigned unit = bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8U;
        // The caller passes its whole buffer, not the length of the value, so the terminating zero
        // unit marks where the text ends.
        if (unit == 0) {
            break;
        }
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // Two bytes for units from 0x80 to 0x7FF: 0xFC gives 0xC0 | 3 = 0xC3 and 0x80 | 0x3C =
            // 0xBC, which is the "\xc3\xbc" of the expected texts.
            text += static_cast<char>(0xC0 | unit >> 6U);
            text += static_cast<char>(0x80 | (unit & 0x3FU));
        } else {
            // Three bytes from 0x800 upwards: 0x20AC gives 0xE2, 0x82 and 0xAC.
            text += static_cast<char>(0xE0 | unit >> 12U);
            text += static_cast<char>(0x80 | ((unit >> 6U) & 0x3FU));
            text += static_cast<char>(0x80 | (unit & 0x3FU));
        }
    }
    return text;
}

/// The application's buffer as readable text, by its C type.
std::string rendered(SQLSMALLINT cType, const unsigned char* buffer, SQLLEN length) {
    // Scratch room for the cases that format with snprintf. The fixed-size types are copied out
    // with memcpy, since the buffer is plain bytes and need not be aligned for them.
    std::array<char, 96> text{};
    switch (cType) {
    case SQL_C_SLONG: {
        SQLINTEGER value = 0;
        std::memcpy(&value, buffer, sizeof value);
        return std::to_string(value);
    }
    case SQL_C_DOUBLE: {
        double value = 0;
        std::memcpy(&value, buffer, sizeof value);
        std::snprintf(text.data(), text.size(), "%g", value);
        return text.data();
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT value{};
        std::memcpy(&value, buffer, sizeof value);
        std::uint64_t digits = 0;
        // The value of a SQL_NUMERIC_STRUCT is little-endian, so folding runs from the high byte
        // down. Only the low eight of its sixteen bytes are read, enough for the values here:
        // 123.45 with scale 2 is stored as 12345, that is 0x39 then 0x30, and comes out as
        // "12345e-2".
        for (int at = 7; at >= 0; --at) {
            digits = digits << 8U | value.val[at];
        }
        // ODBC marks a positive value with sign 1 and a negative one with 0.
        return std::string(value.sign == 1 ? "" : "-") + std::to_string(digits) + "e-" +
               std::to_string(static_cast<int>(value.scale));
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT value{};
        std::memcpy(&value, buffer, sizeof value);
        std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", value.year, value.month, value.day);
        return text.data();
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT value{};
        std::memcpy(&value, buffer, sizeof value);
        // The fraction counts nanoseconds, hence nine digits: half a second is 500000000.
        std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02u:%02u:%02u.%09u", value.year, value.month,
                      value.day, value.hour, value.minute, value.second, static_cast<unsigned>(value.fraction));
        return text.data();
    }
    // The length is not used here: 64 bytes are offered and the terminator ends the text. The
    // caller's buffer must therefore hold at least 64 bytes.
    case SQL_C_WCHAR:
        return narrowed(buffer, 64);
    // Binary data has no terminator, so the length decides how many bytes are shown, up to 64. The
    // bytes c0 ff ee give "c0ffee".
    case SQL_C_BINARY: {
        std::string hex;
        for (SQLLEN at = 0; at < length && at < 64; ++at) {
            std::snprintf(text.data(), text.size(), "%02x", buffer[at]);
            hex += text.data();
        }
        return hex;
    }
    // Character data is read up to its NUL, so this also checks that the driver terminated a value
    // that it cut.
    default:
        return reinterpret_cast<const char*>(buffer);
    }
}

TEST_F(OracleOutputParameters, EachTypeComesBackIntoItsCType) {
    // One output or input-output parameter: how it is bound, what the server answers, and what
    // must then stand in the buffer, the length and the diagnostics.
    struct Case {
        const char* name;
        SQLSMALLINT direction;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        SQLSMALLINT digits;
        // Zero for the fixed-size C types, whose size ODBC knows from the type. For text it
        // includes the terminator: 6 bytes keep "hello" of "hello world", but only the two
        // characters "gr" of a wide value, since each unit and the terminator take two bytes.
        SQLLEN bufferLength;
        /// What the server gives back: its type and value (none is NULL).
        OracleOutput output;
        /// The bind's description on the wire begins so.
        std::string bind;
        // The text that rendered() makes of the buffer. It is not compared when the value is NULL.
        std::string expected;
        // In bytes, without a terminator: the four characters of the wide text count 8.
        // SQL_NULL_DATA stands for NULL and SQL_NO_TOTAL for a value that was cut.
        SQLLEN expectedLength;
        // The SQLSTATE expected with SQL_SUCCESS_WITH_INFO. Left empty, the execution must return
        // plain SQL_SUCCESS.
        std::string state = {};
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"slong", SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, {2, "42"}, "6:22", "42", 4},
        {"negative slong", SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, {2, "-2147483648"}, "6:22",
         "-2147483648", 4},
        {"double", SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, 0, {2, "2.5"}, "", "2.5", 8},
        {"numeric", SQL_PARAM_OUTPUT, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, 0, {2, "123.45"}, "6:22", "12345e-2",
         sizeof(SQL_NUMERIC_STRUCT)},
        {"number as text", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 2, 16, {1, "-7.25"}, "1:", "-7.25", 5},
        {"date", SQL_PARAM_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, 0, {12, "2009-03-15T00:00:00"}, "12:",
         "2009-03-15", sizeof(SQL_DATE_STRUCT)},
        {"timestamp", SQL_PARAM_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, 0,
         {180, "2009-03-15T10:20:30.5"}, "180:", "2009-03-15 10:20:30.500000000", sizeof(SQL_TIMESTAMP_STRUCT)},
        {"varchar2", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, 16, {1, "hello"}, "", "hello", 5},
        // A value cut to the buffer says so, and gives no total.
        {"varchar2 cut", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, 6, {1, "hello world"}, "", "hello",
         SQL_NO_TOTAL, "01004"},
        {"nvarchar2", SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, 32, {1, "gr\xc3\xbc\xc3\x9f"}, "",
         "gr\xc3\xbc\xc3\x9f", 8},
        {"nvarchar2 cut", SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, 6, {1, "gr\xc3\xbc\xc3\x9f"}, "", "gr",
         SQL_NO_TOTAL, "01004"},
        {"raw", SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, 16, {23, "c0ffee"}, "", "c0ffee", 3},
        {"null number", SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, {2, std::nullopt}, "6:22", "",
         SQL_NULL_DATA},
        {"null text", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, 16, {1, std::nullopt}, "", "", SQL_NULL_DATA},
        {"input-output", SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, {2, "8"}, "6:22", "8", 4},
    };
    // clang-format on
    connect();
    // Numbers the blocks P1, P2 and so on, so that each case has a text of its own and cannot be
    // served by the answer of an earlier one.
    int index = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string text = "BEGIN P" + std::to_string(++index) + "(?); END;";
        // The marker reaches the server as :V1. The output is keyed by the position of its bind,
        // and the direction is 0x10 for an output and 0x30 for an input-output parameter.
        server.answer(OracleAnswer{.sql = "BEGIN P" + std::to_string(index) + "(:V1); END;",
                                   .outputs = {{1, item.output}},
                                   .directions = {item.direction == SQL_PARAM_OUTPUT ? 0x10 : 0x30}});
        Statement statement(connection);
        std::array<unsigned char, 64> buffer{};
        // The buffer begins with the integer 7: the input of the input-output case, and for the
        // output cases a content that differs from the expected one, so a buffer left alone is
        // noticed.
        const SQLINTEGER given = 7;
        std::memcpy(buffer.data(), &given, sizeof given);
        // An input-output parameter reads this as the input's length before the driver writes the
        // output's length over it.
        SQLLEN length = item.direction == SQL_PARAM_OUTPUT ? 0 : static_cast<SQLLEN>(sizeof given);
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, item.direction, item.cType, item.sqlType, item.columnSize,
                                               item.digits, buffer.data(), item.bufferLength, &length));
        const SQLRETURN outcome = statement.execDirect(text);
        // Accepts success with and without info, and ends the test on anything else, since the
        // buffer then means nothing. Which of the two it must be depends on the case.
        ASSERT_TRUE(SQL_SUCCEEDED(outcome)) << statement.messages();
        if (item.state.empty()) {
            EXPECT_EQ(outcome, SQL_SUCCESS) << statement.messages();
        } else {
            EXPECT_EQ(outcome, SQL_SUCCESS_WITH_INFO);
            EXPECT_THAT(statement.messages(), HasSubstr(item.state));
        }
        EXPECT_EQ(length, item.expectedLength);
        // With NULL only the indicator says something. The buffer still holds what it held before.
        if (item.expectedLength != SQL_NULL_DATA) {
            EXPECT_EQ(rendered(item.cType, buffer.data(), length), item.expected);
        }
        // Taken in each round, so that the first entry belongs to this case. An empty expected
        // bind leaves the description unchecked, though a bind must have been sent.
        const std::vector<std::string> binds = bindsSent();
        ASSERT_FALSE(binds.empty());
        if (!item.bind.empty()) {
            EXPECT_THAT(binds.front(), HasSubstr(item.bind));
        }
    }
}

TEST_F(OracleOutputParameters, AProcedureGivesBackItsOutNumberAsAnInteger) {
    connect();
    Statement statement(connection);
    SQLINTEGER department = 10;
    // Starts at a value that the procedure does not give, so that an output that was never written
    // is not taken for the 14 of the dictionary.
    SQLINTEGER total = -1;
    SQLLEN departmentLength = 0;
    SQLLEN totalLength = 0;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &department,
                                           0, &departmentLength));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &total, 0,
                                           &totalLength));
    ASSERT_SQL(statement, statement.execDirect("{call LIST_EMP(?, ?)}"));
    EXPECT_EQ(total, 14);
    EXPECT_EQ(totalLength, static_cast<SQLLEN>(sizeof total));

    // An input-output value goes in and the changed one comes back, at each execution.
    Statement bump(connection);
    SQLINTEGER value = 7;
    SQLLEN valueLength = 0;
    ASSERT_SQL(bump, SQLBindParameter(bump, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                      &valueLength));
    // Empties the record of procedure calls, so that the call of LIST_EMP above is not counted
    // with the two executions below.
    server.procedureCalls();
    ASSERT_SQL(bump, bump.prepare("{call BUMP(?)}"));
    for (int round = 0; round < 2; ++round) {
        // The execution before left 8 in the bound variable. Without this the second round would
        // send 8 in place of 7.
        value = 7;
        ASSERT_SQL(bump, SQLExecute(bump));
        EXPECT_EQ(value, 8);
    }
    const std::vector<OracleProcedureCall> calls = server.procedureCalls();
    ASSERT_EQ(calls.size(), 2U);
    // The last call is the second round's, which shows that the input was read from the variable
    // again at that execution.
    EXPECT_EQ(calls.back().arguments.at("N"), std::optional<std::string>("7"));
}

/// `length` units of a repeated pattern.
std::string repeated(const std::string& pattern, std::size_t length) {
    // Whole patterns are appended until the length is reached, and the surplus is cut: "xyz" to
    // 50000 units is 16667 copies, 50001 units, less one. The pattern must not be empty, or the
    // loop would not end.
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
        text += pattern;
    }
    text.resize(length);
    return text;
}

TEST_F(OracleOutputParameters, LobArgumentsComeBackWholeThroughTheirLocators) {
    connect();
    // An OUT CLOB far above what a text bind holds comes back whole, bound as a CLOB.
    Statement document(connection);
    // Ample room for the 100000 characters and the terminator, so nothing is cut in this part.
    std::vector<char> text(200001);
    SQLLEN textLength = 0;
    ASSERT_SQL(document, SQLBindParameter(document, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, text.data(),
                                          static_cast<SQLLEN>(text.size()), &textLength));
    ASSERT_SQL(document, document.execDirect("{call GET_DOC(?)}"));
    EXPECT_EQ(textLength, 100000);
    // The string is built up to the first NUL, so the comparison also fails when the terminator is
    // missing or stands in the wrong place.
    EXPECT_EQ(std::string(text.data()), repeated("abcdefghij", 100000));
    std::vector<std::string> binds = bindsSent();
    ASSERT_FALSE(binds.empty());
    EXPECT_THAT(binds.back(), HasSubstr("112:"));

    // A buffer too short takes what it can and says that the value was cut.
    Statement cut(connection);
    // Ten bytes hold nine characters and the NUL, hence "abcdefghi".
    std::array<char, 10> shortText{};
    SQLLEN shortLength = 0;
    ASSERT_SQL(cut, SQLBindParameter(cut, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, shortText.data(),
                                     static_cast<SQLLEN>(shortText.size()), &shortLength));
    EXPECT_EQ(cut.execDirect("{call GET_DOC(?)}"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(cut.messages(), HasSubstr("01004"));
    EXPECT_EQ(std::string(shortText.data()), "abcdefghi");
    // A CLOB that was cut reports no total, whereas the XMLType values of the next test report
    // their full length.
    EXPECT_EQ(shortLength, SQL_NO_TOTAL);

    // An OUT BLOB above 64 KiB, read in more than one piece.
    Statement image(connection);
    // Larger than the 70000 bytes of the image. Binary data is not terminated, so the length alone
    // tells where the value ends.
    std::vector<unsigned char> bytes(80000);
    SQLLEN bytesLength = 0;
    ASSERT_SQL(image, SQLBindParameter(image, 1, SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, bytes.data(),
                                       static_cast<SQLLEN>(bytes.size()), &bytesLength));
    ASSERT_SQL(image, image.execDirect("{call GET_IMAGE(?)}"));
    ASSERT_EQ(bytesLength, 70000);
    // The dictionary's pattern "00ff10" is hexadecimal: three bytes that repeat.
    const std::array<unsigned char, 3> pattern = {0x00, 0xff, 0x10};
    // Differences are counted and checked once, so that a wrong image gives one failure and not
    // one for each byte.
    std::size_t mismatches = 0;
    for (std::size_t at = 0; at < 70000; ++at) {
        mismatches += bytes[at] != pattern[at % 3] ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0U);
    // This holds the binds of the cut CLOB call as well, which were not taken before. The image's
    // call ran last, so its bind is the last entry.
    binds = bindsSent();
    ASSERT_FALSE(binds.empty());
    EXPECT_THAT(binds.back(), HasSubstr("113:"));

    // An IN/OUT CLOB goes in through a temporary LOB and the server's locator comes back with the value.
    Statement edit(connection);
    std::string given = repeated("xyz", 50000);
    std::vector<char> edited(given.begin(), given.end());
    // The same buffer is input and output. The 50000 given characters stay in front, and the zeros
    // that resize adds leave 60001 bytes: the column size of 60000 and a terminator.
    edited.resize(60001);
    // The input's length in bytes. Without it the driver could not tell the text from the rest of
    // the buffer.
    SQLLEN editedLength = static_cast<SQLLEN>(given.size());
    ASSERT_SQL(edit, SQLBindParameter(edit, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 60000, 0,
                                      edited.data(), static_cast<SQLLEN>(edited.size()), &editedLength));
    ASSERT_SQL(edit, edit.execDirect("{call EDIT_DOC(?)}"));
    EXPECT_EQ(editedLength, 50000);
    // EDIT_DOC declares no output, so the server gives back what came in. An equal text means that
    // the value made the whole way there and back.
    EXPECT_EQ(std::string(edited.data()), given);
}

TEST_F(OracleOutputParameters, XmlTypeArgumentsComeBackAsTheirText) {
    connect();
    // A call and the text that it must give. Without a text, NULL is expected.
    struct Case {
        const char* call;
        std::optional<std::string> text;
    };
    // By a CLOB's locator, as text in the image, and NULL.
    for (const Case& test : {Case{"{call GET_XML(?)}", "<doc>hello</doc>"},
                             Case{"{call GET_INLINE_XML(?)}", "<a>inline</a>"}, Case{"{call GET_NO_XML(?)}", {}}}) {
        SCOPED_TRACE(test.call);
        Statement call(connection);
        std::array<char, 100> text{};
        SQLLEN textLength = 0;
        ASSERT_SQL(call, SQLBindParameter(call, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, text.data(),
                                          static_cast<SQLLEN>(text.size()), &textLength));
        ASSERT_SQL(call, call.execDirect(test.call));
        if (test.text) {
            // The length counts the text without its terminator.
            EXPECT_EQ(textLength, static_cast<SQLLEN>(test.text->size()));
            EXPECT_EQ(std::string(text.data()), *test.text);
        } else {
            EXPECT_EQ(textLength, SQL_NULL_DATA);
        }
        // Taken in each round, so the last entry is this call's, and each of the three must be
        // bound with type 109, however its value comes back.
        const std::vector<std::string> binds = bindsSent();
        ASSERT_FALSE(binds.empty());
        EXPECT_THAT(binds.back(), HasSubstr("109:"));
    }

    // A buffer too short takes what it can; the whole value was read, so its length is known.
    for (const char* call : {"{call GET_XML(?)}", "{call GET_INLINE_XML(?)}"}) {
        SCOPED_TRACE(call);
        Statement cut(connection);
        // Five characters and the NUL.
        std::array<char, 6> shortText{};
        SQLLEN shortLength = 0;
        ASSERT_SQL(cut, SQLBindParameter(cut, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, shortText.data(),
                                         static_cast<SQLLEN>(shortText.size()), &shortLength));
        EXPECT_EQ(cut.execDirect(call), SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(cut.messages(), HasSubstr("01004"));
        EXPECT_EQ(std::string(shortText.data()).size(), 5U);
        // The full lengths: "<a>inline</a>" has 3 + 6 + 4 = 13 characters and "<doc>hello</doc>"
        // has 5 + 5 + 6 = 16.
        EXPECT_EQ(shortLength, static_cast<SQLLEN>(std::string(call).find("INLINE") != std::string::npos ? 13 : 16));
    }

    // An IN/OUT XMLType goes in as its text and comes back.
    Statement edit(connection);
    std::array<char, 100> document{};
    const std::string given = "<r>1</r>";
    // Copies the text without a terminator. The array was zeroed, so one follows all the same, and
    // the length below tells the driver where the input ends.
    std::copy(given.begin(), given.end(), document.begin());
    SQLLEN documentLength = static_cast<SQLLEN>(given.size());
    ASSERT_SQL(edit, SQLBindParameter(edit, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                                      document.data(), static_cast<SQLLEN>(document.size()), &documentLength));
    // Drops the calls made so far in this test, so that exactly one is counted after EDIT_XML.
    server.procedureCalls();
    ASSERT_SQL(edit, edit.execDirect("{call EDIT_XML(?)}"));
    EXPECT_EQ(documentLength, static_cast<SQLLEN>(given.size()));
    EXPECT_EQ(std::string(document.data()), given);
    const std::vector<OracleProcedureCall> calls = server.procedureCalls();
    ASSERT_EQ(calls.size(), 1U);
    // An argument without a value was NULL. This check comes first because the next line reads
    // through the optional.
    ASSERT_TRUE(calls.back().arguments.at("X").has_value());
    EXPECT_THAT(*calls.back().arguments.at("X"), HasSubstr("<r>1</r>"));

    // Text in the image beyond the room of the bind is not passed off as the whole value.
    const std::string big = "<d>" + std::string(40000, 'x') + "</d>";
    // Declared on the running server, after the connection was made. The long text is spliced in
    // between two raw string literals and needs no escaping, since it holds neither quotes nor
    // backslashes.
    server.declareDictionary(R"({"procedures": [{"owner": "SCOTT", "name": "GET_BIG_XML", "kind": "PROCEDURE",
        "arguments": [{"name": "X", "dataType": "OPAQUE/XMLTYPE", "inOut": "OUT", "position": 1, "typeOwner": "PUBLIC",
                       "typeName": "XMLTYPE", "output": {"inline": ")" +
                             big + R"("}}]}]})");
    Statement large(connection);
    std::vector<char> largeText(20000);
    SQLLEN largeLength = 0;
    ASSERT_SQL(large, SQLBindParameter(large, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, largeText.data(),
                                       static_cast<SQLLEN>(largeText.size()), &largeLength));
    EXPECT_EQ(large.execDirect("{call GET_BIG_XML(?)}"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(large.messages(), HasSubstr("01004"));
    // The driver did not get the whole value here, so it cannot name a length as it does for the
    // short inline text above.
    EXPECT_EQ(largeLength, SQL_NO_TOTAL);
    // The buffer is still filled: 19999 characters of the beginning and the terminator.
    EXPECT_EQ(std::string(largeText.data()), big.substr(0, largeText.size() - 1));
}

} // namespace
} // namespace vantorel::test
