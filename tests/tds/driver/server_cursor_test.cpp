// Scrollable and updatable results of the SQL Server driver through the driver manager, against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// `extra` goes last, as further "key=value" pairs joined by semicolons, and may be empty because
// the fixed part already ends in a semicolon.
std::string connectionString(const SqlServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
}

// The expected rows throughout are worked out from these two numbers. Ten is not a multiple of
// three, so the last full rowset, 8 to 10, is not one that steps of three from row 1 would reach.
constexpr SQLULEN rowsetSize = 3;
constexpr int tableRows = 10;

/// A rowset of the first column, bound as integers, with the statuses of its rows.
struct BoundRowset {
    std::array<SQLINTEGER, rowsetSize> values{};
    std::array<SQLLEN, rowsetSize> lengths{};
    std::array<SQLUSMALLINT, rowsetSize> statuses{};
    SQLULEN fetched = 0;

    // The statement keeps the addresses of these members, so the object must stay where it is,
    // neither copied in its place nor destroyed, for as long as the statement fetches. The
    // attributes belong to the statement and hold for its later queries too.
    void bindTo(Statement& statement) {
        ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_SLONG, values.data(), 0, lengths.data()));
    }

    // Takes just the rows that the last fetch counted. After a short rowset such as {9, 10},
    // `fetched` is 2, and the third element, which may still hold a value of an earlier rowset, is
    // left out.
    std::vector<SQLINTEGER> rows() const { return {values.begin(), values.begin() + static_cast<long>(fetched)}; }
};

// Tests drive a statement through the driver manager and then look at two things: the rows that
// the application sees, and the procedure calls that the server received. Reading the calls
// empties the list, so tests call `takeRequests` just before the step that they want to look at.
class ServerCursors : public ::testing::Test {
protected:
    void SetUp() override { fillItems(server); }

    // Static and given its server, so that a test can fill a second server of another protocol
    // version with the same rows.
    static void fillItems(SqlServer& target) {
        // The first column repeats its values; the key is the second.
        target.execute("CREATE TABLE items (grp int, id int PRIMARY KEY, label varchar(10))");
        for (int id = 1; id <= tableRows; ++id) {
            // (id + 1) / 2 gives 1 to ids 1 and 2, and 5 to ids 9 and 10. Each value of `grp` thus
            // stands in two rows, and a change that looked for its row by that column would touch
            // both.
            target.execute("INSERT items VALUES (" + std::to_string((id + 1) / 2) + ", " + std::to_string(id) +
                           ", 'item" + std::to_string(id) + "')");
        }
    }

    std::unique_ptr<Connection> connect(std::string_view extra = {}) { return connect(server, extra); }

    std::unique_ptr<Connection> connect(const SqlServer& target, std::string_view extra) {
        return std::make_unique<Connection>(environment, connectionString(target, extra));
    }

    std::vector<std::vector<ReceivedCall>> takeCalls() { return takeCalls(server); }
    std::vector<std::string> calledProcedures() { return calledProcedures(server); }

    /// The procedures called since the last look, each with its arguments.
    static std::vector<std::vector<ReceivedCall>> takeCalls(SqlServer& from) {
        std::vector<std::vector<ReceivedCall>> requests;
        for (const ReceivedRequest& request : from.takeRequests()) {
            if (request.kind == "rpc") {
                requests.push_back(request.calls);
            }
        }
        return requests;
    }

    // Flattens the requests into names in the order received. It empties the server's list as
    // `takeCalls` does, so a test can look at either the names or the arguments of a step, not
    // both.
    static std::vector<std::string> calledProcedures(SqlServer& from) {
        std::vector<std::string> names;
        for (const std::vector<ReceivedCall>& calls : takeCalls(from)) {
            for (const ReceivedCall& call : calls) {
                names.push_back(call.procedure);
            }
        }
        return names;
    }

