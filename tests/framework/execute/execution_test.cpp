#include "tests/framework/params/parameter_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ExecutionTest : public ParameterTest {
protected:
    void open(std::string_view options = "") {
        connect(options);
        run("CREATE TABLE t (id INTEGER KEY, name VARCHAR(5))");
        run("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
        hookLog();
    }
};

TEST_F(ExecutionTest, TheSameTextIsPreparedOnlyOnceWhereItSurvives) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 2}, {"WorkArounds2=16384", 3}, {"Switches=commitDeletes 1", 3}};
    for (const auto& [options, preparations] : cases) {
        open(options);
        statement().prepare("SELECT id FROM t");
        statement().prepare("SELECT name FROM t");
        statement().prepare("SELECT name FROM t");
        ASSERT_SQL(statement(), SQLExecute(statement()));
        EXPECT_EQ(statement().rows(), (Rows{{"one"}, {"two"}}));
        EXPECT_EQ(logged("prepare").size(), preparations) << options;
    }
}

TEST_F(ExecutionTest, TheDriverIsGivenTheTextThatTheOptionsAskFor) {
    constexpr const char* appendForUpdate = "WorkArounds=2147483648";
    constexpr const char* rewriteOrderBy = "WorkArounds=1073741824;Switches=describesAtPrepare 0";
    const struct {
        std::string options;
        const char* text;
        std::vector<std::string> prepared;
    } cases[] = {
        {"Switches=supportsForUpdate 0", "SELECT id FROM t FOR UPDATE", {"prepare SELECT id FROM t "}},
        {appendForUpdate, "SELECT id FROM t", {"prepare SELECT id FROM t FOR UPDATE"}},
        {appendForUpdate, "DELETE FROM t", {"prepare DELETE FROM t"}},
        {std::string(appendForUpdate) + ";Switches=refusesForUpdate 1",
         "SELECT id FROM t",
         {"prepare SELECT id FROM t FOR UPDATE", "prepare SELECT id FROM t"}},
        {"WorkArounds=131072", "SELECT \"id\" FROM t", {"prepare SELECT `id` FROM t"}},
        {"WorkArounds2=1;Switches=supportsForUpdate 0",
         "SELECT `id` FROM `t` FOR UPDATE",
         {"prepare SELECT id FROM t "}},
        {rewriteOrderBy, "SELECT id FROM t ORDER BY name", {"prepare SELECT id ,name FROM t ORDER BY 2 "}},
        {rewriteOrderBy, "SELECT * FROM t ORDER BY name", {"prepare SELECT * FROM t ORDER BY name"}},
        {"Switches=rewritesLongNumericLiterals 1 describesAtPrepare 0",
         "SELECT 123456789012345678901 FROM t",
         {"prepare select 101234567890123456. AS VORNAX_NUMERIC_ALIAS0 FROM t"}},
    };
    for (const auto& [options, text, prepared] : cases) {
        open(options);
        statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        statement().set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES);
        ASSERT_SQL(statement(), statement().prepare(text));
        EXPECT_EQ(logged("prepare"), prepared);
    }
}

TEST_F(ExecutionTest, WithoutScanningEscapesStayButMarkersCount) {
    open();
    statement().set(SQL_ATTR_NOSCAN, SQL_NOSCAN_ON);
    ASSERT_SQL(statement(), statement().prepare("CALL p({fn abs(?)}, '?', ?)"));
    SQLSMALLINT count = 0;
    SQLNumParams(statement(), &count);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(logged("prepare"), ElementsAre("prepare CALL p({fn abs(?)}, '?', ?)"));
}

TEST_F(ExecutionTest, ResultsFollowEachOtherAndThePreparedStatementStays) {
    open();
    ASSERT_SQL(statement(), statement().prepare("SELECT id FROM t; UPDATE t SET name = 'x'; SELECT name FROM t"));
    for (int execution = 0; execution < 2; ++execution) {
        ASSERT_SQL(statement(), SQLExecute(statement()));
        EXPECT_EQ(rowCount(), -1);
        ASSERT_SQL(statement(), SQLFetch(statement()));
        ASSERT_SQL(statement(), SQLMoreResults(statement()));
        EXPECT_EQ(rowCount(), 2);
        ASSERT_SQL(statement(), SQLMoreResults(statement()));
        EXPECT_EQ(statement().rows(), (Rows{{"x"}, {"x"}}));
        EXPECT_EQ(SQLMoreResults(statement()), SQL_NO_DATA);
    }
    EXPECT_EQ(logged("prepare").size(), 1U);
}

