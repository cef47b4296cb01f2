// The catalog functions of the NRQ driver through the driver manager, against the scripted DRDA server, which answers
// the catalog queries of each server family from a dictionary that the test declares.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Several tests depend on details of this data. A_B and AXB, like P_1 and PX1, differ only where
// an unescaped underscore matches any character. The columns of FK_CUST pair by position with
// those of PK_CUST, CUST_A with C1 and CUST_B with C2. The signs in IX_ORD mark ascending and
// descending columns. OTHER.ELSEWHERE is outside the current schema, and AMOUNT and WHOLE differ
// in scale alone. A change here needs the expected rows changed with it.
constexpr const char* dictionary = R"({
 "tables": [
  {"schema": "TESTER", "name": "CUSTOMERS", "type": "T", "remarks": null, "cardinality": 3,
   "columns": [{"name": "C1", "type": "INTEGER", "length": 4, "scale": 0, "nullable": false},
               {"name": "C2", "type": "INTEGER", "length": 4, "scale": 0, "nullable": false}],
   "primary_key": {"name": "PK_CUST", "columns": ["C1", "C2"]}},
  {"schema": "TESTER", "name": "ORDERS", "type": "T", "remarks": "all orders", "cardinality": 42,
   "columns": [{"name": "ID", "type": "INTEGER", "length": 4, "scale": 0, "nullable": false},
               {"name": "AMOUNT", "type": "DECIMAL", "length": 10, "scale": 2, "nullable": true},
               {"name": "WHOLE", "type": "DECIMAL", "length": 10, "scale": 0, "nullable": true},
               {"name": "CUST_A", "type": "INTEGER", "length": 4, "scale": 0, "nullable": true},
               {"name": "CUST_B", "type": "INTEGER", "length": 4, "scale": 0, "nullable": true}],
   "primary_key": {"name": "PK_ORDERS", "columns": ["ID"]},
   "indexes": [{"name": "IX_ORD", "schema": "TESTER", "unique": "U", "columns": ["+CUST_A", "-CUST_B"],
                "clustered": false, "cardinality": 7}],
   "foreign_keys": [{"name": "FK_CUST", "columns": ["CUST_A", "CUST_B"], "table_schema": "TESTER",
                     "table": "CUSTOMERS", "update_rule": "A", "delete_rule": "C"}]},
  {"schema": "TESTER", "name": "A_B", "type": "T", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]},
  {"schema": "TESTER", "name": "AXB", "type": "T", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]},
  {"schema": "TESTER", "name": "O'K", "type": "V", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]},
  {"schema": "OTHER", "name": "ELSEWHERE", "type": "T", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]}],
 "procedures": [
  {"schema": "TESTER", "name": "P_1", "kind": "P", "result_sets": 0,
   "parameters": [{"name": "A", "mode": "IN", "type": "VARCHAR", "length": 10, "scale": 0, "ccsid": 1208},
                  {"name": "B", "mode": "INOUT", "type": "INTEGER", "length": 4, "scale": 0, "ccsid": 0}]},
  {"schema": "TESTER", "name": "PX1", "kind": "P", "result_sets": 1,
   "parameters": [{"name": "OTHER", "mode": "OUT", "type": "INTEGER", "length": 4, "scale": 0, "ccsid": 0}]}],
 "locations": ["TESTDB"]})";

/// A catalog function on a statement; a null pointer is an absent argument.
using CatalogCall = std::function<SQLRETURN(SQLHSTMT)>;

// Owns the UTF-16 texts for the time of one ODBC call. It is a local of the lambda that makes the
// call, so the pointers it hands out end with that call.
class Arguments {
public:
    // A null pointer passes through unchanged, because ODBC tells an absent argument from one that
    // has text. Otherwise the converted text is stored first and the pointer refers to the stored
    // copy, not to the temporary.
    SQLWCHAR* operator()(const char* text) {
        return text == nullptr ? nullptr : sqlText(texts_.emplace_back(utf16(text)));
    }

private:
    // A deque leaves its elements in place when one is added at the end. In a vector, growth could
    // move the strings, and a short string keeps its characters inside the object, so pointers
    // given for earlier arguments of the same call would dangle.
    std::deque<std::u16string> texts_;
};

// The lambda captures the pointers, not the characters, so the texts must outlive the returned
// call; string literals do. The arguments may be evaluated in any order, which is harmless since
// each conversion stores its own string.
CatalogCall tables(const char* schema, const char* table, const char* types = nullptr) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLTablesW(statement, nullptr, 0, text(schema), SQL_NTS, text(table), SQL_NTS, text(types), SQL_NTS);
    };
}

// The escape for an underscore is a backslash in the pattern, written as two in a C++ literal:
// "A\\_B" is the pattern A\_B.
CatalogCall columns(const char* schema, const char* table, const char* column = nullptr) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLColumnsW(statement, nullptr, 0, text(schema), SQL_NTS, text(table), SQL_NTS, text(column), SQL_NTS);
    };
}

// SQL_INDEX_ALL asks for unique and other indexes alike. SQL_QUICK lets the driver leave out
// cardinality and pages that are not readily at hand.
CatalogCall statistics(const char* schema, const char* table) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLStatisticsW(statement, nullptr, 0, text(schema), SQL_NTS, text(table), SQL_NTS, SQL_INDEX_ALL,
                              SQL_QUICK);
    };
}

// The procedure is a pattern: P_1 also finds PX1, and a test that wants P_1 alone has to escape
// the underscore.
CatalogCall procedures(const char* schema, const char* procedure) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLProceduresW(statement, nullptr, 0, text(schema), SQL_NTS, text(procedure), SQL_NTS);
    };
}

// The column name is absent, so the parameters are not narrowed by name.
CatalogCall procedureColumns(const char* schema, const char* procedure) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLProcedureColumnsW(statement, nullptr, 0, text(schema), SQL_NTS, text(procedure), SQL_NTS, nullptr, 0);
    };
}

CatalogCall primaryKeys(const char* schema, const char* table) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLPrimaryKeysW(statement, nullptr, 0, text(schema), SQL_NTS, text(table), SQL_NTS);
    };
}

