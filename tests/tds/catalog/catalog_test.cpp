// The catalog functions through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// A catalog function on a statement, with its arguments in UTF-8; a null pointer is an absent argument.
using CatalogCall = std::function<SQLRETURN(SQLHSTMT)>;

/// Holds the UTF-16 forms of the arguments for the length of a call.
class Arguments {
public:
    // A null argument stays a null pointer rather than becoming an empty string, since ODBC tells
    // the two apart: an empty catalog asks for objects without one, while a null leaves the
    // catalog out of the search.
    SQLWCHAR* operator()(const char* text) {
        if (text == nullptr) {
            return nullptr;
        }
        return sqlText(texts_.emplace_back(utf16(text)));
    }

private:
    // Several arguments of a call are converted before ODBC sees the first, so the earlier strings
    // must not move as later ones are added. A deque keeps references to its elements valid when
    // it grows at the end. A vector would move its strings on reallocation, and pointers into
    // short ones, which hold their text in place, would dangle.
    std::deque<std::u16string> texts_;
};

// The lambda copies the pointers, not the text behind them, so the text must live until the
// returned call has run. Literals do; a caller that passes `c_str()` has to keep its string alive.
// The same holds for the other helpers that take names.
CatalogCall tables(const char* catalog, const char* schema, const char* table, const char* types = nullptr) {
    return [=](SQLHSTMT statement) {
        // The UTF-16 strings belong to this object, which lives until the lambda returns and so
        // outlasts the ODBC call. A call that is run twice converts its arguments anew.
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

CatalogCall columnPrivileges(const char* catalog, const char* schema, const char* table, const char* column) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLColumnPrivilegesW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(table), SQL_NTS,
                                    text(column), SQL_NTS);
    };
}

CatalogCall tablePrivileges(const char* catalog, const char* schema, const char* table) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLTablePrivilegesW(statement, text(catalog), SQL_NTS, text(schema), SQL_NTS, text(table), SQL_NTS);
    };
}

// Catalog and schema are absent here, with a null pointer and length 0, so the table is looked for
// by its name alone. Cases that need a catalog or schema call the ODBC function in a lambda of
// their own.
CatalogCall primaryKeys(const char* table) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLPrimaryKeysW(statement, nullptr, 0, nullptr, 0, text(table), SQL_NTS);
    };
}

// A null `foreignTable` becomes an absent argument, and ODBC then lists every foreign key that
// refers to `primaryTable`. With both names, only the keys between the two tables are listed.
CatalogCall foreignKeys(const char* primaryTable, const char* foreignTable) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLForeignKeysW(statement, nullptr, 0, nullptr, 0, text(primaryTable), SQL_NTS, nullptr, 0, nullptr, 0,
                               text(foreignTable), SQL_NTS);
    };
}

CatalogCall statistics(const char* table) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLStatisticsW(statement, nullptr, 0, nullptr, 0, text(table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    };
}

// `kind` chooses between the columns that identify a row, the default, and with SQL_ROWVER those
// that the server changes at each update. The scope is the narrowest one, the current row, and
// nullable columns are allowed.
CatalogCall specialColumns(const char* table, SQLUSMALLINT kind = SQL_BEST_ROWID) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLSpecialColumnsW(statement, kind, nullptr, 0, nullptr, 0, text(table), SQL_NTS, SQL_SCOPE_CURROW,
                                  SQL_NULLABLE);
    };
}

// The type is a number and needs no conversion, so this call has no `Arguments`.
CatalogCall typeInfo(SQLSMALLINT type) {
    return [=](SQLHSTMT statement) { return SQLGetTypeInfoW(statement, type); };
}

// GoogleTest builds a new fixture for each test, so each starts with its own `SqlServer` object
// and the tables made below. A test may therefore drop connections or add tables without regard to
// the tests after it. Connections are made in the tests, as their connection strings differ.
class Catalog : public ::testing::Test {
protected:
    // The objects are chosen for the tests of patterns and quoting. `a_b` and `axb` differ only
    // where an underscore is a wildcard, `[x[1]]]` is the name x[1] written with its closing
    // bracket doubled, and `o'k` has a quote that would end a literal. `lines` refers to `orders`,
    // which gives a foreign key to list. CREATE PROCEDURE has to begin a batch, hence the GO
    // before it.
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

    // The base part ends with a semicolon, so `extra` is given as "Key=value" with no semicolon in
    // front. Without it the driver's defaults apply.
    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
    }

    /// Each call of a procedure since the last look, as "name value, value, ...", and each batch's text.
    std::vector<std::string> requestLines() {
        // Taking the requests also empties the server's record. Tests use this by calling the
        // method once with its result ignored, to drop what the login or an earlier step sent, and
        // again after the step they look at.
        std::vector<std::string> lines;
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "batch") {
                lines.push_back(request.text);
            }
            for (const ReceivedCall& call : request.calls) {
                // A call without arguments is its name alone. Otherwise a space follows the name
                // and commas part the values, so a procedure given "orders" and a null reads "name
                // orders, NULL". Empty values leave their separators: three of them before a %
                // give "name , , , %".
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
        // Each run has a statement of its own, so a result left open by one call cannot make the
        // next one fail with an invalid cursor state.
        Statement statement(on);
        const SQLRETURN outcome = call(statement);
        // The check is not fatal: a failed call is reported with its messages, and the method goes
        // on to return whatever rows it can fetch. The caller's comparison then usually fails as
        // well.
        EXPECT_EQ(outcome, SQL_SUCCESS) << statement.messages();
        if (columnCount != nullptr) {
            EXPECT_EQ(SQLNumResultCols(statement, columnCount), SQL_SUCCESS);
        }
        Rows rows;
        // The loop ends at the first outcome other than SQL_SUCCESS, which is SQL_NO_DATA after
        // the last row of a complete result. The caller learns only the rows, not why they ended.
        while (SQLFetch(statement) == SQL_SUCCESS) {
            std::vector<std::string>& row = rows.emplace_back();
            // Values are put in the order of `wanted`, so expected rows in the tests list them by
            // that order and not by their position in the full result.
            for (const SQLUSMALLINT column : wanted) {
                row.push_back(statement.text(column));
            }
        }
        return rows;
    }

    // Members are built from top to bottom and destroyed in reverse. Connections and statements
    // are locals of the tests, so they are gone before the environment, and the environment goes
    // before the server.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