TEST_F(ExecutionTest, AnUnknownRowCountMayReadAsOneAndAFailedOneIsAnError) {
    open("WorkArounds=8;Switches=countsResultRows 1");
    ASSERT_SQL(statement(), statement().execDirect("CREATE TABLE u (id INTEGER)"));
    EXPECT_EQ(rowCount(), 1);

    ASSERT_SQL(statement(), statement().execDirect("SELECT id FROM t"));
    run("SET rowCountFails 1");
    SQLLEN count = 77;
    EXPECT_EQ(SQLRowCount(statement(), &count), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HY000"));
    EXPECT_EQ(count, 77);
}

TEST_F(ExecutionTest, AnOpenCursorIsClosedOnlyUnderTheWorkaround) {
    for (const bool closes : {false, true}) {
        open(closes ? "WorkArounds2=65536" : "");
        statement().prepare("SELECT id FROM t");
        ASSERT_SQL(statement(), SQLExecute(statement()));
        // The manager takes the cursor for closed once its end has been fetched.
        statement().rows();
        EXPECT_EQ(statement().execDirect("SELECT name FROM t"), closes ? SQL_SUCCESS : SQL_ERROR)
            << statement().messages();
    }
}

TEST_F(ExecutionTest, AResultThatCannotBeCachedLeavesNoCursorOpen) {
    open();
    run("UPDATE t SET id = 'bad' WHERE id = 2");
    statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    statement().prepare("SELECT id FROM t");
    ASSERT_EQ(SQLExecute(statement()), SQL_ERROR);
    run("DELETE FROM t WHERE name = 'two'");
    ASSERT_SQL(statement(), SQLExecute(statement()));
    EXPECT_EQ(statement().rows(), (Rows{{"1"}}));
}

TEST_F(ExecutionTest, ADriverCanHaveAStatementPreparedAndExecutedAgain) {
    open();
    const SQLINTEGER id = 3;
    bind(1, integerAt(&id));
    run("SET executesAgain 1");
    ASSERT_SQL(statement(), statement().execDirect("INSERT INTO t (id) VALUES (?)"));
    EXPECT_THAT(hookLog(), ElementsAre("prepare INSERT INTO t (id) VALUES (?)", "send 1 mode 0", "execute",
                                       "prepare INSERT INTO t (id) VALUES (?)", "send 1 mode 0", "execute"));
    EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("1", "2", "3"));
}

TEST_F(ExecutionTest, StatementsThatACommitDroppedArePreparedAgain) {
    open("WorkArounds=1;Switches=commitDeletes 1");
    statement().prepare("SELECT id FROM t");
    run("DELETE FROM t WHERE id = 1");
    hookLog();
    ASSERT_SQL(statement(), SQLExecute(statement()));
    EXPECT_EQ(statement().rows(), (Rows{{"2"}}));
    EXPECT_THAT(hookLog(), ElementsAre("prepare SELECT id FROM t", "execute"));
}

TEST_F(ExecutionTest, ASuspendedCallKeepsItsFirstText) {
    open();
    statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
    ASSERT_EQ(statement().execDirect("DELETE FROM t WHERE id = 1"), SQL_STILL_EXECUTING);
    ASSERT_EQ(statement().execDirect("DELETE FROM t"), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), statement().execDirect("DELETE FROM t"));
    EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("2"));

    SQLLEN mark = SQL_DATA_AT_EXEC;
    SQLPOINTER token = nullptr;
    char name[] = "late";
    bind(1, {.value = name, .length = &mark});
    ASSERT_EQ(statement().prepare("UPDATE t SET name = ?"), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), statement().prepare("DELETE FROM t"));
    ASSERT_EQ(SQLExecute(statement()), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(statement(), &token), SQL_NEED_DATA);
    SQLPutData(statement(), name, SQL_NTS);
    ASSERT_EQ(SQLParamData(statement(), &token), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), SQLParamData(statement(), &token));
    EXPECT_THAT(column("SELECT name FROM t"), ElementsAre("late"));
}

TEST_F(ExecutionTest, ALiteralLongerThanItsColumnNeverReachesTheServer) {
    const std::pair<const char*, bool> cases[] = {
        {"INSERT INTO t (name, id) VALUES ('abcdef', 3)", false},
        {"INSERT INTO t VALUES (3, 'abcdef')", false},
        {"UPDATE t SET id = 3, name = 'abcdef' WHERE id = 1", false},
        {"INSERT INTO t (name, id) VALUES ('it''s!', '123456')", true},
        {"UPDATE t SET name = 'abcde' WHERE name = 'one'", true},
    };
    for (const auto& [text, fits] : cases) {
        open("Switches=skipsLiteralLengthCheck 0");
        EXPECT_EQ(statement().execDirect(text), fits ? SQL_SUCCESS : SQL_ERROR) << text << statement().messages();
        if (!fits) {
            EXPECT_THAT(statement().states(), ElementsAre("22001"));
            EXPECT_THAT(logged("execute"), IsEmpty());
        }
    }
}

TEST_F(ExecutionTest, TheLiteralsOfACallGoAmongItsMarkers) {
    open("Switches=sendsCallLiterals 1");
    char value[] = "one";
    bind(1, {.value = value});
    ASSERT_SQL(statement(), statement().prepare("CALL p(-1.5, X'4142', ?, 'it''s, (x)', NULL)"));
    for (const std::string marker : {"one", "two"}) {
        marker.copy(value, marker.size());
        ASSERT_SQL(statement(), SQLExecute(statement()));
        EXPECT_THAT(logged("value"),
                    ElementsAre("value -1.5", "value AB", "value " + marker, "value it's, (x)", "value <null>"));
    }
}

TEST_F(ExecutionTest, ACallWhoseArgumentsCannotBeListedSendsNothing) {
    open("Switches=sendsCallLiterals 1");
    bind(1, {.value = "x"});
    for (const char* text : {"CALL p(1, 2, 3, 4, 5, 6, 7)", "CALL p(1 + ?, 2)"}) {
        EXPECT_EQ(statement().execDirect(text), SQL_ERROR);
        EXPECT_THAT(statement().states(), ElementsAre("42000"));
        EXPECT_THAT(logged("send"), IsEmpty());
    }
}

} // namespace
} // namespace vantorel::test
