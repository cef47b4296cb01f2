// The catalog functions through the driver manager, against the stand-in's data dictionary.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

/// A dictionary of one user's objects: tables of the types that the values depend on, keys, an index, a synonym,
/// procedures with a REF CURSOR, and the same again behind the link REMOTE with other names.
std::string dictionaryJson(bool dba) {
    // The raw string ends at the first parenthesis that is directly followed by a double quote, so
    // a value such as a type name ending in "(6)" would cut the text short. The text has no outer
    // braces, because it is spliced into an object at the end of the function.
    const std::string local = R"(
     "users": ["SCOTT", "O'NEIL"],
     "tables": [
       {"owner": "SCOTT", "name": "DEPT", "type": "TABLE", "comments": "departments", "numRows": 5000000000,
        "columns": [{"name": "DEPTNO", "dataType": "NUMBER", "length": 22, "precision": 4, "scale": 0,
                     "nullable": false}],
        "primaryKey": {"name": "PK_DEPT", "columns": ["DEPTNO"]},
        "indexes": [{"owner": "SCOTT", "name": "PK_DEPT", "unique": true, "columns": ["DEPTNO"],
                     "distinctKeys": 3000000000}]},
       {"owner": "SCOTT", "name": "EMP", "type": "TABLE", "comments": "people",
        "columns": [
          {"name": "ID", "dataType": "NUMBER", "length": 22, "precision": null, "scale": null},
          {"name": "SALARY", "dataType": "NUMBER", "length": 22, "precision": 10, "scale": 2},
          {"name": "SEEN", "dataType": "TIMESTAMP(6) WITH TIME ZONE", "length": 13, "scale": 6},
          {"name": "LOCAL_SEEN", "dataType": "TIMESTAMP(6) WITH LOCAL TIME ZONE", "length": 11, "scale": 6},
          {"name": "HIRED", "dataType": "DATE", "length": 7},
          {"name": "NAME", "dataType": "VARCHAR2", "length": 40, "charLength": 40},
          {"name": "DEPTNO", "dataType": "NUMBER", "length": 22, "precision": 4, "scale": 0}],
        "foreignKeys": [{"name": "FK_DEPT", "columns": ["DEPTNO"],
                         "references": {"owner": "SCOTT", "table": "DEPT"}, "deleteRule": "CASCADE"}]},
       {"owner": "SCOTT", "name": "EMP_VIEW", "type": "VIEW",
        "columns": [{"name": "ID", "dataType": "NUMBER", "length": 22}]},
       {"owner": "SYSTEM", "name": "HELP", "type": "TABLE",
        "columns": [{"name": "TOPIC", "dataType": "VARCHAR2", "length": 50}]},
       {"owner": "O'NEIL", "name": "NOTES", "type": "TABLE",
        "columns": [{"name": "BODY", "dataType": "VARCHAR2", "length": 100}]}],
     "synonyms": [{"owner": "SCOTT", "name": "STAFF", "tableOwner": "SCOTT", "tableName": "EMP", "dbLink": null},
                  {"owner": "SCOTT", "name": "LOOP_A", "tableOwner": "SCOTT", "tableName": "LOOP_B", "dbLink": null},
                  {"owner": "SCOTT", "name": "LOOP_B", "tableOwner": "SCOTT", "tableName": "LOOP_A", "dbLink": null}],
     "tablePrivileges": [{"grantor": "SCOTT", "grantee": "APP", "owner": "SCOTT", "table": "EMP",
                          "privilege": "SELECT", "grantable": "NO"}],
     "columnPrivileges": [{"grantor": "SCOTT", "grantee": "APP", "owner": "SCOTT", "table": "EMP",
                           "column": "NAME", "privilege": "UPDATE", "grantable": "NO"}],
     "procedures": [
       {"owner": "SCOTT", "name": "LIST_EMP", "kind": "PROCEDURE",
        "arguments": [{"name": "DEPT", "dataType": "NUMBER", "inOut": "IN", "position": 1},
                      {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT", "position": 2,
                       "answer": {"columns": [{"name": "ENAME", "type": 1, "size": 10}], "rows": [["SMITH"]]}},
                      {"name": "TOTAL", "dataType": "NUMBER", "inOut": "OUT", "position": 3, "output": 7}]},
       {"owner": "SCOTT", "name": "EMP_CURSOR", "kind": "PROCEDURE",
        "arguments": [{"name": "DEPT", "dataType": "NUMBER", "inOut": "IN", "position": 1},
                      {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT", "position": 2,
                       "answer": {"columns": [{"name": "ENAME", "type": 1, "size": 10}],
                                  "rows": [["KING"], ["BLAKE"]]}}]},
       {"owner": "SCOTT", "name": "OPEN_EMP", "kind": "FUNCTION",
        "arguments": [{"name": null, "dataType": "REF CURSOR", "inOut": "OUT", "position": 0,
                       "answer": {"columns": [{"name": "ENAME", "type": 1, "size": 10}], "rows": [["FORD"]]}},
                      {"name": "DEPT", "dataType": "NUMBER", "inOut": "IN", "position": 1}]},
       {"owner": "SCOTT", "name": "MEASURE", "kind": "PROCEDURE",
        "arguments": [{"name": "SINGLE", "dataType": "BINARY_FLOAT", "inOut": "IN", "position": 1},
                      {"name": "AN_ARGUMENT_NAME_OF_30_LETTERS", "dataType": "BINARY_DOUBLE", "inOut": "IN",
                       "position": 2}]},
       {"owner": "SCOTT", "name": "PKG", "kind": "PACKAGE",
        "arguments": [{"name": "A", "dataType": "NUMBER", "inOut": "IN", "position": 1, "member": "P",
                       "overload": 1},
                      {"name": "A", "dataType": "VARCHAR2", "inOut": "IN", "position": 1, "member": "P",
                       "overload": 2}]},
       {"owner": "SCOTT", "name": "BONUS", "kind": "FUNCTION",
        "arguments": [{"name": null, "dataType": "NUMBER", "inOut": "OUT", "position": 0},
                      {"name": "ID", "dataType": "NUMBER", "inOut": "IN", "position": 1}]}])";
    // FAR owns nothing in the local dictionary, so a row for REMOTE_T can only come through the
    // link. REMOTE_CHILD exists so that asking for the foreign keys that refer to REMOTE_T yields
    // a row there too.
    const std::string remote = R"(
     "users": ["FAR"],
     "tables": [{"owner": "FAR", "name": "REMOTE_T", "type": "TABLE",
                 "columns": [{"name": "X", "dataType": "VARCHAR2", "length": 10}],
                 "primaryKey": {"name": "PK_R", "columns": ["X"]},
                 "indexes": [{"owner": "FAR", "name": "PK_R", "unique": true, "columns": ["X"]}]},
                {"owner": "FAR", "name": "REMOTE_CHILD", "type": "TABLE",
                 "columns": [{"name": "X", "dataType": "VARCHAR2", "length": 10}],
                 "foreignKeys": [{"name": "FK_R", "columns": ["X"],
                                  "references": {"owner": "FAR", "table": "REMOTE_T"}}]}],
     "tablePrivileges": [{"grantor": "FAR", "grantee": "SCOTT", "owner": "FAR", "table": "REMOTE_T",
                          "privilege": "SELECT", "grantable": "NO"}],
     "columnPrivileges": [{"grantor": "FAR", "grantee": "SCOTT", "owner": "FAR", "table": "REMOTE_T",
                           "column": "X", "privilege": "SELECT", "grantable": "NO"}],
     "procedures": [{"owner": "FAR", "name": "REMOTE_P", "kind": "PROCEDURE",
                     "arguments": [{"name": "X", "dataType": "VARCHAR2", "inOut": "IN", "position": 1}]}])";
    // The same flag goes into both dictionaries, so a test cannot have the DBA views on one side
    // of the link only.
    const std::string flag = dba ? "true" : "false";
    // The link appears twice: under dbLinks as an entry of the local dictionary, and under links
    // as the key of the dictionary behind it. Both must carry the same name, REMOTE.
    return "{\"dba\": " + flag + "," + local + ", \"dbLinks\": [{\"owner\": \"PUBLIC\", \"name\": \"REMOTE\"}]," +
           "\"links\": {\"REMOTE\": {\"dba\": " + flag + "," + remote + "}}}";
}