// One schema serves both sides of the key. A null foreign table asks for every key that refers to
// the primary table, whichever table holds it.
CatalogCall foreignKeys(const char* schema, const char* primaryTable, const char* foreignTable) {
    return [=](SQLHSTMT statement) {
        Arguments text;
        return SQLForeignKeysW(statement, nullptr, 0, text(schema), SQL_NTS, text(primaryTable), SQL_NTS, nullptr, 0,
                               text(schema), SQL_NTS, text(foreignTable), SQL_NTS);
    };
}

// Reads the names from the result's description, so it works on a result without rows. ODBC
// numbers columns from 1, hence the loop's bounds.
std::vector<std::string> columnNames(SQLHSTMT statement) {
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_SUCCESS);
    std::vector<std::string> names;
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
        SQLWCHAR name[130] = {};
        SQLSMALLINT length = 0;
        // SQLColAttributeW counts bytes, both in the buffer size it takes and in the length it
        // returns. The division turns that into characters: TABLE_CAT returns 18 for its 9
        // characters.
        EXPECT_EQ(SQLColAttributeW(statement, column, SQL_DESC_NAME, name, sizeof name, &length, nullptr), SQL_SUCCESS);
        names.push_back(utf8(std::u16string(reinterpret_cast<const char16_t*>(name), length / sizeof(SQLWCHAR))));
    }
    return names;
}