    // Destruction runs in reverse, so the environment goes before the server. Connections are not
    // members: tests hold them as locals, which end before the fixture does.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

struct Move {
    SQLSMALLINT orientation;
    SQLLEN offset;
    // Empty means that the move leaves the result and must give SQL_NO_DATA.
    std::vector<SQLINTEGER> rows;
};

TEST_F(ServerCursors, EveryCursorTypeScrollsInEveryOrientation) {
    // The moves form one path, each starting where the one before ended, so none can be reordered
    // alone. From row 8, relative -3 gives row 5. Absolute -2 counts from the end, 10 - 2 + 1 = 9,
    // and gives a rowset of two. Prior from behind the end returns to the last full rowset, while
    // relative 0 there has no row to repeat.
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
        std::string_view options;
        // Tells whether the cursor's work must show as sp_cursor calls at the server, or must not
        // show at all.
        bool onServer;
    };
    SqlServer older(SqlServerSettings{{"tds", "7.1"}});
    fillItems(older);
    // Without the server's cursors, the framework keeps the rows of a static cursor itself.
    const CursorCase cases[] = {{SQL_CURSOR_KEYSET_DRIVEN, "", true},
                                {SQL_CURSOR_DYNAMIC, "", true},
                                {SQL_CURSOR_STATIC, "", true},
                                {SQL_CURSOR_STATIC, "EnableScrollableCursors=0", false}};
    for (SqlServer* peer : {&server, &older}) {
        for (const CursorCase& cursorCase : cases) {
            SCOPED_TRACE(std::string(peer == &server ? "7.4 " : "7.1 ") + std::to_string(cursorCase.type) + " " +
                         std::string(cursorCase.options));
            const auto connection = connect(*peer, cursorCase.options);
            // Drops what earlier cases and the new connection left, so that the list checked at
            // the end begins with the opening of this cursor.
            peer->takeRequests();
            Statement statement(*connection);
            ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, cursorCase.type));
            // Bookmarks have to be switched on before the query runs; column 0 is read as one
            // further down.
            ASSERT_SQL(statement, statement.set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE));
            BoundRowset rowset;
            rowset.bindTo(statement);
            ASSERT_SQL(statement, statement.execDirect("SELECT id, label FROM items ORDER BY id"));
            for (const Move& move : moves) {
                SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
                const SQLRETURN result = SQLFetchScroll(statement, move.orientation, move.offset);
                // Nothing is said of the buffers after SQL_NO_DATA, so the rowset is not compared.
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
            // The last move left rows 6, 7 and 8 in the rowset, so its second row is id 7.
            EXPECT_EQ(statement.text(2), "item7");

            // A bookmark of a row brings back the rows around it.
            std::array<unsigned char, 16> bookmark{};
            // The bookmark read here belongs to row 7, on which SQLSetPos left the cursor. The
            // fetch of the first rowset afterwards moves away from it, so that the return is the
            // bookmark's work.
            SQLLEN bookmarkLength = 0;
            ASSERT_SQL(statement,
                       SQLGetData(statement, 0, SQL_C_VARBOOKMARK, bookmark.data(), bookmark.size(), &bookmarkLength));
            ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, bookmark.data()));
            // The offset counts rows from the bookmarked one: -2 starts the rowset at 7 - 2 = 5,
            // and 0 starts it at 7 itself.
            ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, -2));
            EXPECT_EQ(rowset.rows(), (std::vector<SQLINTEGER>{5, 6, 7}));
            ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, 0));
            EXPECT_EQ(rowset.rows(), (std::vector<SQLINTEGER>{7, 8, 9}));
            ASSERT_SQL(statement, SQLCloseCursor(statement));

            const std::vector<std::string> procedures = calledProcedures(*peer);
            if (cursorCase.onServer) {
                ASSERT_GE(procedures.size(), 3U);
                EXPECT_THAT(std::vector(procedures.begin(), procedures.begin() + 2),
                            ElementsAre("sp_cursoropen", "sp_cursoroption"));
                EXPECT_EQ(procedures.back(), "sp_cursorclose");
                // One open, one option and one close account for three of the calls, so every call
                // between them has to be a fetch. An extra call of any other kind makes the
                // numbers differ.
                EXPECT_EQ(std::count(procedures.begin(), procedures.end(), "sp_cursorfetch"),
                          static_cast<std::ptrdiff_t>(procedures.size() - 3));
            } else {
                // Any cursor procedure here would mean that the option did not turn the server's
                // cursors off.
                EXPECT_THAT(procedures, testing::Not(testing::Contains(HasSubstr("sp_cursor"))));
            }
        }
    }
}

