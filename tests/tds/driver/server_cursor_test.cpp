// Scrollable and updatable results of the SQL Server driver through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string connectionString(const SqlServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
}

constexpr SQLULEN rowsetSize = 3;
constexpr int tableRows = 10;

/// A rowset of the first column, bound as integers, with the statuses of its rows.
struct BoundRowset {
    std::array<SQLINTEGER, rowsetSize> values{};
    std::array<SQLLEN, rowsetSize> lengths{};
    std::array<SQLUSMALLINT, rowsetSize> statuses{};
    SQLULEN fetched = 0;

    void bindTo(Statement& statement) {
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, values.data(), 0, lengths.data()));
    }

    std::vector<SQLINTEGER> rows() const { return {values.begin(), values.begin() + static_cast<long>(fetched)}; }
};

class ServerCursors : public ::testing::Test {
protected:
    void SetUp() override {
        // The first column repeats its values; the key is the second.
        server.execute("CREATE TABLE items (grp int, id int PRIMARY KEY, label varchar(10))");
        for (int id = 1; id <= tableRows; ++id) {
            server.execute("INSERT items VALUES (" + std::to_string((id + 1) / 2) + ", " + std::to_string(id) +
                           ", 'item" + std::to_string(id) + "')");
        }
    }

    std::unique_ptr<Connection> connect(std::string_view extra = {}) {
        return std::make_unique<Connection>(environment, connectionString(server, extra));
    }

    /// The procedures called since the last look, each with its arguments.
    std::vector<std::vector<ReceivedCall>> takeCalls() {
        std::vector<std::vector<ReceivedCall>> requests;
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "rpc") {
                requests.push_back(request.calls);
            }
        }
        return requests;
    }

    std::vector<std::string> calledProcedures() {
        std::vector<std::string> names;
        for (const std::vector<ReceivedCall>& calls : takeCalls()) {
            for (const ReceivedCall& call : calls) {
                names.push_back(call.procedure);
            }
        }
        return names;
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

struct Move {
    SQLSMALLINT orientation;
    SQLLEN offset;
    std::vector<SQLINTEGER> rows;
};

TEST_F(ServerCursors, EveryCursorTypeScrollsInEveryOrientation) {
    const Move moves[] = {
        {SQL_FETCH_FIRST, 0, {1, 2, 3}},     {SQL_FETCH_NEXT, 0, {4, 5, 6}},
        {SQL_FETCH_PRIOR, 0, {1, 2, 3}},     {SQL_FETCH_ABSOLUTE, 8, {8, 9, 10}},
        {SQL_FETCH_RELATIVE, -3, {5, 6, 7}}, {SQL_FETCH_LAST, 0, {8, 9, 10}},
        {SQL_FETCH_ABSOLUTE, -2, {9, 10}},   {SQL_FETCH_NEXT, 0, {}},
        {SQL_FETCH_PRIOR, 0, {8, 9, 10}},    {SQL_FETCH_ABSOLUTE, 11, {}},
        {SQL_FETCH_RELATIVE, 0, {}},         {SQL_FETCH_ABSOLUTE, 4, {4, 5, 6}},
        {SQL_FETCH_RELATIVE, 0, {4, 5, 6}},  {SQL_FETCH_RELATIVE, 2, {6, 7, 8}},
    };
    struct CursorCase {
        SQLULEN type;
        bool onServer;
    };
    const auto connection = connect();
    for (const CursorCase cursorCase : {CursorCase{SQL_CURSOR_KEYSET_DRIVEN, true},
                                        CursorCase{SQL_CURSOR_DYNAMIC, true}, CursorCase{SQL_CURSOR_STATIC, false}}) {
        SCOPED_TRACE(cursorCase.type);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, cursorCase.type));
        BoundRowset rowset;
        rowset.bindTo(statement);
        ASSERT_SQL(statement, statement.execDirect("SELECT id, label FROM items ORDER BY id"));
        for (const Move& move : moves) {
            SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
            const SQLRETURN result = SQLFetchScroll(statement, move.orientation, move.offset);
            if (move.rows.empty()) {
                ASSERT_EQ(result, SQL_NO_DATA) << statement.messages();
                continue;
            }
            ASSERT_SQL(statement, result);
            EXPECT_EQ(rowset.rows(), move.rows);
            for (std::size_t row = 0; row < rowset.fetched; ++row) {
                EXPECT_EQ(rowset.statuses[row], SQL_ROW_SUCCESS);
            }
        }
        // Positioning within the rowset makes its row the one whose values SQLGetData reads.
        ASSERT_SQL(statement, SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ(statement.text(2), "item7");
        ASSERT_SQL(statement, SQLCloseCursor(statement));

        const std::vector<std::string> procedures = calledProcedures();
        if (cursorCase.onServer) {
            ASSERT_GE(procedures.size(), 3U);
            EXPECT_THAT(std::vector(procedures.begin(), procedures.begin() + 2),
                        ElementsAre("sp_cursoropen", "sp_cursoroption"));
            EXPECT_EQ(procedures.back(), "sp_cursorclose");
            EXPECT_EQ(std::count(procedures.begin(), procedures.end(), "sp_cursorfetch"),
                      static_cast<std::ptrdiff_t>(procedures.size() - 3));
        } else {
            EXPECT_THAT(procedures, testing::Not(testing::Contains(HasSubstr("sp_cursor"))));
        }
    }
}

