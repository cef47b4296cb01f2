// A prepared query executed, read and closed again and again through the driver manager against the stand-in: each
// execution of each cursor type reads the table as it is then, with that execution's parameter value, and keeps the
// cursor type that the application asked for.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr int typeNumber = 2;
constexpr int typeVarchar2 = 1;
constexpr std::string_view rowIdType = "11:";

class OracleReexecution : public ::testing::Test {
protected:
    OracleReexecution() : server(OracleServerSettings{}) {}

    std::string connectionString(std::string_view extra) const {
        return "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
    }

    /// Table T of four rows (A its number, B its text), and the answers of the query in each cursor's forms.
    void defineTable(std::string_view condition) {
        OracleTable table{.name = "T",
                          .columns = {{.name = "A", .type = typeNumber, .precision = 10},
                                      {.name = "B", .type = typeVarchar2, .size = 20}}};
        for (int row = 1; row <= 4; ++row) {
            table.rows.push_back({std::to_string(row), "row " + std::to_string(row)});
        }
        server.defineTable(table);
        const std::string where(condition);
        server.answer(OracleAnswer{.sql = "SELECT A, B FROM T" + where, .table = "T"});
        server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T" + where, .table = "T", .access = "rowids"});
        server.answer(OracleAnswer{
            .sql = " SELECT A, B FROM T WHERE ROWID = :n1", .table = "T", .access = "row", .select = {"A", "B"}});
    }

    /// The value of the first parameter of each execute since the last look that bound one, leaving out the row
    /// queries of a keyset, which bind a ROWID.
    std::vector<std::string> parameterValues() {
        std::vector<std::string> values;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind != "call" || request.text != "execute") {
                continue;
            }
            const auto binds = request.fields.find("binds");
            if (!request.fields.contains("values") || binds == request.fields.end() ||
                binds->second.starts_with(rowIdType)) {
                continue;
            }
            const auto first = request.fields.find("value.1.1");
            values.push_back(first == request.fields.end() ? std::string("NULL") : first->second);
        }
        return values;
    }

    /// Prepares the query of T, with a parameter bound to `value` or without one, for a cursor of this type.
    void prepareQuery(Statement& statement, SQLULEN cursorType, bool withParameter) {
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, cursorType));
        if (withParameter) {
            ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                   value.data(), static_cast<SQLLEN>(value.size()), &valueLength));
        }
        ASSERT_SQL(statement,
                   statement.prepare(withParameter ? "SELECT A, B FROM T WHERE B <> ?" : "SELECT A, B FROM T"));
        server.takeRequests();
    }

    /// Executes with the parameter value of this execution, which matches no row.
    SQLRETURN execute(Statement& statement, int execution) {
        std::snprintf(value.data(), value.size(), "none %d", execution);
        return SQLExecute(statement);
    }

    /// The rest of the result, a row a text, its values joined by "|".
    static std::vector<std::string> rowTexts(Statement& statement) {
        std::vector<std::string> texts;
        for (const std::vector<std::string>& row : statement.rows()) {
            std::string text;
            for (const std::string& column : row) {
                text += (text.empty() ? "" : "|") + column;
            }
            texts.push_back(text);
        }
        return texts;
    }

    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    std::array<char, 16> value{};
    SQLLEN valueLength = SQL_NTS;
};

struct ReexecutionCase {
    const char* name;
    SQLULEN cursorType;
    bool withParameter;
    /// The execute call's form.
    const char* options;
};

TEST_F(OracleReexecution, EachExecutionOfAPreparedQueryReadsTheTableAsItIsThen) {
    const ReexecutionCase cases[] = {
        {"keyset with a parameter", SQL_CURSOR_KEYSET_DRIVEN, true, ""},
        {"keyset", SQL_CURSOR_KEYSET_DRIVEN, false, ""},
        {"keyset with a parameter, first execute form", SQL_CURSOR_KEYSET_DRIVEN, true, "WireProtocolMode=1;"},
        {"keyset, first execute form", SQL_CURSOR_KEYSET_DRIVEN, false, "WireProtocolMode=1;"},
        {"static with a parameter", SQL_CURSOR_STATIC, true, ""},
        {"static", SQL_CURSOR_STATIC, false, ""},
        {"static with a parameter, first execute form", SQL_CURSOR_STATIC, true, "WireProtocolMode=1;"},
        {"forward-only with a parameter", SQL_CURSOR_FORWARD_ONLY, true, ""},
        {"forward-only", SQL_CURSOR_FORWARD_ONLY, false, ""},
        {"forward-only with a parameter, first execute form", SQL_CURSOR_FORWARD_ONLY, true, "WireProtocolMode=1;"},
    };
    for (const ReexecutionCase& test : cases) {
        SCOPED_TRACE(test.name);
        defineTable(test.withParameter ? " WHERE B <> :V1" : "");
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(test.options)));
        Statement statement(connection);
        ASSERT_NO_FATAL_FAILURE(prepareQuery(statement, test.cursorType, test.withParameter));
        // The values match no row, so every row that is there belongs to each result.
        std::vector<std::string> expected = {"1|row 1", "2|row 2", "3|row 3", "4|row 4"};
        for (int execution = 1; execution <= 3; ++execution) {
            SCOPED_TRACE(execution);
            if (execution == 2) {
                server.updateTableRow("T", 1, {"2", "changed"});
                expected[1] = "2|changed";
            } else if (execution == 3) {
                server.deleteTableRow("T", 0);
                expected.erase(expected.begin());
            }
            const SQLRETURN executed = execute(statement, execution);
            EXPECT_EQ(executed, SQL_SUCCESS) << statement.messages();
            if (!SQL_SUCCEEDED(executed)) {
                break;
            }
            EXPECT_THAT(statement.states(), IsEmpty());
            EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), test.cursorType);
            EXPECT_THAT(rowTexts(statement), ElementsAreArray(expected));
            ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
            if (test.withParameter) {
                EXPECT_THAT(parameterValues(), ElementsAre("none " + std::to_string(execution)));
            }
        }
    }
}

TEST_F(OracleReexecution, AKeysetThatTurnsStaticOnALaterExecutionReadsItsRows) {
    defineTable(" WHERE B <> :V1");
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString("")));
    Statement statement(connection);
    ASSERT_NO_FATAL_FAILURE(prepareQuery(statement, SQL_CURSOR_KEYSET_DRIVEN, true));
    ASSERT_EQ(execute(statement, 1), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(rowTexts(statement).size(), 4U);
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    // The ROWID query cannot be described any more: the cursor turns static, and its rows are read from the query.
    server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T WHERE B <> :V1", .error = 942});
    server.updateTableRow("T", 2, {"3", "changed"});
    for (int execution = 2; execution <= 3; ++execution) {
        SCOPED_TRACE(execution);
        const SQLRETURN executed = execute(statement, execution);
        ASSERT_TRUE(SQL_SUCCEEDED(executed)) << statement.messages();
        if (execution == 2) {
            EXPECT_THAT(statement.states(), ElementsAre("01S02"));
        } else {
            EXPECT_EQ(executed, SQL_SUCCESS) << statement.messages();
        }
        EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_STATIC});
        EXPECT_THAT(rowTexts(statement), ElementsAre("1|row 1", "2|row 2", "3|changed", "4|row 4"));
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

} // namespace
} // namespace vantorel::test