TEST_F(ServerCursors, CursorIsOpenedWithTheOptionsOfItsAttributes) {
    struct OptionCase {
        SQLULEN type;
        SQLULEN concurrency;
        SQLULEN sensitivity;
        const char* scrollOption;
        const char* concurrencyOption;
        // The count that SQLRowCount must give after the query has run: 10 for keyset and static
        // cursors, and -1, not known, for dynamic ones, whose set of rows is not fixed.
        SQLLEN rowCount;
    };
    // The sensitivity is kept as it was set, and does not choose another kind of cursor.
    const OptionCase cases[] = {
        {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, SQL_UNSPECIFIED, "1", "8193", tableRows},
        {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, SQL_SENSITIVE, "1", "24578", tableRows},
        {SQL_CURSOR_DYNAMIC, SQL_CONCUR_ROWVER, SQL_INSENSITIVE, "2", "24580", -1},
        {SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, SQL_UNSPECIFIED, "2", "24584", -1},
        {SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, SQL_UNSPECIFIED, "8", "73729", tableRows},
        {SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE, "8", "73729", tableRows},
    };
    const auto connection = connect();
    for (const OptionCase& option : cases) {
        SCOPED_TRACE(std::to_string(option.type) + " " + std::to_string(option.concurrency));
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, option.type));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, option.concurrency));
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_SENSITIVITY, option.sensitivity));
        // Empties the list after the attributes are set, so the first call of the first request is
        // the one that opens the cursor.
        server.takeRequests();
        ASSERT_SQL(statement, statement.execDirect("SELECT id, label FROM items ORDER BY id"));
        const auto requests = takeCalls();
        ASSERT_FALSE(requests.empty());
        const ReceivedCall& open = requests.front().front();
        ASSERT_EQ(open.procedure, "sp_cursoropen");
        // Guards the indexes below: the options stand third and fourth, behind the cursor and the
        // text of the statement.
        ASSERT_GE(open.arguments.size(), 5U);
        EXPECT_EQ(open.arguments[2].value, option.scrollOption);
        EXPECT_EQ(open.arguments[3].value, option.concurrencyOption);
        // The attributes stay as the application set them, and the count of the rows is the server's.
        EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), option.type);
        EXPECT_EQ(statement.get(SQL_ATTR_CONCURRENCY), option.concurrency);
        EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_SENSITIVITY), option.sensitivity);
        SQLLEN count = 0;
        ASSERT_SQL(statement, SQLRowCount(statement, &count));
        EXPECT_EQ(count, option.rowCount);
        // No rowset size was set, so the default of one row applies, and the last rowset is row 10
        // alone.
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_LAST, 0));
        EXPECT_EQ(statement.text(1), "10");
    }

    // Without the server's cursors the framework offers what it can keep itself.
    const auto clientSide = connect("EnableScrollableCursors=0");
    Statement statement(*clientSide);
    // Asking for a keyset succeeds with a warning, and the attribute then reads as static: an
    // application learns of the substitution when it sets the attribute, before it runs a query.
    EXPECT_EQ(statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_STATIC);
}