// The position in these lists, counted from 1, is the column number that the tests ask for:
// TABLE_NAME is 3 and TABLE_TYPE is 4.
const std::vector<std::string> tablesColumns = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
// The numbers used most below are 5 for DATA_TYPE, 7 for COLUMN_SIZE, 8 for BUFFER_LENGTH, 9 for
// DECIMAL_DIGITS and 16 for CHAR_OCTET_LENGTH.
const std::vector<std::string> columnsColumns = {
    "TABLE_CAT",   "TABLE_SCHEM",   "TABLE_NAME",       "COLUMN_NAME",       "DATA_TYPE",        "TYPE_NAME",
    "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",   "NUM_PREC_RADIX",    "NULLABLE",         "REMARKS",
    "COLUMN_DEF",  "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
// CARDINALITY is column 11 and counts rows in the table's own row, but distinct values in an index
// row.
const std::vector<std::string> statisticsColumns = {
    "TABLE_CAT",        "TABLE_SCHEM", "TABLE_NAME",  "NON_UNIQUE",  "INDEX_QUALIFIER", "INDEX_NAME",      "TYPE",
    "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",           "FILTER_CONDITION"};
const std::vector<std::string> proceduresColumns = {"PROCEDURE_CAT",    "PROCEDURE_SCHEM",   "PROCEDURE_NAME",
                                                    "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS",
                                                    "REMARKS",          "PROCEDURE_TYPE"};
// Unlike the columns of a table, this result has COLUMN_TYPE at 5, which moves DATA_TYPE to 6.
// COLUMN_TYPE is 1 for an input parameter and 2 for one that is input and output.
const std::vector<std::string> procedureColumnsColumns = {
    "PROCEDURE_CAT",    "PROCEDURE_SCHEM",   "PROCEDURE_NAME",   "COLUMN_NAME",   "COLUMN_TYPE",
    "DATA_TYPE",        "TYPE_NAME",         "COLUMN_SIZE",      "BUFFER_LENGTH", "DECIMAL_DIGITS",
    "NUM_PREC_RADIX",   "NULLABLE",          "REMARKS",          "COLUMN_DEF",    "SQL_DATA_TYPE",
    "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
const std::vector<std::string> primaryKeysColumns = {"TABLE_CAT",   "TABLE_SCHEM", "TABLE_NAME",
                                                     "COLUMN_NAME", "KEY_SEQ",     "PK_NAME"};
// DELETE_RULE is column 11, where 0 stands for SQL_CASCADE, and DEFERRABILITY is column 14, where
// 6 stands for SQL_INITIALLY_IMMEDIATE.
const std::vector<std::string> foreignKeysColumns = {
    "PKTABLE_CAT",   "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM", "FKTABLE_NAME",
    "FKCOLUMN_NAME", "KEY_SEQ",       "UPDATE_RULE",  "DELETE_RULE",   "FK_NAME",     "PK_NAME",       "DEFERRABILITY"};

struct Family {
    // Used in the traces, and compared with "luw" to tell where a catalog procedure is called.
    const char* name;
    DrdaServerSettings settings;
    /// The catalog schema that CatalogSchema names.
    const char* catalogSchema;
};

// The order is part of the contract: tests that cover some families pick them by index, 0 for luw,
// 1 for hostra and 2 for midra.
const Family families[] = {
    {"luw", {{"family", "luw"}, {"version", "10"}, {"release", "5"}}, "SYSCAT"},
    {"hostra", {{"family", "hostra"}, {"version", "10"}, {"release", "1"}}, "SYSIBM"},
    {"midra", {{"family", "midra"}, {"version", "7"}, {"release", "30"}}, "QSYS2"},
};

class CatalogTest : public ::testing::Test {
protected:
    /// Runs the call; the rows, with only the columns asked for. The outcome goes to `outcome` when asked.
    static Rows run(const Connection& on, const CatalogCall& call, std::vector<SQLUSMALLINT> wanted,
                    std::vector<std::string>* names = nullptr, SQLRETURN* outcome = nullptr) {
        // A statement for this call alone, freed on return. The rows are therefore copied out as
        // text before the function ends.
        Statement statement(on);
        const SQLRETURN result = call(statement);
        // With `outcome` the caller judges the result and nothing is reported here. Without it the
        // call must give exactly SQL_SUCCESS, so even a success with a warning fails the test.
        if (outcome != nullptr) {
            *outcome = result;
        } else {
            EXPECT_EQ(result, SQL_SUCCESS) << statement.messages();
        }
        // A failed call has no result to describe or fetch: the rows come back empty and `names`
        // stays as the caller passed it.
        if (!SQL_SUCCEEDED(result)) {
            return {};
        }
        if (names != nullptr) {
            *names = columnNames(statement);
        }
        Rows rows;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            std::vector<std::string>& row = rows.emplace_back();
            // The cells follow the order of `wanted`, and a null value appears as the text NULL,
            // which is what the expected rows are written with.
            for (const SQLUSMALLINT column : wanted) {
                row.push_back(statement.text(column));
            }
        }
        return rows;
    }

    // Gives the SQL texts the server was asked to prepare, in the order of arrival. It takes the
    // requests from the server, so a test that needs the texts of one call first discards what
    // came before, and two checks on the same texts need a stored copy.
    static std::vector<std::string> preparedTexts(ScriptedDrdaServer& server) {
        std::vector<std::string> texts;
        for (const DrdaReceivedRequest& request : server.takeRequests()) {
            if (request.command == "PRPSQLSTT") {
                // `at` throws if a prepare came without its SQL text, rather than adding an empty
                // one to the list.
                texts.push_back(request.fields.at("sqlstt"));
            }
        }
        return texts;
    }

    // Declared before the environment, so it is set up first and torn down last: the environment
    // lives wholly inside the sandbox.
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(CatalogTest, EveryFunctionAnswersForEachFamilyWithTheOdbcColumnsUnderEachOption) {
    // One row of the table below. An empty `expected` does not mean that no rows are wanted; it
    // means that any rows will do, as for statistics, whose values have a test of their own.
    struct Function {
        const char* name;
        CatalogCall call;
        // A reference to one of the lists above, which last as long as the program, so the table
        // needs no copies.
        const std::vector<std::string>& columns;
        std::vector<SQLUSMALLINT> wanted;
        Rows expected;
        /// Run as a catalog procedure on a Linux, UNIX or Windows server without CatalogSchema.
        bool procedureCall;
    };
    // These expectations hold for every family and option. The patterns are chosen for that: ORD%
    // and AM% each match one name, and P\_1 must leave out PX1 even with the escapes option off.
    // In the row of AMOUNT, 3 is SQL_DECIMAL, 12 the buffer length and 1 says that it is nullable.
    const Function functions[] = {
        {"tables", tables("TESTER", "ORD%"), tablesColumns, {2, 3, 4}, {{"TESTER", "ORDERS", "TABLE"}}, true},
        {"columns",
         columns("TESTER", "ORDERS", "AM%"),
         columnsColumns,
         {4, 5, 8, 11},
         {{"AMOUNT", "3", "12", "1"}},
         true},
        {"statistics", statistics("TESTER", "ORDERS"), statisticsColumns, {6, 7, 8, 9}, {}, false},
        {"procedures", procedures("TESTER", "P\\_1"), proceduresColumns, {2, 3, 8}, {{"TESTER", "P_1", "1"}}, false},
        {"procedure columns",
         procedureColumns("TESTER", "P\\_1"),
         procedureColumnsColumns,
         {3, 4, 5},
         {{"P_1", "A", "1"}, {"P_1", "B", "2"}},
         false},
        {"primary keys",
         primaryKeys("TESTER", "CUSTOMERS"),
         primaryKeysColumns,
         {4, 5},
         {{"C1", "1"}, {"C2", "2"}},
         false},
        {"foreign keys",
         foreignKeys("TESTER", "CUSTOMERS", "ORDERS"),
         foreignKeysColumns,
         {4, 8, 9},
         {{"C1", "CUST_A", "1"}, {"C2", "CUST_B", "2"}},
         false},
    };
    for (const Family& family : families) {
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        // Each number from 0 to 15 is a set of four switches: 1 names the catalog schema, 2 turns
        // on the current schema, 4 turns the escapes off and 8 asks for native errors. For luw, 5
        // is 1 + 4 and gives CatalogSchema=SYSCAT, UseCurrentSchema=0, EnableCatalogEscapes=0 and
        // native errors off.
        for (int options = 0; options < 16; ++options) {
            const bool catalogSchema = (options & 1) != 0;
            const bool nativeErrors = (options & 8) != 0;
            const std::string extra = std::string(catalogSchema ? "CatalogSchema=" : "") +
                                      (catalogSchema ? family.catalogSchema : "") + (catalogSchema ? ";" : "") +
                                      "UseCurrentSchema=" + ((options & 2) != 0 ? "1" : "0") +
                                      ";EnableCatalogEscapes=" + ((options & 4) != 0 ? "0" : "1") +
                                      ";ReturnNativeErrorsFromCatalogFunctions=" + (nativeErrors ? "1" : "0");
            // The options are part of the connection string, so each set of them needs its own
            // connection; the server and its dictionary are shared by the family's sixteen rounds.
            const Connection connection(environment, server.connectionString(extra));
            for (const Function& function : functions) {
                SCOPED_TRACE(std::string(family.name) + " " + extra + " " + function.name);
                // The scripted server has no catalog procedures (Derby's are read in the driver's pyodbc test):
                // the call finds nothing, and an error of it is silenced unless asked for.
                const bool failsAsCall =
                    function.procedureCall && std::string_view(family.name) == "luw" && !catalogSchema;
                // Filled by `run` only when the call succeeds, so the comparison of the names is
                // also a check that the result was described.
                std::vector<std::string> names;
                SQLRETURN outcome = SQL_SUCCESS;
                const Rows rows = run(connection, function.call, function.wanted, &names, &outcome);
                // Here the error may reach the application, and the outcome is left open; there is
                // no result whose columns could be compared.
                if (failsAsCall && nativeErrors) {
                    continue;
                }
                ASSERT_EQ(outcome, SQL_SUCCESS);
                // Checked before the rows and also for a silenced call: an application must find
                // the ODBC columns even in an empty result.
                EXPECT_EQ(names, function.columns);
                if (failsAsCall) {
                    EXPECT_THAT(rows, ::testing::IsEmpty());
                } else if (!function.expected.empty()) {
                    EXPECT_EQ(rows, function.expected) << connection.messages();
                } else {
                    EXPECT_THAT(rows, Not(::testing::IsEmpty()));
                }
            }
            // Nothing here reads the requests, so those of this round are dropped before the next.
            static_cast<void>(server.takeRequests());
        }
    }
}

// The same rows are expected from every family, though each catalog is queried differently. The
// buffer length of a decimal follows its scale: AMOUNT, with 10 digits and scale 2, takes 12 for
// the digits, a sign and a point, while WHOLE has scale 0, needs no point and takes 11. The size
// stays 10 for both.
TEST_F(CatalogTest, ColumnValuesFollowTheServersTypes) {
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        // Naming the catalog schema makes the luw server answer through queries too; without it,
        // SQLTables and SQLColumns would go to catalog procedures, which the scripted server does
        // not have.
        const Connection connection(environment,
                                    server.connectionString(std::string("CatalogSchema=") + family.catalogSchema));
        // DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NULLABLE, ORDINAL_POSITION, IS_NULLABLE.
        EXPECT_EQ(run(connection, columns("TESTER", "ORDERS"), {4, 5, 6, 7, 8, 9, 11, 17, 18}),
                  (Rows{{"ID", "4", "INTEGER", "10", "4", "0", "0", "1", "NO"},
                        {"AMOUNT", "3", "DECIMAL", "10", "12", "2", "1", "2", "YES"},
                        {"WHOLE", "3", "DECIMAL", "10", "11", "0", "1", "3", "YES"},
                        {"CUST_A", "4", "INTEGER", "10", "4", "0", "1", "4", "YES"},
                        {"CUST_B", "4", "INTEGER", "10", "4", "0", "1", "5", "YES"}}));
        // A name with an apostrophe reaches the server as a literal.
        EXPECT_EQ(run(connection, tables("TESTER", "O'K"), {3, 4}), (Rows{{"O'K", "VIEW"}}));
        // The foreign key's two columns: one row each, in the key's order, with its rules.
        EXPECT_EQ(run(connection, foreignKeys("TESTER", "CUSTOMERS", nullptr), {3, 4, 7, 8, 9, 11, 12, 13, 14}),
                  (Rows{{"CUSTOMERS", "C1", "ORDERS", "CUST_A", "1", "0", "FK_CUST", "PK_CUST", "6"},
                        {"CUSTOMERS", "C2", "ORDERS", "CUST_B", "2", "0", "FK_CUST", "PK_CUST", "6"}}));
    }
}

// The sizes follow from the fraction digits. A timestamp without a fraction has 19 characters;
// with one it needs a point and the digits, so T6 has 19 + 1 + 6 = 26 and T12 has 19 + 1 + 12 =
// 32. T12 is reported as SQL_VARCHAR, 12, with an octet length, while T0 and T6 stay timestamps,
// 93, without one.
TEST_F(CatalogTest, TimestampsAndBitDataAreDescribedByTheirCatalogRows) {
    ScriptedDrdaServer server(families[0].settings);
    // Column B is a CHAR that holds bits, so it must be described as SQL_BINARY, -2, whatever the
    // option for wide characters says.
    server.declareCatalog(R"({"tables": [{"schema": "TESTER", "name": "KINDS", "type": "T", "columns": [
        {"name": "T12", "type": "TIMESTAMP", "length": 13, "scale": 12, "nullable": true},
        {"name": "T0", "type": "TIMESTAMP", "length": 7, "scale": 0, "nullable": true},
        {"name": "T6", "type": "TIMESTAMP", "length": 10, "scale": 6, "nullable": true},
        {"name": "B", "type": "CHAR", "length": 4, "bit_data": true, "nullable": true},
        {"name": "V", "type": "VARCHAR", "length": 20, "nullable": true}]}]})");
    // Of the five columns, only V changes with the option, from SQL_VARCHAR, 12, to SQL_WVARCHAR,
    // -9. T12 is described as text as well, but keeps type 12 and an octet length of 32 in both
    // rounds.
    for (const char* wide : {"0", "1"}) {
        SCOPED_TRACE(std::string("DescribeCharAsWChar=") + wide);
        const Connection connection(
            environment, server.connectionString(std::string("CatalogSchema=SYSCAT;DescribeCharAsWChar=") + wide));
        // DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, CHAR_OCTET_LENGTH. A timestamp of more than nine
        // digits is text, which has no decimal digits.
        const std::string varcharType = std::string_view(wide) == "1" ? "-9" : "12";
        EXPECT_EQ(run(connection, columns("TESTER", "KINDS"), {4, 5, 6, 7, 9, 16}),
                  (Rows{{"T12", "12", "TIMESTAMP", "32", "NULL", "32"},
                        {"T0", "93", "TIMESTAMP", "19", "0", "NULL"},
                        {"T6", "93", "TIMESTAMP", "26", "6", "NULL"},
                        {"B", "-2", "CHAR () FOR BIT DATA", "4", "NULL", "4"},
                        {"V", varcharType, "VARCHAR", "20", "NULL", "20"}}));
    }
}

