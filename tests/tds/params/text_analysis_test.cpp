#include "tds/params/messages.h"
#include "tds/params/prepare.h"
#include "tests/tds/params/params_fixture.h"

namespace vantorel::test {
namespace {

TEST(TextAnalysisTest, OnlyAPlainQueryIsLimitedWithSetRowCount) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"SELECT a FROM t WHERE b = ?", true},
        {u"select a from t with (nolock)", true},
        {u"SELECT a FROM t WITH (READPAST, ROWLOCK)", true},
        {u"WITH c AS (SELECT 1 x) SELECT x FROM c", false},
        {u"SELECT a INTO t2 FROM t", false},
        {u"SELECT 1 UNION SELECT 2", true},
        {u"SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3", true},
        {u"SELECT 1; SELECT 2", false},
        {u"SELECT 1; DELETE FROM t", false},
        {u"SELECT a FROM t FOR BROWSE", false},
        {u"SELECT (SELECT 1), 'INSERT' FROM [UPDATE]", true},
        {u"(SELECT 1)", true},
        {u"(SELECT 1) UNION (SELECT 2)", false},
    };
    for (const auto& [text, eligible] : cases) {
        EXPECT_EQ(isRowCountEligible(text), eligible) << std::string(text.begin(), text.end());
    }
}

TEST(TextAnalysisTest, ADataChangeHasMoreResultsOnlyWithAFurtherStatement) {
    EXPECT_FALSE(hasFurtherResults(u"UPDATE t SET a = 1"));
    EXPECT_FALSE(hasFurtherResults(u"UPDATE t SET a = (SELECT 1) WHERE [select] = 'DELETE'"));
    EXPECT_TRUE(hasFurtherResults(u"UPDATE t SET a = 1; SELECT 1"));
    EXPECT_TRUE(hasFurtherResults(u"INSERT INTO t SELECT * FROM u"));
}

TEST(TextAnalysisTest, StatementKeywordsAreFoundInAnyCase) {
    for (const std::u16string_view word : {u"ADD", u"set", u"Dbcc", u"USE", u"raiserror", u"TRUNCATE"}) {
        EXPECT_TRUE(isStatementKeyword(word)) << std::string(word.begin(), word.end());
    }
    for (const std::u16string_view word : {u"myproc", u"EXEC", u"", u"USER"}) {
        EXPECT_FALSE(isStatementKeyword(word)) << std::string(word.begin(), word.end());
    }
}

TEST(TextAnalysisTest, ABulkInsertIsCutFromTheTextAsGiven) {
    std::u16string table;
    std::u16string columns;
    ASSERT_TRUE(analyseBulkInsert(u"insert into t (a, b) values (?, ?)", table, columns));
    EXPECT_EQ(table, u"t ");
    EXPECT_EQ(columns, u"a, b");
    ASSERT_TRUE(analyseBulkInsert(u"INSERT INTO dbo.[my t] VALUES (?,?)", table, columns));
    EXPECT_EQ(table, u"dbo.[my t] ");
    EXPECT_EQ(columns, u"");
    for (const std::u16string_view text :
         {u"INSERT INTO t VALUES (?, 5)", u"INSERT INTO t (a) SELECT ?", u"INSERT t VALUES (?)",
          u"INSERT INTO t VALUES (?) ; SELECT 1", u"INSERT INTO VALUES (?)"}) {
        EXPECT_FALSE(analyseBulkInsert(text, table, columns)) << std::string(text.begin(), text.end());
    }
}

class PrepareTest : public ParamsTest {};

TEST_F(PrepareTest, MarkersBecomeNumberedNames) {
    ASSERT_EQ(prepare(u"SELECT a FROM t WHERE b = ? AND c = '?' AND d IN (?, ?)"), Status::Ok);
    EXPECT_EQ(statement.params.text.own, u"SELECT a FROM t WHERE b = @P1 AND c = '?' AND d IN (@P2, @P3)");
    EXPECT_EQ(statement.params.text.toSend(), statement.params.text.own);
    EXPECT_EQ(statement.params.text.given, u"SELECT a FROM t WHERE b = ? AND c = '?' AND d IN (?, ?)");
    EXPECT_TRUE(statement.params.flags.needsRowCount);
}

TEST_F(PrepareTest, ProcedureInvocationsAreToldFromStatementsOfTheServer) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"myproc ?, ?", true},   {u"EXEC myproc ?, ?", true},       {u"SET NOCOUNT ON", false},
        {u"DBCC CHECKDB", false}, {u"RAISERROR('x', 16, 1)", false}, {u"SELECT 1", false},
    };
    for (const auto& [text, invokes] : cases) {
        ASSERT_EQ(prepare(text), Status::Ok);
        EXPECT_EQ(statement.params.flags.procedureInvocation, invokes) << std::string(text.begin(), text.end());
    }
}

