/*
 * Checks UPDATE and DELETE statements with WHERE CURRENT OF, which act on the row where another
 * statement's named cursor stands. Each test lets open() fill a four-row table and name the cursor
 * c1, runs a SELECT on that cursor and issues the positioned statement on statement(), which
 * shares the connection. The expected log shows the clause turned into a condition on the key
 * columns that the SELECT returned, unless the server is said to know the cursor itself.
 */
#include "tests/framework/params/parameter_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class PositionedTest : public ParameterTest {
protected:
    // The key spans three columns so that rows can differ in which part is NULL: row 2 lacks the
    // second, row 3 lacks n, rows 1 and 4 have all three. The quote inside the second name must be
    // doubled again in SQL that is built from it.
    void open(std::string_view options = "", SQLULEN odbcVersion = SQL_OV_ODBC3) {
        // Tests call open() again in loops, and an ODBC statement must not outlast its connection,
        // so the old cursor goes first.
        cursor.reset();
        connect(options, odbcVersion);
        run(R"(CREATE TABLE t (id INTEGER KEY, "w""x" NVARCHAR(2) KEY, n VARCHAR(2) KEY, note VARCHAR))");
        run("INSERT INTO t VALUES (1, 'äö', '€€', 'a'), (2, NULL, 'b', 'b'), (3, 'ü', NULL, 'c'), (4, 'y', 'd', 'd')");
        cursor.emplace(connection());
        cursor->require(SQLSetCursorNameW(*cursor, sqlText(u"c1"), SQL_NTS));
    }

    std::optional<Statement> cursor;
};

TEST_F(PositionedTest, TheKeyConditionFollowsTheNullsOfEachRow) {
    for (const SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        open();
        cursor->set(SQL_ATTR_CURSOR_TYPE, type);
        cursor->require(cursor->execDirect("SELECT * FROM t FOR UPDATE"));
        char note[] = "0";
        bind(1, {.value = note});
        ASSERT_SQL(statement(), statement().prepare("UPDATE t SET note = ? WHERE CURRENT OF C1"));
        hookLog();
        while (SQLFetch(*cursor) == SQL_SUCCESS) {
            ++note[0];
            ASSERT_SQL(statement(), SQLExecute(statement()));
            // Running twice on one row must not prepare twice: eight executions log four prepares.
            // Row 4 needs the same text as row 1 but is prepared again, because row 3 needed
            // another in between.
            ASSERT_SQL(statement(), SQLExecute(statement()));
            EXPECT_EQ(rowCount(), 1);
        }
        const std::string start = R"(prepare UPDATE t SET note = ? WHERE "id" =     ? AND "w""x" )";
        EXPECT_THAT(logged("prepare"),
                    ElementsAre(start + R"(=     ? AND "n" =     ?)", start + R"(IS NULL AND "n" =     ?)",
                                start + R"(=     ? AND "n" IS NULL)", start + R"(=     ? AND "n" =     ?)"));
        EXPECT_THAT(column("SELECT note FROM t"), ElementsAre("1", "2", "3", "4"));
    }
}

TEST_F(PositionedTest, ASuspendedStatementTouchesOnlyItsRowAndLeavesTheCursorReading) {
    open();
    cursor->require(cursor->execDirect("SELECT id, note FROM t FOR UPDATE"));
    SQLFetch(*cursor);
    SQLFetch(*cursor);
    char piece[1];
    // One byte has room for the terminator alone, so the call reports truncation and hands out no
    // character. The column is left half read, and text(2) must still return "b" after the delete.
    ASSERT_EQ(SQLGetData(*cursor, 2, SQL_C_CHAR, piece, sizeof piece, nullptr), SQL_SUCCESS_WITH_INFO);

    statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
    constexpr const char* text = "DELETE FROM t WHERE CURRENT OF c1";
    ASSERT_EQ(statement().execDirect(text), SQL_STILL_EXECUTING);
    ASSERT_EQ(statement().execDirect(text), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), statement().execDirect(text));
    EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("1", "3", "4"));
    EXPECT_EQ(cursor->text(2), "b");
}

TEST_F(PositionedTest, ACursorThatCannotServeIsNamedInTheError) {
    const struct {
        const char* query;
        bool fetches;
        const char* name;
        const char* state;
        const char* text;
    } cases[] = {
        {"SELECT id FROM t FOR UPDATE", true, "c2", "34000", "No statement"},
        {"SELECT id FROM t", true, "c1", "34000", "not opened FOR UPDATE"},
        {"SELECT note FROM t FOR UPDATE", true, "c1", "34000", "no column"},
        {"SELECT id FROM t FOR UPDATE", false, "c1", "24000", "not positioned on a row"},
    };
    // The third query returns no key column, so nothing could identify its row. The last one
    // returns a key but has not fetched, which is a matter of position and gives 24000 instead of
    // 34000.
    for (const auto& [query, fetches, name, state, text] : cases) {
        open();
        cursor->require(cursor->execDirect(query));
        if (fetches) {
            SQLFetch(*cursor);
        }
        EXPECT_EQ(statement().execDirect(std::string("DELETE FROM t WHERE CURRENT OF ") + name), SQL_ERROR);
        EXPECT_THAT(statement().states(), ElementsAre(state));
        EXPECT_THAT(statement().messages(), HasSubstr(text));
        EXPECT_EQ(run("SELECT id FROM t").size(), 4U);
    }
}