// The test looks at the requests that reach the server and not at the rows. It shows how each ODBC
// argument is rewritten into the parameters of a system procedure, with escapes, brackets, types
// and catalogs.
TEST_F(Catalog, ProceduresReceiveTheArgumentsAsTheServerReadsThem) {
    const Connection connection(environment, connectionString());
    struct Case {
        const char* name;
        CatalogCall call;
        const char* expected;
    };
    // Each expected text is a line of `requestLines()`. The first case gives a catalog, which
    // appears twice in the request: in front of the procedure's name, so that it runs in that
    // database, and as the value `test` among its arguments. Absent arguments arrive as NULL.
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
             // The schema is a pattern here just as the table is: the escaped underscore of `d\_o`
             // reaches the server as `d[_]o`, which matches the underscore alone.
             return SQLTablePrivilegesW(statement, nullptr, 0, text("d\\_o"), SQL_NTS, text("orders"), SQL_NTS);
         },
         "sp_table_privileges orders, d[_]o, NULL"},
        {"column privileges",
         [](SQLHSTMT statement) {
             Arguments text;
             // The two names are treated differently by ODBC: the table is an ordinary argument,
             // the column a search pattern, so the percent sign passes through as a wildcard.
             return SQLColumnPrivilegesW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, text("n%"),
                                         SQL_NTS);
         },
         "sp_column_privileges orders, NULL, NULL, n%"},
        {"primary keys in a catalog with a bracket",
         [](SQLHSTMT statement) {
             Arguments text;
             // The closing bracket is doubled only where the catalog is part of a quoted
             // identifier, `[te]]st]`. As the value of the last argument the name stays `te]st`,
             // because a value is no identifier.
             return SQLPrimaryKeysW(statement, text("te]st"), SQL_NTS, nullptr, 0, text("orders"), SQL_NTS);
         },
         "[te]]st].[sys].sp_pkeys orders, NULL, te]st"},
        {"foreign keys",
         [](SQLHSTMT statement) {
             Arguments text;
             // Only the foreign table has a catalog here. The request shows that it both qualifies
             // the procedure's name and arrives as the last argument, while the primary table's
             // catalog stays NULL.
             return SQLForeignKeysW(statement, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, text("test"), SQL_NTS,
                                    nullptr, 0, text("lines"), SQL_NTS);
         },
         "[test].[sys].sp_fkeys orders, NULL, NULL, lines, NULL, test"},
        {"special columns",
         [](SQLHSTMT statement) {
             Arguments text;
             // The three options reach the server as letters: R for the best row identifier, C for
             // the scope of the current row and U for nullable columns allowed. The next case sets
             // each of them otherwise and gets V, T and O.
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
             // This differs from the case before only in asking for unique indexes, which turns
             // the last argument from N to Y. The percent sign before it stands for any index name
             // in both.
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
        // Drops the requests of the login and of earlier cases. Otherwise a line left by an
        // earlier case could satisfy the check for this one.
        requestLines();
        Statement statement(connection);
        EXPECT_EQ(each.call(statement), SQL_SUCCESS) << statement.messages();
        // `Contains` is used because a catalog function may send more than one request;
        // SQLColumns, for one, can ask for the list of tables too. The check is that the expected
        // request is among them, exactly as written.
        EXPECT_THAT(requestLines(), Contains(std::string(each.expected)));
    }
}

// The driver's choice of procedure depends on the protocol version that the connection is told to
// use. The newer the version, the more columns the result of SQLColumns has, but the values that
// applications read by number must be the same in each.
TEST_F(Catalog, ProceduresFollowTheProtocolVersion) {
    // `mode` is the value of WireProtocolMode, the two calls are the requests expected for columns
    // and for parameters, and `columns` is the width of the SQLColumns result.
    struct Version {
        const char* mode;
        const char* columnsCall;
        SQLSMALLINT columns;
        const char* parametersCall;
    };
    // With mode 0 the procedures are called by their plain names and the catalog travels only as
    // an argument. The later modes call versioned procedures qualified by the catalog. The widths
    // 19, 25 and 29 each contain the 18 columns of ODBC, followed by the server's own.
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
        // The columns are TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME and ORDINAL_POSITION. In
        // the rows below, 4 is SQL_INTEGER, -9 SQL_WVARCHAR and 3 SQL_DECIMAL. The expected rows
        // do not depend on the mode.
        const Rows rows = run(connection, columns("test", nullptr, "orders", nullptr), {3, 4, 5, 6, 17}, &count);
        EXPECT_EQ(count, version.columns);
        EXPECT_EQ(rows, (Rows{{"orders", "id", "4", "int", "1"},
                              {"orders", "note", "-9", "nvarchar", "2"},
                              {"orders", "amount", "3", "decimal", "3"}}));
        EXPECT_THAT(requestLines(), Contains(std::string(version.columnsCall)));
        // There are three rows for a procedure with two parameters, because its return value is
        // listed as well.
        EXPECT_EQ(run(connection, procedureColumns("test", nullptr, "adder", nullptr), {4}).size(), 3U);
        EXPECT_THAT(requestLines(), Contains(std::string(version.parametersCall)));
    }
}

TEST_F(Catalog, ResultsHaveTheColumnsOfTheOdbcVersion) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    ASSERT_SQL(statement, columns(nullptr, nullptr, "orders", nullptr)(statement));
    // The length that SQLColAttributeW takes and gives is in bytes, not characters: the buffer is
    // passed as `sizeof name`, and the result is halved. TABLE_CAT, with nine characters, comes
    // back with a length of 18.
    const auto nameOf = [](Statement& on, SQLUSMALLINT column) {
        char16_t name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLColAttributeW(on, column, SQL_DESC_NAME, name, sizeof name, &length, nullptr), SQL_SUCCESS);
        return utf8(std::u16string(name, static_cast<std::size_t>(length) / 2));
    };
    EXPECT_EQ(nameOf(statement, 1), "TABLE_CAT");
    EXPECT_EQ(nameOf(statement, 7), "COLUMN_SIZE");
    // ODBC defines 18 columns for SQLColumns, so column 19 is the first that the server adds.
    EXPECT_EQ(nameOf(statement, 19), "SS_IS_SPARSE");

    // The ODBC version belongs to the environment, so an application of ODBC 2 needs an
    // environment and a connection of its own beside those of the fixture.
    const Environment odbc2(SQL_OV_ODBC2);
    const Connection older(odbc2, connectionString());
    Statement second(older);
    ASSERT_SQL(second, columns(nullptr, nullptr, "orders", nullptr)(second));
    // The names stay those of ODBC 3; the types of dates are ODBC 2's.
    EXPECT_EQ(nameOf(second, 1), "TABLE_CAT");
    // The same datetime column has the type 11, SQL_TIMESTAMP, for an ODBC 2 application, and 93,
    // SQL_TYPE_TIMESTAMP, for one of ODBC 3.
    EXPECT_EQ(run(older, columns(nullptr, nullptr, "events", nullptr), {4, 5}), (Rows{{"at", "11"}}));
    EXPECT_EQ(run(connection, columns(nullptr, nullptr, "events", nullptr), {4, 5}), (Rows{{"at", "93"}}));

    // The third value is the kind of parameter: 5 for the return value, 1 for input and 2 for
    // input and output, which is how an OUTPUT parameter of T-SQL is reported. The 4 behind it is
    // SQL_INTEGER. The server adds the group number ";1" to the procedure's name.
    EXPECT_EQ(run(connection, procedureColumns(nullptr, nullptr, "adder", nullptr), {3, 4, 5, 6}),
              (Rows{{"adder;1", "@RETURN_VALUE", "5", "4"},
                    {"adder;1", "@given", "1", "4"},
                    {"adder;1", "@result", "2", "4"}}));
    // Column 8 is PROCEDURE_TYPE, where 2 is SQL_PT_FUNCTION: a procedure that has a return value.
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "add%"), {3, 8}), (Rows{{"adder;1", "2"}}));
    // With the foreign table absent, the call asks who refers to `orders`. The row gives the table
    // and column of the primary key and then those of the foreign key.
    EXPECT_EQ(run(connection,
                  [](SQLHSTMT on) {
                      Arguments text;
                      return SQLForeignKeysW(on, nullptr, 0, nullptr, 0, text("orders"), SQL_NTS, nullptr, 0, nullptr,
                                             0, nullptr, 0);
                  },
                  {3, 4, 7, 8}),
              (Rows{{"orders", "id", "lines", "order_id"}}));
}