// The table's row has type 0, SQL_TABLE_STAT, and carries 42, the table's cardinality; everything
// that belongs to an index is NULL in it. The index rows have type 3, SQL_INDEX_OTHER, repeat the
// index's 7 and number the columns from 1. The signs of the dictionary come back as A for +CUST_A
// and D for -CUST_B.
TEST_F(CatalogTest, StatisticsGiveTheTableRowAndOneRowForEachIndexColumn) {
    for (const Family& family : {families[0], families[1]}) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        const Connection connection(environment,
                                    server.connectionString(std::string("CatalogSchema=") + family.catalogSchema));
        // NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC, CARDINALITY, in the framework's
        // order of SQLStatistics.
        EXPECT_EQ(run(connection, statistics("TESTER", "ORDERS"), {4, 6, 7, 8, 9, 10, 11}),
                  (Rows{{"0", "IX_ORD", "3", "1", "CUST_A", "A", "7"},
                        {"0", "IX_ORD", "3", "2", "CUST_B", "D", "7"},
                        {"NULL", "NULL", "0", "NULL", "NULL", "NULL", "42"}}));
    }
}

TEST_F(CatalogTest, AnEscapedUnderscoreMatchesOnlyItself) {
    for (const Family& family : families) {
        // Each round has its own server and connection. The rows must be the same with the option
        // on or off; what differs is whether the SQL text carries the ESCAPE clause.
        for (const char* escapes : {"1", "0"}) {
            SCOPED_TRACE(std::string(family.name) + " EnableCatalogEscapes=" + escapes);
            ScriptedDrdaServer server(family.settings);
            server.declareCatalog(dictionary);
            const Connection connection(environment,
                                        server.connectionString(std::string("CatalogSchema=") + family.catalogSchema +
                                                                ";EnableCatalogEscapes=" + escapes));
            // Drops what connecting sent, so that the texts examined below come from the catalog
            // calls.
            static_cast<void>(server.takeRequests());
            EXPECT_EQ(run(connection, tables("TESTER", "A\\_B"), {3}), (Rows{{"A_B"}}));
            if (std::string_view(escapes) == "1") {
                // The server itself matches only the name: the pattern keeps its escape.
                EXPECT_THAT(preparedTexts(server), Contains(HasSubstr("LIKE'A\\_B'ESCAPE '\\'")));
                // The rows do not matter, since A_B has no column X_Y. The call is made for its
                // SQL text, which must keep the escape in the column pattern as it does in the
                // table pattern.
                static_cast<void>(run(connection, columns("TESTER", "A\\_B", "X\\_Y"), {4}));
                EXPECT_THAT(preparedTexts(server), Contains(HasSubstr("LIKE'X\\_Y'ESCAPE '\\'")));
            }
            // Without the backslash the underscore matches any one character, so both tables are
            // found. AXB comes first because X, 0x58, sorts before the underscore, 0x5F.
            EXPECT_EQ(run(connection, tables("TESTER", "A_B"), {3}), (Rows{{"AXB"}, {"A_B"}}));
            // The same holds for a procedure pattern: PX1 is found too and sorts first. Within P_1
            // the parameters keep their order in the call, A before B.
            EXPECT_EQ(run(connection, procedureColumns("TESTER", "P_1"), {3, 4}),
                      (Rows{{"PX1", "OTHER"}, {"P_1", "A"}, {"P_1", "B"}}));
        }
    }
}

