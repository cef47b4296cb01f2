// Parameters and column values of every type that Derby has, through the driver manager: what an application binds
// arrives in the table, and what it reads back is what the server holds.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Checks values over ODBC against a running Derby server: what a test binds and executes has to
// come back from a plain SELECT as the expected text. The fixture opens a connection for each
// test, and the tests build tables named after themselves, insert through bound parameters and
// read back with a separate statement. ODBC bindings hold addresses, not values, so many tests
// change a bound variable between executions instead of binding again, and the variables must
// outlive the last execution. The large object tests share a helper that streams values in pieces
// and calls back after each, which lets a caller sample the heap.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace vantorel::test {
namespace {

class DerbyValuesTest : public DerbySuite {
protected:
    // A skip raised inside the base set-up returns from that function alone, so control comes back
    // here and has to be checked. On a skipped test connection_ stays null, which does no harm
    // because googletest does not run the body then.
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connection_ = std::make_unique<Connection>(environment_, connectionString());
        }
    }

    /// Derby takes no DECFLOAT, which FloatingPointParameters would send for doubles.
    static std::string connectionString(std::string_view extra = {}) {
        // Reads derby_, so it can be called only once the base set-up has run. Whatever is passed
        // as extra lands after the last semicolon and has to be complete attributes, each closed
        // by its own semicolon, as in "EnableAtomicParamArrays=0;".
        return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
               ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
               ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
               ";ValidatePackage=0;FloatingPointParameters=0;" + std::string(extra);
    }

    /// A table of its own for each test, so that the tests run in any order and in parallel.
    std::string table(std::string_view columns) {
        // The name depends on the test alone, so a second call in the same test drops the first
        // table and returns the same name with new columns. It goes into the SQL unquoted, which
        // is why test names must stay plain identifiers. The DROP's result is ignored because it
        // fails when no earlier run left a table behind.
        const std::string name = std::string("V_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Statement statement(*connection_);
        static_cast<void>(statement.execDirect("DROP TABLE " + name));
        statement.require(statement.execDirect("CREATE TABLE " + name + " (" + std::string(columns) + ")"));
        return name;
    }

    Connection& connection() { return *connection_; }

    // Members are destroyed in reverse order: the connection goes first, then the environment it
    // was opened in, then the sandbox. Moving connection_ above environment_ would leave it
    // outliving its environment.
    OdbcSandbox sandbox_;
    Environment environment_;
    std::unique_ptr<Connection> connection_;
};

/// One parameter of one type, as the application binds it, and the text in which the server gives it back.
struct ParameterCase {
    // Pasted as it stands into CREATE TABLE as the type of column X.
    const char* column;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    // Zero where the type has a fixed size of its own. For the TIMESTAMP case it is the length of
    // the text form: 19 characters up to the seconds, a point and 6 digits make 26.
    SQLULEN columnSize;
    SQLSMALLINT digits;
    // The exact memory that the driver reads through the bound pointer, including the terminator
    // for text.
    std::vector<unsigned char> value;
    /// SQL_NTS, SQL_NULL_DATA or a byte count.
    SQLLEN length;
    // A null reads back as the text NULL, which keeps it apart from a value without characters.
    const char* expected;
};