/// Holds the UTF-16 forms of the arguments for the length of a call.
class Arguments {
public:
    // May be called several times within one argument list: every call adds a string of its own,
    // so the unspecified order in which C++ evaluates arguments does not matter. A null text stays
    // a null pointer, which ODBC treats differently from a name.
    SQLWCHAR* operator()(const char* text) {
        return text == nullptr ? nullptr : sqlText(texts_.emplace_back(utf16(text)));
    }

private:
    // A deque keeps its elements in place when more are appended. In a vector, growth would move
    // the short strings and leave the pointers already handed out for the same call dangling.
    std::deque<std::u16string> texts_;
};

using CatalogCall = std::function<SQLRETURN(SQLHSTMT, const char* catalog)>;

/// Each catalog function, with the columns of its result in the order that ODBC gives them.
struct CatalogFunction {
    const char* name;
    // A null catalog asks for the local dictionary, and a link's name for the one behind it.
    CatalogCall call;
    // Compared in order and in full with the names that the driver reports, so a missing, extra or
    // swapped column fails.
    std::vector<std::string> columns;
};

// Tests pick entries by position: 0 is SQLTables, 2 SQLPrimaryKeys, 3 SQLForeignKeys and 4
// SQLStatistics. A new entry belongs at the end, or those indexes have to change with it.
std::vector<CatalogFunction> catalogFunctions() {
    // Wraps a call so that it gets a fresh Arguments, which is destroyed only after the ODBC
    // function has returned. The lambdas below can then pass temporary-looking texts without
    // holding them themselves.
    const auto withText = [](auto function) {
        return [function](SQLHSTMT statement, const char* catalog) {
            Arguments text;
            return function(statement, text, catalog);
        };
    };
    return {
        {"SQLTables",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // The null table type with length 0 sets no restriction, so tables, views and
             // synonyms may all come back.
             return SQLTablesW(s, t(c), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS, nullptr, 0);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        {"SQLColumns",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             return SQLColumnsW(s, t(c), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
          "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}},
        {"SQLPrimaryKeys",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // The table here is an exact name and not a pattern, so each side needs one that has
             // a key: DEPT is the only local table with a primaryKey, and REMOTE_T the only one
             // behind the link.
             return SQLPrimaryKeysW(s, t(c), SQL_NTS, t(c != nullptr ? "FAR" : nullptr), SQL_NTS,
                                    t(c != nullptr ? "REMOTE_T" : "DEPT"), SQL_NTS);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        {"SQLForeignKeys",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // Only the primary key's side is filled in, which asks for the foreign keys that
             // refer to this table: FK_DEPT of EMP locally, FK_R of REMOTE_CHILD through the link.
             return SQLForeignKeysW(s, t(c), SQL_NTS, t(c != nullptr ? "FAR" : nullptr), SQL_NTS,
                                    t(c != nullptr ? "REMOTE_T" : "DEPT"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
         }),
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
          "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
          "DEFERRABILITY"}},
        {"SQLStatistics",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // SQL_INDEX_ALL includes indexes that are not unique. Both tables named here have an
             // index in the dictionary.
             return SQLStatisticsW(s, t(c), SQL_NTS, t(c != nullptr ? "FAR" : nullptr), SQL_NTS,
                                   t(c != nullptr ? "REMOTE_T" : "DEPT"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
        {"SQLSpecialColumns",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // EMP is declared without a primary key or an index, so the row that the tests demand
             // for it cannot rest on either.
             return SQLSpecialColumnsW(s, SQL_BEST_ROWID, t(c), SQL_NTS, t(c != nullptr ? "FAR" : "SCOTT"), SQL_NTS,
                                       t(c != nullptr ? "REMOTE_T" : "EMP"), SQL_NTS, SQL_SCOPE_TRANSACTION,
                                       SQL_NULLABLE);
         }),
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"}},
        {"SQLTablePrivileges",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             return SQLTablePrivilegesW(s, t(c), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}},
        {"SQLColumnPrivileges",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // The schema and table are exact names and only the column is a pattern. EMP and
             // REMOTE_T are the tables with an entry under columnPrivileges.
             return SQLColumnPrivilegesW(s, t(c), SQL_NTS, t(c != nullptr ? "FAR" : "SCOTT"), SQL_NTS,
                                         t(c != nullptr ? "REMOTE_T" : "EMP"), SQL_NTS, t("%"), SQL_NTS);
         }),
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}},
        {"SQLProcedures",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // Without a schema the procedures are the current user's (UseCurrentSchema).
             return SQLProceduresW(s, t(c), SQL_NTS, t(c != nullptr ? "FAR" : nullptr), SQL_NTS, t("%"), SQL_NTS);
         }),
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
          "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
        {"SQLProcedureColumns",
         withText([](SQLHSTMT s, Arguments& t, const char* c) {
             // The schema is a pattern here, unlike in SQLProcedures above, so the procedures of
             // every owner match.
             return SQLProcedureColumnsW(s, t(c), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS, t("%"), SQL_NTS);
         }),
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE", "TYPE_NAME",
          "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
          "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}},
    };
}

// Gives each test its own server, environment and connection. The connection pointer stays null
// until connect() runs, so a test calls that first; it may call it again to start over with other
// options or another dictionary.
class OracleCatalog : public ::testing::Test {
protected:
    OracleCatalog() : server(OracleServerSettings{}) {}

    void connect(bool dba = true, std::string_view extra = {}) {
        // The dictionary is declared before the driver connects, so that whatever the driver asks
        // for from its first request on is answered from it.
        server.declareDictionary(dictionaryJson(dba));
        // The port is known only once the server runs, so the string is built here. Its fixed part
        // ends in a semicolon, so extra starts directly with a keyword, as in "CatalogOptions=0",
        // and needs no separator of its own.
        const std::string text =
            "Driver=" + libraryFile("orawire") + ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
            ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
        // The assignment destroys the connection of an earlier call. Statements on it must be gone
        // by then, which is why tests that connect in a loop declare their statements inside the
        // loop body.
        connection = std::make_unique<Connection>(environment);
        ASSERT_SQL(*connection, connection->connect(text));
        // Drops the requests made while connecting, so that the first sentTexts() of a test holds
        // only what the test itself caused.
        server.takeRequests();
    }

    /// The texts that reached the server since the last look: executes and describes.
    std::vector<std::string> sentTexts() {
        // Looking also empties the server's record. A test that needs the texts for several checks
        // therefore keeps the returned vector, and one that wants to ignore what came before calls
        // this and drops the result.
        std::vector<std::string> texts;
        for (const OracleRequest& request : server.takeRequests()) {
            // Requests without a statement text are passed over, so the number of texts is not the
            // number of round trips.
            if (const auto sql = request.fields.find("sql"); sql != request.fields.end()) {
                texts.push_back(sql->second);
            }
        }
        return texts;
    }

    // Uses EXPECT and not ASSERT, since a fatal gtest assertion cannot stand in a function that
    // returns a value.
    static std::vector<std::string> columnNames(Statement& statement) {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_SUCCESS);
        std::vector<std::string> names;
        // ODBC numbers result columns from 1; number 0 is the bookmark column.
        for (SQLUSMALLINT column = 1; column <= count; ++column) {
            std::array<SQLCHAR, 64> name{};
            SQLSMALLINT length = 0;
            EXPECT_EQ(SQLColAttribute(statement, column, SQL_DESC_NAME, name.data(), name.size(), &length, nullptr),
                      SQL_SUCCESS);
            // The name is cut at the length that the driver reports, which does not count the
            // terminating null, so the rest of the 64-byte buffer stays out of the comparison.
            names.emplace_back(reinterpret_cast<const char*>(name.data()), static_cast<std::size_t>(length));
        }
        return names;
    }

    /// The rows of a catalog call, after checking that it succeeded without a word.
    Rows callRows(const CatalogFunction& function, const char* catalog) {
        Statement statement(*connection);
        const SQLRETURN outcome = function.call(statement, catalog);
        // Demands exactly SQL_SUCCESS: SQL_SUCCESS_WITH_INFO would mean that the driver left a
        // diagnostic. The messages go into the failure text because the statement is gone once
        // this function returns.
        EXPECT_EQ(outcome, SQL_SUCCESS) << function.name << " " << statement.messages();
        // Stops only when there is no result to read. After SQL_SUCCESS_WITH_INFO the check above
        // has already failed, but the columns and rows are still compared.
        if (!SQL_SUCCEEDED(outcome)) {
            return {};
        }
        EXPECT_THAT(columnNames(statement), ElementsAreArray(function.columns)) << function.name;
        return statement.rows();
    }

    /// One row of a result by the values of some of its columns (from 1).
    static std::vector<std::string> pick(const std::vector<std::string>& row, std::initializer_list<int> columns) {
        // Takes the column numbers of the ODBC documentation, while the row itself counts from 0:
        // pick(row, {3}) reads row.at(2). Code that indexes a row directly uses the lower number.
        // A number past the end throws instead of reading beyond the row.
        std::vector<std::string> picked;
        for (const int column : columns) {
            picked.push_back(row.at(static_cast<std::size_t>(column - 1)));
        }
        return picked;
    }

    // Members are built in this order and destroyed in reverse, so the connection is closed before
    // its environment is freed, and the server still runs while the driver disconnects.
    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    std::unique_ptr<Connection> connection;
};

// One way of connecting: options is appended to the connection string, and dba tells whether the
// dictionary grants the DBA views.
struct CatalogSettings {
    const char* options;
    bool dba;
};

// Runs 4 settings by 10 functions by 2 catalogs, 80 calls in all. It checks the columns and that
// there are rows; the values are left to the tests below.
TEST_F(OracleCatalog, EveryFunctionAnswersWithItsColumnsLocallyAndThroughALink) {
    // The last setting is the only one without the DBA views, so there the functions have to find
    // their rows without them.
    const CatalogSettings settings[] = {
        {"CatalogIncludesSynonyms=1;CatalogOptions=0", true},
        {"CatalogIncludesSynonyms=0;CatalogOptions=0", true},
        {"CatalogIncludesSynonyms=1;CatalogOptions=1", true},
        {"CatalogIncludesSynonyms=0;CatalogOptions=1", false},
    };
    for (const CatalogSettings& setting : settings) {
        connect(setting.dba, setting.options);
        for (const CatalogFunction& function : catalogFunctions()) {
            // The cast gives both elements of the list the type const char*. A bare nullptr has a
            // type of its own, and the list's type could not be deduced.
            for (const char* catalog : {static_cast<const char*>(nullptr), "REMOTE"}) {
                SCOPED_TRACE(std::string(function.name) + " " + setting.options + (catalog ? " @REMOTE" : ""));
                const Rows rows = callRows(function, catalog);
                // Taken after each call, and after its rows were read, so that the texts belong to
                // this function and catalog alone.
                const std::vector<std::string> texts = sentTexts();
                EXPECT_THAT(rows, Not(IsEmpty())) << ::testing::PrintToString(texts);
                for (const std::string& text : texts) {
                    // Every view of a query through the link is read there.
                    if (catalog != nullptr && text.find("@") != std::string::npos) {
                        // A view read through the link has the link between its name and its
                        // alias, as in "ALL_ARGUMENTS@REMOTE a,", which does not match. The bare
                        // form in a text that uses the link elsewhere would mix local arguments
                        // into a remote answer.
                        EXPECT_THAT(text, Not(HasSubstr("ALL_ARGUMENTS a,"))) << text;
                    }
                }
            }
        }
    }
}

// Looks for single rows with Contains, so tables added to the dictionary for other tests do not
// disturb it. HELP is declared as a plain TABLE and is reported as SYSTEM TABLE because of its
// owner, SYSTEM.
TEST_F(OracleCatalog, TablesListWhatTheDictionaryHolds) {
    connect();
    const Rows rows = callRows(catalogFunctions()[0], nullptr);
    std::vector<std::vector<std::string>> picked;
    for (const auto& row : rows) {
        picked.push_back(pick(row, {1, 2, 3, 4}));
    }
    EXPECT_THAT(picked, Contains(ElementsAre("", "SCOTT", "EMP", "TABLE")));
    EXPECT_THAT(picked, Contains(ElementsAre("", "SCOTT", "EMP_VIEW", "VIEW")));
    EXPECT_THAT(picked, Contains(ElementsAre("", "SCOTT", "STAFF", "SYNONYM")));
    EXPECT_THAT(picked, Contains(ElementsAre("", "SYSTEM", "HELP", "SYSTEM TABLE")));
}

// Uses the two enumerating forms of SQLTables, in which a "%" in one name's place asks for the
// schemas or catalogs themselves instead of for tables. Both have to work under either value of
// CatalogOptions.
TEST_F(OracleCatalog, TablesListTheSchemasAndTheCatalogs) {
    for (const char* options : {"CatalogOptions=0", "CatalogOptions=1"}) {
        connect(true, options);
        Statement schemas(*connection);
        Arguments text;
        ASSERT_SQL(schemas, SQLTablesW(schemas, text(""), SQL_NTS, text("%"), SQL_NTS, text(""), SQL_NTS, nullptr, 0));
        std::vector<std::string> names;
        for (const auto& row : schemas.rows()) {
            // An enumeration has the same five columns as a list of tables: the schema is at index
            // 1 here, and the catalog at index 0 below.
            names.push_back(row.at(1));
        }
        EXPECT_THAT(names, Contains("SCOTT")) << options;

        Statement catalogs(*connection);
        // This runs while the first statement is still open, so the connection serves two
        // statements at once.
        ASSERT_SQL(catalogs,
                   SQLTablesW(catalogs, text("%"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS, nullptr, 0));
        names.clear();
        for (const auto& row : catalogs.rows()) {
            names.push_back(row.at(0));
        }
        // The catalogs of this driver are database links, so the name under dbLinks is the one to
        // expect.
        EXPECT_THAT(names, Contains("REMOTE")) << options;
    }
}

TEST_F(OracleCatalog, AQuotedSchemaGoesOutAsALiteralWithItsEscape) {
    connect();
    Statement statement(*connection);
    Arguments text;
    ASSERT_SQL(statement, SQLTablesW(statement, nullptr, 0, text("O'NEIL"), SQL_NTS, text("%"), SQL_NTS, nullptr, 0));
    const Rows rows = statement.rows();
    // NOTES is the only object of O'NEIL. More rows would mean that the schema did not restrict
    // the query.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][2], "NOTES");
    // The apostrophe is doubled, so O'NEIL goes out as 'O''NEIL'. The two backslashes in the C++
    // literal are a single one in the SQL text, where it is the escape character of LIKE.
    EXPECT_THAT(sentTexts(), Contains(HasSubstr("and owner like'O''NEIL'escape'\\'")));
}

// Without the DBA views the probe fails on the server. The driver has to remember that answer for
// the connection, fall back to the ALL views and keep the failure out of the application's
// diagnostics.
TEST_F(OracleCatalog, TheDbaProbeRunsOncePerConnectionAndLeavesNoWord) {
    connect(false);
    // Each round has a statement of its own, so an answer that was remembered per statement would
    // show up as a second probe.
    for (int call = 0; call < 2; ++call) {
        Statement statement(*connection);
        Arguments text;
        // Compares with SQL_SUCCESS itself, since a diagnostic left by the failed probe would turn
        // the outcome into SQL_SUCCESS_WITH_INFO.
        EXPECT_EQ(SQLTablesW(statement, nullptr, 0, text("SCOTT"), SQL_NTS, text("%"), SQL_NTS, nullptr, 0),
                  SQL_SUCCESS)
            << statement.messages();
        EXPECT_THAT(statement.rows(), Not(IsEmpty()));
    }
    const std::vector<std::string> texts = sentTexts();
    // Counts only texts that begin with the probe. The texts of both calls are looked at together,
    // because taking them after the first call would remove them from the count.
    const auto probes = std::ranges::count_if(
        texts, [](const std::string& text) { return text.find("SELECT 1 from sys.dba_catalog") == 0; });
    EXPECT_EQ(probes, 1);
    EXPECT_THAT(texts, Contains(HasSubstr("from sys.all_catalog")));
    // The word "where" sets a real query on the DBA view apart from the probe, which names the
    // same view and is allowed.
    EXPECT_THAT(texts, Not(Contains(HasSubstr("from sys.dba_catalog where"))));
}

// An expected value of "*" accepts whatever the driver reports in that place.
struct ColumnValues {
    const char* column;
    std::vector<std::string> expected; ///< DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, CHAR_OCTET_LENGTH
};

TEST_F(OracleCatalog, ColumnsAreDescribedByTheirOracleTypes) {
    connect();
    Statement statement(*connection);
    Arguments text;
    ASSERT_SQL(statement,
               SQLColumnsW(statement, nullptr, 0, text("SCOTT"), SQL_NTS, text("EMP"), SQL_NTS, text("%"), SQL_NTS));
    const Rows rows = statement.rows();
    // The first value is the ODBC type code: 8 is SQL_DOUBLE, 3 SQL_DECIMAL, 12 SQL_VARCHAR, 93
    // SQL_TYPE_TIMESTAMP and -9 SQL_WVARCHAR. A timestamp's size is its length as text: 19
    // characters for "yyyy-mm-dd hh:mm:ss", and with a point and 6 digits 26, as for LOCAL_SEEN.
    const ColumnValues cases[] = {
        // The framework gives a floating-point number its precision.
        {"ID", {"8", "NUMBER", "*", "NULL", "NULL"}},
        {"SALARY", {"3", "NUMBER", "10", "2", "NULL"}},
        {"SEEN", {"12", "TIMESTAMP(6) WITH TIME ZONE", "36", "NULL", "36"}},
        {"LOCAL_SEEN", {"93", "TIMESTAMP WITH LOCAL TIMEZONE", "26", "6", "NULL"}},
        {"HIRED", {"93", "DATE", "19", "0", "NULL"}},
        // The application calls the wide functions, so text is reported as wide text.
        {"NAME", {"-9", "VARCHAR2", "40", "NULL", "40"}},
    };
    for (const ColumnValues& expected : cases) {
        SCOPED_TRACE(expected.column);
        // Found by COLUMN_NAME, at index 3, so the cases need not follow the order of the table's
        // columns.
        const auto row = std::ranges::find_if(rows, [&](const auto& r) { return r.at(3) == expected.column; });
        // Has to be fatal, because the row is dereferenced on the next line.
        ASSERT_NE(row, rows.end());
        std::vector<std::string> actual = pick(*row, {5, 6, 7, 9, 16});
        // Writes the "*" into the actual values too, so that one comparison of the whole list
        // still serves and prints all five values on failure.
        for (std::size_t at = 0; at < actual.size(); ++at) {
            if (expected.expected[at] == "*") {
                actual[at] = "*";
            }
        }
        EXPECT_THAT(actual, ElementsAreArray(expected.expected));
    }
    // The ordinal positions follow the dictionary's column order.
    ASSERT_EQ(rows.size(), 7U);
    // The first row is ID, and its ORDINAL_POSITION, the 17th column and so index 16, starts at 1.
    EXPECT_EQ(rows.front().at(3), "ID");
    EXPECT_EQ(rows.front().at(16), "1");
}

// CARDINALITY is a 32-bit integer in ODBC. The dictionary gives DEPT 5000000000 rows and its index
// 3000000000 distinct keys, both above 2147483647, so both have to come back as that limit and not
// as a wrapped number.
TEST_F(OracleCatalog, CountsAboveTheIntegerRangeStopAtItsEnd) {
    connect();
    const Rows rows = callRows(catalogFunctions()[4], nullptr);
    // One row for the only column of the index PK_DEPT, and one for the table itself.
    ASSERT_EQ(rows.size(), 2U) << ::testing::PrintToString(rows);
    // The server sorts NULL last, and so the table's own row follows its indexes.
    EXPECT_THAT(pick(rows[0], {6, 7, 9, 10, 11}), ElementsAre("PK_DEPT", "3", "DEPTNO", "A", "2147483647"));
    // Type 0 is SQL_TABLE_STAT, the row about the table, for which NON_UNIQUE is NULL. The index
    // above has type 3, SQL_INDEX_OTHER.
    EXPECT_THAT(pick(rows[1], {3, 4, 7, 11}), ElementsAre("DEPT", "NULL", "0", "2147483647"));
}

TEST_F(OracleCatalog, KeysAndDeleteRules) {
    connect();
    const Rows keys = callRows(catalogFunctions()[2], nullptr);
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_THAT(keys[0], ElementsAre("", "SCOTT", "DEPT", "DEPTNO", "1", "PK_DEPT"));
    const Rows foreign = callRows(catalogFunctions()[3], nullptr);
    ASSERT_EQ(foreign.size(), 1U);
    // The 1 is KEY_SEQ, which counts from 1 within a key. The 0 is DELETE_RULE, where ODBC's
    // SQL_CASCADE has that value, and comes from the deleteRule CASCADE of FK_DEPT.
    EXPECT_THAT(pick(foreign[0], {3, 7, 8, 9, 11, 12}), ElementsAre("DEPT", "EMP", "DEPTNO", "1", "0", "FK_DEPT"));
}

// LIST_EMP has DEPT, the cursor C and TOTAL at positions 1, 2 and 3. With C left out, TOTAL has to
// be reported at 2, so that the positions match the parameter markers that an application writes.
// Column types 1 and 4 are input and output.
TEST_F(OracleCatalog, ProcedureColumnsLeaveOutRefCursorsAndCountTheRest) {
    connect();
    Statement statement(*connection);
    Arguments text;
    ASSERT_SQL(statement, SQLProcedureColumnsW(statement, nullptr, 0, text("SCOTT"), SQL_NTS, text("LIST_EMP"), SQL_NTS,
                                               text("%"), SQL_NTS));
    std::vector<std::vector<std::string>> picked;
    for (const auto& row : statement.rows()) {
        picked.push_back(pick(row, {3, 4, 5, 18}));
    }
    EXPECT_THAT(picked,
                ElementsAre(ElementsAre("LIST_EMP", "DEPT", "1", "1"), ElementsAre("LIST_EMP", "TOTAL", "4", "2")));
}

TEST_F(OracleCatalog, ACallGainsThePlaceholderOfItsRefCursor) {
    connect(true, "ProcedureRetResults=1");
    Statement statement(*connection);
    // Bound by address and read only when a statement executes, so these must outlive the calls.
    // All three statements below share dept and its length.
    SQLINTEGER dept = 10;
    std::array<SQLCHAR, 16> total{};
    SQLLEN lengths[2] = {0, 0};
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &dept, 0, &lengths[0]));
    // Marker 2 belongs to TOTAL, the procedure's third argument: the application does not know of
    // the cursor and binds only its own markers.
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, total.data(),
                                           total.size(), &lengths[1]));
    // The cursor stands between the call's arguments: it takes its place among them.
    EXPECT_EQ(statement.execDirect("{call LIST_EMP(?, ?)}"), SQL_SUCCESS) << statement.messages();
    const std::vector<std::string> texts = sentTexts();
    // Two markers become three placeholders. The cursor has its own series of names, so TOTAL
    // stays :V2 and keeps the number of its marker.
    EXPECT_THAT(texts, Contains(HasSubstr("LIST_EMP(:V1, :C1,:V2)"))) << ::testing::PrintToString(texts);

    // The cursor follows them: it is named, and its rows are the call's result.
    Statement last(*connection);
    ASSERT_SQL(last, SQLBindParameter(last, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &dept, 0, &lengths[0]));
    ASSERT_SQL(last, last.execDirect("{call EMP_CURSOR(?)}"));
    EXPECT_THAT(sentTexts(), Contains(HasSubstr("EMP_CURSOR(:V1,\"C\"=>:C1)")));
    EXPECT_THAT(last.rows(), ElementsAre(ElementsAre("KING"), ElementsAre("BLAKE")));

    // A function's cursor, called as a procedure, is assigned to a placeholder of its own.
    Statement function(*connection);
    ASSERT_SQL(function,
               SQLBindParameter(function, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &dept, 0, &lengths[0]));
    ASSERT_SQL(function, function.execDirect("{call OPEN_EMP(?)}"));
    const std::vector<std::string> called = sentTexts();
    // The cursor of OPEN_EMP stands at position 0 without a name, which is how the dictionary
    // gives a function's return value, so it cannot be passed in the argument list.
    EXPECT_THAT(called, Contains(HasSubstr(":RC1 := OPEN_EMP(:V1)"))) << ::testing::PrintToString(called);
    EXPECT_THAT(function.rows(), ElementsAre(ElementsAre("FORD")));
}

