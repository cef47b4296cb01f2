// The catalog functions through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// A catalog function on a statement, with its arguments in UTF-8; a null pointer is an absent argument.
using CatalogCall = std::function<SQLRETURN(SQLHSTMT)>;

/// Holds the UTF-16 forms of the arguments for the length of a call.
class Arguments {
public:
    SQLWCHAR* operator()(const char* text) {
        if (text == nullptr) {
            return nullptr;
        }
        return sqlText(texts_.emplace_back(utf16(text)));
    }

private:
    std::deque<std::u16string> texts_;
};

CatalogCall tables(const char* catalog, const char* schema, const char* table, const char* types = nullptr) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLTablesW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(table), SQL_NTS, text(types),
                          SQL_NTS);
    };
}

CatalogCall columns(const char* catalog, const char* schema, const char* table, const char* column) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLColumnsW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(table), SQL_NTS, text(column),
                           SQL_NTS);
    };
}

CatalogCall procedures(const char* catalog, const char* schema, const char* procedure) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLProceduresW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(procedure), SQL_NTS);
    };
}

CatalogCall procedureColumns(const char* catalog, const char* schema, const char* procedure, const char* column) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLProcedureColumnsW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(procedure), SQL_NTS,
                                    text(column), SQL_NTS);
    };
}

class Catalog : public ::testing::Test {
protected:
    Catalog() {
        server.execute(
            "CREATE TABLE orders (id int NOT NULL PRIMARY KEY, note nvarchar(20), amount decimal(10, 2))\n"
            "GO\n"
            "CREATE TABLE lines (id int NOT NULL, order_id int REFERENCES orders (id))\n"
            "GO\n"
            "CREATE TABLE a_b (x int)\nGO\nCREATE TABLE axb (x int)\nGO\n"
            "CREATE TABLE events (at datetime)\nGO\nCREATE TABLE [x[1]]] (x int)\nGO\nCREATE TABLE [o'k] (x int)\nGO\n"
            "CREATE PROCEDURE adder @given int, @result int OUTPUT AS SET @result = @given + 1");
    }

    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
    }

    /// Each call of a procedure since the last look, as "name value, value, ...", and each batch's text.
    std::vector<std::string> requestLines() {
        std::vector<std::string> lines;
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "batch") {
                lines.push_back(request.text);
            }
            for (const ReceivedCall& call : request.calls) {
                std::string line = call.procedure;
                for (std::size_t index = 0; index < call.arguments.size(); ++index) {
                    line += (index == 0 ? " " : ", ") + call.arguments[index].value;
                }
                lines.push_back(line);
            }
        }
        return lines;
    }

    /// Runs the call and gives its rows, with only the columns asked for.
    Rows run(const Connection& on, const CatalogCall& call, std::vector<SQLUSMALLINT> wanted,
             SQLSMALLINT* columnCount = nullptr) {
        Statement statement(on);
        const SQLRETURN outcome = call(statement);
        EXPECT_EQ(outcome, SQL_SUCCESS) << statement.messages();
        if (columnCount != nullptr) {
            EXPECT_EQ(SQLNumResultCols(statement, columnCount), SQL_SUCCESS);
        }
        Rows rows;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            std::vector<std::string>& row = rows.emplace_back();
            for (const SQLUSMALLINT column : wanted) {
                row.push_back(statement.text(column));
            }
        }
        return rows;
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