TEST_F(PrepareTest, ALoneDataChangeHasASingleResultUnlessTriggerResultsAreReported) {
    ASSERT_EQ(prepare(u"UPDATE t SET a = 1"), Status::Ok);
    EXPECT_FALSE(statement.params.flags.multipleResults);
    ASSERT_EQ(prepare(u"UPDATE t SET a = 1; SELECT 1"), Status::Ok);
    EXPECT_TRUE(statement.params.flags.multipleResults);
    connection.statementOptions.alwaysReportTriggerResults = true;
    ASSERT_EQ(prepare(u"UPDATE t SET a = 1"), Status::Ok);
    EXPECT_TRUE(statement.params.flags.multipleResults);
}

TEST_F(PrepareTest, MaxRowsThatLimitUpdatesLeaveNoQueryToSetRowCount) {
    connection.statementOptions.maxRowsLimitsUpdates = true;
    ASSERT_EQ(prepare(u"SELECT a FROM t"), Status::Ok);
    EXPECT_FALSE(statement.params.flags.needsRowCount);
}

TEST_F(PrepareTest, AnInsertThatCannotBeLoadedInBulkWarnsOrFailsByTheProtocol) {
    connection.statementOptions.enableBulkLoad = true;
    ASSERT_EQ(prepare(u"INSERT INTO t (a, b) VALUES (?, ?)"), Status::Ok);
    EXPECT_TRUE(statement.params.flags.bulkInsert);
    EXPECT_EQ(statement.params.flags.insertTable, u"t ");
    EXPECT_EQ(statement.params.flags.insertColumns, u"a, b");
    EXPECT_TRUE(errors.numbers().empty());

    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?, 5)"), Status::Ok);
    EXPECT_FALSE(statement.params.flags.bulkInsert);
    EXPECT_THAT(errors.numbers(), ::testing::ElementsAre(MessageId(TdsParamsMessage::BulkInsertNotPossible)));
    EXPECT_THAT(errors.states(), ::testing::ElementsAre("01000"));

    errors.clear();
    connection.options.bulk.protocol = 1;
    EXPECT_EQ(prepare(u"INSERT INTO t VALUES (?, 5)"), Status::Failed);
    EXPECT_THAT(errors.numbers(), ::testing::ElementsAre(MessageId(TdsParamsMessage::BulkInsertRequired)));
}

TEST_F(PrepareTest, ServerPrepareSendsTheDeclarationsAndTheTextAndTakesTheHandle) {
    ASSERT_EQ(prepare(u"SELECT ?"), Status::Ok);
    std::int32_t value = 1;
    SQLLEN length = 4;
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &length);
    statement.returnedHandles = {42};
    ASSERT_EQ(serverPrepare(statement), Status::Ok) << errors.describe();
    const std::string text = utf16Hex(u"SELECT @P1");
    const std::string declarations = utf16Hex(u"@P1 int");
    EXPECT_THAT(sentRequests(), ::testing::ElementsAre("ffff0b000000"
                                                       "000126040400000000"
                                                       "0000e7401f0904d00034"
                                                       "0e00" +
                                                       declarations +
                                                       "0000e7401f0904d00034"
                                                       "1400" +
                                                       text));
    EXPECT_TRUE(statement.handles.serverHandleHeld);
    EXPECT_EQ(statement.handles.serverHandle, 42);
}

TEST_F(PrepareTest, AServerErrorFailsThePrepare) {
    ASSERT_EQ(prepare(u"SELECT 1"), Status::Ok);
    statement.replyFails = true;
    EXPECT_EQ(serverPrepare(statement), Status::Failed);
    EXPECT_FALSE(statement.handles.serverHandleHeld);
}

TEST_F(PrepareTest, AQueryUnderAScrollableCursorIsPreparedAsACursor) {
    ASSERT_EQ(prepare(u"SELECT 1"), Status::Ok);
    statement.options.cursorType = SQL_CURSOR_STATIC;
    ASSERT_EQ(serverPrepare(statement), Status::Ok);
    EXPECT_THAT(statement.notes, ::testing::ElementsAre("cursor prepare"));
    EXPECT_EQ(statement.params.serverCursorMode, TdsProcId::CursorPrepare);
    EXPECT_TRUE(sentRequests().empty());
}

} // namespace
} // namespace vantorel::test