// Copies the object's memory as it is, so Value must be trivially copyable and must be exactly the
// type that cType names. SQLSMALLINT{-5} gives two bytes, while a plain -5 would give four.
template <typename Value>
std::vector<unsigned char> bytesOfValue(const Value& value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Adds the terminating zero that SQL_NTS relies on: "42" becomes the three bytes 34 32 00 in
// hexadecimal.
std::vector<unsigned char> text(std::string_view value) {
    std::vector<unsigned char> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

// The vector starts out zeroed and is one unit longer than the text, so the copy leaves two zero
// bytes at the end as the terminator. Three characters give 8 bytes. The code unit is taken to be
// 2 bytes wide, as SQLWCHAR is here.
std::vector<unsigned char> wideText(std::u16string_view value) {
    std::vector<unsigned char> bytes((value.size() + 1) * 2);
    std::memcpy(bytes.data(), value.data(), value.size() * 2);
    return bytes;
}

TEST_F(DerbyValuesTest, ParametersOfEveryTypeArriveAsBound) {
    // Several values sit on an edge. 9007199254740993 is 2 to the power 53 plus 1, which a double
    // cannot hold, so a detour through floating point would show. -32768 is the lowest SMALLINT
    // and 99999 fills NUMERIC(5,0). 2.5 and 0.25 are exact in binary, so their text is not subject
    // to rounding. CHAR(5) comes back padded with blanks. A length of 0 beside a fixed-size C type
    // is not a byte count; it merely says that the value is not null.
    const std::vector<ParameterCase> cases{
        {"INTEGER", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytesOfValue(SQLINTEGER{-7}), 0, "-7"},
        // A short given for an INTEGER is taken as it is, without a conversion.
        {"INTEGER", SQL_C_SSHORT, SQL_INTEGER, 0, 0, bytesOfValue(SQLSMALLINT{-5}), 0, "-5"},
        {"INTEGER", SQL_C_CHAR, SQL_INTEGER, 0, 0, text("42"), SQL_NTS, "42"},
        {"SMALLINT", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, bytesOfValue(SQLSMALLINT{-32768}), 0, "-32768"},
        {"BIGINT", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bytesOfValue(SQLBIGINT{9007199254740993LL}), 0, "9007199254740993"},
        {"DECIMAL(12,3)", SQL_C_CHAR, SQL_DECIMAL, 12, 3, text("-12345.678"), SQL_NTS, "-12345.678"},
        {"NUMERIC(5,0)", SQL_C_SLONG, SQL_NUMERIC, 5, 0, bytesOfValue(SQLINTEGER{99999}), 0, "99999"},
        {"DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, bytesOfValue(2.5), 0, "2.5"},
        {"REAL", SQL_C_FLOAT, SQL_REAL, 0, 0, bytesOfValue(0.25F), 0, ".25"},
        {"CHAR(5)", SQL_C_CHAR, SQL_CHAR, 5, 0, text("ab"), SQL_NTS, "ab   "},
        {"VARCHAR(20)", SQL_C_WCHAR, SQL_VARCHAR, 20, 0, wideText(u"\u00e9t\u00e9"), SQL_NTS, "\xC3\xA9t\xC3\xA9"},
        {"VARCHAR(20)", SQL_C_CHAR, SQL_WVARCHAR, 20, 0, text("wide"), SQL_NTS, "wide"},
        // Derby reports no double-byte CCSID and has no graphic types: wide text goes to it as mixed text.
        {"VARCHAR(20)", SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wideText(u"\u00e9t\u00e9"), SQL_NTS, "\xC3\xA9t\xC3\xA9"},
        {"LONG VARCHAR", SQL_C_WCHAR, SQL_WLONGVARCHAR, 1000, 0, wideText(u"long wide"), SQL_NTS, "long wide"},
        {"LONG VARCHAR", SQL_C_CHAR, SQL_LONGVARCHAR, 1000, 0, text("long text"), SQL_NTS, "long text"},
        {"DATE", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, bytesOfValue(SQL_DATE_STRUCT{2024, 1, 31}), 0, "2024-01-31"},
        {"TIME", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, bytesOfValue(SQL_TIME_STRUCT{10, 20, 30}), 0, "10:20:30"},
        {"TIMESTAMP", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
         bytesOfValue(SQL_TIMESTAMP_STRUCT{2024, 1, 31, 10, 20, 30, 123456000}), 0, "2024-01-31 10:20:30.123456"},
        {"CHAR(4) FOR BIT DATA", SQL_C_BINARY, SQL_BINARY, 4, 0, {0x01, 0xFF, 0x00, 0x7F}, 4, "01FF007F"},
        {"VARCHAR(8) FOR BIT DATA", SQL_C_CHAR, SQL_VARBINARY, 8, 0, text("C0FFEE"), SQL_NTS, "C0FFEE"},
        {"BLOB(1K)", SQL_C_BINARY, SQL_LONGVARBINARY, 1024, 0, {0xAB, 0xCD}, 2, "ABCD"},
        {"CLOB(1K)", SQL_C_CHAR, SQL_LONGVARCHAR, 1024, 0, text("clob text"), SQL_NTS, "clob text"},
        {"INTEGER", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytesOfValue(SQLINTEGER{1}), SQL_NULL_DATA, "NULL"},
        {"VARCHAR(5)", SQL_C_CHAR, SQL_VARCHAR, 5, 0, text(""), SQL_NTS, ""},
    };
    // The INTEGER column is a placeholder. With the table in existence beforehand, the DROP in the
    // loop can be required to succeed from the first case on.
    const std::string name = table("X INTEGER");
    for (const ParameterCase& entry : cases) {
        SCOPED_TRACE(std::string(entry.column) + " from C type " + std::to_string(entry.cType));
        Statement statement(connection());
        statement.require(statement.execDirect("DROP TABLE " + name));
        statement.require(statement.execDirect("CREATE TABLE " + name + " (X " + entry.column + ")"));
        // SQLBindParameter takes a pointer to non-const memory and the case is const, hence the
        // copy. Both the copy and the length are declared before the insert statement, so they
        // outlive it and stay valid for both executions.
        std::vector<unsigned char> value = entry.value;
        SQLLEN length = entry.length;
        Statement insert(connection());
        insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?)"));
        insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, entry.cType, entry.sqlType, entry.columnSize,
                                        entry.digits, value.data(), static_cast<SQLLEN>(value.size()), &length));
        // The second execution sends only the values; it must describe them as the first did.
        bool executed = true;
        // Stops after a failed first execution, since a second would just repeat the same message.
        for (int execution = 1; execution <= 2 && executed; ++execution) {
            const SQLRETURN result = SQLExecute(insert);
            executed = SQL_SUCCEEDED(result);
            EXPECT_TRUE(executed) << "execution " << execution << ": " << insert.messages();
        }
        // Without two successful executions the row count below could not be met. Going on to the
        // next case lets one refused type be reported without hiding the types after it.
        if (!executed) {
            continue;
        }
        Statement select(connection());
        const Rows rows = select.run("SELECT X FROM " + name);
        // Ends the test on a mismatch because both rows are indexed next. No ORDER BY is needed,
        // as the two rows must be equal.
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0][0], entry.expected);
        EXPECT_EQ(rows[1][0], entry.expected);
    }
}