TEST_F(ServerCursors, CursorIsNamedForTheStatement) {
    const auto connection = connect();
    // The empty string stands for an application that sets no name, for which the driver has to
    // make one.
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
        // Two requests, the open and then the option that carries the name. No row has been
        // fetched yet, so no fetch call may be among them.
        ASSERT_EQ(requests.size(), 2U);
        const ReceivedCall& option = requests[1].front();
        ASSERT_EQ(option.procedure, "sp_cursoroption");
        ASSERT_EQ(option.arguments.size(), 3U);
        if (given.empty()) {
            // A made name is "SQL_CUR" and eight hexadecimal digits in capitals. Its digits are
            // not foreseeable, so just the form is checked.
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
    // The size of the first request is checked before its arguments, since two calls sent in two
    // requests would give the same rows but cost another round trip.
    ASSERT_EQ(first.size(), 2U);
    std::vector<std::string> arguments;
    for (const ReceivedCall& call : first) {
        EXPECT_EQ(call.procedure, "sp_cursorfetch");
        // Starts at 1 because argument 0 is the cursor, whose number the server chooses.
        for (std::size_t index = 1; index < call.arguments.size(); ++index) {
            arguments.push_back(call.arguments[index].value);
        }
    }
    // The two calls give three values each. The first three belong to the move before the first
    // row; in the others 5 is the row asked for and 3 the size of the rowset.
    EXPECT_THAT(arguments, ElementsAre("1", "0", "0", "32", "5", "3"));
}

TEST_F(ServerCursors, PositionedChangesTouchOnlyTheirRow) {
    struct ChangeCase {
        SQLULEN type;
        SQLULEN concurrency;
    };
    SqlServer older(SqlServerSettings{{"tds", "7.1"}});
    fillItems(older);
    const ChangeCase changes[] = {{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK}, {SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES}};
    for (SqlServer* peer : {&server, &older}) {
        for (const ChangeCase& change : changes) {
            SCOPED_TRACE(std::string(peer == &server ? "7.4 " : "7.1 ") + std::to_string(change.type));
            // Every case begins with the same four rows, whatever the case before it changed. All
            // share `grp` 1, and the query does not select `id`, so the columns that the
            // application sees could not tell the rows apart by group.
            peer->execute("DELETE items");
            peer->execute("INSERT items VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (1, 4, 'd')");
            const auto connection = connect(*peer, {});
            Statement statement(*connection);
            ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, change.type));
            ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, change.concurrency));
            ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
            // Room for the ten characters of the column and the closing zero. The binding gives
            // the size of one element, 11, and the driver uses it as the step from one row's label
            // to the next.
            std::array<SQLCHAR[11], rowsetSize> labels{};
            std::array<SQLLEN, rowsetSize> lengths{};
            std::array<SQLUSMALLINT, rowsetSize> rowStatuses{};
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, rowStatuses.data()));
            ASSERT_SQL(statement,
                       SQLBindCol(statement, 1, SQL_C_CHAR, labels.data(), sizeof labels[0], lengths.data()));
            ASSERT_SQL(statement, statement.execDirect("SELECT label, grp FROM items ORDER BY id FOR UPDATE"));
            ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));

            // Three characters, so that the closing zero is copied too. Element 1 is the second
            // row, which SQLSetPos counts as row 2.
            std::copy_n("B!", 3, labels[1]);
            // The fetch left 1 here, the length of "b". Without the change the update would send
            // one character and store "B".
            lengths[1] = SQL_NTS;
            ASSERT_SQL(statement, SQLSetPos(statement, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
            EXPECT_EQ(rowStatuses[1], SQL_ROW_UPDATED);
            ASSERT_SQL(statement, SQLSetPos(statement, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE));
            EXPECT_EQ(rowStatuses[2], SQL_ROW_DELETED);
            // Read over the server's own access rather than the cursor, so it shows what was
            // stored: row 2 changed, row 3 gone, and rows 1 and 4 untouched.
            EXPECT_THAT(peer->query("SELECT id, label FROM items ORDER BY id"), ElementsAre("1|a", "2|B!", "4|d"));

            // Another statement changes the row on which the cursor stands, and only that one.
            ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
            // No name was set, so this gets the one that the driver made. The other statement
            // needs it to refer to the cursor.
            char name[32] = {};
            SQLSMALLINT nameLength = 0;
            ASSERT_SQL(statement,
                       SQLGetCursorName(statement, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength));
            Statement positioned(*connection);
            ASSERT_SQL(positioned,
                       positioned.execDirect("UPDATE items SET label = 'A!' WHERE CURRENT OF " + std::string(name)));
            // One row, although every row has the same `grp`: the change has found the row by its
            // key or by the cursor's place.
            SQLLEN count = 0;
            ASSERT_SQL(positioned, SQLRowCount(positioned, &count));
            EXPECT_EQ(count, 1);
            EXPECT_THAT(peer->query("SELECT id, label FROM items ORDER BY id"), ElementsAre("1|A!", "2|B!", "4|d"));
        }
    }
}

