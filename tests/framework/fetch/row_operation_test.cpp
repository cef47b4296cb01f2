#include "tests/framework/fetch/fetch_fixture.h"

#include <cstring>

namespace vantorel::test {
namespace {

using testing::StartsWith;

class RowOperationTest : public FetchTest {
protected:
    void SetUp() override { createNumbers(4); }

    void openRowset(std::string_view sql = "SELECT n, word FROM t", SQLULEN type = SQL_CURSOR_KEYSET_DRIVEN) {
        statement().require(SQLFreeStmt(statement(), SQL_CLOSE));
        set(SQL_ATTR_CURSOR_TYPE, type);
        set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES);
        bindRowset(3);
        openAndFetch(sql);
        hookLog();
    }

    void enter(std::size_t position, SQLINTEGER number, const char* word) {
        numbers[position] = number;
        std::strcpy(words[position], word);
        wordLengths[position] = SQL_NTS;
    }

    SQLRETURN setPos(SQLSETPOSIROW row, SQLUSMALLINT operation) {
        return SQLSetPos(statement(), row, operation, SQL_LOCK_NO_CHANGE);
    }

    /// Gives the value that the statement waits for in two pieces, and checks whose it is.
    SQLRETURN supply(const void* expectedToken, std::string first, std::string second) {
        EXPECT_EQ(token, expectedToken);
        statement().require(SQLPutData(statement(), first.data(), SQL_NTS));
        statement().require(SQLPutData(statement(), second.data(), SQL_NTS));
        return SQLParamData(statement(), &token);
    }

    Rows table() { return run("SELECT * FROM t"); }

    SQLPOINTER token = nullptr;
};

TEST_F(RowOperationTest, UpdateAndDeleteTouchOnlyTheirRow) {
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        createNumbers(4);
        openRowset("SELECT n, word FROM t", type);
        enter(1, 99, "new");
        numberLengths[1] = SQL_COLUMN_IGNORE;
        ASSERT_SQL(statement(), setPos(2, SQL_UPDATE));
        SQLLEN count = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, statement(), 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr);
        EXPECT_EQ(count, 1);
        EXPECT_THAT(hookLog(), Contains(StartsWith(R"(prepare  UPDATE t SET "word"=? WHERE "n" =)")));

        ASSERT_SQL(statement(), setPos(3, SQL_DELETE));
        EXPECT_THAT(hookLog(), Contains(StartsWith(R"(prepare  DELETE FROM t WHERE "n" =)")));
        EXPECT_THAT(firstStatuses(3), ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_DELETED));
        EXPECT_EQ(failure(setPos(3, SQL_UPDATE)), "HY109");
        EXPECT_EQ(table(), (Rows{{"1", "w1"}, {"2", "new"}, {"4", "w4"}}));

        run("DELETE FROM t WHERE n = 1");
        EXPECT_NE(setPos(1, SQL_DELETE), SQL_ERROR);
        EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_EQ(numbers[0], 4);
    }
}

TEST_F(RowOperationTest, GeneratedSqlNamesTheQuerysOwnTableAndQuotesItsColumns) {
    run(R"(CREATE TABLE "t 2" (n INTEGER KEY, "a""b" VARCHAR))");
    run(R"(INSERT INTO "t 2" VALUES (1, 'one'))");
    openRowset("SELECT n, (SELECT n FROM t) /* FROM t */ \"a\"\"b\" FROM \"t 2\"\nalias WHERE n = 1");
    enter(0, 2, "two");
    ASSERT_SQL(statement(), setPos(1, SQL_ADD));
    EXPECT_THAT(hookLog(), Contains(R"(prepare  INSERT INTO "t 2"("n","a""b")values(?,?))"));
    EXPECT_EQ(run(R"(SELECT * FROM "t 2")"), (Rows{{"1", "one"}, {"2", "two"}}));
}

TEST_F(RowOperationTest, NamesStayQuotedWhereBackQuotesAreRemoved) {
    connect("WorkArounds2=1");
    run(R"(CREATE TABLE t (n INTEGER KEY, "a=0, b" VARCHAR))");
    run("INSERT INTO t VALUES (1, 'one')");
    openRowset("SELECT * FROM t");
    enter(0, 1, "new");
    ASSERT_SQL(statement(), setPos(1, SQL_UPDATE));
    EXPECT_EQ(table(), (Rows{{"1", "new"}}));
}