TEST_F(DerbyValuesTest, AParameterBoundAgainWithAnotherTypeIsSentInThatType) {
    const std::string name = table("K INTEGER, X INTEGER");
    Statement insert(connection());
    insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?, ?)"));
    SQLINTEGER key = 1;
    char digits[8] = "42";
    SQLLEN digitsLength = SQL_NTS;
    // A fixed-size C type needs no buffer length, and a null indicator pointer means that the
    // value is not null. The driver reads key at each execution, so assigning to it is enough to
    // change what is sent.
    insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
    insert.require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, digits, sizeof digits,
                                    &digitsLength));
    insert.require(SQLExecute(insert));
    // ODBC lets an application bind a prepared statement's parameter anew, with another type, between executions.
    SQLBIGINT number = 43;
    key = 2;
    insert.require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &number, 0, nullptr));
    insert.require(SQLExecute(insert));
    // 1 << 40 is 1099511627776: it fits the BIGINT that is bound but not the INTEGER column, whose
    // largest value is 2147483647. The existing binding picks it up, and the state for a number
    // out of range has to come back.
    number = std::int64_t{1} << 40;
    key = 3;
    EXPECT_EQ(SQLExecute(insert), SQL_ERROR);
    EXPECT_THAT(insert.states(), ::testing::Contains("22003"));
    Statement select(connection());
    // Key 3 must be missing, which shows that the refused value left no row. Rows 1 and 2 show
    // that the same marker took a text first and a 64-bit number afterwards.
    EXPECT_EQ(select.run("SELECT K, X FROM " + name + " ORDER BY K"), (Rows{{"1", "42"}, {"2", "43"}}));
}

TEST_F(DerbyValuesTest, ANullTakesAnyColumnSize) {
    const std::string name = table("K INTEGER, T TIMESTAMP");
    Statement insert(connection());
    insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?, ?)"));
    SQLINTEGER key = 1;
    SQL_TIMESTAMP_STRUCT stamp{2024, 1, 2, 3, 4, 5, 0};
    // Marks the parameter as null, so the contents of stamp do not count in the first execution.
    SQLLEN indicator = SQL_NULL_DATA;
    insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
    // As pyodbc binds None, with column size 1, which no timestamp's text has.
    insert.require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 1, 0, &stamp,
                                    0, &indicator));
    insert.require(SQLExecute(insert));
    // A value with that size is refused.
    key = 2;
    // The same binding now carries a value. For a timestamp structure 0 is not a length of
    // nothing; it is simply not SQL_NULL_DATA, so the column size of 1 starts to matter.
    indicator = 0;
    EXPECT_EQ(SQLExecute(insert), SQL_ERROR);
    // HY104 is ODBC's state for an invalid precision or scale. ElementsAre also demands that it be
    // the one record reported.
    EXPECT_THAT(insert.states(), ::testing::ElementsAre("HY104"));
    Statement select(connection());
    EXPECT_EQ(select.run("SELECT K, T FROM " + name), (Rows{{"1", "NULL"}}));
}