TEST_F(PositionedTest, InARowsetOnlyTheCurrentRowIsEverTouched) {
    for (const SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        open();
        cursor->set(SQL_ATTR_CURSOR_TYPE, type);
        cursor->set(SQL_ATTR_ROW_ARRAY_SIZE, 3);
        cursor->require(cursor->execDirect("SELECT id FROM t FOR UPDATE"));
        cursor->require(SQLFetch(*cursor));
        // The result is left unasserted because it depends on the type. A forward-only cursor with
        // a rowset of three is refused with HY109; the others delete row 1, the first of the
        // rowset, which is current after a fetch.
        statement().execDirect("DELETE FROM t WHERE CURRENT OF c1");
        if (type == SQL_CURSOR_FORWARD_ONLY) {
            EXPECT_THAT(statement().states(), ElementsAre("HY109"));
            EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("1", "2", "3", "4"));
        } else {
            EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("2", "3", "4")) << type;
        }
    }
}

TEST_F(PositionedTest, ARowWhoseOnlyKeyIsNullNeedsNoParameter) {
    open();
    cursor->require(cursor->execDirect("SELECT n FROM t WHERE id = 3 FOR UPDATE"));
    SQLFetch(*cursor);
    ASSERT_SQL(statement(), statement().execDirect("DELETE FROM t WHERE CURRENT OF c1"));
    EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("1", "2", "4"));
}

TEST_F(PositionedTest, TheStatementOutlivesItsCursor) {
    open();
    cursor->require(cursor->execDirect("SELECT id FROM t FOR UPDATE"));
    SQLFetch(*cursor);
    ASSERT_SQL(statement(), statement().prepare("DELETE FROM t WHERE CURRENT OF c1"));
    cursor.reset();
    // The prepare succeeded while the cursor existed, so the execution has to check for it again
    // instead of relying on what was found then.
    EXPECT_EQ(SQLExecute(statement()), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("24000"));
}

TEST_F(PositionedTest, ChangingOtherThanOneRowIsAWarning) {
    const struct {
        SQLULEN odbcVersion;
        const char* interference;
        const char* state;
    } cases[] = {
        {SQL_OV_ODBC3, "UPDATE t SET id = 1", "01001"},
        {SQL_OV_ODBC2, "UPDATE t SET id = 1", "01S04"},
        {SQL_OV_ODBC2, "DELETE FROM t", "01S03"},
    };
    for (const auto& [odbcVersion, interference, state] : cases) {
        open("Switches=supportsForUpdate 0", odbcVersion);
        cursor->require(cursor->execDirect("SELECT id FROM t FOR UPDATE"));
        SQLFetch(*cursor);
        // The SELECT returns id alone, so the delete looks for id = 1. Once all ids are 1 it hits
        // four rows, and once the table is empty it hits none.
        run(interference);
        EXPECT_EQ(statement().execDirect("DELETE FROM t WHERE CURRENT OF c1"), SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(statement().states(), ElementsAre(state));
    }
}

TEST_F(PositionedTest, AKeyThatDoesNotFitIsNeverCompared) {
    open();
    // The new value exceeds the two characters declared for n, and comparing a cut value could
    // miss the row or hit another. The message counts n as column 2, its place in the SELECT; in
    // the table it is third.
    run("UPDATE t SET n = 'much too long'");
    cursor->require(cursor->execDirect("SELECT id, n FROM t FOR UPDATE"));
    SQLFetch(*cursor);
    EXPECT_EQ(statement().execDirect("DELETE FROM t WHERE CURRENT OF c1"), SQL_ERROR);
    EXPECT_THAT(statement().messages(), HasSubstr("key column 2"));
}

TEST_F(PositionedTest, AServerThatKnowsTheCursorIsGivenItsName) {
    open("Switches=supportsPositionedDelete 1");
    cursor->require(cursor->execDirect("SELECT id FROM t FOR UPDATE"));
    hookLog();
    // The statement says C1, but the server must be given c1, the spelling under which the cursor
    // was named.
    ASSERT_SQL(statement(), statement().prepare("DELETE FROM t WHERE CURRENT OF C1"));
    EXPECT_THAT(hookLog(), ElementsAre("prepare DELETE FROM t WHERE CURRENT OF c1"));
}

} // namespace
} // namespace vantorel::test