/// Each column of the result as "NAME type", with "?" behind a column that may hold NULL.
std::vector<std::string> describedColumns(Statement& statement) {
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_SUCCESS);
    std::vector<std::string> described;
    // ODBC numbers the columns of a result from 1, as 0 is the bookmark column.
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
        SQLWCHAR name[130] = {};
        SQLSMALLINT length = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nulls = 0;
        // SQLDescribeColW counts the name in characters, unlike SQLColAttributeW, so the buffer's
        // size is passed as 130 and `length` is used without halving.
        EXPECT_EQ(SQLDescribeColW(statement, column, name, 130, &length, &type, &size, &digits, &nulls), SQL_SUCCESS);
        // A nullable SQL_VARCHAR column named TABLE_CAT gives "TABLE_CAT 12?". Only SQL_NULLABLE
        // brings the question mark; a column whose nullability is unknown reads like one that
        // holds no NULL.
        described.push_back(utf8(std::u16string(reinterpret_cast<const char16_t*>(name), length)) + " " +
                            std::to_string(type) + (nulls == SQL_NULLABLE ? "?" : ""));
    }
    return described;
}

TEST_F(Catalog, EveryResultHasTheColumnsOfOdbcUnderBothVersions) {
    // The names, types and nullability of the ODBC reference. ODBC 2 applications read the same names, since
    // applications find the columns by their numbers.
    using Columns = std::vector<std::string>;
    // These lists are the runs of columns that several functions share. SQLTables cannot use this
    // one, since its TABLE_NAME may be NULL: a list of only catalogs or only types has no table
    // names.
    const Columns table = {"TABLE_CAT 12?", "TABLE_SCHEM 12?", "TABLE_NAME 12"};
    const Columns procedure = {"PROCEDURE_CAT 12?", "PROCEDURE_SCHEM 12?", "PROCEDURE_NAME 12"};
    const Columns grant = {"GRANTOR 12?", "GRANTEE 12", "PRIVILEGE 12", "IS_GRANTABLE 12?"};
    const Columns sizes = {"COLUMN_SIZE 4?", "BUFFER_LENGTH 4?", "DECIMAL_DIGITS 5?"};
    const Columns typeTail = {"NUM_PREC_RADIX 5?",    "NULLABLE 5",         "REMARKS 12?",
                              "COLUMN_DEF 12?",       "SQL_DATA_TYPE 5",    "SQL_DATETIME_SUB 5?",
                              "CHAR_OCTET_LENGTH 4?", "ORDINAL_POSITION 4", "IS_NULLABLE 12?"};
    // Parts are joined in the order given, which matters because the lists are compared position
    // by position. For SQLColumns the parts have 3, 3, 3 and 9 entries, together the 18 columns of
    // ODBC.
    const auto join = [](std::initializer_list<Columns> parts) {
        Columns joined;
        for (const Columns& part : parts) {
            joined.insert(joined.end(), part.begin(), part.end());
        }
        return joined;
    };
    struct Case {
        const char* function;
        CatalogCall call;
        Columns expected;
    };
    const Case cases[] = {
        {"SQLTables",
         tables(nullptr, nullptr, "orders"),
         {"TABLE_CAT 12?", "TABLE_SCHEM 12?", "TABLE_NAME 12?", "TABLE_TYPE 12?", "REMARKS 12?"}},
        {"SQLColumns", columns(nullptr, nullptr, "orders", nullptr),
         join({table, {"COLUMN_NAME 12", "DATA_TYPE 5", "TYPE_NAME 12"}, sizes, typeTail})},
        {"SQLColumnPrivileges", columnPrivileges(nullptr, nullptr, "orders", nullptr),
         join({table, {"COLUMN_NAME 12"}, grant})},
        {"SQLTablePrivileges", tablePrivileges(nullptr, nullptr, "orders"), join({table, grant})},
        {"SQLPrimaryKeys", primaryKeys("orders"), join({table, {"COLUMN_NAME 12", "KEY_SEQ 5", "PK_NAME 12?"}})},
        {"SQLForeignKeys",
         foreignKeys("orders", nullptr),
         {"PKTABLE_CAT 12?", "PKTABLE_SCHEM 12?", "PKTABLE_NAME 12", "PKCOLUMN_NAME 12", "FKTABLE_CAT 12?",
          "FKTABLE_SCHEM 12?", "FKTABLE_NAME 12", "FKCOLUMN_NAME 12", "KEY_SEQ 5", "UPDATE_RULE 5?", "DELETE_RULE 5?",
          "FK_NAME 12?", "PK_NAME 12?", "DEFERRABILITY 5?"}},
        {"SQLStatistics", statistics("orders"),
         join({table,
               {"NON_UNIQUE 5?", "INDEX_QUALIFIER 12?", "INDEX_NAME 12?", "TYPE 5", "ORDINAL_POSITION 5?",
                "COLUMN_NAME 12?", "ASC_OR_DESC 1?", "CARDINALITY 4?", "PAGES 4?", "FILTER_CONDITION 12?"}})},
        {"SQLSpecialColumns", specialColumns("orders"),
         join({{"SCOPE 5?", "COLUMN_NAME 12", "DATA_TYPE 5", "TYPE_NAME 12"}, sizes, {"PSEUDO_COLUMN 5?"}})},
        // ODBC leaves the type of the three counts open; they are described as integers.
        {"SQLProcedures", procedures(nullptr, nullptr, "adder"),
         join({procedure,
               {"NUM_INPUT_PARAMS 4?", "NUM_OUTPUT_PARAMS 4?", "NUM_RESULT_SETS 4?", "REMARKS 12?",
                "PROCEDURE_TYPE 5?"}})},
        {"SQLProcedureColumns", procedureColumns(nullptr, nullptr, "adder", nullptr),
         join({procedure, {"COLUMN_NAME 12", "COLUMN_TYPE 5", "DATA_TYPE 5", "TYPE_NAME 12"}, sizes, typeTail})},
        {"SQLGetTypeInfo",
         typeInfo(SQL_ALL_TYPES),
         {"TYPE_NAME 12", "DATA_TYPE 5", "COLUMN_SIZE 4?", "LITERAL_PREFIX 12?", "LITERAL_SUFFIX 12?",
          "CREATE_PARAMS 12?", "NULLABLE 5", "CASE_SENSITIVE 5", "SEARCHABLE 5", "UNSIGNED_ATTRIBUTE 5?",
          "FIXED_PREC_SCALE 5", "AUTO_UNIQUE_VALUE 5?", "LOCAL_TYPE_NAME 12?", "MINIMUM_SCALE 5?", "MAXIMUM_SCALE 5?",
          "SQL_DATA_TYPE 5", "SQL_DATETIME_SUB 5?", "NUM_PREC_RADIX 4?", "INTERVAL_PRECISION 5?"}},
    };
    // Both versions are held against the same lists. Only the environment differs, and the
    // connection has to be made anew under it.
    for (const SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        const Environment application(version);
        const Connection connection(application, connectionString());
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.function) + (version == SQL_OV_ODBC2 ? " for ODBC 2" : " for ODBC 3"));
            Statement statement(connection);
            // A failed call ends the whole test here, as there would be no result to describe.
            ASSERT_SQL(statement, each.call(statement));
            std::vector<std::string> described = describedColumns(statement);
            // The server's own columns of SQLColumns follow the standard ones.
            if (std::string_view(each.function) == "SQLColumns") {
                // The size is checked before the cut, since `resize` would fill a result that is
                // too short with empty strings. A result of 29 columns is cut to 18.
                ASSERT_GE(described.size(), each.expected.size());
                described.resize(each.expected.size());
            }
            EXPECT_EQ(described, each.expected);
        }
    }
}