TEST_F(DerbyValuesTest, AProceduresOutputTextArrivesInItsOwnCodePage) {
    // The procedure has to be compiled during the test, so both the compiler and the jar tool must
    // be on the path; otherwise the test is skipped, not failed.
    if (std::system("command -v javac >/dev/null && command -v jar >/dev/null") != 0) {
        GTEST_SKIP() << "no Java compiler: install default-jdk-headless";
    }
    const TemporaryDirectory folder;
    {
        // The enclosing block closes the stream and so flushes the source before javac reads it.
        // The file must be called NrqEcho.java because Java requires a public class to sit in a
        // file of its own name.
        std::ofstream source(folder.file("NrqEcho.java"));
        source
            << "public class NrqEcho { public static void echo(String in, String[] out) { out[0] = in + \" 42\"; } }\n";
    }
    const std::string build =
        "cd '" + folder.path().string() + "' && javac NrqEcho.java && jar cf echo.jar NrqEcho.class";
    ASSERT_EQ(std::system(build.c_str()), 0);
    // Clears away a procedure left by an earlier run; on a first run this fails, which is why the
    // result is dropped.
    static_cast<void>(Statement(connection()).execDirect("DROP PROCEDURE APP.ECHO_TEXT"));
    // The order matters: the classpath property names the jar that the first call installs, and
    // Derby finds the class NrqEcho through that property when the procedure is called. The server
    // opens the jar by its path, so it has to be able to read the temporary folder.
    derby_->execute("CALL SQLJ.INSTALL_JAR('file:" + folder.file("echo.jar") +
                    "', 'APP.NRQ_ECHO', 0);\n"
                    "CALL SYSCS_UTIL.SYSCS_SET_DATABASE_PROPERTY('derby.database.classpath', 'APP.NRQ_ECHO');\n"
                    "CREATE PROCEDURE APP.ECHO_TEXT(IN A VARCHAR(40), OUT B VARCHAR(60)) PARAMETER STYLE JAVA "
                    "LANGUAGE JAVA NO SQL EXTERNAL NAME 'NrqEcho.echo';");
    // Mixes accented Latin letters with two Japanese characters, which no single-byte Latin code
    // page can hold along with them. Text decoded in the wrong code page would therefore not
    // compare equal.
    const std::u16string given = u"Gr\u00fc\u00dfe \u65e5\u672c";
    const std::u16string expected = given + u" 42";
    // Every binding of the output: as wide text, and as text of its own declared SQL type.
    for (const SQLSMALLINT outputType : {SQL_WVARCHAR, SQL_VARCHAR}) {
        SCOPED_TRACE("output bound as SQL type " + std::to_string(outputType));
        Statement call(connection());
        std::vector<unsigned char> input = wideText(given);
        SQLLEN inputLength = SQL_NTS;
        // Holds 64 units, enough for the 60 characters of the output parameter and the terminator
        // that the comparison below reads up to.
        SQLWCHAR output[64] = {};
        SQLLEN outputLength = 0;
        call.require(SQLBindParameter(call, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, input.data(),
                                      static_cast<SQLLEN>(input.size()), &inputLength));
        call.require(SQLBindParameter(call, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, outputType, 60, 0, output, sizeof output,
                                      &outputLength));
        call.require(call.execDirect("{call APP.ECHO_TEXT(?, ?)}"));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(output)), expected);
        // The length is in bytes and leaves out the terminator. The input has 8 units and the
        // procedure appends 3, so 11 units make 22 bytes.
        EXPECT_EQ(outputLength, static_cast<SQLLEN>(expected.size() * 2));
    }
}

TEST_F(DerbyValuesTest, AnEmptyTextIsNoNumber) {
    const std::string name = table("N INTEGER, D DATE");
    Statement insert(connection());
    insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?, ?)"));
    char number[8] = "12";
    char date[16] = "2024-01-31";
    SQLLEN numberLength = SQL_NTS;
    SQLLEN dateLength = SQL_NTS;
    insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, number, sizeof number,
                                    &numberLength));
    insert.require(
        SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 0, 0, date, sizeof date, &dateLength));
    insert.require(SQLExecute(insert));
    // An empty value is refused by the conversion rather than sent as the value before it.
    numberLength = 0;
    // The buffer still holds "12" here and the length alone says that the value is empty. A driver
    // that ignored the length would insert the old number again and succeed.
    EXPECT_EQ(SQLExecute(insert), SQL_ERROR);
    EXPECT_THAT(insert.states(), ::testing::ElementsAre("22018"));
    // Makes the number valid again first, so that the next failure can come from the empty date
    // alone.
    numberLength = SQL_NTS;
    dateLength = 0;
    EXPECT_EQ(SQLExecute(insert), SQL_ERROR);
    Statement select(connection());
    // One row means that neither refused execution reached the table.
    EXPECT_EQ(select.run("SELECT N, D FROM " + name), (Rows{{"12", "2024-01-31"}}));
}