TEST_F(CatalogTest, TablesListsCatalogsSchemasAndTableTypes) {
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        const Connection connection(environment,
                                    server.connectionString(std::string("CatalogSchema=") + family.catalogSchema));
        static_cast<void>(server.takeRequests());
        // A lone % in the place of the catalog turns SQLTables into the list of catalogs. The one
        // row is the location that the dictionary declares, with the schema and name columns NULL.
        EXPECT_EQ(run(connection,
                      [](SQLHSTMT statement) {
                          Arguments text;
                          return SQLTablesW(statement, text("%"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS,
                                            nullptr, 0);
                      },
                      {1, 2, 3}),
                  (Rows{{"TESTDB", "NULL", "NULL"}}));
        // Here the % stands in the place of the schema. The check is for a superset, so schemas
        // beyond the two of the dictionary do not fail it.
        const Rows schemas =
            run(connection,
                [](SQLHSTMT statement) {
                    Arguments text;
                    return SQLTablesW(statement, text(""), SQL_NTS, text("%"), SQL_NTS, text(""), SQL_NTS, nullptr, 0);
                },
                {2});
        EXPECT_THAT(schemas,
                    ::testing::IsSupersetOf({std::vector<std::string>{"OTHER"}, std::vector<std::string>{"TESTER"}}));
        // The table types need no query.
        static_cast<void>(server.takeRequests());
        // The % in the place of the types gives one row for each of the five table types, sorted
        // by name and equal for every family, even one whose tables are of fewer kinds.
        EXPECT_EQ(run(connection,
                      [](SQLHSTMT statement) {
                          Arguments text;
                          return SQLTablesW(statement, text(""), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS,
                                            text("%"), SQL_NTS);
                      },
                      {4}),
                  (Rows{{"ALIAS"}, {"SYNONYM"}, {"SYSTEM TABLE"}, {"TABLE"}, {"VIEW"}}));
        // Proves that the list came from the driver itself. It holds only because the requests of
        // the two earlier calls were discarded just before.
        EXPECT_THAT(preparedTexts(server), ::testing::IsEmpty());
    }
}

// The answer comes from IX_ORD, not from the primary key: ORDERS has ID as its key, yet CUST_A and
// CUST_B are expected. The call allows nullable columns, and both of these are nullable.
TEST_F(CatalogTest, SpecialColumnsAreTheColumnsOfAUniqueIndex) {
    for (const Family& family : {families[0], families[1]}) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        const Connection connection(environment,
                                    server.connectionString(std::string("CatalogSchema=") + family.catalogSchema));
        const Rows rows =
            run(connection,
                [](SQLHSTMT statement) {
                    Arguments text;
                    return SQLSpecialColumnsW(statement, SQL_BEST_ROWID, nullptr, 0, text("TESTER"), SQL_NTS,
                                              text("ORDERS"), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE);
                },
                {2});
        EXPECT_EQ(rows, (Rows{{"CUST_A"}, {"CUST_B"}}));
        // Holds everything prepared since the server started, connecting included, so the last
        // text is the one that belongs to the call.
        const std::vector<std::string> texts = preparedTexts(server);
        ASSERT_FALSE(texts.empty());
        // Only the indexes are asked for, not the table's statistics.
        EXPECT_THAT(texts.back(), Not(HasSubstr("'A',RTRIM(CREATOR),''")));
    }
}

// ODBC lets an asynchronous function be called again on the same statement until it stops
// answering SQL_STILL_EXECUTING. Each repeat converts the texts anew, so the driver sees other
// addresses for the same arguments and must go on with the call that is under way.
TEST_F(CatalogTest, AnAsynchronousCallAnswersWhenTheReplyHasCome) {
    ScriptedDrdaServer server(families[1].settings);
    server.declareCatalog(dictionary);
    const Connection connection(environment, server.connectionString());
    Statement statement(connection);
    ASSERT_EQ(statement.set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS) << statement.messages();
    SQLRETURN outcome = SQL_STILL_EXECUTING;
    const CatalogCall call = primaryKeys("TESTER", "CUSTOMERS");
    // The limit turns a reply that never comes into a failed assertion with outcome
    // SQL_STILL_EXECUTING, rather than a test that hangs.
    for (int attempt = 0; attempt < 100000 && outcome == SQL_STILL_EXECUTING; ++attempt) {
        outcome = call(statement);
    }
    ASSERT_EQ(outcome, SQL_SUCCESS) << statement.messages();
    Rows rows;
    while (SQLFetch(statement) == SQL_SUCCESS) {
        rows.push_back({statement.text(4), statement.text(5)});
    }
    EXPECT_EQ(rows, (Rows{{"C1", "1"}, {"C2", "2"}}));
}