TEST_F(ServerCursors, CursorIsNamedForTheStatement) {
    const auto connection = connect();
    for (const std::string given : {"", "my_rows"}) {
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
        if (!given.empty()) {
            ASSERT_SQL(
                statement,
                SQLSetCursorName(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(given.c_str())), SQL_NTS));
        }
        server.takeRequests();
        ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items"));
        const auto requests = takeCalls();
        ASSERT_EQ(requests.size(), 2U);
        const ReceivedCall& option = requests[1].front();
        ASSERT_EQ(option.procedure, "sp_cursoroption");
        ASSERT_EQ(option.arguments.size(), 3U);
        if (given.empty()) {
            EXPECT_THAT(option.arguments[2].value, MatchesRegex("SQL_CUR[0-9A-F]{8}"));
        } else {
            EXPECT_EQ(option.arguments[2].value, given);
        }
    }
}

TEST_F(ServerCursors, DynamicCursorReachesAnAbsoluteRowFromTheFirst) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC));
    BoundRowset rowset;
    rowset.bindTo(statement);
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items ORDER BY id"));
    server.takeRequests();
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, 5));
    EXPECT_EQ(rowset.rows(), (std::vector<SQLINTEGER>{5, 6, 7}));
    const auto requests = takeCalls();
    ASSERT_FALSE(requests.empty());
    // One request moves before the first row and from there to the fifth, with the whole rowset.
    const std::vector<ReceivedCall>& first = requests.front();
    ASSERT_EQ(first.size(), 2U);
    std::vector<std::string> arguments;
    for (const ReceivedCall& call : first) {
        EXPECT_EQ(call.procedure, "sp_cursorfetch");
        for (std::size_t index = 1; index < call.arguments.size(); ++index) {
            arguments.push_back(call.arguments[index].value);
        }
    }
    EXPECT_THAT(arguments, ElementsAre("1", "0", "0", "32", "5", "3"));
}