TEST_F(OracleCatalog, ArgumentsKeepTheirWholeNamesAndBinaryFloatingTypes) {
    connect(true, "EnableDescribeParam=1;ProcedureRetResults=1");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("{call MEASURE(?, ?)}"));
    // One parameter marker, counted from 1, with the ODBC type that its argument must be described
    // by.
    struct Expected {
        SQLUSMALLINT number;
        SQLSMALLINT type;
    };
    for (const Expected expected : {Expected{1, SQL_REAL}, Expected{2, SQL_DOUBLE}}) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        // Nothing is bound yet, so the types can only come from the procedure's arguments:
        // BINARY_FLOAT gives SQL_REAL and BINARY_DOUBLE gives SQL_DOUBLE.
        ASSERT_SQL(statement, SQLDescribeParam(statement, expected.number, &type, &size, &digits, &nullable));
        EXPECT_EQ(type, expected.type) << expected.number;
    }
    // A named parameter finds the argument by its whole name.
    Statement named(*connection);
    ASSERT_SQL(named, named.prepare("{call MEASURE(?, ?)}"));
    SQLREAL single = 1.5F;
    SQLDOUBLE value = 2.5;
    ASSERT_SQL(named, SQLBindParameter(named, 1, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &single, 0, nullptr));
    ASSERT_SQL(named, SQLBindParameter(named, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, 0, nullptr));
    // A parameter is named through SQL_DESC_NAME in the implementation parameter descriptor;
    // SQLBindParameter has no place for a name.
    SQLHDESC parameters = named.descriptor(SQL_ATTR_IMP_PARAM_DESC);
    std::u16string first = u"SINGLE";
    std::u16string second = u"AN_ARGUMENT_NAME_OF_30_LETTERS";
    ASSERT_EQ(SQLSetDescFieldW(parameters, 1, SQL_DESC_NAME, sqlText(first), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(parameters, 2, SQL_DESC_NAME, sqlText(second), SQL_NTS), SQL_SUCCESS);
    // Drops what preparing has sent, so that the check below sees only texts from the execution.
    sentTexts();
    EXPECT_EQ(SQLExecute(named), SQL_SUCCESS) << named.messages();
    // The name has exactly 30 characters, so a name cut by even one character on the way would not
    // match.
    EXPECT_THAT(sentTexts(), Contains(HasSubstr("AN_ARGUMENT_NAME_OF_30_LETTERS")));
}