TEST_F(Catalog, ProceduresReceiveTheArgumentsAsTheServerReadsThem) {
    const Connection connection(environment, connectionString());
    struct Case {
        const char* name;
        CatalogCall call;
        const char* expected;
    };
    const Case cases[] = {
        {"qualified columns", columns("test", nullptr, "orders", nullptr),
         "[test].[sys].sp_columns_100 orders, NULL, test, NULL, 0, 3, 1"},
        // An escaped underscore goes in brackets, an unescaped percent sign stays a wildcard.
        {"escaped pattern", columns(nullptr, nullptr, "a\\_b%", "x%"),
         "[sys].sp_columns_100 a[_]b%, NULL, NULL, x%, 0, 3, 1"},
        {"bracket in pattern", tables(nullptr, nullptr, "x[1]%"),
         "sp_tables x[[]1]%, NULL, NULL, 'TABLE','SYSTEM TABLE','VIEW'"},
        {"table types", tables(nullptr, nullptr, "orders", "'VIEW','TABLE'"),
         "sp_tables orders, NULL, NULL, 'TABLE','VIEW'"},
        {"catalogs", tables("%", "", ""), "sp_tables , , %, "},
        {"schemas", tables("", "%", ""), "sp_tables , %, , "},
        {"all table types", tables("", "", "", "%"), "sp_tables , , , %"},
        {"tables in a catalog", tables("test", nullptr, "orders"),
         "[test]..sp_tables orders, NULL, test, 'TABLE','SYSTEM TABLE','VIEW'"},
        {"table privileges",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLTablePrivilegesW(statement, nullptr, 0, text("d\\_o"), SQL_NTS, text("orders"), SQL_NTS);
         },
         "sp_table_privileges orders, d[_]o, NULL"},
        {"column privileges",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLColumnPrivilegesW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, text("n%"),
                                         SQL_NTS);
         },
         "sp_column_privileges orders, NULL, NULL, n%"},
        {"primary keys in a catalog with a bracket",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLPrimaryKeysW(statement, text("te]st"), SQL_NTS, nullptr, 0, text("orders"), SQL_NTS);
         },
         "[te]]st].[sys].sp_pkeys orders, NULL, te]st"},
        {"foreign keys",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLForeignKeysW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, text("test"), SQL_NTS,
                                    nullptr, 0, text("lines"), SQL_NTS);
         },
         "[test].[sys].sp_fkeys orders, NULL, NULL, lines, NULL, test"},
        {"special columns",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLSpecialColumnsW(statement, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS,
                                       SQL_SCOPE_CURROW, SQL_NULLABLE);
         },
         "sp_special_columns orders, NULL, NULL, R, C, U, 3"},
        {"row versions",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLSpecialColumnsW(statement, SQL_ROWVER, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS,
                                       SQL_SCOPE_SESSION, SQL_NO_NULLS);
         },
         "sp_special_columns orders, NULL, NULL, V, T, O, 3"},
        {"statistics",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLStatisticsW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, SQL_INDEX_ALL,
                                   SQL_QUICK);
         },
         "sp_statistics orders, NULL, NULL, %, N"},
        {"unique indexes",
         [](SQLHSTMT statement) {
             Arguments text;
             return SQLStatisticsW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, SQL_INDEX_UNIQUE,
                                   SQL_QUICK);
         },
         "sp_statistics orders, NULL, NULL, %, Y"},
        {"procedures", procedures(nullptr, nullptr, "add%"), "sp_stored_procedures add%, NULL, NULL"},
        {"procedure columns", procedureColumns(nullptr, nullptr, "adder", "giv%"),
         "[sys].sp_sproc_columns_100 adder, NULL, NULL, @giv%, 3"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        requestLines();
        Statement statement(connection);
        EXPECT_EQ(each.call(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_THAT(requestLines(), Contains(std::string(each.expected)));
    }
}

TEST_F(Catalog, ProceduresFollowTheProtocolVersion) {
    struct Version {
        const char* mode;
        const char* columnsCall;
        SQLSMALLINT columns;
        const char* parametersCall;
    };
    const Version versions[] = {
        {"0", "sp_columns orders, NULL, test, NULL, 3", 19, "sp_sproc_columns adder, NULL, test, NULL, 3"},
        {"1", "[test].[sys].sp_columns_90 orders, NULL, test, NULL, 3, 1", 25,
         "[test].[sys].sp_sproc_columns_90 adder, NULL, test, NULL, 3"},
        {"3", "[test].[sys].sp_columns_100 orders, NULL, test, NULL, 0, 3, 1", 29,
         "[test].[sys].sp_sproc_columns_100 adder, NULL, test, NULL, 3"},
    };
    for (const Version& version : versions) {
        SCOPED_TRACE(version.mode);
        const Connection connection(environment, connectionString(std::string("WireProtocolMode=") + version.mode));
        requestLines();
        SQLSMALLINT count = 0;
        const Rows rows = run(connection, columns("test", nullptr, "orders", nullptr), {3, 4, 5, 6, 17}, &count);
        EXPECT_EQ(count, version.columns);
        EXPECT_EQ(rows, (Rows{{"orders", "id", "4", "int", "1"},
                              {"orders", "note", "-9", "nvarchar", "2"},
                              {"orders", "amount", "3", "decimal", "3"}}));
        EXPECT_THAT(requestLines(), Contains(std::string(version.columnsCall)));
        EXPECT_EQ(run(connection, procedureColumns("test", nullptr, "adder", nullptr), {4}).size(), 3U);
        EXPECT_THAT(requestLines(), Contains(std::string(version.parametersCall)));
    }
}

TEST_F(Catalog, ResultsHaveTheColumnsOfTheOdbcVersion) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    ASSERT_SQL(statement, columns(nullptr, nullptr, "orders", nullptr)(statement));
    const auto nameOf = [](Statement& on, SQLUSMALLINT column) {
        char16_t name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLColAttributeW(on, column, SQL_DESC_NAME, name, sizeof name, &length, nullptr), SQL_SUCCESS);
        return utf8(std::u16string(name, static_cast<std::size_t>(length) / 2));
    };
    EXPECT_EQ(nameOf(statement, 1), "TABLE_CAT");
    EXPECT_EQ(nameOf(statement, 7), "COLUMN_SIZE");
    EXPECT_EQ(nameOf(statement, 19), "SS_IS_SPARSE");

    const Environment odbc2(SQL_OV_ODBC2);
    const Connection older(odbc2, connectionString());
    Statement second(older);
    ASSERT_SQL(second, columns(nullptr, nullptr, "orders", nullptr)(second));
    // The names stay those of ODBC 3; the types of dates are ODBC 2's.
    EXPECT_EQ(nameOf(second, 1), "TABLE_CAT");
    EXPECT_EQ(run(older, columns(nullptr, nullptr, "events", nullptr), {4, 5}), (Rows{{"at", "11"}}));
    EXPECT_EQ(run(connection, columns(nullptr, nullptr, "events", nullptr), {4, 5}), (Rows{{"at", "93"}}));

    EXPECT_EQ(run(connection, procedureColumns(nullptr, nullptr, "adder", nullptr), {3, 4, 5, 6}),
              (Rows{{"adder;1", "@RETURN_VALUE", "5", "4"},
                    {"adder;1", "@given", "1", "4"},
                    {"adder;1", "@result", "2", "4"}}));
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "add%"), {3, 8}), (Rows{{"adder;1", "2"}}));
    EXPECT_EQ(run(connection,
                  [](SQLHSTMT on) {
                      Arguments text;
                      return SQLForeignKeysW(on, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, nullptr, 0, nullptr,
                                             0, nullptr, 0);
                  },
                  {3, 4, 7, 8}),
              (Rows{{"orders", "id", "lines", "order_id"}}));
}