TEST_F(ServerCursors, PositionedChangesTouchOnlyTheirRow) {
    struct ChangeCase {
        SQLULEN type;
        SQLULEN concurrency;
    };
    for (const ChangeCase change :
         {ChangeCase{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK}, ChangeCase{SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES}}) {
        SCOPED_TRACE(change.type);
        server.execute("DELETE items");
        server.execute("INSERT items VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (1, 4, 'd')");
        const auto connection = connect();
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, change.type));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, change.concurrency));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
        std::array<SQLCHAR[11], rowsetSize> labels{};
        std::array<SQLLEN, rowsetSize> lengths{};
        std::array<SQLUSMALLINT, rowsetSize> rowStatuses{};
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, rowStatuses.data()));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_CHAR, labels.data(), sizeof labels[0], lengths.data()));
        ASSERT_SQL(statement, statement.execDirect("SELECT label, grp FROM items ORDER BY id FOR UPDATE"));
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));

        std::copy_n("B!", 3, labels[1]);
        lengths[1] = SQL_NTS;
        ASSERT_SQL(statement, SQLSetPos(statement, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ(rowStatuses[1], SQL_ROW_UPDATED);
        ASSERT_SQL(statement, SQLSetPos(statement, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ(rowStatuses[2], SQL_ROW_DELETED);
        EXPECT_THAT(server.query("SELECT id, label FROM items ORDER BY id"), ElementsAre("1|a", "2|B!", "4|d"));

        // Another statement changes the row on which the cursor stands, and only that one.
        ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        char name[32] = {};
        SQLSMALLINT nameLength = 0;
        ASSERT_SQL(statement, SQLGetCursorName(statement, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength));
        Statement positioned(*connection);
        ASSERT_SQL(positioned,
                   positioned.execDirect("UPDATE items SET label = 'A!' WHERE CURRENT OF " + std::string(name)));
        SQLLEN count = 0;
        ASSERT_SQL(positioned, SQLRowCount(positioned, &count));
        EXPECT_EQ(count, 1);
        EXPECT_THAT(server.query("SELECT id, label FROM items ORDER BY id"), ElementsAre("1|A!", "2|B!", "4|d"));
    }
}

TEST_F(ServerCursors, ForwardOnlyServerCursorReadsAheadAndServesRowsFromTheReply) {
    const auto connection = connect("EnableScrollableCursors=3;FetchRowsetSize=4");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items ORDER BY id"));
    Rows expected;
    for (int id = 1; id <= tableRows; ++id) {
        expected.push_back({std::to_string(id)});
    }
    server.takeRequests();
    EXPECT_EQ(statement.rows(), expected);
    std::vector<std::string> fetched;
    for (const std::vector<ReceivedCall>& calls : takeCalls()) {
        for (const ReceivedCall& call : calls) {
            ASSERT_EQ(call.procedure, "sp_cursorfetch");
            fetched.push_back(call.arguments.back().value);
        }
    }
    // Four rows at a time, and one more request that finds the end.
    EXPECT_THAT(fetched, ElementsAre("4", "4", "4", "4"));
}

TEST_F(ServerCursors, LastRowsetOfAKeysetNeedsNoSearch) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    BoundRowset rowset;
    rowset.bindTo(statement);
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items ORDER BY id"));
    server.takeRequests();
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
    EXPECT_EQ(rowset.rows(), (std::vector<SQLINTEGER>{8, 9, 10}));
    // The rowset, and the return to its first row.
    EXPECT_EQ(takeCalls().size(), 2U);
}

TEST_F(ServerCursors, CursorThatCannotOpenFailsItsCallAlone) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    EXPECT_EQ(statement.execDirect("SELECT missing FROM items"), SQL_ERROR);
    EXPECT_THAT(statement.states(), testing::Contains("42S22"));
    EXPECT_EQ(statement.run("SELECT id FROM items WHERE id = 3"), (Rows{{"3"}}));
}

TEST_F(ServerCursors, BatchThatNoCursorCanServeRunsDirectly) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    SQLINTEGER wanted = 4;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &wanted, 0, nullptr));
    // The server says that it runs the batch without a cursor, and its results come as they would without one.
    ASSERT_EQ(statement.execDirect("SELECT id FROM items WHERE id = ?; SELECT 'second'"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
    ASSERT_SQL(statement, SQLMoreResults(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"second"}}));
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items WHERE id = ?"));
    EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
}

TEST_F(ServerCursors, KeysetShowsRowsThatOthersDeleted) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    BoundRowset rowset;
    rowset.bindTo(statement);
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items ORDER BY id"));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
    server.execute("DELETE items WHERE id = 2");
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
    EXPECT_THAT(rowset.statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS));
    EXPECT_EQ(rowset.values[0], 1);
    EXPECT_EQ(rowset.values[2], 3);
}