// ODBC 2 and ODBC 3 have different codes for some values. Each case holds the rows that each
// version must read, so a change to one mapping shows beside the values that must not change with
// it.
TEST_F(Catalog, OdbcTwoApplicationsReadTheirOwnCodes) {
    // The datetime column is the primary key so that SQLSpecialColumns, which lists the columns
    // that identify a row, has a date type to report.
    server.execute("CREATE TABLE moments (at datetime NOT NULL PRIMARY KEY)\nGO\n"
                   "CREATE PROCEDURE stamper @at datetime AS RETURN 1");
    struct Case {
        const char* function;
        // The call is built from the version because SQLGetTypeInfo is asked by a type code, and
        // the code itself differs. The other cases ignore the parameter.
        std::function<CatalogCall(SQLULEN version)> call;
        std::vector<SQLUSMALLINT> wanted;
        Rows odbc3;
        Rows odbc2;
    };
    // Only DATA_TYPE changes between the versions, from 93 to 11. The two values after it are
    // SQL_DATA_TYPE and SQL_DATETIME_SUB, and they stay 9 and 3, the general code for date types
    // and the subcode for a timestamp. For the foreign key, 3 is SQL_NO_ACTION and 1 is
    // SQL_RESTRICT.
    const Case cases[] = {
        {"SQLColumns",
         [](SQLULEN) { return columns(nullptr, nullptr, "moments", nullptr); },
         {4, 5, 14, 15},
         {{"at", "93", "9", "3"}},
         {{"at", "11", "9", "3"}}},
        {"SQLProcedureColumns",
         [](SQLULEN) { return procedureColumns(nullptr, nullptr, "stamper", "at"); },
         {4, 6, 15, 16},
         {{"@at", "93", "9", "3"}},
         {{"@at", "11", "9", "3"}}},
        {"SQLSpecialColumns",
         [](SQLULEN) { return specialColumns("moments"); },
         {2, 3},
         {{"at", "93"}},
         {{"at", "11"}}},
        // Each version asks by its own code; of the types that answer, datetime is looked at.
        {"SQLGetTypeInfo",
         [](SQLULEN version) { return typeInfo(version == SQL_OV_ODBC2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP); },
         {1, 2, 16, 17},
         {{"datetime", "93", "9", "3"}},
         {{"datetime", "11", "9", "3"}}},
        // The server reports NO ACTION, which ODBC 2 calls RESTRICT.
        {"SQLForeignKeys",
         [](SQLULEN) { return foreignKeys("orders", nullptr); },
         {8, 10, 11},
         {{"order_id", "3", "3"}},
         {{"order_id", "1", "1"}}},
    };
    for (const SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        const Environment application(version);
        const Connection connection(application, connectionString());
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.function) + (version == SQL_OV_ODBC2 ? " for ODBC 2" : " for ODBC 3"));
            Rows rows = run(connection, each.call(version), each.wanted);
            if (std::string_view(each.function) == "SQLGetTypeInfo") {
                // The first wanted column of this case is TYPE_NAME, so `row[0]` is the type's
                // name. Other types of the server answer to the same code, and their rows are
                // removed before the comparison.
                std::erase_if(rows, [](const std::vector<std::string>& row) { return row[0] != "datetime"; });
            }
            EXPECT_EQ(rows, version == SQL_OV_ODBC2 ? each.odbc2 : each.odbc3);
        }
    }
}

