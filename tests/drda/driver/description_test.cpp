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

std::string connectionString(const ScriptedDrdaServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
           ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
           ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;ValidatePackage=0;" + std::string(extra);
}

/// One column as the server describes it, and as SQLDescribeCol and SQLColAttribute report it.
struct ColumnCase {
    const char* declaration;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLSMALLINT nullable;
    SQLLEN octetLength;
};

struct Described {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLLEN octetLength = 0;
    std::string name;
};

Described describeColumn(const Statement& statement, SQLUSMALLINT column) {
    Described described;
    SQLCHAR name[128] = {};
    SQLSMALLINT nameLength = 0;
    statement.require(SQLDescribeCol(statement, column, name, sizeof name, &nameLength, &described.type,
                                     &described.size, &described.digits, &described.nullable));
    described.name = reinterpret_cast<const char*>(name);
    statement.require(
        SQLColAttribute(statement, column, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &described.octetLength));
    return described;
}

class DescriptionTest : public ::testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(DescriptionTest, EveryColumnTypeIsDescribedAsTheDriverPresentsIt) {
    const std::vector<ColumnCase> cases{
        {"INTEGER NOT NULL", SQL_INTEGER, 10, 0, SQL_NO_NULLS, 0},
        {"SMALLINT", SQL_SMALLINT, 5, 0, SQL_NULLABLE, 0},
        {"BIGINT", SQL_BIGINT, 19, 0, SQL_NULLABLE, 0},
        // Floating-point sizes count binary digits, as ReportBinaryPrecision (on by default) asks.
        {"REAL", SQL_REAL, 24, 0, SQL_NULLABLE, 0},
        {"DOUBLE", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
        {"DECIMAL(7,2)", SQL_DECIMAL, 7, 2, SQL_NULLABLE, 0},
        {"NUMERIC(9,3)", SQL_NUMERIC, 9, 3, SQL_NULLABLE, 0},
        {"DATE", SQL_TYPE_DATE, 10, 0, SQL_NULLABLE, 0},
        {"TIME", SQL_TYPE_TIME, 8, 0, SQL_NULLABLE, 0},
        {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, 6, SQL_NULLABLE, 0},
        {"CHAR(10)", SQL_CHAR, 10, 0, SQL_NULLABLE, 10},
        {"VARCHAR(20)", SQL_VARCHAR, 20, 0, SQL_NULLABLE, 20},
        {"LONG VARCHAR", SQL_LONGVARCHAR, 32700, 0, SQL_NULLABLE, 32700},
        {"CHAR(4) FOR BIT DATA", SQL_BINARY, 4, 0, SQL_NULLABLE, 4},
        {"VARCHAR(8) FOR BIT DATA", SQL_VARBINARY, 8, 0, SQL_NULLABLE, 8},
        {"GRAPHIC(3)", SQL_WCHAR, 3, 0, SQL_NULLABLE, 6},
        {"VARGRAPHIC(10)", SQL_WVARCHAR, 10, 0, SQL_NULLABLE, 20},
        {"BLOB(1M)", SQL_LONGVARBINARY, 1048576, 0, SQL_NULLABLE, 1048576},
        {"DBCLOB(1K)", SQL_WLONGVARCHAR, 1024, 0, SQL_NULLABLE, 2048},
        {"DECFLOAT(34)", SQL_DOUBLE, 53, 0, SQL_NULLABLE, 0},
        // A TIMESTAMP WITH TIME ZONE is text: its SQLDA length less 122.
        {"TIMESTZ(6)", SQL_VARCHAR, 32, 0, SQL_NULLABLE, 32},
    };
    ScriptedDrdaServer server;
    Connection connection(environment, connectionString(server));
    std::string columns;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        columns += (index == 0 ? "C" : "; C") + std::to_string(index + 1) + " " + cases[index].declaration;
    }
    server.answer(DrdaAnswer{.sql = "SELECT * FROM T", .columns = columns});
    Statement statement(connection);
    const SQLRETURN ran = statement.execDirect("SELECT * FROM T");
    for (const auto& violation : server.takeViolations()) {
        ADD_FAILURE() << violation;
    }
    statement.require(ran);
    SQLSMALLINT count = 0;
    statement.require(SQLNumResultCols(statement, &count));
    ASSERT_EQ(count, static_cast<SQLSMALLINT>(cases.size()));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ColumnCase& expected = cases[index];
        SCOPED_TRACE(expected.declaration);
        const Described described = describeColumn(statement, static_cast<SQLUSMALLINT>(index + 1));
        EXPECT_EQ(described.name, "C" + std::to_string(index + 1));
        EXPECT_EQ(described.type, expected.type);
        EXPECT_EQ(described.size, expected.size);
        EXPECT_EQ(described.digits, expected.digits);
        EXPECT_EQ(described.nullable, expected.nullable);
        EXPECT_EQ(described.octetLength, expected.octetLength);
    }
}