TEST_F(CatalogTest, UseCurrentSchemaStandsForAMissingSchema) {
    ScriptedDrdaServer server(families[1].settings);
    server.declareCatalog(dictionary);
    for (const char* use : {"1", "0"}) {
        SCOPED_TRACE(std::string("UseCurrentSchema=") + use);
        const Connection connection(environment, server.connectionString(std::string("UseCurrentSchema=") + use));
        // The schema is absent and the table pattern matches everything, so the current schema is
        // the one thing that can keep ELSEWHERE out.
        const Rows rows = run(connection, tables(nullptr, "%", "TABLE"), {2, 3});
        // OTHER.ELSEWHERE is the dictionary's one table outside TESTER, so its presence tells
        // whether the schema was narrowed.
        const bool other =
            std::find(rows.begin(), rows.end(), std::vector<std::string>{"OTHER", "ELSEWHERE"}) != rows.end();
        EXPECT_EQ(other, std::string_view(use) == "0");
        // Taken in each round, so the last text is that of this connection. With the option on,
        // the missing schema has become a predicate on TESTER; the rows alone would not show
        // whether the server or the driver did the filtering.
        const std::vector<std::string> texts = preparedTexts(server);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back().find("LIKE'TESTER'") != std::string::npos, std::string_view(use) == "1");
    }
}

TEST_F(CatalogTest, OnlyTheServersErrorsAreSilenced) {
    ScriptedDrdaServer server(families[1].settings);
    server.declareCatalog(dictionary);
    // A catalog schema that holds no catalog: the server refuses the query.
    const Connection refused(environment, server.connectionString("CatalogSchema=\"NO CATALOG\""));
    // The silenced error must look like an ordinary empty result: `run` is given no `outcome` and
    // so insists on SQL_SUCCESS.
    EXPECT_EQ(run(refused, primaryKeys("TESTER", "ORDERS"), {4}), Rows{});
    // The empty result could also come from a query that was never sent. The text shows that it
    // was, with the schema still between its quotes.
    EXPECT_THAT(preparedTexts(server).back(), HasSubstr("FROM \"NO CATALOG\".SYSKEYCOLUSE KT,"));
    const Connection told(
        environment, server.connectionString("CatalogSchema=\"NO CATALOG\";ReturnNativeErrorsFromCatalogFunctions=1"));
    // Passed to `run` because an error is what this call should give; without it, `run` itself
    // would report the failure.
    SQLRETURN outcome = SQL_SUCCESS;
    run(told, primaryKeys("TESTER", "ORDERS"), {4}, nullptr, &outcome);
    EXPECT_EQ(outcome, SQL_ERROR);

    // A reply message that refuses the request is no answer to the query: the call fails with its diagnostic, and
    // the connection serves the next call unless the message closed it.
    struct Refusal {
        // The reply message that the server sends, with its fields, in place of the normal answer.
        const char* message;
        std::map<std::string, std::string> fields;
        // The command that is answered with the message. OPNQRY comes after the prepare, so that
        // row refuses a query whose text the server has already accepted.
        const char* command;
        const char* text;
        // Whether the connection is lost with the message; this decides what the next call on it
        // must do.
        bool closes;
    };
    const Refusal refusals[] = {
        {"SYNTAXRM", {{"synerrcd", "02"}}, "PRPSQLSTT", "syntax error in the request", false},
        {"PRCCNVRM", {{"prccnvcd", "01"}}, "PRPSQLSTT", "conversation protocol error", false},
        {"CMDCHKRM", {}, "OPNQRY", "failure while it checked the command", false},
        {"AGNPRMRM", {}, "PRPSQLSTT", "agent failed permanently", true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.message) + " to " + r.command);
        // Each refusal gets its own server and connection, since one of them ends the connection
        // for good.
        ScriptedDrdaServer luw(families[0].settings);
        luw.declareCatalog(dictionary);
        const Connection on(environment, luw.connectionString());
        // Scripted once the connection stands, so the message meets the catalog call. It must
        // serve one request only: where the connection stays open, the next call sends the same
        // commands and expects real rows.
        luw.script(DrdaScript{.match = r.command, .message = r.message, .messageFields = r.fields});
        Statement refusedCall(on);
        // SQLProcedureColumns runs as a query on luw even without CatalogSchema, so the scripted
        // prepare and open do take place. Native errors are not asked for, and the call must fail
        // all the same.
        EXPECT_EQ(procedureColumns("TESTER", "P\\_1")(refusedCall), SQL_ERROR);
        EXPECT_THAT(refusedCall.messages(), HasSubstr(r.text));
        // A second statement on the same connection, to tell a failed statement from a failed
        // connection.
        Statement next(on);
        if (r.closes) {
            // The connection is gone, so the call fails with 08S01, a communication link failure,
            // and not with the earlier message.
            EXPECT_EQ(procedureColumns("TESTER", "P\\_1")(next), SQL_ERROR);
            EXPECT_THAT(next.states(), Contains("08S01")) << next.messages();
        } else {
            EXPECT_EQ(run(on, procedureColumns("TESTER", "P\\_1"), {3, 4}), (Rows{{"P_1", "A"}, {"P_1", "B"}}));
        }
    }

    // A connection that is gone fails the call whatever the option says.
    const Connection lost(environment, server.connectionString());
    // Dropped after connecting, so the driver learns of the loss only when the catalog call uses
    // the connection.
    server.dropConnections();
    Statement statement(lost);
    EXPECT_EQ(primaryKeys("TESTER", "ORDERS")(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::Contains("08S01")) << statement.messages();

    // Nor is a time-out the server's error: the call fails with it.
    const Connection timed(environment, server.connectionString());
    // The reply is held back for 60 seconds, while the statement allows one. Its error, SQLCODE
    // -952 with SQLSTATE 57014, arrives like any other error of the server, which would be
    // silenced; the application must get HYT00 instead.
    DrdaScript longQuery;
    longQuery.match = "PRPSQLSTT";
    longQuery.sqlcode = -952;
    longQuery.sqlstate = "57014";
    longQuery.delay = std::chrono::milliseconds(60000);
    server.script(longQuery);
    Statement slow(timed);
    // In seconds, unlike the delay above, which is in milliseconds. It has to be set before the
    // call.
    ASSERT_EQ(slow.set(SQL_ATTR_QUERY_TIMEOUT, 1), SQL_SUCCESS) << slow.messages();
    EXPECT_EQ(primaryKeys("TESTER", "ORDERS")(slow), SQL_ERROR);
    EXPECT_THAT(slow.states(), ::testing::Contains("HYT00")) << slow.messages();
}