// The fixture grants nothing, so the expected rows are the rights that the owner `dbo` has without
// a grant. They are compared as a list, so the order of the rows counts too.
TEST_F(Catalog, PrivilegesListEachGrantOfTheTableOrItsColumns) {
    const Connection connection(environment, connectionString());
    const std::vector<SQLUSMALLINT> all = {1, 2, 3, 4, 5, 6, 7};
    Rows expected;
    // The names stand in alphabetical order, the order in which the rows are expected. All rows
    // come from one table, although the first call below uses a pattern.
    for (const char* privilege : {"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"}) {
        expected.push_back({"test", "dbo", "orders", "dbo", "dbo", privilege, "YES"});
    }
    EXPECT_EQ(run(connection, tablePrivileges(nullptr, nullptr, "ord%"), all), expected);
    EXPECT_EQ(run(connection, tablePrivileges("test", "dbo", "orders"), all), expected);

    // The owner of a schema holds its rights from the system.
    expected.clear();
    // The pattern `%o%` picks `amount` and `note` but not `id`, and four privileges for each make
    // eight rows. DELETE is missing because it applies to whole rows and cannot be held on a
    // column.
    for (const char* column : {"amount", "note"}) {
        for (const char* privilege : {"INSERT", "REFERENCES", "SELECT", "UPDATE"}) {
            expected.push_back({"test", "dbo", "orders", column, "_SYSTEM", "dbo", privilege, "YES"});
        }
    }
    EXPECT_EQ(run(connection, columnPrivileges(nullptr, nullptr, "orders", "%o%"), {1, 2, 3, 4, 5, 6, 7, 8}), expected);
    // No column of `lines` begins with x. The call still succeeds and gives an empty result.
    EXPECT_EQ(run(connection, columnPrivileges(nullptr, nullptr, "lines", "x%"), {4}), Rows{});
}

TEST_F(Catalog, PatternsSelectExactlyTheirObjects) {
    const Connection connection(environment, connectionString());
    // The escaped underscore finds one table. The same name without the escape, on the next line,
    // finds `axb` too, which shows that the escape is what keeps it out.
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "a\\_b"), {3}), (Rows{{"a_b"}}));
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "a_b"), {3}), (Rows{{"a_b"}, {"axb"}}));
    // In a LIKE pattern of the server, `[1]` is a set that matches the character 1. ODBC has no
    // such sets, so the brackets must match themselves and find the table x[1].
    EXPECT_EQ(run(connection, tables(nullptr, nullptr, "x[1]%"), {3}), (Rows{{"x[1]"}}));
    EXPECT_EQ(run(connection, columns(nullptr, nullptr, "o'k", nullptr), {3, 4}), (Rows{{"o'k", "x"}}));

    // As identifiers, the names are taken as they stand.
    Statement statement(connection);
    // With SQL_ATTR_METADATA_ID set, arguments are identifiers and not patterns, so `a_b` needs no
    // escape and gives one row where the pattern above gave two.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_METADATA_ID, SQL_TRUE));
    ASSERT_SQL(statement, tables("test", "dbo", "a_b")(statement));
    EXPECT_EQ(statement.rows().size(), 1U);
}

/// A name as a search pattern that matches only itself.
std::string escaped(std::string_view name) {
    // The backslash is escaped as well, or it would act on the character after it. Brackets and
    // quotes stay as they are, having no meaning in ODBC patterns: "n%1" becomes "n\%1", while
    // "n[1]" does not change.
    std::string pattern;
    for (const char each : name) {
        if (each == '%' || each == '_' || each == '\\') {
            pattern += '\\';
        }
        pattern += each;
    }
    return pattern;
}

std::string bracketed(std::string_view name) {
    // Only the closing bracket is doubled, since it alone could end the identifier: "n]1" becomes
    // "[n]]1]" and "n[1]" becomes "[n[1]]]".
    std::string quoted = "[";
    for (const char each : name) {
        quoted += each;
        if (each == ']') {
            quoted += ']';
        }
    }
    return quoted + "]";
}

// Adds tables and procedures whose names hold characters special to patterns, literals or quoted
// identifiers. The constructor of `Catalog` runs first, so its objects exist beside them; none of
// its tables has a name that begins with n.
class AwkwardNames : public Catalog {
protected:
    AwkwardNames() {
        // Each table has a key column named after it and a column with its own name that refers to the key. The
        // procedure of each name begins with p instead of n. "nx1" is what wildcards would find besides.
        std::string sql;
        for (const std::string name : {"n%1", "n_1", "n'1", "n]1", "n[1]", "nx1"}) {
            // For "n]1" this gives a table [n]]1] with the key [kn]]1] and a column [n]]1] that
            // refers to it. The letter k keeps the two column names apart, and the reference to
            // itself lets each table answer for foreign keys alone.
            sql += "CREATE TABLE " + bracketed(name) + " (" + bracketed("k" + name) + " int NOT NULL PRIMARY KEY, " +
                   bracketed(name) + " int REFERENCES " + bracketed(name) + " (" + bracketed("k" + name) + "))\nGO\n";
            sql += "CREATE PROCEDURE " + bracketed("p" + name.substr(1)) + " @v int AS RETURN 1\nGO\n";
        }
        // Cuts the last separator: a line end, GO and a line end are four characters.
        server.execute(sql.substr(0, sql.size() - 4));
    }

    // The name "nx1" is left out on purpose: it is never asked for, so a result that holds it
    // shows that a character was taken as a wildcard.
    static constexpr const char* names[] = {"n%1", "n_1", "n'1", "n]1", "n[1]"};

    /// The rows with only the columns asked for, each once.
    std::set<std::vector<std::string>> found(const Connection& on, const CatalogCall& call,
                                             std::vector<SQLUSMALLINT> wanted, bool identifiers) {
        Statement statement(on);
        // The attribute is set before the call because it decides how the arguments of that call
        // are read. It is set in both cases, so the result does not rest on the default.
        EXPECT_EQ(statement.set(SQL_ATTR_METADATA_ID, identifiers ? SQL_TRUE : SQL_FALSE), SQL_SUCCESS);
        EXPECT_EQ(call(statement), SQL_SUCCESS) << statement.messages();
        // A set drops repeated rows and their order. Functions such as SQLTablePrivileges give a
        // row for each privilege, and with only the table's name asked for, these fall together
        // into one.
        std::set<std::vector<std::string>> rows;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            std::vector<std::string> row;
            for (const SQLUSMALLINT column : wanted) {
                row.push_back(statement.text(column));
            }
            rows.insert(row);
        }
        return rows;
    }
};

