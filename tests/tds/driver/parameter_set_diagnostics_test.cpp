// A server error met while a parameter array runs names the set that it came from, through the driver manager
// against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::SizeIs;

// Runs arrays of five parameter sets in which the third value, 3, is already a primary key in the
// table, and checks that each diagnostic of the failure carries row number 3. The constructor puts
// that key in place, rowsOfDiagnostics() collects state and row number from a statement, and
// expectOnlyRowThree() judges the collection. One test gets all sets done in a single execution,
// the other steps through their results and gathers the diagnostics on the way.
class ParameterSetDiagnostics : public ::testing::Test {
protected:
    ParameterSetDiagnostics()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";") {
        server.execute("CREATE TABLE keyed (id int PRIMARY KEY)\nINSERT keyed VALUES (3)");
    }

    /// The SQLSTATE and SQL_DIAG_ROW_NUMBER of each diagnostic of the statement.
    static std::vector<std::pair<std::string, SQLLEN>> rowsOfDiagnostics(SQLHSTMT statement) {
        std::vector<std::pair<std::string, SQLLEN>> found;
        // Diagnostic records count from 1 without gaps, so the first number that yields no field
        // ends the search, at once if the statement has no diagnostics.
        for (SQLSMALLINT record = 1;; ++record) {
            // Five characters of an SQLSTATE and the terminating zero.
            SQLCHAR state[6] = {};
            SQLLEN row = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_SQLSTATE, state,
                                               sizeof state, nullptr)) ||
                !SQL_SUCCEEDED(
                    SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr))) {
                return found;
            }
            found.emplace_back(reinterpret_cast<const char*>(state), row);
        }
    }

    /// The key violation, and the server's note that the statement was ended, both of the third set.
    static void expectOnlyRowThree(const std::vector<std::pair<std::string, SQLLEN>>& found) {
        // Each() also holds for an empty list, so the size has to be checked, and front() needs an
        // element as well.
        ASSERT_THAT(found, SizeIs(::testing::Ge(1U)));
        EXPECT_EQ(found.front().first, "23000");
        EXPECT_THAT(found, Each(Pair(::testing::_, 3)));
    }

    // The connection is built from the server and the environment and so has to be declared after
    // them.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

TEST_F(ParameterSetDiagnostics, TheKeyViolationOfTheThirdSetIsReportedForRowThree) {
    // The driver is given the addresses of both arrays and uses them during the execution, so they
    // are declared ahead of the statement.
    SQLINTEGER ids[] = {1, 2, 3, 4, 5};
    SQLUSMALLINT statuses[5] = {};
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        // Removes the keys 1, 2, 4 and 5 that the direct pass inserted. If they stayed, all five
        // sets of the prepared pass would fail and not just the third.
        server.execute("DELETE keyed WHERE id <> 3");
        Statement statement(connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 5));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
        const std::string text = "INSERT keyed VALUES (?)";
        if (prepared) {
            ASSERT_SQL(statement, statement.prepare(text));
        }
        // One failed set among five does not make the call an error: sets 4 and 5 still run, and
        // the statuses tell which one failed.
        EXPECT_EQ(prepared ? SQLExecute(statement) : statement.execDirect(text), SQL_SUCCESS_WITH_INFO);
        expectOnlyRowThree(rowsOfDiagnostics(statement));
        EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS,
                                          SQL_PARAM_SUCCESS));
    }
}

TEST_F(ParameterSetDiagnostics, ASetReadThroughMoreResultsNamesItsRow) {
    SQLINTEGER ids[] = {1, 2, 3, 4, 5};
    SQLUSMALLINT statuses[5] = {};
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 5));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
    // Both parameters read the same array, so set 3 selects 3 and then fails to insert 3.
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
    // Each set has a result, so the execution stops after the first and the others follow one by one.
    ASSERT_SQL(statement, statement.execDirect("SELECT ? AS given; INSERT keyed VALUES (?)"));
    std::vector<std::pair<std::string, SQLLEN>> seen;
    // The starting value stands for the execution above, so its diagnostics are read before the
    // first SQLMoreResults. Only SQL_NO_DATA ends the loop, because sets 4 and 5 follow the error
    // of set 3.
    for (SQLRETURN result = SQL_SUCCESS; result != SQL_NO_DATA; result = SQLMoreResults(statement)) {
        // The next call on the statement discards these diagnostics, so they are copied before the
        // loop moves on.
        const auto found = rowsOfDiagnostics(statement);
        seen.insert(seen.end(), found.begin(), found.end());
    }
    expectOnlyRowThree(seen);
}

} // namespace
} // namespace vantorel::test
