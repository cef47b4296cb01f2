// What SQLDescribeCol, SQLColAttribute and SQLDescribeParam answer for every server data type, through the driver
// manager against the scripted DRDA server, which describes columns and parameters of any type.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// One column as the server describes it, and as SQLDescribeCol and SQLColAttribute report it.
struct ColumnCase {
    // The type in the scripted server's notation, without a column name: expectColumns puts the
    // name in front, so the first case becomes "C1 INTEGER NOT NULL". It also labels the case in
    // failure messages.
    const char* declaration;
    SQLSMALLINT type;
    // Counted in the unit of the type: digits for numbers, characters for text, bytes for binary
    // data. GRAPHIC(3) therefore has 3 here and 6 in octetLength.
    SQLULEN size;
    SQLSMALLINT digits;
    SQLSMALLINT nullable;
    // A length in bytes for character and binary data. The numeric, date and time types, the
    // locators and BOOLEAN expect 0, so a new row of such a type needs 0 here and not its storage
    // size.
    SQLLEN octetLength;
};

// What the driver answered for one column. The name is held as a std::string because the character
// buffer it is read from ends with describeColumn.
struct Described {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLLEN octetLength = 0;
    std::string name;
};

// Makes two calls because SQLDescribeCol does not report the octet length. The statement must
// already have a result, and the column number counts from 1 as in ODBC, so callers with a
// zero-based index add 1.
Described describeColumn(const Statement& statement, SQLUSMALLINT column) {
    Described described;
    // Zeroed, so that the text read from it below is terminated and is empty if the driver writes
    // no characters.
    SQLCHAR name[128] = {};
    SQLSMALLINT nameLength = 0;
    statement.require(SQLDescribeCol(statement, column, name, sizeof name, &nameLength, &described.type,
                                     &described.size, &described.digits, &described.nullable));
    described.name = reinterpret_cast<const char*>(name);
    // The octet length is a numeric attribute: it comes back through the last argument, and the
    // character buffer, its size and its length pointer stay empty.
    statement.require(
        SQLColAttribute(statement, column, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &described.octetLength));
    return described;
}

// Gives each test its own ODBC environment. The servers, connections and statements are made
// inside the tests and helpers, since server settings and connection options differ from case to
// case.
class DescriptionTest : public ::testing::Test {
protected:
    /// Has the server describe one column of each case in one result, and checks what the driver reports of each.
    void expectColumns(const DrdaServerSettings& settings, const std::vector<ColumnCase>& cases) {
        // The server, the connection and the statement are locals in this order, so they are
        // destroyed in reverse: the statement and the connection go while the server still exists.
        ScriptedDrdaServer server(settings);
        Connection connection(environment, server.connectionString());
        std::string columns;
        for (std::size_t index = 0; index < cases.size(); ++index) {
            // Builds one description list for the whole result. With INTEGER NOT NULL and SMALLINT
            // as the first two cases it reads "C1 INTEGER NOT NULL; C2 SMALLINT". The number in
            // the name is the ODBC column number, which the name check below relies on.
            columns += (index == 0 ? "C" : "; C") + std::to_string(index + 1) + " " + cases[index].declaration;
        }
        // The answer has to be in place before the statement runs, and its SQL is the same text
        // that execDirect sends.
        server.answer(DrdaAnswer{.sql = "SELECT * FROM T", .columns = columns});
        Statement statement(connection);
        // The return code is kept and not checked at once. The protocol violations that the server
        // noted are reported first, so a failed execution still shows what the server objected to.
        const SQLRETURN ran = statement.execDirect("SELECT * FROM T");
        for (const auto& violation : server.takeViolations()) {
            ADD_FAILURE() << violation;
        }
        statement.require(ran);
        SQLSMALLINT count = 0;
        statement.require(SQLNumResultCols(statement, &count));
        // Stops this helper on a mismatch, because the loop below describes one column for each
        // case and would otherwise ask for columns that the result does not have.
        ASSERT_EQ(count, static_cast<SQLSMALLINT>(cases.size()));
        for (std::size_t index = 0; index < cases.size(); ++index) {
            const ColumnCase& expected = cases[index];
            // The expectations below are shared by all cases, so without this trace a failure
            // would not tell which type it concerns.
            SCOPED_TRACE(expected.declaration);
            const Described described = describeColumn(statement, static_cast<SQLUSMALLINT>(index + 1));
            // Shows that the description belongs to the expected position: the case at index 0
            // must come back as C1, the one at index 1 as C2.
            EXPECT_EQ(described.name, "C" + std::to_string(index + 1));
            EXPECT_EQ(described.type, expected.type);
            EXPECT_EQ(described.size, expected.size);
            EXPECT_EQ(described.digits, expected.digits);
            EXPECT_EQ(described.nullable, expected.nullable);
            EXPECT_EQ(described.octetLength, expected.octetLength);
        }
    }