// Each name is looked up as a pattern, escaped where needed, and as an identifier, and must find
// its own object and nothing else. Eight functions for tables with five names in two ways make 80
// calls; the two for procedures run on both connections and add 40.
TEST_F(AwkwardNames, EveryFunctionFindsExactlyTheNamedObject) {
    using Found = std::set<std::vector<std::string>>;
    /// What a call is given: as identifiers the names need their catalog and schema.
    struct Given {
        const char* catalog;
        const char* schema;
        /// The name as the argument holds it: a pattern escaped where the function takes one.
        const char* name;
        /// The table's name itself, for the arguments that are never patterns.
        const char* table;
    };
    struct Case {
        const char* function;
        std::function<CatalogCall(const Given&)> call;
        std::vector<SQLUSMALLINT> wanted;
        std::function<Found(const std::string& table)> expected;
        /// Whether the name goes into a search pattern.
        bool pattern;
    };
    // Follows the naming of the constructor: the table "n%1" goes with the procedure "p%1".
    const auto procedureOf = [](const std::string& table) { return "p" + table.substr(1); };
    const Case cases[] = {
        {"SQLTables",
         [](const Given& g) { return tables(g.catalog, g.schema, g.name); },
         {3},
         [](const std::string& table) { return Found{{table}}; },
         true},
        {"SQLColumns",
         [](const Given& g) { return columns(g.catalog, g.schema, g.name, g.name); },
         {3, 4},
         [](const std::string& table) {
             return Found{{table, table}};
         },
         true},
        {"SQLColumnPrivileges",
         [](const Given& g) { return columnPrivileges(g.catalog, g.schema, g.table, g.name); },
         {3, 4},
         [](const std::string& table) {
             // The call gives the table as `g.table`, since that argument of SQLColumnPrivileges
             // is never a pattern, and the column as `g.name`, which is one. An escaped table name
             // would be looked for with its backslash.
             return Found{{table, table}};
         },
         true},
        {"SQLTablePrivileges",
         [](const Given& g) { return tablePrivileges(g.catalog, g.schema, g.name); },
         {3},
         [](const std::string& table) { return Found{{table}}; },
         true},
        {"SQLPrimaryKeys",
         [](const Given& g) {
             // `[=]` copies the `Given` object, so the lambda does not refer to the parameter
             // after the outer call has returned. The pointers inside still lead to the strings of
             // the loop below, which outlive the call.
             return [=](SQLHSTMT statement) {
                 Arguments text;
                 return SQLPrimaryKeysW(statement, text(g.catalog), SQL_NTS, text(g.schema), SQL_NTS, text(g.table),
                                        SQL_NTS);
             };
         },
         {3, 4},
         [](const std::string& table) {
             return Found{{table, "k" + table}};
         },
         false},
        // Each table refers to itself.
        {"SQLForeignKeys",
         [](const Given& g) {
             return [=](SQLHSTMT statement) {
                 Arguments text;
                 // The same table is given on both sides, which asks for the keys from the table
                 // to itself. The fixture has made one such key for each table.
                 return SQLForeignKeysW(statement, text(g.catalog), SQL_NTS, text(g.schema), SQL_NTS, text(g.table),
                                        SQL_NTS, text(g.catalog), SQL_NTS, text(g.schema), SQL_NTS, text(g.table),
                                        SQL_NTS);
             };
         },
         {3, 4, 7, 8},
         [](const std::string& table) {
             return Found{{table, "k" + table, table, table}};
         },
         false},
        {"SQLStatistics",
         [](const Given& g) {
             return [=](SQLHSTMT statement) {
                 Arguments text;
                 return SQLStatisticsW(statement, text(g.catalog), SQL_NTS, text(g.schema), SQL_NTS, text(g.table),
                                       SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
             };
         },
         {3},
         [](const std::string& table) { return Found{{table}}; },
         false},
        {"SQLSpecialColumns",
         [](const Given& g) {
             return [=](SQLHSTMT statement) {
                 Arguments text;
                 // The best row identifier of these tables is the primary key, so the expected
                 // column is the one with k in front.
                 return SQLSpecialColumnsW(statement, SQL_BEST_ROWID, text(g.catalog), SQL_NTS, text(g.schema), SQL_NTS,
                                           text(g.table), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE);
             };
         },
         {2},
         [](const std::string& table) { return Found{{"k" + table}}; },
         false},
        {"SQLProcedures",
         [](const Given& g) { return procedures(g.catalog, g.schema, g.name); },
         {3},
         [=](const std::string& table) { return Found{{procedureOf(table) + ";1"}}; },
         true},
        // The server names parameters with an "@" in front, which the argument leaves out.
        {"SQLProcedureColumns",
         [](const Given& g) { return procedureColumns(g.catalog, g.schema, g.name, "v"); },
         {3, 4},
         [=](const std::string& table) {
             // The pattern `v` has no wildcard, so the return value, which is also a row of this
             // function, is not expected.
             return Found{{procedureOf(table) + ";1", "@v"}};
         },
         true},
    };
    const Connection plain(environment, connectionString());
    // With this option the driver lists procedures by a query of its own instead of the system
    // procedures. Names and patterns are quoted there in another way, so the procedure functions
    // are tested on both connections.
    const Connection synonyms(environment, connectionString("CatalogIncludesSynonyms=1"));
    for (const Case& each : cases) {
        // The prefix covers both SQLProcedures and SQLProcedureColumns.
        const bool ofProcedures = std::string_view(each.function).starts_with("SQLProcedure");
        for (const Connection* connection : {&plain, &synonyms}) {
            // Only the procedure functions differ with synonyms.
            if (connection == &synonyms && !ofProcedures) {
                continue;
            }
            for (const std::string table : names) {
                const std::string object = ofProcedures ? procedureOf(table) : table;
                for (const bool identifiers : {false, true}) {
                    SCOPED_TRACE(std::string(each.function) + " " + table + (identifiers ? " as identifier" : "") +
                                 (connection == &synonyms ? " with synonyms" : ""));
                    // Escapes are for patterns only. As an identifier, or as an argument that
                    // takes no pattern, the name must arrive unchanged, or its backslashes would
                    // be part of the name.
                    const std::string name = each.pattern && !identifiers ? escaped(object) : object;
                    // The pointers lead into `name` and `table`, both of which live until the end
                    // of this pass, after the call has run.
                    const Given given{identifiers ? "test" : nullptr, identifiers ? "dbo" : nullptr, name.c_str(),
                                      table.c_str()};
                    EXPECT_EQ(found(*connection, each.call(given), each.wanted, identifiers), each.expected(table));
                }
            }
        }
    }
}

TEST_F(AwkwardNames, WildcardsMatchAndOtherCharactersStandForThemselves) {
    using Found = std::set<std::vector<std::string>>;
    // These are the names that have an n, one character and a 1. "n[1]" is not among them: it ends
    // with a bracket, so neither "n_1" nor "n%1" matches it.
    const Found threeLetters = {{"n%1"}, {"n'1"}, {"n]1"}, {"n_1"}, {"nx1"}};
    const std::pair<const char*, Found> cases[] = {
        {"n_1", threeLetters},
        {"n%1", threeLetters},
        {"n[1%", {{"n[1]"}}},
        {"n]%", {{"n]1"}}},
        {"n'%", {{"n'1"}}},
        {"n\\_%", {{"n_1"}}},
        // A quote ends no literal.
        {"n' OR 'a' = 'a", {}},
        {"n%' OR 'a' = 'a", {}},
    };
    const Connection plain(environment, connectionString());
    const Connection synonyms(environment, connectionString("CatalogIncludesSynonyms=1"));
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        // The argument is a pattern, not an identifier, so wildcards act and the catalog and
        // schema may be left out.
        EXPECT_EQ(found(plain, tables(nullptr, nullptr, pattern), {3}, false), expected);
        // The procedures' names differ only in their first letter and the group number that the server adds.
        const std::string procedurePattern = "p" + std::string(pattern).substr(1);
        // This local hides the helper of the same name, which is why the call below names the
        // helper with its namespace.
        Found procedures = {};
        for (const std::vector<std::string>& table : expected) {
            // Derives the procedures' rows from the tables' rows: "n]1" becomes "p]1;1". An empty
            // set stays empty.
            procedures.insert({"p" + table[0].substr(1) + ";1"});
        }
        for (const Connection* connection : {&plain, &synonyms}) {
            EXPECT_EQ(
                found(*connection, vantorel::test::procedures(nullptr, nullptr, procedurePattern.c_str()), {3}, false),
                procedures);
        }
    }
    // The server is not asked for more than the pattern says, though the rows are checked again.
    requestLines();
    // The rows are of no interest here, only the request they cause. The driver's own query must
    // hold the translated pattern, with `[_]` for the escaped underscore, instead of fetching more
    // and leaving the choice to the later check.
    found(synonyms, procedures(nullptr, nullptr, "p\\_%"), {3}, false);
    EXPECT_THAT(requestLines(), Contains(HasSubstr("o.name LIKE N'p[_]%'")));
}