/// A column under a connection option that changes how it is presented.
struct OptionCase {
    const char* option;
    const char* declaration;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
};

TEST_F(DescriptionTest, ConnectionOptionsChangeTheDescription) {
    const std::vector<OptionCase> cases{
        {"DescribeCharAsWChar=1;", "VARCHAR(20) CCSID 1208", SQL_WVARCHAR, 20, 0},
        {"DescribeCharAsWChar=1;", "VARCHAR(20) CCSID 37", SQL_VARCHAR, 20, 0},
        {"DescribeVarCharAsLVC=0;", "LONG VARCHAR", SQL_VARCHAR, 32700, 0},
    };
    for (const OptionCase& entry : cases) {
        SCOPED_TRACE(std::string(entry.option) + " " + entry.declaration);
        ScriptedDrdaServer server;
        Connection connection(environment, connectionString(server, entry.option));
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
    ScriptedDrdaServer server;
    Connection connection(environment, connectionString(server));
    // The server names an expression column by its position.
    server.answer(DrdaAnswer{.sql = "SELECT A, 1 + A FROM T", .columns = "A INTEGER; INTEGER"});
    Statement statement(connection);
    statement.require(statement.execDirect("SELECT A, 1 + A FROM T"));
    EXPECT_EQ(describeColumn(statement, 1).name, "A");
    EXPECT_EQ(describeColumn(statement, 2).name, "");
    SQLLEN updatable = -1;
    statement.require(SQLColAttribute(statement, 2, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable));
    EXPECT_EQ(updatable, SQL_ATTR_READONLY);
    SQLCHAR baseName[32] = "unchanged";
    SQLSMALLINT length = 0;
    statement.require(
        SQLColAttribute(statement, 2, SQL_DESC_BASE_COLUMN_NAME, baseName, sizeof baseName, &length, nullptr));
    EXPECT_EQ(length, 0);
}

TEST_F(DescriptionTest, ParametersAreDescribedAsTheServerDescribedThem) {
    ScriptedDrdaServer server;
    Connection connection(environment, connectionString(server));
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?, ?, ?, ?)",
                             .parameters = "A INTEGER NOT NULL; B DECIMAL(7,2); C TIMESTAMP; D VARCHAR(12)"});
    Statement statement(connection);
    statement.require(statement.prepare("INSERT INTO T VALUES (?, ?, ?, ?)"));
    struct Expected {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    const std::vector<Expected> expected{{SQL_INTEGER, 10, 0, SQL_NO_NULLS},
                                         {SQL_DECIMAL, 7, 2, SQL_NULLABLE},
                                         // Below SQLAM level 10 a timestamp has six fraction digits.
                                         {SQL_TYPE_TIMESTAMP, 26, 6, SQL_NULLABLE},
                                         {SQL_VARCHAR, 12, 0, SQL_NULLABLE}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index + 1);
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        statement.require(
            SQLDescribeParam(statement, static_cast<SQLUSMALLINT>(index + 1), &type, &size, &digits, &nullable));
        EXPECT_EQ(type, expected[index].type);
        EXPECT_EQ(size, expected[index].size);
        EXPECT_EQ(digits, expected[index].digits);
        EXPECT_EQ(nullable, expected[index].nullable);
    }
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeParam(statement, 5, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("07009"));
}

TEST_F(DescriptionTest, TheReturnValueOfACallIsAnInteger) {
    ScriptedDrdaServer server;
    Connection connection(environment, connectionString(server));
    server.answer(DrdaAnswer{.sql = "CALL P(?)", .parameters = "A VARCHAR(8)"});
    Statement statement(connection);
    statement.require(statement.prepare("{? = call P(?)}"));
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = -1;
    SQLSMALLINT nullable = -1;
    statement.require(SQLDescribeParam(statement, 1, &type, &size, &digits, &nullable));
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(size, 10U);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // The procedure's own parameters follow it.
    statement.require(SQLDescribeParam(statement, 2, &type, &size, &digits, &nullable));
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 8U);
    EXPECT_EQ(SQLDescribeParam(statement, 3, &type, &size, &digits, &nullable), SQL_ERROR);
}

} // namespace
} // namespace vantorel::test