    // Declared before the environment, so it is set up first and torn down last; the environment
    // lives wholly within it.
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(DescriptionTest, EveryColumnTypeIsDescribedAsTheDriverPresentsIt) {
    // Empty settings leave the server at its defaults. The sizes of times are text lengths:
    // TIMESTAMP(0) has the 19 characters of date and time, TIMESTAMP adds a point and 6 digits to
    // make 26, and TIMESTAMP(12) makes 19 + 1 + 12 = 32. A zone adds 6 more, so TIMESTZ(6) has 26
    // + 6 = 32 and TIMESTZ(0) has 19 + 6 = 25. Double-byte types have twice their size as octet
    // length, as 16350 and 32700 for LONG VARGRAPHIC.
    expectColumns({},
                  {
                      {"INTEGER NOT NULL", SQL_INTEGER, 10, 0, SQL_NO_NULLS, 0},
                      {"SMALLINT", SQL_SMALLINT, 5, 0, SQL_NULLABLE, 0},
                      {"BIGINT", SQL_BIGINT, 19, 0, SQL_NULLABLE, 0},
                      // Floating-point sizes count binary digits, as ReportBinaryPrecision (on by default) asks.
                      {"REAL", SQL_REAL, 24, 0, SQL_NULLABLE, 0},
                      {"DOUBLE", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
                      // FLOAT is REAL or DOUBLE by its byte length.
                      {"FLOAT(21)", SQL_REAL, 24, 0, SQL_NULLABLE, 0},
                      {"FLOAT(53)", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
                      {"DECIMAL(7,2)", SQL_DECIMAL, 7, 2, SQL_NULLABLE, 0},
                      {"NUMERIC(9,3)", SQL_NUMERIC, 9, 3, SQL_NULLABLE, 0},
                      {"DECFLOAT(16)", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
                      {"DECFLOAT(34)", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
                      {"DATE", SQL_TYPE_DATE, 10, 0, SQL_NULLABLE, 0},
                      {"TIME", SQL_TYPE_TIME, 8, 0, SQL_NULLABLE, 0},
                      {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, 6, SQL_NULLABLE, 0},
                      {"TIMESTAMP(0)", SQL_TYPE_TIMESTAMP, 19, 0, SQL_NULLABLE, 0},
                      // More fraction digits than a timestamp structure holds: text.
                      {"TIMESTAMP(12)", SQL_VARCHAR, 32, 0, SQL_NULLABLE, 32},
                      // A TIMESTAMP WITH TIME ZONE is text: its SQLDA length less 122.
                      {"TIMESTZ(6)", SQL_VARCHAR, 32, 0, SQL_NULLABLE, 32},
                      {"TIMESTZ(0)", SQL_VARCHAR, 25, 0, SQL_NULLABLE, 25},
                      {"CHAR(10)", SQL_CHAR, 10, 0, SQL_NULLABLE, 10},
                      {"VARCHAR(20)", SQL_VARCHAR, 20, 0, SQL_NULLABLE, 20},
                      {"LONG VARCHAR", SQL_LONGVARCHAR, 32700, 0, SQL_NULLABLE, 32700},
                      {"CHAR(4) FOR BIT DATA", SQL_BINARY, 4, 0, SQL_NULLABLE, 4},
                      {"VARCHAR(8) FOR BIT DATA", SQL_VARBINARY, 8, 0, SQL_NULLABLE, 8},
                      {"LONG VARCHAR FOR BIT DATA", SQL_LONGVARBINARY, 32700, 0, SQL_NULLABLE, 32700},
                      {"GRAPHIC(3)", SQL_WCHAR, 3, 0, SQL_NULLABLE, 6},
                      {"VARGRAPHIC(10)", SQL_WVARCHAR, 10, 0, SQL_NULLABLE, 20},
                      {"LONG VARGRAPHIC", SQL_WLONGVARCHAR, 16350, 0, SQL_NULLABLE, 32700},
                      {"BLOB(1M)", SQL_LONGVARBINARY, 1048576, 0, SQL_NULLABLE, 1048576},
                      // Longer than long character data: read as it is, not rewritten.
                      {"CLOB(1M)", SQL_LONGVARCHAR, 1048576, 0, SQL_NULLABLE, 1048576},
                      {"DBCLOB(1K)", SQL_WLONGVARCHAR, 1024, 0, SQL_NULLABLE, 2048},
                      // XMLDescribeType is -4 unless the data source says otherwise.
                      {"XML", SQL_LONGVARBINARY, 1048576, 0, SQL_NULLABLE, 1048576},
                      // Locators take the row of their LOB, and the DBCLOB's has none: the fallback row of bit data.
                      {"BLOB LOCATOR", SQL_LONGVARBINARY, 4, 0, SQL_NULLABLE, 0},
                      {"CLOB LOCATOR", SQL_LONGVARCHAR, 4, 0, SQL_NULLABLE, 0},
                      {"DBCLOB LOCATOR", SQL_BINARY, 4, 0, SQL_NULLABLE, 0},
                      {"BOOLEAN", SQL_BINARY, 1, 0, SQL_NULLABLE, 0},
                  });
}

// DECFLOAT(34) and TIMESTZ(6) are expected just as under the default settings, which shows that
// the other family and version leave them alone. ROWID has no length in its declaration and still
// must be reported with 40 bytes.
TEST_F(DescriptionTest, TheTypesOfHostraAboveVersion8HaveRowsOfTheirOwn) {
    // There a CLOB column is read as it is, and BINARY, VARBINARY and ROWID have their own type rows.
    expectColumns({{"family", "hostra"}, {"version", "10"}},
                  {
                      {"BINARY(4)", SQL_BINARY, 4, 0, SQL_NULLABLE, 4},
                      {"VARBINARY(8)", SQL_VARBINARY, 8, 0, SQL_NULLABLE, 8},
                      {"ROWID", SQL_VARBINARY, 40, 0, SQL_NULLABLE, 40},
                      {"CLOB(1K)", SQL_LONGVARCHAR, 1024, 0, SQL_NULLABLE, 1024},
                      {"DECFLOAT(34)", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
                      {"TIMESTZ(6)", SQL_VARCHAR, 32, 0, SQL_NULLABLE, 32},
                  });
}

/// A column under a connection option that changes how it is presented.
struct OptionCase {
    // A piece of the connection string, with its closing semicolon.
    const char* option;
    const char* declaration;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
    // Left empty, it means a server with default settings. The rows for TIMESTZ name a server of
    // their own.
    DrdaServerSettings settings = {};
};

// An option is part of the connection string, so every case opens a new connection, to a server of
// its own that can have other settings.
TEST_F(DescriptionTest, ConnectionOptionsChangeTheDescription) {
    const DrdaServerSettings hostra10 = {{"family", "hostra"}, {"version", "10"}};
    // Some rows form pairs that differ in one thing. With DescribeCharAsWChar=1 the column of
    // CCSID 1208 becomes wide and the one of CCSID 37 does not, so the option alone does not
    // decide. TIMESTZ(6) is a timestamp of 26 with 6 digits under FetchTSWTZasTimestamp=1, without
    // the 6 characters of its zone, and text of 32 under 0.
    const std::vector<OptionCase> cases{
        {"DescribeCharAsWChar=1;", "VARCHAR(20) CCSID 1208", SQL_WVARCHAR, 20, 0},
        {"DescribeCharAsWChar=1;", "VARCHAR(20) CCSID 37", SQL_VARCHAR, 20, 0},
        {"DescribeVarCharAsLVC=0;", "LONG VARCHAR", SQL_VARCHAR, 32700, 0},
        // A TIMESTAMP WITH TIME ZONE as a timestamp of its own precision, its zone cut off.
        {"FetchTSWTZasTimestamp=1;", "TIMESTZ(0)", SQL_TYPE_TIMESTAMP, 19, 0, hostra10},
        {"FetchTSWTZasTimestamp=1;", "TIMESTZ(6)", SQL_TYPE_TIMESTAMP, 26, 6, hostra10},
        {"FetchTSWTZasTimestamp=0;", "TIMESTZ(6)", SQL_VARCHAR, 32, 0, hostra10},
    };
    for (const OptionCase& entry : cases) {
        // Both parts are needed to tell the cases apart: the same option occurs with several
        // declarations, and TIMESTZ(6) occurs with both values of its option.
        SCOPED_TRACE(std::string(entry.option) + " " + entry.declaration);
        ScriptedDrdaServer server(entry.settings);
        Connection connection(environment, server.connectionString(entry.option));
        server.answer(DrdaAnswer{.sql = "SELECT X FROM T", .columns = std::string("X ") + entry.declaration});
        Statement statement(connection);
        statement.require(statement.execDirect("SELECT X FROM T"));
        const Described described = describeColumn(statement, 1);
        EXPECT_EQ(described.type, entry.type);
        EXPECT_EQ(described.size, entry.size);
        EXPECT_EQ(described.digits, entry.digits);
    }
}

TEST_F(DescriptionTest, AnUnnamedColumnHasNoNameAndCannotBeUpdated) {
    // The second column is described by its type alone, with no name before INTEGER. The first one
    // has a name, so the two show that the empty name belongs to the expression and not to the
    // whole result.
    ScriptedDrdaServer server;
    Connection connection(environment, server.connectionString());
    // The server names an expression column by its position.
    server.answer(DrdaAnswer{.sql = "SELECT A, 1 + A FROM T", .columns = "A INTEGER; INTEGER"});
    Statement statement(connection);
    statement.require(statement.execDirect("SELECT A, 1 + A FROM T"));
    EXPECT_EQ(describeColumn(statement, 1).name, "A");
    EXPECT_EQ(describeColumn(statement, 2).name, "");
    // Starts at a value that is not an ODBC updatability code. SQL_ATTR_READONLY is 0, so a zero
    // here would hide that the driver wrote nothing.
    SQLLEN updatable = -1;
    statement.require(SQLColAttribute(statement, 2, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable));
    EXPECT_EQ(updatable, SQL_ATTR_READONLY);
    SQLCHAR baseName[32] = "unchanged";
    SQLSMALLINT length = 0;
    statement.require(
        SQLColAttribute(statement, 2, SQL_DESC_BASE_COLUMN_NAME, baseName, sizeof baseName, &length, nullptr));
    EXPECT_EQ(length, 0);
}

// For character attributes only: the pointer for a numeric result is null, so a numeric field
// would have nowhere to go. The buffer holds 63 characters and the terminator, and an attribute
// without a value comes back as an empty string.
std::string textAttribute(const Statement& statement, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLCHAR text[64] = {};
    SQLSMALLINT length = 0;
    statement.require(SQLColAttribute(statement, column, field, text, sizeof text, &length, nullptr));
    return reinterpret_cast<const char*>(text);
}

TEST_F(DescriptionTest, TheFromClauseNamesDescribeOnlyTheQueryThatNamedThem) {
    const DrdaServerSettings hostra10 = {{"family", "hostra"}, {"version", "10"}};
    ScriptedDrdaServer server(hostra10);
    Connection connection(environment, server.connectionString("ParseSqlForTableAndSchema=1;"));
    // The server describes just the column A and its type. The table T and the schema S expected
    // below can therefore come only from the text of the query, which ParseSqlForTableAndSchema=1
    // has the driver read.
    server.answer(DrdaAnswer{.sql = "SELECT * FROM S.T", .columns = "A INTEGER"});
    Statement statement(connection);
    statement.require(statement.execDirect("SELECT * FROM S.T"));
    EXPECT_EQ(textAttribute(statement, 1, SQL_DESC_TABLE_NAME), "T");
    EXPECT_EQ(textAttribute(statement, 1, SQL_DESC_SCHEMA_NAME), "S");
    // ODBC refuses a new execution on a handle whose cursor is still open, so the first result
    // must be closed before SQLTables can use the same handle. Using the same handle is the point:
    // names kept from the first query would show up there.
    statement.require(SQLCloseCursor(statement));
    // A catalog result on the same handle names no table of its own.
    statement.require(SQLTables(statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    SQLSMALLINT count = 0;
    statement.require(SQLNumResultCols(statement, &count));
    // Column numbers count from 1, so the bound is inclusive. The loop takes its end from the
    // result itself and does not depend on how many columns SQLTables returns.
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(count); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(textAttribute(statement, column, SQL_DESC_TABLE_NAME), "");
        EXPECT_EQ(textAttribute(statement, column, SQL_DESC_SCHEMA_NAME), "");
    }
}

/// One parameter as the server describes it, and as SQLDescribeParam reports it.
struct ParameterCase {
    const char* declaration;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
    // Has a default so that only a NOT NULL declaration needs to name it.
    SQLSMALLINT nullable = SQL_NULLABLE;
};

// Describes the parameters of one INSERT with a marker for each case. The statement is prepared
// and never executed, so no values are bound. It ends by checking that a number past the last
// parameter is refused.
void expectParameters(const Environment& environment, const DrdaServerSettings& settings,
                      const std::vector<ParameterCase>& cases) {
    ScriptedDrdaServer server(settings);
    Connection connection(environment, server.connectionString());
    std::string text = "INSERT INTO T VALUES (";
    std::string parameters;
    // The markers and the descriptions grow together, so their counts agree. Three cases give
    // "INSERT INTO T VALUES (?, ?, ?)" and a list that starts with "P1 " and goes on with "; P2 "
    // and "; P3 ".
    for (std::size_t index = 0; index < cases.size(); ++index) {
        text += index == 0 ? "?" : ", ?";
        parameters += (index == 0 ? "P" : "; P") + std::to_string(index + 1) + " " + cases[index].declaration;
    }
    text += ")";
    server.answer(DrdaAnswer{.sql = text, .parameters = parameters});
    Statement statement(connection);
    statement.require(statement.prepare(text));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ParameterCase& expected = cases[index];
        SCOPED_TRACE(expected.declaration);
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        // Like the zeros in type and size, -1 is a value that no case expects, so an output that
        // the driver leaves unwritten fails its check.
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        statement.require(
            SQLDescribeParam(statement, static_cast<SQLUSMALLINT>(index + 1), &type, &size, &digits, &nullable));
        EXPECT_EQ(type, expected.type);
        EXPECT_EQ(size, expected.size);
        EXPECT_EQ(digits, expected.digits);
        EXPECT_EQ(nullable, expected.nullable);
    }
    SQLSMALLINT type = 0;
    // One past the end: after three cases this asks for parameter 4. The outputs that do not
    // matter here are null.
    EXPECT_EQ(
        SQLDescribeParam(statement, static_cast<SQLUSMALLINT>(cases.size() + 1), &type, nullptr, nullptr, nullptr),
        SQL_ERROR);
    // 07009 is the SQLSTATE for an invalid descriptor index. It must be read before another call
    // on the statement replaces the diagnostics, and ElementsAre also demands that it is the only
    // one.
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("07009"));
}

TEST_F(DescriptionTest, EveryParameterTypeIsDescribedAsTheServerDescribedIt) {
    // REAL and DOUBLE differ from the column table: 7 and 15 here against 24 and 53 there.
    // DECFLOAT has 53 in both, and XML has 32700 here against 1048576 there. A TIMESTAMP of six
    // digits has precision 26 and stays a timestamp, while twelve digits make 32, which is beyond
    // the limit of 30.
    expectParameters(environment, {},
                     {
                         {"INTEGER NOT NULL", SQL_INTEGER, 10, 0, SQL_NO_NULLS},
                         {"SMALLINT", SQL_SMALLINT, 5, 0},
                         {"BIGINT", SQL_BIGINT, 19, 0},
                         // Numbers have the precision that the server gave them.
                         {"REAL", SQL_REAL, 7, 0},
                         {"DOUBLE", SQL_DOUBLE, 15, 0},
                         {"FLOAT(53)", SQL_DOUBLE, 15, 0},
                         {"DECIMAL(7,2)", SQL_DECIMAL, 7, 2},
                         {"NUMERIC(9,3)", SQL_NUMERIC, 9, 3},
                         {"DECFLOAT(16)", SQL_DOUBLE, 53, 0},
                         {"DECFLOAT(34)", SQL_DOUBLE, 53, 0},
                         {"DATE", SQL_TYPE_DATE, 10, 0},
                         {"TIME", SQL_TYPE_TIME, 8, 0},
                         {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, 6},
                         {"TIMESTAMP(0)", SQL_TYPE_TIMESTAMP, 19, 0},
                         // From a precision of 30 a timestamp is text.
                         {"TIMESTAMP(12)", SQL_VARCHAR, 32, 0},
                         {"TIMESTZ(6)", SQL_VARCHAR, 32, 0},
                         {"CHAR(10)", SQL_CHAR, 10, 0},
                         {"VARCHAR(20)", SQL_VARCHAR, 20, 0},
                         {"LONG VARCHAR", SQL_LONGVARCHAR, 32700, 0},
                         {"CHAR(4) FOR BIT DATA", SQL_BINARY, 4, 0},
                         {"VARCHAR(8) FOR BIT DATA", SQL_VARBINARY, 8, 0},
                         {"LONG VARCHAR FOR BIT DATA", SQL_LONGVARBINARY, 32700, 0},
                         {"GRAPHIC(3)", SQL_WCHAR, 3, 0},
                         {"VARGRAPHIC(10)", SQL_WVARCHAR, 10, 0},
                         {"LONG VARGRAPHIC", SQL_WLONGVARCHAR, 16350, 0},
                         {"BLOB(1M)", SQL_LONGVARBINARY, 1048576, 0},
                         {"CLOB(1K)", SQL_LONGVARCHAR, 1024, 0},
                         {"DBCLOB(1K)", SQL_WLONGVARCHAR, 1024, 0},
                         {"XML", SQL_LONGVARBINARY, 32700, 0},
                         // The optional rows serve a parameter where the connection's table has none.
                         {"ROWID", SQL_VARBINARY, 40, 0},
                         {"BINARY(4)", SQL_BINARY, 4, 0},
                         {"VARBINARY(8)", SQL_VARBINARY, 8, 0},
                         {"BLOB LOCATOR", SQL_LONGVARBINARY, 4, 0},
                         {"CLOB LOCATOR", SQL_LONGVARCHAR, 4, 0},
                         {"BOOLEAN", SQL_BINARY, 1, 0},
                     });
}

TEST_F(DescriptionTest, BelowSqlamLevel10ATimestampParameterHasSixFractionDigits) {
    // The declared number of digits has no effect at this level: 12 and 0 both end as 26
    // characters with 6 digits, so TIMESTAMP(12) does not become text as it does with the default
    // settings. DATE is there to show that other types keep their description.
    expectParameters(environment, {{"sqlam", "9"}},
                     {
                         {"TIMESTAMP(12)", SQL_TYPE_TIMESTAMP, 26, 6},
                         {"TIMESTAMP(0)", SQL_TYPE_TIMESTAMP, 26, 6},
                         {"DATE", SQL_TYPE_DATE, 10, 0},
                     });
}

TEST_F(DescriptionTest, TheReturnValueOfACallIsAnInteger) {
    ScriptedDrdaServer server;
    Connection connection(environment, server.connectionString());
    // The server knows one marker and one parameter, while the application's text below has two.
    // The marker of the return value is not part of the CALL, so the server sends no description
    // for it.
    server.answer(DrdaAnswer{.sql = "CALL P(?)", .parameters = "A VARCHAR(8)"});
    Statement statement(connection);
    statement.require(statement.prepare("{? = call P(?)}"));
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = -1;
    SQLSMALLINT nullable = -1;
    // Parameter 1 is the return value. As the server did not describe it, the driver supplies the
    // INTEGER itself, with the same 10 digits that an INTEGER parameter has elsewhere.
    statement.require(SQLDescribeParam(statement, 1, &type, &size, &digits, &nullable));
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(size, 10U);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // The procedure's own parameters follow it.
    statement.require(SQLDescribeParam(statement, 2, &type, &size, &digits, &nullable));
    // The application's numbers are one ahead of the server's: its parameter 2 is the VARCHAR(8)
    // that the server listed first.
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 8U);
    // The return value and the one argument make two parameters, so 3 is already past the end.
    EXPECT_EQ(SQLDescribeParam(statement, 3, &type, &size, &digits, &nullable), SQL_ERROR);
}

} // namespace
} // namespace vantorel::test