TEST_F(Catalog, FailingProceduresGiveEmptyResults) {
    const Connection connection(environment, connectionString());
    requestLines();
    // SQLColumns still describes the whole result, from a request for a table that does not exist.
    SQLSMALLINT count = 0;
    // The catalog does not exist, so the procedure in it fails. The application sees success and
    // no rows, not an error.
    EXPECT_EQ(run(connection, columns("nowhere", nullptr, "orders", nullptr), {4}, &count), Rows{});
    // The width is that of a successful SQLColumns call with sp_columns_100, so an application can
    // bind its columns as usual.
    EXPECT_EQ(count, 29);
    // The failed procedure is followed by nothing but that request; the list of tables that SQLColumns asks for
    // next fails as well and gives its empty result.
    EXPECT_THAT(requestLines(),
                ElementsAre("[nowhere].[sys].sp_columns_100 orders, NULL, nowhere, NULL, 0, 3, 1",
                            "[sys].sp_columns_100 asdhpfsdf3489klfw489seuirpjsfg, asdhpfsdf3489klfw489seuirpjsfg, "
                            "test, NULL, 0, 3, 1",
                            "[nowhere]..sp_tables orders, NULL, nowhere, 'TABLE','SYSTEM TABLE','VIEW'",
                            "SELECT 1 WHERE 0 = 1"));
    // SQLTables gets its empty result from a query that can give no row.
    EXPECT_EQ(run(connection, tables("nowhere", nullptr, "orders"), {3}), Rows{});
    EXPECT_THAT(requestLines(), Contains("SELECT 1 WHERE 0 = 1"));
}

TEST_F(Catalog, CatalogRequestLiftsTheRowLimit) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    // The limit of one row is set, and a query is run under it, before the catalog function is
    // called on the same statement. The request recorded after that must undo the limit at the
    // server.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_MAX_ROWS, 1));
    statement.run("SELECT name FROM sys.objects");
    requestLines();
    ASSERT_SQL(statement, tables(nullptr, nullptr, "%")(statement));
    // The lines are kept in a variable since reading them empties the record, and both the check
    // for emptiness and the check of the first line need them. The first must be fatal, as
    // `front()` of an empty vector is undefined.
    const std::vector<std::string> lines = requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("SET ROWCOUNT 0"));
    // The framework applies the statement's own limit.
    EXPECT_EQ(statement.rows().size(), 1U);
}

TEST_F(Catalog, RefusedCallsAreErrors) {
    const Connection connection(environment, connectionString());
    Statement statement(connection);
    // One character more than the 128 that an identifier of SQL Server may have. HY090 is the
    // state for an invalid string length.
    const std::string overlong(129, 'n');
    EXPECT_EQ(tables(nullptr, nullptr, overlong.c_str())(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("HY090"));

    // The result of this query is left open on purpose: a catalog function needs a statement
    // without an open cursor, and 24000 is the state for an invalid cursor state. Closing the
    // cursor makes the statement usable for the step after it.
    ASSERT_SQL(statement, statement.execDirect("SELECT 1"));
    EXPECT_EQ(tables(nullptr, nullptr, "%")(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("24000"));
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));

    // A lost connection gives no short list.
    server.dropConnections();
    // The loss must come back as an error. Success with no rows would look to an application like
    // a database without tables.
    EXPECT_EQ(tables(nullptr, nullptr, "%")(statement), SQL_ERROR);
    EXPECT_FALSE(statement.diagnostics().empty());
}