TEST_F(Catalog, PatternsSelectExactlyTheirObjects) {
    const Connection connection(environment, connectionString());
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "a\\_b"), {3}), (Rows{{"a_b"}}));
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "a_b"), {3}), (Rows{{"a_b"}, {"axb"}}));
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "x[1]%"), {3}), (Rows{{"x[1]"}}));
    EXPECT_EQ(run(connection, columns(nullptr, nullptr, "o'k", nullptr), {3, 4}), (Rows{{"o'k", "x"}}));

    // As identifiers, the names are taken as they stand.
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_METADATA_ID, SQL_TRUE));
    ASSERT_SQL(statement, tables("test", "dbo", "a_b")(statement));
    EXPECT_EQ(statement.rows().size(), 1U);
}

TEST_F(Catalog, FailingProceduresGiveEmptyResults) {
    const Connection connection(environment, connectionString());
    requestLines();
    // SQLColumns still describes the whole result, from a request for a table that does not exist.
    SQLSMALLINT count = 0;
    EXPECT_EQ(run(connection, columns("nowhere", nullptr, "orders", nullptr), {4}, &count), Rows{});
    EXPECT_EQ(count, 29);
    EXPECT_THAT(requestLines(),
                Contains("[sys].sp_columns_100 asdhpfsdf3489klfw489seuirpjsfg, asdhpfsdf3489klfw489seuirpjsfg, test, "
                         "NULL, 0, 3, 1"));
    EXPECT_EQ(run(connection, tables("nowhere", nullptr, "orders"), {3}), Rows{});
}

TEST_F(Catalog, CatalogRequestLiftsTheRowLimit) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_MAX_ROWS, 1));
    statement.run("SELECT name FROM sys.objects");
    requestLines();
    ASSERT_SQL(statement, tables(nullptr, nullptr, "%")(statement));
    const std::vector<std::string> lines = requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("SET ROWCOUNT 0"));
    // The framework applies the statement's own limit.
    EXPECT_EQ(statement.rows().size(), 1U);
}

TEST_F(Catalog, RefusedCallsAreErrors) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    const std::string overlong(129, 'n');
    EXPECT_EQ(tables(nullptr, nullptr, overlong.c_str())(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("HY090"));

    ASSERT_SQL(statement, statement.execDirect("SELECT 1"));
    EXPECT_EQ(tables(nullptr, nullptr, "%")(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("24000"));
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));

    // A lost connection gives no short list.
    server.dropConnections();
    EXPECT_EQ(tables(nullptr, nullptr, "%")(statement), SQL_ERROR);
    EXPECT_FALSE(statement.diagnostics().empty());
}

TEST_F(Catalog, SynonymQueriesListProceduresAndTheirParameters) {
    server.execute("CREATE SYNONYM plus FOR dbo.adder\nGO\n"
                   "CREATE PROCEDURE [p[1]]x] AS RETURN 1\nGO\nCREATE PROCEDURE p1x AS RETURN 1");
    const Connection connection(environment, connectionString("CatalogIncludesSynonyms=1"));
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "%"), {2, 3}),
              (Rows{{"dbo", "adder;1"}, {"dbo", "p1x;1"}, {"dbo", "p[1]x;1"}, {"dbo", "plus;1"}}));
    // A bracket stands for itself also where the pattern has a wildcard.
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "p[1]%"), {3}), (Rows{{"p[1]x;1"}}));
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "o'k%"), {3}), Rows{});

    requestLines();
    EXPECT_EQ(run(connection, procedures("master", nullptr, "%"), {3}), Rows{});
    EXPECT_THAT(requestLines(), Contains("SELECT 1 WHERE 0 = 1"));

    EXPECT_EQ(
        run(connection, procedureColumns(nullptr, nullptr, "plus", nullptr), {3, 4, 5, 6}),
        (Rows{{"plus;1", "@RETURN_VALUE", "5", "4"}, {"plus;1", "@given", "1", "4"}, {"plus;1", "@result", "2", "4"}}));
}

} // namespace
} // namespace vantorel::test