TEST_F(DerbyValuesTest, AnArrayOfSetsArrivesRowByRow) {
    // The new connection is opened before the old one is closed by the assignment. It has to come
    // before any statement is made, since statements belong to the connection they were created
    // on.
    connection_ = std::make_unique<Connection>(environment_, connectionString("EnableAtomicParamArrays=0;"));
    const std::string name = table("ID INTEGER, NAME VARCHAR(10)");
    Statement insert(connection());
    insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?, ?)"));
    constexpr SQLULEN sets = 3;
    SQLINTEGER ids[sets] = {1, 2, 3};
    // Each name takes up 10 bytes, the same number that is passed as the buffer length below. The
    // driver steps by it from set to set, so "three" is read at byte 20. The integers need no such
    // length, because their step is the size of the C type.
    char names[sets][10] = {"one", "two", "three"};
    SQLLEN nameLengths[sets] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT statuses[sets] = {};
    SQLULEN processed = 0;
    insert.require(insert.set(SQL_ATTR_PARAMSET_SIZE, sets));
    // The driver writes one status per set into this array at each execution. It stays registered,
    // so the second execution overwrites the statuses of the first.
    insert.require(insert.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    insert.require(insert.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
    insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
    insert.require(
        SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, nameLengths));
    insert.require(SQLExecute(insert));
    // Every set counts as processed, so the driver must report 3.
    EXPECT_EQ(processed, sets);
    EXPECT_THAT(statuses, ::testing::Each(SQLUSMALLINT{SQL_PARAM_SUCCESS}));
    Statement select(connection());
    EXPECT_EQ(select.run("SELECT ID, NAME FROM " + name + " ORDER BY ID"),
              (Rows{{"1", "one"}, {"2", "two"}, {"3", "three"}}));

    // An ignored set is not sent, keeps SQL_PARAM_UNUSED, and the sets around it get their own statuses.
    SQLUSMALLINT operations[sets] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    insert.require(insert.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations));
    // The bound arrays are read anew, so the next execution offers IDs 4, 5 and 6 with the old
    // names. The set at index 1, with ID 5, is the one marked to be ignored.
    ids[0] = 4;
    ids[1] = 5;
    ids[2] = 6;
    insert.require(SQLExecute(insert));
    EXPECT_THAT(statuses, ::testing::ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS));
    // ID 5 has to be missing, while 4 and 6 show that the gap did not shift or stop the sets
    // around it.
    EXPECT_EQ(select.run("SELECT ID FROM " + name + " WHERE ID > 3 ORDER BY ID"), (Rows{{"4"}, {"6"}}));
}

// Large values of an array run set by set; each set is a command of one row, whatever the data source says of
// atomic arrays, and every set lands.
TEST_F(DerbyValuesTest, AnArrayOfLargeObjectsRunsWhole) {
    // Runs once with the driver's own default for atomic arrays and once with them switched off;
    // the outcome must be the same.
    for (const char* extra : {"", "EnableAtomicParamArrays=0;"}) {
        SCOPED_TRACE(extra);
        connection_ = std::make_unique<Connection>(environment_, connectionString(extra));
        const std::string name = table("ID INTEGER, B BLOB(1M)");
        Statement insert(connection());
        // A command left waiting for a set that never comes fails here instead of waiting for ever.
        insert.require(insert.set(SQL_ATTR_QUERY_TIMEOUT, 20));
        insert.require(insert.prepare("INSERT INTO " + name + " VALUES (?, ?)"));
        constexpr SQLULEN sets = 2;
        SQLINTEGER ids[sets] = {1, 2};
        // Each set occupies 6 bytes, though the first uses just 3 of them. The lengths array
        // carries the real sizes, and LENGTH(B) must give 3 and 6, so sending the whole slot would
        // show as 6 for the first row.
        unsigned char bytes[sets][6] = {{1, 2, 3}, {4, 5, 6, 7, 8, 9}};
        SQLLEN lengths[sets] = {3, 6};
        SQLUSMALLINT statuses[sets] = {};
        insert.require(insert.set(SQL_ATTR_PARAMSET_SIZE, sets));
        insert.require(insert.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
        insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
        insert.require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 6, 0, bytes,
                                        sizeof bytes[0], lengths));
        // Asks for plain SQL_SUCCESS, so a warning fails the test as well.
        ASSERT_EQ(SQLExecute(insert), SQL_SUCCESS) << insert.messages();
        EXPECT_THAT(statuses, ::testing::Each(SQLUSMALLINT{SQL_PARAM_SUCCESS}));
        Statement select(connection());
        EXPECT_EQ(select.run("SELECT ID, LENGTH(B) FROM " + name + " ORDER BY ID"), (Rows{{"1", "3"}, {"2", "6"}}));
    }
}