// LOOP_A stands for LOOP_B and LOOP_B for LOOP_A, so a driver that followed synonyms without a
// limit would never return from this call.
TEST_F(OracleCatalog, ALoopOfSynonymsEndsTheDescription) {
    connect(true, "ProcedureRetResults=1");
    Statement statement(*connection);
    // The server refuses what names nothing; the driver gets there.
    EXPECT_EQ(statement.execDirect("{call LOOP_A}"), SQL_ERROR);
    const std::vector<std::string> texts = sentTexts();
    const auto resolutions = std::ranges::count_if(
        texts, [](const std::string& text) { return text.find("NAME_RESOLVE") != std::string::npos; });
    // At least two resolutions show that the driver followed the first synonym to the second, and
    // at most four that it gave up soon after. The exact number is left open.
    EXPECT_GE(resolutions, 2) << ::testing::PrintToString(texts);
    EXPECT_LE(resolutions, 4) << ::testing::PrintToString(texts);
    // Giving up on the description does not stop the call: it is sent as written, and the error is
    // the server's.
    EXPECT_THAT(texts, Contains(HasSubstr("BEGIN LOOP_A; END;")));
}

// The dictionary declares just one table grant, SELECT to APP. The row that gives SCOTT a
// grantable UPDATE is in no list there and has to be derived from SCOTT owning the table.
TEST_F(OracleCatalog, PrivilegesHoldTheGrantsAndTheOwnersOwn) {
    connect();
    Statement statement(*connection);
    Arguments text;
    ASSERT_SQL(statement, SQLTablePrivilegesW(statement, nullptr, 0, text("SCOTT"), SQL_NTS, text("EMP"), SQL_NTS));
    std::vector<std::vector<std::string>> picked;
    for (const auto& row : statement.rows()) {
        picked.push_back(pick(row, {3, 5, 6, 7}));
    }
    EXPECT_THAT(picked, Contains(ElementsAre("EMP", "APP", "SELECT", "NO")));
    EXPECT_THAT(picked, Contains(ElementsAre("EMP", "SCOTT", "UPDATE", "YES")));

    // The same holds for columns: the declared grant is UPDATE on NAME to APP, and the owner's
    // grantable SELECT has to be added.
    Statement columns(*connection);
    ASSERT_SQL(columns, SQLColumnPrivilegesW(columns, nullptr, 0, text("SCOTT"), SQL_NTS, text("EMP"), SQL_NTS,
                                             text("NAME"), SQL_NTS));
    picked.clear();
    for (const auto& row : columns.rows()) {
        picked.push_back(pick(row, {4, 6, 7, 8}));
    }
    EXPECT_THAT(picked, Contains(ElementsAre("NAME", "APP", "UPDATE", "NO")));
    EXPECT_THAT(picked, Contains(ElementsAre("NAME", "SCOTT", "SELECT", "YES")));
}