TEST_F(ServerCursors, PreparedCursorRunsByItsHandleUntilFreed) {
    const auto connection = connect();
    auto statement = std::make_unique<Statement>(*connection);
    ASSERT_SQL(*statement, statement->set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    SQLINTEGER above = 8;
    ASSERT_SQL(*statement, statement->prepare("SELECT id FROM items WHERE id > ? ORDER BY id"));
    ASSERT_SQL(*statement,
               SQLBindParameter(*statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr));
    server.takeRequests();
    const Rows expected[] = {{{"9"}, {"10"}}, {{"6"}, {"7"}, {"8"}, {"9"}, {"10"}}};
    for (const Rows& rows : expected) {
        ASSERT_SQL(*statement, SQLExecute(*statement));
        EXPECT_EQ(statement->rows(), rows);
        ASSERT_SQL(*statement, SQLFreeStmt(*statement, SQL_CLOSE));
        above = 5;
    }
    statement.reset();
    std::vector<std::string> opening;
    for (const std::string& procedure : calledProcedures()) {
        if (procedure != "sp_cursorfetch" && procedure != "sp_cursoroption") {
            opening.push_back(procedure);
        }
    }
    EXPECT_THAT(opening, ElementsAre("sp_cursorprepexec", "sp_cursorclose", "sp_cursorexecute", "sp_cursorclose",
                                     "sp_cursorunprepare"));
}

TEST_F(ServerCursors, PreparedCursorIsDescribedBeforeItRuns) {
    // Before TDS 7.4 a prepared query is described by preparing it on the server, here as a cursor.
    SqlServer older(SqlServerSettings{{"tds", "7.3"}});
    older.execute("CREATE TABLE items (grp int, id int PRIMARY KEY, label varchar(10))");
    older.execute("INSERT items VALUES (1, 1, 'a'), (1, 2, 'b')");
    const auto connection = std::make_unique<Connection>(environment, connectionString(older));
    auto statement = std::make_unique<Statement>(*connection);
    ASSERT_SQL(*statement, statement->set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(*statement, statement->prepare("SELECT id, label FROM items ORDER BY id"));
    older.takeRequests();
    SQLSMALLINT columns = 0;
    ASSERT_SQL(*statement, SQLNumResultCols(*statement, &columns));
    EXPECT_EQ(columns, 2);
    ASSERT_SQL(*statement, SQLExecute(*statement));
    EXPECT_EQ(statement->rows(), (Rows{{"1", "a"}, {"2", "b"}}));
    statement.reset();
    std::vector<std::string> procedures;
    for (const ReceivedRequest& request : older.takeRequests()) {
        for (const ReceivedCall& call : request.calls) {
            if (call.procedure != "sp_cursorfetch" && call.procedure != "sp_cursoroption") {
                procedures.push_back(call.procedure);
            }
        }
    }
    EXPECT_THAT(procedures,
                ElementsAre("sp_cursorprepare", "sp_cursorexecute", "sp_cursorclose", "sp_cursorunprepare"));
}

TEST_F(ServerCursors, KeysetThatOnlyAStaticCursorCanServeIsReportedSo) {
    SqlServer old(SqlServerSettings{{"tds", "7.1"}});
    old.execute("CREATE TABLE plain (n int)");
    old.execute("INSERT plain VALUES (1), (2), (3)");
    const auto connection = std::make_unique<Connection>(environment, connectionString(old));
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK));
    ASSERT_EQ(statement.execDirect("SELECT n FROM plain"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.messages(), HasSubstr("Cursor type changed."));
    EXPECT_THAT(statement.messages(), HasSubstr("Cursor concurrency changed."));
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_STATIC);
    EXPECT_EQ(statement.get(SQL_ATTR_CONCURRENCY), SQL_CONCUR_READ_ONLY);
    EXPECT_EQ(statement.rows(), (Rows{{"1"}, {"2"}, {"3"}}));
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    // The next statement asks for the keyset again.
    ASSERT_SQL(statement, statement.prepare("SELECT n FROM plain"));
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_KEYSET_DRIVEN);
}

} // namespace
} // namespace vantorel::test