TEST_F(CatalogTest, AnUnpreparedCallSendsTheTextOfACcsid65535ParameterInItsCharacterSet) {
    // A server that runs a CALL without preparing it never describes the procedure's parameters.
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}});
    // The two parameters differ only in name and CCSID: 65535 marks RAW as bytes without a
    // character set, while 1208 is UTF-8. The same value bound to both therefore shows the
    // difference in what is sent.
    server.declareCatalog(R"({"procedures": [{"schema": "TESTER", "name": "P_BYTES", "kind": "P", "result_sets": 0,
        "parameters": [{"name": "RAW", "mode": "IN", "type": "VARCHAR", "length": 10, "scale": 0, "ccsid": 65535},
                       {"name": "TXT", "mode": "IN", "type": "VARCHAR", "length": 10, "scale": 0, "ccsid": 1208}]}]})");
    // CharsetFor65535 names windows-1252.
    const Connection connection(environment, server.connectionString("CharsetFor65535=2252;CharsetFor65535Mode=2"));
    // The accented letter has different bytes in each encoding: in windows-1252 it is the single
    // byte E9, so the value becomes E9 74 E9.
    const std::u16string value = u"\u00E9t\u00E9";
    // ODBC wants the length in bytes, also for wide characters: 3 characters of 2 bytes give 6.
    // The variable is bound by address and read at execution, so it must outlive the call, as must
    // the value.
    SQLLEN length = static_cast<SQLLEN>(value.size() * sizeof(char16_t));
    // Returns the messages with the result because the statement that holds them is freed when the
    // lambda ends.
    const auto call = [&](const char* text) {
        Statement statement(connection);
        // Both parameters are bound to the same buffer and declared as VARCHAR, so nothing in the
        // binding tells the driver that the first one is bytes.
        for (SQLUSMALLINT number : {1, 2}) {
            EXPECT_EQ(SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 10, 0,
                                       const_cast<char16_t*>(value.c_str()), 0, &length),
                      SQL_SUCCESS);
        }
        const SQLRETURN result = statement.execDirect(text);
        // The lookup's own result is no result of the call.
        SQLSMALLINT columns = -1;
        if (SQL_SUCCEEDED(result)) {
            EXPECT_EQ(SQLNumResultCols(statement, &columns), SQL_SUCCESS);
            EXPECT_EQ(columns, 0);
        }
        return std::make_pair(result, statement.messages());
    };
    // Drops the requests of connecting, since the lookups are counted below.
    static_cast<void>(server.takeRequests());
    // The name is written in lower case and without a schema. The lookup must ask for P_BYTES,
    // folded as the catalog spells it, in TESTER, the current schema.
    const auto [outcome, messages] = call("{call p_bytes(?, ?)}");
    ASSERT_EQ(outcome, SQL_SUCCESS) << messages;
    std::vector<std::string> lookups;
    // Points into `requests`, which is kept in a named variable for that reason; a pointer into a
    // temporary list would dangle after the loop.
    const DrdaReceivedRequest* execution = nullptr;
    const std::vector<DrdaReceivedRequest> requests = server.takeRequests();
    for (const DrdaReceivedRequest& request : requests) {
        if (request.command == "PRPSQLSTT") {
            lookups.push_back(request.fields.at("sqlstt"));
        } else if (request.command == "EXCSQLSTT") {
            execution = &request;
        }
    }
    // One prepare means that the lookup was made once and that the CALL itself went out
    // unprepared, as EXCSQLSTT.
    ASSERT_EQ(lookups.size(), 1U);
    EXPECT_THAT(lookups.front(), AllOf(HasSubstr("SYSPARMS S2"), HasSubstr("'TESTER'"), HasSubstr("'P_BYTES'")));
    ASSERT_NE(execution, nullptr);
    // The first goes as the bytes of windows-1252, the second as text of the server's CCSID.
    EXPECT_EQ(execution->fields.at("parameters"), "E974E9|\u00E9t\u00E9");
    EXPECT_THAT(execution->fields.at("types"), ::testing::StartsWith("29(")); // VARBYTES, nullable

    // The lookup finds no row for this name. Without the CCSIDs the driver cannot tell how to send
    // the text, so the call fails with a message of its own.
    const auto [missing, missingMessages] = call("{call NO_SUCH(?, ?)}");
    EXPECT_EQ(missing, SQL_ERROR);
    EXPECT_THAT(missingMessages, HasSubstr("the called procedure was not found in the catalog"));
}