// PKG has one member, P, in two versions. With the option at 0 they share a row whose remark gives
// their number; at 1 each has a row whose name ends in a semicolon and the overload's number.
TEST_F(OracleCatalog, OverloadedPackageMembersAreCountedOrListedOneByOne) {
    struct Case {
        const char* option;
        std::vector<std::vector<std::string>> expected; ///< name, remarks, type
    };
    const Case cases[] = {
        {"DisplayOverloadedStoredProcedures=0", {{"PKG.P", "The procedure has 2 overloaded versions.", "1"}}},
        {"DisplayOverloadedStoredProcedures=1", {{"PKG.P;1", "NULL", "1"}, {"PKG.P;2", "NULL", "1"}}},
    };
    for (const Case& c : cases) {
        connect(true, c.option);
        Statement statement(*connection);
        Arguments text;
        // The name is a pattern because members are listed as "PKG.P", which a plain "PKG" would
        // not match.
        ASSERT_SQL(statement, SQLProceduresW(statement, nullptr, 0, text("SCOTT"), SQL_NTS, text("PKG%"), SQL_NTS));
        std::vector<std::vector<std::string>> picked;
        for (const auto& row : statement.rows()) {
            picked.push_back(pick(row, {3, 7, 8}));
        }
        // Compares the whole list, so the order of the overloads counts and a further row fails.
        EXPECT_EQ(picked, c.expected) << c.option;
    }
}