TEST_F(RowOperationTest, ValueThatTheFetchCutIsNotWrittenBack) {
    run("UPDATE t SET word = 'far too long a word' WHERE n = 1");
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES);
    bindRowset(3);
    open("SELECT * FROM t");
    ASSERT_EQ(SQLFetch(statement()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(failure(setPos(1, SQL_UPDATE)), "HY090");
    EXPECT_EQ(run("SELECT word FROM t WHERE n = 1"), (Rows{{"far too long a word"}}));
}

TEST_F(RowOperationTest, CountingTheRowsLeavesTheCursorOnItsRow) {
    constexpr SQLINTEGER resultRowCount = 1047;
    openRowset();
    ASSERT_SQL(statement(), setPos(2, SQL_POSITION));
    SQLINTEGER count = 0;
    ASSERT_SQL(statement(), statement().setPointer(resultRowCount, &count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(statement().text(2), "w2");
}

TEST_F(RowOperationTest, BulkAddPassesOverIgnoredRowsAndGoesOnBehindAFailure) {
    openRowset();
    set(SQL_ATTR_ROW_ARRAY_SIZE, 4);
    SQLUSMALLINT operations[] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
    statement().setPointer(SQL_ATTR_ROW_OPERATION_PTR, operations);
    enter(0, 10, "ten");
    enter(1, 11, "ignored");
    enter(2, 1, "repeat");
    enter(3, 13, "");
    wordLengths[3] = SQL_NULL_DATA;
    ASSERT_EQ(SQLBulkOperations(statement(), SQL_ADD), SQL_SUCCESS_WITH_INFO) << statement().messages();
    EXPECT_THAT(statement().states(), ElementsAre("23000"));
    EXPECT_THAT(firstStatuses(4), ElementsAre(SQL_ROW_ADDED, SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_ADDED));
    EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"10"}, {"13"}}));
    EXPECT_EQ(run("SELECT n FROM t WHERE word IS NULL"), (Rows{{"13"}}));

    set(SQL_ATTR_ROW_ARRAY_SIZE, 1);
    EXPECT_EQ(failure(SQLBulkOperations(statement(), SQL_ADD)), "23000");
}

TEST_F(RowOperationTest, NumericStructureGoesBackWithTheScaleThatItCameWith) {
    run("CREATE TABLE t (n INTEGER KEY, d DECIMAL(10, 2))");
    run("INSERT INTO t VALUES (1, '12.34')");
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES);
    SQL_NUMERIC_STRUCT numeric{};
    SQLBindCol(statement(), 2, SQL_C_NUMERIC, &numeric, sizeof numeric, nullptr);
    openAndFetch("SELECT * FROM t");
    ++numeric.val[0];
    ASSERT_SQL(statement(), setPos(0, SQL_UPDATE));
    EXPECT_EQ(table(), (Rows{{"1", "12.35"}}));

    // The pointer of a value that comes at execution is only a token.
    SQLLEN length = SQL_DATA_AT_EXEC;
    SQLBindCol(statement(), 2, SQL_C_NUMERIC, reinterpret_cast<SQLPOINTER>(2), sizeof numeric, &length);
    EXPECT_EQ(setPos(0, SQL_UPDATE), SQL_NEED_DATA);
    SQLCancel(statement());
}

TEST_F(RowOperationTest, DataAtExecutionCompletesEachRow) {
    openRowset();
    enter(0, 10, "");
    enter(1, 11, "given");
    enter(2, 12, "");
    wordLengths[0] = wordLengths[2] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(statement(), SQL_ADD), SQL_NEED_DATA) << statement().messages();
    ASSERT_EQ(SQLParamData(statement(), &token), SQL_NEED_DATA);
    ASSERT_EQ(supply(words[0], "fir", "st"), SQL_NEED_DATA) << statement().messages();
    ASSERT_SQL(statement(), supply(words[2], "thi", "rd"));
    EXPECT_THAT(firstStatuses(3), testing::Each(SQL_ROW_ADDED));

    openRowset();
    wordLengths[1] = SQL_LEN_DATA_AT_EXEC(6);
    ASSERT_EQ(setPos(2, SQL_UPDATE), SQL_NEED_DATA) << statement().messages();
    ASSERT_EQ(SQLParamData(statement(), &token), SQL_NEED_DATA);
    ASSERT_SQL(statement(), supply(words[1], "sec", "ond"));
    EXPECT_EQ(statuses[1], SQL_ROW_UPDATED);
    EXPECT_EQ(run("SELECT word FROM t"), (Rows{{"w1"}, {"second"}, {"w3"}, {"w4"}, {"first"}, {"given"}, {"third"}}));
}

TEST_F(RowOperationTest, SuspendedChangeIsMadeOnce) {
    ASSERT_EQ(connection().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES);
    bindRowset(2);
    int suspensions = 0;
    ASSERT_SQL(statement(), poll([&] { return statement().execDirect("SELECT * FROM t"); }, suspensions));
    ASSERT_SQL(statement(), SQLFetch(statement()));

    ASSERT_SQL(statement(), poll([&] { return setPos(2, SQL_DELETE); }, suspensions));
    EXPECT_GT(suspensions, 0);
    enter(0, 10, "ten");
    enter(1, 11, "eleven");
    ASSERT_SQL(statement(), poll([&] { return SQLBulkOperations(statement(), SQL_ADD); }, suspensions));
    EXPECT_EQ(suspensions, 4);
    connection().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF);
    EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"1"}, {"3"}, {"4"}, {"10"}, {"11"}}));
}