// Each statement of a batch keeps its own parameters' description: an INTEGER statement before a VARCHAR one.
TEST_F(DerbyValuesTest, ABatchWithParametersDescribesEachStatement) {
    const std::string first = table("A INTEGER");
    // The fixture's helper gives one name per test and would drop the first table if called again,
    // so the second table is named and created by hand.
    const std::string second =
        std::string("V_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "2";
    {
        Statement statement(connection());
        static_cast<void>(statement.execDirect("DROP TABLE " + second));
        statement.require(statement.execDirect("CREATE TABLE " + second + " (V VARCHAR(10), W INTEGER)"));
    }
    Statement batch(connection());
    // Markers are numbered through the whole batch: 1 belongs to the first INSERT, 2 and 3 to the
    // second.
    batch.require(batch.prepare("INSERT INTO " + first + " VALUES (?); INSERT INTO " + second + " VALUES (?, ?)"));
    const SQLSMALLINT expected[] = {SQL_INTEGER, SQL_VARCHAR, SQL_INTEGER};
    // Asks before anything is bound, so the types have to come from the prepared statements
    // themselves. Describing all the markers from the first statement would give INTEGER for
    // number 2, where VARCHAR is expected.
    for (SQLUSMALLINT number = 1; number <= 3; ++number) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        batch.require(SQLDescribeParam(batch, number, &type, &size, &digits, &nullable));
        EXPECT_EQ(type, expected[number - 1]) << "parameter " << number;
    }
    SQLINTEGER a = 7;
    char v[] = "abc";
    SQLINTEGER w = 9;
    SQLLEN vLength = SQL_NTS;
    batch.require(SQLBindParameter(batch, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
    batch.require(SQLBindParameter(batch, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, v, 0, &vLength));
    batch.require(SQLBindParameter(batch, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &w, 0, nullptr));
    ASSERT_EQ(SQLExecute(batch), SQL_SUCCESS) << batch.messages();
    // Steps through the remaining results of the batch before the tables are read.
    while (SQL_SUCCEEDED(SQLMoreResults(batch))) {
    }
    Statement select(connection());
    EXPECT_EQ(select.run("SELECT A FROM " + first), (Rows{{"7"}}));
    EXPECT_EQ(select.run("SELECT V, W FROM " + second), (Rows{{"abc", "9"}}));
}

// A batch that mixes queries and changes, with LOB columns or a statement that fails: each statement reports its own
// result with its own columns, and takes its own parameter. Every statement's result is read, the failed one's too.
TEST_F(DerbyValuesTest, ABatchOfQueriesAndChangesReportsEachStatementsOwnResult) {
    const std::string numbers = table("A INTEGER");
    const std::string lobs = numbers + "L";
    {
        Statement statement(connection());
        static_cast<void>(statement.execDirect("DROP TABLE " + lobs));
        statement.require(statement.execDirect("CREATE TABLE " + lobs + " (A INTEGER, C CLOB(1M), B BLOB(1M))"));
        // The binary value X'0102' is what the LOB case expects back as the text 0102.
        statement.require(statement.execDirect("INSERT INTO " + lobs + " VALUES (1, 'one', CAST(X'0102' AS BLOB))"));
    }
    struct Case {
        const char* name;
        std::string text;
        // One value for each marker, in order across all the statements of the batch.
        std::vector<SQLINTEGER> parameters;
        // What SQLExecute returns for the batch as a whole. A statement that fails after one that
        // succeeded is expected to turn this into SQL_SUCCESS_WITH_INFO, not into an error.
        SQLRETURN executed;
        /// Each statement's result in turn: a count, or the rows and the number of columns of a query.
        std::vector<BatchResult> results;
        // The column count of each result, 0 for a change and for a statement that failed.
        std::vector<SQLSMALLINT> columns;
    };
    const std::string insert = "INSERT INTO " + numbers + " VALUES (?)";
    const std::string query = "SELECT A FROM " + numbers + " WHERE A < ? ORDER BY A";
    // Position decides what a query sees: after the insert it returns 1 and 7, before it just 1. A
    // query's count is expected to be -1, as the loop below fills in a count just for results
    // without columns. The failing statements name a table with the suffix _MISSING, which this
    // test does not create, and are expected as count 0 without rows.
    const Case cases[] = {
        {"a change, then a query",
         insert + "; SELECT A FROM " + numbers + " ORDER BY A",
         {7},
         SQL_SUCCESS,
         {{1, {}}, {-1, {{"1"}, {"7"}}}},
         {0, 1}},
        {"a query, then a change", query + "; " + insert, {100, 7}, SQL_SUCCESS, {{-1, {{"1"}}}, {1, {}}}, {1, 0}},
        {"a query of LOB columns, then a change",
         "SELECT A, C, B FROM " + lobs + " WHERE A < ?; " + insert,
         {100, 7},
         SQL_SUCCESS,
         {{-1, {{"1", "one", "0102"}}}, {1, {}}},
         {3, 0}},
        {"a change, then one that fails",
         insert + "; INSERT INTO " + numbers + "_MISSING VALUES (?)",
         {7, 7},
         SQL_SUCCESS_WITH_INFO,
         {{1, {}}, {0, {}}},
         {0, 0}},
        {"a change, then one that fails, then a query",
         insert + "; DELETE FROM " + numbers + "_MISSING WHERE A = ?; " + query,
         {7, 7, 100},
         SQL_SUCCESS_WITH_INFO,
         {{1, {}}, {0, {}}, {-1, {{"1"}, {"7"}}}},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Puts the table back to the single row 1, so each case starts alike whatever the one
            // before it inserted. The block ends this statement before the batch is prepared.
            Statement reset(connection());
            reset.require(reset.execDirect("DELETE FROM " + numbers));
            reset.require(reset.execDirect("INSERT INTO " + numbers + " VALUES (1)"));
        }
        Statement batch(connection());
        batch.require(batch.prepare(c.text));
        // A copy that can be bound, since the case is const. It must not grow after binding,
        // because the driver keeps the addresses of its elements.
        std::vector<SQLINTEGER> values = c.parameters;
        for (std::size_t index = 0; index < values.size(); ++index) {
            batch.require(SQLBindParameter(batch, static_cast<SQLUSMALLINT>(index + 1), SQL_PARAM_INPUT, SQL_C_SLONG,
                                           SQL_INTEGER, 0, 0, &values[index], 0, nullptr));
        }
        ASSERT_EQ(SQLExecute(batch), c.executed) << batch.messages();
        std::vector<BatchResult> results;
        std::vector<SQLSMALLINT> columns;
        // The first result is open as soon as SQLExecute returns, so it is read before the first
        // SQLMoreResults. That call must also succeed when it moves to a failed statement;
        // otherwise the loop would end early and the vectors would be too short.
        do {
            SQLSMALLINT count = -1;
            batch.require(SQLNumResultCols(batch, &count));
            columns.push_back(count);
            BatchResult& result = results.emplace_back();
            // No columns means a change, which has a row count. Anything else is a query, whose
            // rows are fetched here before moving on.
            if (count == 0) {
                batch.require(SQLRowCount(batch, &result.count));
            } else {
                result.rows = batch.rows();
            }
        } while (SQL_SUCCEEDED(SQLMoreResults(batch)));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(columns, c.columns);
        Statement select(connection());
        // Every case inserts 7 once, beside the 1 that it starts with.
        EXPECT_EQ(select.run("SELECT A FROM " + numbers + " ORDER BY A"), (Rows{{"1"}, {"7"}}));
    }
}

/// The bytes in use on the heap now: under the address sanitizer its own count, as its quarantine holds freed blocks.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts blocks served from its arenas apart from those mapped directly, as large
    // buffers usually are. Leaving out hblkhd could miss exactly the big allocations that the
    // memory test looks for.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

/// Writes a BLOB and a CLOB of `size` bytes in pieces into a new row of `table` (columns B and C), reads them back
/// in pieces and compares them; `watch` runs after each piece, both ways.
void roundTripLobs(Connection& connection, const std::string& table, std::size_t size,
                   const std::function<void()>& watch) {
    // The size passed in must be a multiple of this, because the sending loop hands over whole
    // pieces until it reaches the size: 5 MiB makes 80 of them.
    constexpr std::size_t piece = 64 * 1024;
    Statement insert(connection);
    // The values go in by position, so the table must have B first and C second.
    insert.require(insert.prepare("INSERT INTO " + table + " VALUES (?, ?)"));
    // Tells the driver that the data follows after SQLExecute, and how much of it. The macro
    // encodes this as a negative number, minus the size minus 100, so 5242880 becomes -5242980.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size));
    SQLLEN atExecutionText = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size));
    // The 1 is a token and not an address: nothing reads through it. SQLParamData hands it back to
    // say which parameter wants data; the CLOB has 2.
    insert.require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0,
                                    reinterpret_cast<SQLPOINTER>(1), 0, &atExecution));
    insert.require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, size, 0,
                                    reinterpret_cast<SQLPOINTER>(2), 0, &atExecutionText));
    ASSERT_EQ(SQLExecute(insert), SQL_NEED_DATA) << insert.messages();
    // Piece n of the BLOB holds n at its head, so that a piece delivered twice or lost shows.
    std::vector<unsigned char> bytes(piece);
    // The same text is sent for every CLOB piece, and the alphabet starts again at each border:
    // 65536 leaves a remainder of 16 when divided by 26. The comparison on reading therefore
    // depends on pieces of the same size.
    std::string text(piece, ' ');
    for (std::size_t index = 0; index < piece; ++index) {
        bytes[index] = static_cast<unsigned char>(index % 251);
        text[index] = static_cast<char>('a' + index % 26);
    }
    // Writes the piece number over the first four bytes of a copy: offset 131072 gives 2. Sending
    // and checking both use it, and the offset should lie on a piece border for the pattern to
    // line up.
    const auto stamp = [&bytes](std::size_t offset) {
        std::vector<unsigned char> stamped = bytes;
        const auto number = static_cast<std::uint32_t>(offset / piece);
        std::memcpy(stamped.data(), &number, sizeof number);
        return stamped;
    };
    SQLPOINTER token = nullptr;
    // The first call asks for the first parameter's data. Each later one closes the parameter just
    // sent and either names the next or, after the last, completes the execution, so its result is
    // that of the INSERT.
    SQLRETURN result = SQLParamData(insert, &token);
    while (result == SQL_NEED_DATA) {
        for (std::size_t sent = 0; sent < size; sent += piece) {
            std::vector<unsigned char> stamped = stamp(sent);
            const SQLPOINTER data = token == reinterpret_cast<SQLPOINTER>(1) ? static_cast<SQLPOINTER>(stamped.data())
                                                                             : static_cast<SQLPOINTER>(text.data());
            insert.require(SQLPutData(insert, data, static_cast<SQLLEN>(piece)));
            watch();
        }
        result = SQLParamData(insert, &token);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(result)) << insert.messages();

    Statement select(connection);
    select.require(select.execDirect("SELECT B, C FROM " + table));
    ASSERT_EQ(SQLFetch(select), SQL_SUCCESS) << select.messages();
    std::vector<unsigned char> buffer(piece);
    std::size_t received = 0;
    SQLLEN length = 0;
    while (SQL_SUCCEEDED(result = SQLGetData(select, 1, SQL_C_BINARY, buffer.data(), piece, &length))) {
        // SQLGetData reports what was left before the call, which can be far more than the buffer
        // holds: 5242880 on the first read of 5 MiB, of which 65536 arrive. SQL_NO_TOTAL is
        // negative and must be sorted out before the conversion to an unsigned size.
        const std::size_t count = length == SQL_NO_TOTAL ? piece : std::min<std::size_t>(piece, length);
        ASSERT_EQ(std::memcmp(buffer.data(), stamp(received).data(), count), 0) << "at " << received;
        received += count;
        watch();
    }
    // The loop ends on an error as well as at the end of the value; SQL_NO_DATA tells the two
    // apart.
    EXPECT_EQ(result, SQL_NO_DATA) << select.messages();
    EXPECT_EQ(received, size);
    // The extra byte is for the terminator that the driver writes after each piece. Without it a
    // read would deliver 65535 characters and fall out of step with the pattern.
    std::vector<char> characters(piece + 1);
    received = 0;
    while (SQL_SUCCEEDED(result = SQLGetData(select, 2, SQL_C_CHAR, characters.data(), piece + 1, &length))) {
        // Counting up to the terminator works because the text sent contains no zero character.
        const std::size_t count = std::strlen(characters.data());
        ASSERT_EQ(std::string_view(characters.data(), count), std::string_view(text).substr(0, count))
            << "at " << received;
        received += count;
        watch();
    }
    EXPECT_EQ(received, size);
}