// A row whose change failed is still there: a refresh reads it again, and a delete deletes it.
TEST_F(ServerCursors, ARowWhoseUpdateFailedIsReadAgainAndDeleted) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    char label[32] = {};
    SQLLEN length = 0;
    SQLUSMALLINT rowStatus = 0;
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, &rowStatus));
    ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_CHAR, label, sizeof label, &length));
    ASSERT_SQL(statement, statement.execDirect("SELECT label FROM items ORDER BY id FOR UPDATE"));
    // Each round uses up its row. Row 3 is deleted first and row 2 after it, so the deletion in
    // the first round lies behind the position that the second one asks for.
    for (const bool refreshFirst : {false, true}) {
        SCOPED_TRACE(refreshFirst ? "refreshed" : "deleted at once");
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_ABSOLUTE, refreshFirst ? 2 : 3));
        // Copied before the buffer is overwritten, to compare with what the refresh reads.
        const std::string before = label;
        // Longer than the column: the server refuses the change.
        std::strcpy(label, "far too long a label");
        // The length left by the fetch would cut the new label to the size of the old one, and the
        // server would then have no reason to refuse it.
        length = SQL_NTS;
        EXPECT_EQ(SQLSetPos(statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(rowStatus, SQL_ROW_ERROR);
        if (refreshFirst) {
            // The refresh writes the stored value over the refused one in the bound buffer and
            // takes the row's status from error back to success.
            ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
            EXPECT_EQ(label, before);
            EXPECT_EQ(rowStatus, SQL_ROW_SUCCESS);
        }
        // In the first round this follows the failed update directly, so the delete must not
        // depend on a refresh in between.
        ASSERT_SQL(statement, SQLSetPos(statement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ(rowStatus, SQL_ROW_DELETED);
    }
    EXPECT_THAT(server.query("SELECT id FROM items WHERE id IN (2, 3)"), testing::IsEmpty());
}

TEST_F(ServerCursors, ForwardOnlyServerCursorReadsAheadAndServesRowsFromTheReply) {
    const auto connection = connect("EnableScrollableCursors=3;FetchRowsetSize=4");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items ORDER BY id"));
    Rows expected;
    for (int id = 1; id <= tableRows; ++id) {
        expected.push_back({std::to_string(id)});
    }
    // Placed after the query has run, so the opening of the cursor is left out and the loop below
    // may insist that each call is a fetch.
    server.takeRequests();
    EXPECT_EQ(statement.rows(), expected);
    std::vector<std::string> fetched;
    for (const std::vector<ReceivedCall>& calls : takeCalls()) {
        for (const ReceivedCall& call : calls) {
            ASSERT_EQ(call.procedure, "sp_cursorfetch");
            // The last argument is the number of rows asked for. It follows FetchRowsetSize, since
            // the statement sets no rowset size of its own.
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
    // The keyset's count of rows is known, 10, so the last rowset starts at 10 - 3 + 1 = 8 and can
    // be asked for directly. More than two requests would mean that the driver looked for the end
    // first.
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
    // The server's own reason for the failure, that the column does not exist, has to reach the
    // application.
    EXPECT_THAT(statement.states(), testing::Contains("42S22"));
    // The same statement runs again without being closed or reset, and still as a keyset cursor:
    // the failed open must leave nothing behind that blocks it.
    EXPECT_EQ(statement.run("SELECT id FROM items WHERE id = 3"), (Rows{{"3"}}));
}

TEST_F(ServerCursors, BatchThatNoCursorCanServeRunsDirectly) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    // Bound by address and read at each execution, so it has to outlive both queries below.
    SQLINTEGER wanted = 4;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &wanted, 0, nullptr));
    // The server says that it runs the batch without a cursor, and its results come as they would without one.
    ASSERT_EQ(statement.execDirect("SELECT id FROM items WHERE id = ?; SELECT 'second'"), SQL_SUCCESS_WITH_INFO);
    // Both results have to come through in order, the first with the parameter applied. A cursor
    // serves a single SELECT, so losing the second result would be the sign of a wrong fallback.
    EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
    ASSERT_SQL(statement, SQLMoreResults(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"second"}}));
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
    // SQL_CLOSE ends the results but keeps the parameter's binding, so the next query finds 4
    // again. It is a single SELECT, and runs without the warning that the batch gave.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    ASSERT_SQL(statement, statement.execDirect("SELECT id FROM items WHERE id = ?"));
    EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
}