TEST_F(RowOperationTest, RefreshFillsItsOwnElementsAndKeepsTheCurrentRow) {
    run("SET deletedRow 2");
    openRowset();
    numbers = {};
    ASSERT_SQL(statement(), setPos(3, SQL_REFRESH));
    EXPECT_THAT(std::vector(&numbers[0], &numbers[3]), ElementsAre(0, 0, 3));

    ASSERT_SQL(statement(), setPos(1, SQL_POSITION));
    numbers = {};
    ASSERT_SQL(statement(), setPos(0, SQL_REFRESH));
    EXPECT_THAT(std::vector(&numbers[0], &numbers[3]), ElementsAre(1, 0, 3));
    EXPECT_EQ(statement().text(2), "w1");

    run("SET deletedRow 3");
    EXPECT_EQ(failure(setPos(3, SQL_UPDATE)), "HY109");
    EXPECT_EQ(statuses[2], SQL_ROW_DELETED);
}

TEST_F(RowOperationTest, RefreshAfterRebindingFillsTheNewBuffers) {
    openRowset();
    std::array<SQLINTEGER, 3> moved{};
    ASSERT_SQL(statement(), SQLBindCol(statement(), 1, SQL_C_SLONG, moved.data(), 0, nullptr));
    numbers = {};
    ASSERT_SQL(statement(), setPos(3, SQL_REFRESH));
    EXPECT_THAT(moved, ElementsAre(0, 0, 3));
    EXPECT_THAT(std::vector(&numbers[0], &numbers[3]), ElementsAre(0, 0, 0));
}

TEST_F(RowOperationTest, OperationsThatCannotBeDoneAreRefused) {
    bindRowset(3);
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(failure(setPos(1, SQL_POSITION)), "HY109");
    SQLFreeStmt(statement(), SQL_CLOSE);
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(failure(setPos(1, SQL_DELETE)), "HY092");

    openRowset();
    EXPECT_EQ(failure(setPos(0, SQL_POSITION)), "HY109");
    EXPECT_EQ(failure(setPos(4, SQL_POSITION)), "HY107");
    EXPECT_EQ(failure(setPos(0, SQL_DELETE)), "HYC00");
    EXPECT_EQ(failure(SQLSetPos(statement(), 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE)), "HYC00");
    EXPECT_EQ(failure(SQLBulkOperations(statement(), SQL_DELETE_BY_BOOKMARK)), "HYC00");
    wordLengths[0] = -50;
    EXPECT_EQ(failure(setPos(1, SQL_UPDATE)), "HY090");
    numberLengths[1] = wordLengths[1] = SQL_COLUMN_IGNORE;
    EXPECT_EQ(failure(setPos(2, SQL_UPDATE)), "21S02");
    SQLFreeStmt(statement(), SQL_UNBIND);
    EXPECT_EQ(failure(SQLBulkOperations(statement(), SQL_ADD)), "21S02");
    EXPECT_THAT(hookLog(), testing::IsEmpty());

    const std::string longName(257, 't');
    run("CREATE TABLE " + longName + " (n INTEGER KEY, word VARCHAR)");
    run("INSERT INTO " + longName + " VALUES (1, 'one')");
    openRowset("SELECT * FROM " + longName);
    EXPECT_EQ(failure(setPos(1, SQL_DELETE)), "HY000");
    EXPECT_THAT(statement().messages(), HasSubstr("Table name too long"));
}

TEST_F(RowOperationTest, DriverWithRowHooksReceivesConvertedValues) {
    openRowset();
    run("SET nativeRowChanges 1");
    enter(1, 20, "new");
    ASSERT_SQL(statement(), setPos(2, SQL_UPDATE));
    ASSERT_SQL(statement(), setPos(3, SQL_DELETE));
    EXPECT_THAT(hookLog(), ElementsAre("begin update", "column 1 20", "column 2 new", "finish update", "delete"));
    EXPECT_THAT(firstStatuses(3), ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_DELETED));

    enter(0, 0, "twenty-");
    SQLBindCol(statement(), 1, SQL_C_CHAR, words, sizeof words[0], wordLengths.data());
    EXPECT_EQ(failure(setPos(1, SQL_ADD)), "22018");
    EXPECT_THAT(hookLog(), ElementsAre("begin insert", "abort"));

    bindRowset(1);
    numberLengths[0] = SQL_NULL_DATA;
    wordLengths[0] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(statement(), SQL_ADD), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(statement(), &token), SQL_NEED_DATA);
    ASSERT_SQL(statement(), supply(words[0], "la", "te"));
    EXPECT_THAT(hookLog(), ElementsAre("begin insert", "column 1 NULL", "column 2 late", "finish insert"));
    EXPECT_EQ(statuses[0], SQL_ROW_ADDED);
}

} // namespace
} // namespace vantorel::test