TEST_F(DerbyValuesTest, LargeObjectsOfSeveralMegabytesGoAndComeInPieces) {
    roundTripLobs(connection(), table("B BLOB(16M), C CLOB(16M)"), std::size_t{5} << 20, [] {});
}

TEST_F(DerbyValuesTest, LargeObjectsOfTensOfMegabytesTakeBoundedMemory) {
    // Both ways the values go through stores of bounded size: the heap grows by the same amount for a value of 10 MB
    // as for one of 60 MB (about 16 MB), well below one value.
    constexpr std::size_t size = std::size_t{48} << 20;
    // Created before the baseline is taken, so what this costs in memory is not counted as growth.
    const std::string name = table("B BLOB(64M), C CLOB(64M)");
    const std::size_t before = heapInUse();
    // Starting at the baseline keeps the unsigned subtraction below from wrapping round if the
    // heap never rises above it.
    std::size_t peak = before;
    roundTripLobs(connection(), name, size, [&peak] { peak = std::max(peak, heapInUse()); });
    // The limit is 24 MiB for two values of 48 MiB each, so holding either one whole in memory at
    // a sampled moment would exceed it.
    EXPECT_LT(peak - before, size / 2) << "the heap grew by " << (peak - before) << " bytes";
}

} // namespace
} // namespace vantorel::test