TEST_F(Catalog, EveryFunctionRefusesOverlongNamesAndOpenCursors) {
    const Connection connection(environment, connectionString());
    const std::string name(129, 'n');
    // A procedure's name may be longer than that of other objects: 134 characters are accepted
    // further down, so 135 is the shortest that is refused.
    const std::string procedureName(135, 'p');
    const char* const tooLong = name.c_str();
    struct Overlong {
        const char* kind;
        // A reference, so the strings above must outlive the table of cases. The calls hold
        // pointers into the same strings.
        const std::string& name;
        CatalogCall call;
    };
    const Overlong overlong[] = {
        {"catalog", name,
         [&](SQLHSTMT statement) {
             Arguments text;
             return SQLPrimaryKeysW(statement, text(tooLong), SQL_NTS, nullptr, 0, text("orders"), SQL_NTS);
         }},
        {"schema", name, tablePrivileges(nullptr, tooLong, "orders")},
        {"table", name, foreignKeys("orders", tooLong)},
        {"column", name, columns(nullptr, nullptr, "orders", tooLong)},
        {"procedure", procedureName, procedures(nullptr, nullptr, procedureName.c_str())},
    };
    // Drops the requests of the login, so that the check after the loop sees only what the refused
    // calls would have sent.
    requestLines();
    for (const Overlong& each : overlong) {
        SCOPED_TRACE(each.kind);
        Statement statement(connection);
        EXPECT_EQ(each.call(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), ElementsAre("HY090"));
        // The message must name the kind of argument and the value refused, which tells the user
        // which of several names was too long.
        EXPECT_THAT(statement.messages(), AllOf(HasSubstr(each.kind), HasSubstr(each.name)));
    }
    EXPECT_EQ(requestLines(), std::vector<std::string>{}) << "refused before anything was sent";
    // The longest name accepted. No such procedure exists, so the call succeeds with no rows,
    // which shows that the limit is not one character too strict.
    const std::string longestProcedure(134, 'p');
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, longestProcedure.c_str()), {3}), Rows{});

    // SQLGetTypeInfo has to stay last, as the loop over lost connections leaves out the last
    // entry. A function added to the list belongs before it.
    const std::pair<const char*, CatalogCall> functions[] = {
        {"SQLTables", tables(nullptr, nullptr, "orders")},
        {"SQLColumns", columns(nullptr, nullptr, "orders", nullptr)},
        {"SQLColumnPrivileges", columnPrivileges(nullptr, nullptr, "orders", nullptr)},
        {"SQLTablePrivileges", tablePrivileges(nullptr, nullptr, "orders")},
        {"SQLPrimaryKeys", primaryKeys("orders")},
        {"SQLForeignKeys", foreignKeys("orders", nullptr)},
        {"SQLStatistics", statistics("orders")},
        {"SQLSpecialColumns", specialColumns("orders")},
        {"SQLProcedures", procedures(nullptr, nullptr, "adder")},
        {"SQLProcedureColumns", procedureColumns(nullptr, nullptr, "adder", nullptr)},
        {"SQLGetTypeInfo", typeInfo(SQL_ALL_TYPES)},
    };
    // One statement serves all functions, so a refusal that left it in a bad state would also show
    // in the functions after it.
    Statement statement(connection);
    for (const auto& [function, call] : functions) {
        SCOPED_TRACE(function);
        ASSERT_SQL(statement, statement.execDirect("SELECT id FROM orders"));
        EXPECT_EQ(call(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), ElementsAre("24000"));
        // The cursor of the SELECT is closed so that the same call can succeed next. Its own
        // result is closed after it, or the SELECT of the next pass would find an open cursor.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
        // The refusal left the statement as it was.
        ASSERT_SQL(statement, call(statement));
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }

    // A connection that is lost gives an error from each function that asks the server. (SQLGetTypeInfo answers
    // from what the login gave.)
    for (const auto& [function, call] : std::span(functions).first(std::size(functions) - 1)) {
        SCOPED_TRACE(function);
        // Each function needs a connection of its own, since the next line breaks it. The login
        // has to be complete before the drop, so that it is the catalog function that meets the
        // loss.
        const Connection lost(environment, connectionString());
        server.dropConnections();
        Statement on(lost);
        EXPECT_EQ(call(on), SQL_ERROR);
        // 08S01 is the state for a failed communication link. Other records may stand beside it.
        EXPECT_THAT(on.states(), Contains("08S01"));
    }
}

TEST_F(Catalog, ConnectionLostAmidTheRowsGivesAnErrorRatherThanAShortList) {
    // Its columns fill several packets, far more than the description of the result before them.
    std::string sql = "CREATE TABLE wide (c0 int";
    // Together with c0 this makes 100 columns, c0 to c99, and so 100 rows in the result of
    // SQLColumns.
    for (int column = 1; column < 100; ++column) {
        sql += ", c" + std::to_string(column) + " int";
    }
    server.execute(sql + ")");
    // `bytes` is how much of the reply to `procedure` is let through before the connection drops.
    // `table` decides which requests SQLColumns makes: a pattern such as `wid%` also needs the
    // list of tables.
    struct Case {
        const char* procedure;
        std::size_t bytes;
        const char* table;
    };
    // The list of tables that the columns of a pattern need is lost too.
    const Case cases[] = {
        {"sp_columns_100", 50, "wide"},
        {"sp_columns_100", 4000, "wide"},
        {"sp_columns_100", 8000, "wide"},
        {"sp_tables", 0, "wid%"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.procedure) + " " + std::to_string(each.bytes));
        // The drop ends the connection, so each case makes a new one.
        const Connection connection(environment, connectionString());
        server.script({.match = each.procedure, .dropAfter = each.bytes});
        Statement statement(connection);
        // The error is expected from the call itself, before a row is fetched, so an application
        // never starts to read a list that breaks off.
        EXPECT_EQ(columns(nullptr, "dbo", each.table, nullptr)(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), Contains("08S01"));
        // A script that stayed in place could act on the next case, whose procedure may be the
        // same.
        server.clearScripts();
    }
    // A table named in full needs nothing but its columns, so the whole reply before the loss gives the whole list.
    const Connection connection(environment, connectionString());
    // The number is far beyond the size of the reply, so the whole reply passes first. This is the
    // counterpart to the cases above: the same table gives all its rows once nothing of them is
    // lost.
    server.script({.match = "sp_columns_100", .dropAfter = 1000000});
    EXPECT_EQ(run(connection, columns(nullptr, "dbo", "wide", nullptr), {4}).size(), 100U);
}

TEST_F(Catalog, SynonymQueriesListProceduresAndTheirParameters) {
    // `plus` is a synonym for a procedure, `[p[1]]x]` is the name p[1]x, and `p1x` is what the
    // pattern "p[1]%" would find if the brackets were read as a set.
    server.execute("CREATE SYNONYM plus FOR dbo.adder\nGO\n"
                   "CREATE PROCEDURE [p[1]]x] AS RETURN 1\nGO\nCREATE PROCEDURE p1x AS RETURN 1");
    const Connection connection(environment, connectionString("CatalogIncludesSynonyms=1"));
    // The synonym is listed beside the procedures under its own name and with a group number like
    // theirs. The rows are compared in order.
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "%"), {2, 3}),
              (Rows{{"dbo", "adder;1"}, {"dbo", "p1x;1"}, {"dbo", "p[1]x;1"}, {"dbo", "plus;1"}}));
    // A bracket stands for itself also where the pattern has a wildcard.
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "p[1]%"), {3}), (Rows{{"p[1]x;1"}}));
    // The quote in the pattern has to be doubled in the query's literal, or the query would not
    // parse. There is a table of that name but no procedure, so no row is expected.
    EXPECT_EQ(run(connection, procedures(nullptr, nullptr, "o'k%"), {3}), Rows{});

    requestLines();
    // For this other catalog the result is empty, and it comes from the same query without rows
    // that stands in for a failed procedure.
    EXPECT_EQ(run(connection, procedures("master", nullptr, "%"), {3}), Rows{});
    EXPECT_THAT(requestLines(), Contains("SELECT 1 WHERE 0 = 1"));

    // The parameters are those of `adder`, to which the synonym leads, but each row bears the
    // synonym's name, so an application can match them with the list of procedures.
    EXPECT_EQ(
        run(connection, procedureColumns(nullptr, nullptr, "plus", nullptr), {3, 4, 5, 6}),
        (Rows{{"plus;1", "@RETURN_VALUE", "5", "4"}, {"plus;1", "@given", "1", "4"}, {"plus;1", "@result", "2", "4"}}));
}

} // namespace
} // namespace vantorel::test