TEST_F(OracleCatalog, ACatalogThatNamesNoLinkIsRefused) {
    connect();
    // Each name holds a character that an unquoted link name cannot have: a space, an apostrophe
    // or a double quote.
    for (const char* catalog : {"A B", "X'Y", "L\"1"}) {
        Statement statement(*connection);
        Arguments text;
        EXPECT_EQ(SQLColumnsW(statement, text(catalog), SQL_NTS, text("%"), SQL_NTS, text("%"), SQL_NTS, nullptr, 0),
                  SQL_ERROR);
        // HYC00 is the ODBC state for an optional feature that is not implemented.
        EXPECT_THAT(statement.states(), Contains("HYC00")) << catalog;
    }
    // The catalog would become part of the SQL text, so the refusal has to come before anything is
    // sent. The texts are taken once after the loop and cover all three names.
    EXPECT_THAT(sentTexts(), IsEmpty());
    // Every catalog is no link at all.
    Statement statement(*connection);
    Arguments text;
    ASSERT_SQL(statement,
               SQLColumnsW(statement, text("%"), SQL_NTS, text("SCOTT"), SQL_NTS, text("DEPT"), SQL_NTS, nullptr, 0));
    // DEPT has one column, DEPTNO, so a single row shows that "%" was answered from the local
    // dictionary.
    EXPECT_EQ(statement.rows().size(), 1U);
}

} // namespace
} // namespace vantorel::test