TEST_F(ServerCursors, KeysetShowsRowsThatOthersDeleted) {
    server.execute("CREATE TABLE notes (id int PRIMARY KEY, body varchar(max), memo text)");
    // Also where long values wait in the reply until they are asked for, the state of a row is the server's.
    for (const std::string_view options : {"", "LongDataCacheSize=-1"}) {
        SCOPED_TRACE(options);
        // The second round needs row 2 back, which the first one deleted.
        server.execute("DELETE notes");
        server.execute("INSERT notes VALUES (1, 'body1', 'memo1'), (2, 'body2', 'memo2'), (3, 'body3', 'memo3')");
        const auto connection = connect(options);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
        BoundRowset rowset;
        rowset.bindTo(statement);
        ASSERT_SQL(statement, statement.execDirect("SELECT id, body, memo FROM notes ORDER BY id"));
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
        // Goes over the server's own access, not the cursor, so the driver can learn of it solely
        // from the next fetch.
        server.execute("DELETE notes WHERE id = 2");
        ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
        // The keyset was fixed when the cursor opened, so the deleted row keeps its place as a gap
        // and row 3 does not move up into it.
        EXPECT_THAT(rowset.statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS));
        // The second value is left out on purpose: a deleted row brings none, and its buffer may
        // still hold the old one.
        EXPECT_EQ(rowset.values[0], 1);
        EXPECT_EQ(rowset.values[2], 3);
        // The long values of a row are there to be read in any order.
        ASSERT_SQL(statement, SQLSetPos(statement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        // Reads the last column, then one before it, then the last again. A driver that took the
        // values from the reply in order and let them go would fail at the second or third read.
        EXPECT_EQ(statement.text(3), "memo3");
        EXPECT_EQ(statement.text(2), "body3");
        EXPECT_EQ(statement.text(3), "memo3");
    }
}

TEST_F(ServerCursors, PreparedCursorRunsByItsHandleUntilFreed) {
    const auto connection = connect();
    // Held by pointer so that the test can free the statement while the connection is still open,
    // and then look at what that sent.
    auto statement = std::make_unique<Statement>(*connection);
    ASSERT_SQL(*statement, statement->set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    SQLINTEGER above = 8;
    ASSERT_SQL(*statement, statement->prepare("SELECT id FROM items WHERE id > ? ORDER BY id"));
    ASSERT_SQL(*statement,
               SQLBindParameter(*statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr));
    server.takeRequests();
    // One list for each execution: with `above` at 8 the query gives 9 and 10, and with 5 it gives
    // 6 to 10.
    const Rows expected[] = {{{"9"}, {"10"}}, {{"6"}, {"7"}, {"8"}, {"9"}, {"10"}}};
    for (const Rows& rows : expected) {
        ASSERT_SQL(*statement, SQLExecute(*statement));
        EXPECT_EQ(statement->rows(), rows);
        ASSERT_SQL(*statement, SQLFreeStmt(*statement, SQL_CLOSE));
        // The parameter is bound by address, so the next SQLExecute sends the new value without
        // another binding.
        above = 5;
    }
    statement.reset();
    std::vector<std::string> opening;
    for (const std::string& procedure : calledProcedures()) {
        // Fetches and options vary in number with the way the rows are read, so just the calls
        // that prepare, run, close and release the cursor are compared.
        if (procedure != "sp_cursorfetch" && procedure != "sp_cursoroption") {
            opening.push_back(procedure);
        }
    }
    // The first execution prepares and opens in one call, and the second uses the handle that came
    // back. Closing the cursor keeps the handle; it is given back once, when the statement is
    // freed.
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
    // Comes after SQLPrepare, so the sp_cursorprepare expected below has to be sent by the request
    // for the number of columns, not by SQLPrepare itself.
    older.takeRequests();
    SQLSMALLINT columns = 0;
    ASSERT_SQL(*statement, SQLNumResultCols(*statement, &columns));
    EXPECT_EQ(columns, 2);
    // The query was already prepared for its description, so this runs by the handle with
    // sp_cursorexecute and must not prepare it a second time.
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
    // The table has no key, and a keyset cursor needs a unique one to find its rows again. The
    // server opens a static cursor in its place.
    old.execute("CREATE TABLE plain (n int)");
    old.execute("INSERT plain VALUES (1), (2), (3)");
    const auto connection = std::make_unique<Connection>(environment, connectionString(old));
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK));
    ASSERT_EQ(statement.execDirect("SELECT n FROM plain"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.messages(), HasSubstr("Cursor type changed."));
    EXPECT_THAT(statement.messages(), HasSubstr("Cursor concurrency changed."));
    // While the cursor is open the attributes tell what the application got, not what it asked
    // for. The concurrency goes to read-only along with the type.
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_STATIC);
    EXPECT_EQ(statement.get(SQL_ATTR_CONCURRENCY), SQL_CONCUR_READ_ONLY);
    EXPECT_EQ(statement.rows(), (Rows{{"1"}, {"2"}, {"3"}}));
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    // The next statement asks for the keyset again, with the concurrency that the application chose.
    old.takeRequests();
    ASSERT_SQL(statement, statement.prepare("SELECT n FROM plain"));
    // Preparing the next statement brings back both attributes as they were set. Without that, one
    // substitution would silently make each later query static and read-only.
    EXPECT_EQ(statement.get(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_KEYSET_DRIVEN);
    EXPECT_EQ(statement.get(SQL_ATTR_CONCURRENCY), SQL_CONCUR_LOCK);
    EXPECT_EQ(SQLExecute(statement), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.messages(), HasSubstr("Cursor type changed."));
    std::vector<std::string> options;
    for (const std::vector<ReceivedCall>& calls : takeCalls(old)) {
        for (const ReceivedCall& call : calls) {
            // The scroll and concurrency options follow the text of the statement.
            const std::size_t at = call.procedure == "sp_cursoropen" ? 2 : 4;
            // The prefix takes in both sp_cursorprepare and sp_cursorprepexec, so the check holds
            // whichever way the driver prepares the statement.
            if (call.procedure.starts_with("sp_cursorprep") || call.procedure == "sp_cursoropen") {
                ASSERT_GT(call.arguments.size(), at + 1);
                options.push_back(call.procedure + " " + call.arguments[at].value + " " + call.arguments[at + 1].value);
            }
        }
    }
    ASSERT_FALSE(options.empty());
    // These are the options that a keyset with locks is opened with in the test of the options
    // above. Just the first request is compared, since it shows what was asked for before the
    // server's answer could change it.
    EXPECT_THAT(options.front(), testing::EndsWith(" 1 24578"));
}

// A cursor that the client keeps finds its row by the values it stored. With the longer key cut to
// 1000 characters, an update of the first row would match the second one instead, so it has to be
// refused.
TEST_F(ServerCursors, ClientCursorChangesNoRowByAKeyThatItKeptCut) {
    // The first 1000 characters of the first row's key are the whole key of the second row.
    const std::string longer(1300, 'w');
    const std::string shorter(1000, 'w');
    server.execute("CREATE TABLE long_keys (word varchar(1300), note varchar(10))");
    server.execute("INSERT long_keys VALUES ('" + longer + "', 'first'), ('" + shorter + "', 'second')");
    // Compares the lengths of the keys instead of their text: "1300|first" and "1000|second" mean
    // that neither row was changed.
    const auto unchanged =
        ElementsAre(std::to_string(longer.size()) + "|first", std::to_string(shorter.size()) + "|second");
    // Keeps the cursor in the client and limits the values it stores to 1000 characters: less than
    // the longer key, and exactly the length of the shorter one.
    const auto connection = connect("EnableScrollableCursors=0;StaticCursorLongColBuffLen=1000");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    ASSERT_SQL(statement, SQLSetCursorName(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>("keyed")), SQL_NTS));
    SQLCHAR note[11] = "changed";
    SQLLEN noteLength = SQL_NTS;
    ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_CHAR, note, sizeof note, &noteLength));
    // Ordered by `note`, so the row with the longer key comes first and the one with the shorter
    // key second.
    ASSERT_SQL(statement, statement.execDirect("SELECT word, note FROM long_keys ORDER BY note FOR UPDATE"));
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));

    // The fetch wrote "first" into this buffer, so the new text is put in after it. Eight
    // characters are the seven letters and the closing zero.
    std::copy_n("changed", 8, note);
    noteLength = SQL_NTS;
    EXPECT_EQ(SQLSetPos(statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    // State 22001 tells of cut data, and it has to be the sole record: the change is refused
    // before any other error can join it.
    EXPECT_THAT(statement.states(), ElementsAre("22001"));
    // The row that failed is fetched again for the other statement.
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_FIRST, 0));
    Statement positioned(*connection);
    EXPECT_EQ(positioned.execDirect("UPDATE long_keys SET note = 'current' WHERE CURRENT OF keyed"), SQL_ERROR);
    EXPECT_THAT(positioned.states(), ElementsAre("22001"));
    // The message names the column by its number, so the application can see which key was cut.
    EXPECT_THAT(positioned.messages(), HasSubstr("key column 1"));
    // Neither the change through SQLSetPos nor the one by cursor name may have reached the table,
    // not even on the second row.
    EXPECT_THAT(server.query("SELECT LEN(word), note FROM long_keys ORDER BY note"), unchanged);

    // A key of the limit's length is whole, and changes its own row.
    ASSERT_SQL(statement, SQLFetchScroll(statement, SQL_FETCH_NEXT, 0));
    ASSERT_SQL(positioned, positioned.execDirect("UPDATE long_keys SET note = 'current' WHERE CURRENT OF keyed"));
    // Ordered by length here, because the changed note would alter an order by `note`. The row of
    // 1000 characters has its new text, and the longer one still reads "first".
    EXPECT_THAT(server.query("SELECT LEN(word), note FROM long_keys ORDER BY LEN(word)"),
                ElementsAre(std::to_string(shorter.size()) + "|current", std::to_string(longer.size()) + "|first"));
}

} // namespace
} // namespace vantorel::test