TEST_F(CatalogTest, ACatalogWithARowForEachKeyColumnGivesEachColumnOnceWhateverItsName) {
    // Hostra and Midra give a row for each column of a key or an index, also on a Database-named connection: names
    // that hold blanks or signs are not lists.
    constexpr const char* keys = R"({"tables": [
     {"schema": "TESTER", "name": "PARENT", "type": "T", "columns": [{"name": "P KEY", "type": "INTEGER", "length": 4}],
      "primary_key": {"name": "PK_P", "columns": ["P KEY"]}},
     {"schema": "TESTER", "name": "CHILD", "type": "T", "cardinality": 1,
      "columns": [{"name": "MY COL", "type": "INTEGER", "length": 4},
                  {"name": "A-B+C", "type": "INTEGER", "length": 4}],
      "indexes": [{"name": "IX_C", "schema": "TESTER", "unique": "U", "columns": ["+A-B+C"], "clustered": false,
                   "cardinality": 1}],
      "foreign_keys": [{"name": "FK_C", "columns": ["MY COL"], "table_schema": "TESTER", "table": "PARENT",
                        "update_rule": "A", "delete_rule": "C"}]}]})";
    // In "+A-B+C" the first sign is the direction and the rest is the name, so the index has one
    // column, A-B+C. Splitting at the later signs would give extra rows, as splitting P KEY or MY
    // COL at the blank would. Each key has one column, and the expected sequence number is 1.
    for (const Family& family : {families[1], families[2]}) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(keys);
        const Connection connection(environment,
                                    server.connectionString(std::string("CatalogSchema=") + family.catalogSchema));
        EXPECT_EQ(run(connection, foreignKeys("TESTER", "PARENT", "CHILD"), {4, 8, 9}),
                  (Rows{{"P KEY", "MY COL", "1"}}));
        Rows indexRows;
        // The list returned by `run` lives until the loop ends, and its rows are not const, so
        // they can be moved out.
        for (std::vector<std::string>& row : run(connection, statistics("TESTER", "CHILD"), {6, 8, 9})) {
            // The first cell is INDEX_NAME, which is NULL in the table's own statistics row. That
            // row is left out here because only the index columns matter.
            if (row.front() != "NULL") {
                indexRows.push_back(std::move(row));
            }
        }
        EXPECT_EQ(indexRows, (Rows{{"IX_C", "1", "A-B+C"}}));
    }
}

TEST_F(CatalogTest, ABackslashInANameIsMatchedAsItStands) {
    ScriptedDrdaServer server(families[0].settings);
    // JSON has its own escape: the two backslashes in this raw string are one in the name, A\B.
    // The table AB is there to catch a driver that drops the backslash from the pattern.
    server.declareCatalog(R"({"tables": [
        {"schema": "TESTER", "name": "A\\B", "type": "T", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]},
        {"schema": "TESTER", "name": "AB", "type": "T", "columns": [{"name": "X", "type": "INTEGER", "length": 4}]}]})");
    const Connection connection(environment, server.connectionString("CatalogSchema=SYSCAT;EnableCatalogEscapes=1"));
    // Four backslashes in the C++ literal are two in the pattern, an escaped backslash, which
    // stands for the one in the name. The expected value is an ordinary text, where two are
    // written for one.
    EXPECT_EQ(run(connection, tables("TESTER", "A\\\\B"), {3}), (Rows{{"A\\B"}}));
    EXPECT_EQ(run(connection, columns("TESTER", "A\\\\B"), {3, 4}), (Rows{{"A\\B", "X"}}));
}

TEST_F(CatalogTest, TheCatalogProceduresColumnsAreMendedFromTheServersValuesInAnyOrder) {
    // A server of SQLAM level 10 answers SQLColumns through its catalog procedure.
    ScriptedDrdaServer server(families[0].settings);
    const Connection connection(environment, server.connectionString());
    // The first call only tells the text of the procedure call, which the server then answers.
    static_cast<void>(columns("TESTER", "T")(Statement(connection)));
    std::string call;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        if (request.command == "PRPSQLSTT" && request.fields.at("sqlstt").find("SQLCOLUMNS(") != std::string::npos) {
            call = request.fields.at("sqlstt");
        }
    }
    // The scripted answer is found by its SQL text, so without the text of the call there is
    // nothing to attach it to.
    ASSERT_FALSE(call.empty());
    // The values are split by | and \N is a null. G and H are the same column twice, with size 20
    // and octet length 40, so that their cells can be read in a different order. AT is a timestamp
    // of 12 fraction digits that the server reports as type 93, which the driver has to correct.
    server.answer(DrdaAnswer{
        .sql = call,
        .columns =
            "TABLE_CAT VARCHAR(128); TABLE_SCHEM VARCHAR(128); TABLE_NAME VARCHAR(128); COLUMN_NAME VARCHAR(128); "
            "DATA_TYPE SMALLINT; TYPE_NAME VARCHAR(128); COLUMN_SIZE INTEGER; BUFFER_LENGTH INTEGER; "
            "DECIMAL_DIGITS SMALLINT; NUM_PREC_RADIX SMALLINT; NULLABLE SMALLINT; REMARKS VARCHAR(254); "
            "COLUMN_DEF VARCHAR(254); SQL_DATA_TYPE SMALLINT; SQL_DATETIME_SUB SMALLINT; "
            "CHAR_OCTET_LENGTH INTEGER; ORDINAL_POSITION INTEGER; IS_NULLABLE VARCHAR(3)",
        .rows = "\\N|TESTER|T|AT|93|TIMESTAMP|32|16|12|\\N|1|\\N|\\N|9|3|\\N|1|YES\n"
                "\\N|TESTER|T|G|-95|GRAPHIC|20|40|\\N|\\N|1|\\N|\\N|-95|\\N|40|2|YES\n"
                "\\N|TESTER|T|H|-95|GRAPHIC|20|40|\\N|\\N|1|\\N|\\N|-95|\\N|40|3|YES"});
    // Same arguments as the first call and the same connection, so the driver sends the text that
    // now has an answer.
    Statement procedure(connection);
    ASSERT_EQ(columns("TESTER", "T")(procedure), SQL_SUCCESS) << procedure.messages();
    // A TIMESTAMP of more than nine fraction digits is text: DATA_TYPE read before DECIMAL_DIGITS says so too.
    ASSERT_EQ(SQLFetch(procedure), SQL_SUCCESS) << procedure.messages();
    EXPECT_EQ(procedure.text(5), "12");
    // A GRAPHIC column's size counts characters; its octet length is the same whatever was read before it.
    ASSERT_EQ(SQLFetch(procedure), SQL_SUCCESS) << procedure.messages();
    // Read from G without touching its COLUMN_SIZE, as the value to compare with.
    const std::string octetsAlone = procedure.text(16);
    ASSERT_EQ(SQLFetch(procedure), SQL_SUCCESS) << procedure.messages();
    // The server gave 20, and the application must see 10. On this row the size is read before the
    // octet length, the reverse of an untouched size on the row before, so a correction that
    // altered the stored value would show in the next check.
    EXPECT_EQ(procedure.text(7), "10");
    EXPECT_EQ(procedure.text(16), octetsAlone);
}

} // namespace
} // namespace vantorel::test
