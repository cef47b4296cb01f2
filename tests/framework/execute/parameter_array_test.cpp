#include "tests/framework/params/parameter_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr const char* insert = "INSERT INTO t VALUES (?, ?)";
constexpr std::size_t mostSets = 5;

enum class Layout { ByColumn, ByRow };

class ParameterArrayTest : public ParameterTest {
protected:
    void open(std::string_view options) {
        connect(options);
        run("CREATE TABLE t (id INTEGER KEY, name VARCHAR)");
    }

    /// One set for each id, named by its place from "a" on; a set with the id 0 is ignored. The values lie one bind
    /// offset behind the bound addresses.
    void bindSets(const std::vector<SQLINTEGER>& ids, Layout layout = Layout::ByColumn) {
        Buffers& used = buffers_[1];
        for (std::size_t set = 0; set < ids.size(); ++set) {
            used.rows[set].id = used.ids[set] = ids[set];
            used.rows[set].name[0] = used.names[set][0] = static_cast<char>('a' + set);
            used.rows[set].length = used.lengths[set] = SQL_NTS;
            operations_[set] = ids[set] == 0 ? SQL_PARAM_IGNORE : SQL_PARAM_PROCEED;
        }
        statuses.assign(ids.size(), 99);
        Buffers& bound = buffers_[0];
        const bool byRow = layout == Layout::ByRow;
        statement().set(SQL_ATTR_PARAM_BIND_TYPE, byRow ? sizeof(Row) : SQL_BIND_BY_COLUMN);
        statement().set(SQL_ATTR_PARAMSET_SIZE, ids.size());
        statement().setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset_);
        statement().setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations_);
        statement().setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data());
        statement().setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
        bind(1, integerAt(byRow ? &bound.rows[0].id : bound.ids));
        bind(2, {.value = byRow ? bound.rows[0].name : bound.names[0],
                 .bufferLength = sizeof bound.names[0],
                 .length = byRow ? &bound.rows[0].length : bound.lengths});
        hookLog();
        serverEvents();
    }

    SQLLEN& nameLength(std::size_t set) { return buffers_[1].lengths[set]; }

    std::vector<SQLUSMALLINT> statuses;
    SQLULEN processed = 0;

private:
    struct Row {
        SQLINTEGER id;
        char name[3];
        SQLLEN length;
    };
    struct Buffers {
        Row rows[mostSets];
        SQLINTEGER ids[mostSets];
        char names[mostSets][3];
        SQLLEN lengths[mostSets];
    };

    Buffers buffers_[2] = {};
    SQLLEN offset_ = sizeof(Buffers);
    SQLUSMALLINT operations_[mostSets] = {};
};

TEST_F(ParameterArrayTest, EachModeReportsItsSetsInBothLayouts) {
    const struct {
        int mode;
        std::vector<SQLINTEGER> ids;
        SQLRETURN result;
        std::vector<SQLUSMALLINT> statuses;
        SQLULEN processed;
        std::vector<std::string> stored;
        std::size_t executions;
    } cases[] = {
        {0, {1, 2, 0, 4, 5}, SQL_SUCCESS, {0, 0, 7, 0, 0}, 5, {"a", "b", "d", "e"}, 4},
        {0, {1, 2, 0, 1, 5}, SQL_SUCCESS_WITH_INFO, {0, 0, 7, 5, 7}, 4, {"a", "b"}, 3},
        {0, {0, 0}, SQL_NO_DATA, {7, 7}, 2, {}, 0},
        {1, {1, 2, 3}, SQL_SUCCESS, {0, 0, 0}, 3, {"a", "b", "c"}, 1},
        {1, {1, 2, 3, 0}, SQL_SUCCESS, {0, 0, 0, 7}, 4, {"a", "b", "c"}, 1},
        {1, {1, 2, 0, 1, 5}, SQL_SUCCESS_WITH_INFO, {0, 0, 7, 5, 0}, 5, {"a", "b", "e"}, 1},
        {1, {0, 2, 0}, SQL_SUCCESS, {7, 0, 7}, 3, {"b"}, 1},
        {1, {0, 0}, SQL_NO_DATA, {7, 7}, 2, {}, 0},
        {2, {1, 2, 0, 1, 5}, SQL_SUCCESS_WITH_INFO, {0, 0, 7, 5, 0}, 5, {"a", "b", "e"}, 1},
    };
    for (const Layout layout : {Layout::ByColumn, Layout::ByRow}) {
        for (const auto& expected : cases) {
            SCOPED_TRACE(testing::Message() << "case " << &expected - cases << " layout " << static_cast<int>(layout));
            open("Switches=arrayMode " + std::to_string(expected.mode));
            bindSets(expected.ids, layout);
            ASSERT_EQ(statement().execDirect(insert), expected.result) << statement().messages();
            EXPECT_EQ(statuses, expected.statuses);
            EXPECT_EQ(processed, expected.processed);
            if (expected.result != SQL_NO_DATA) {
                EXPECT_EQ(rowCount(), static_cast<SQLLEN>(expected.stored.size()));
            }
            EXPECT_EQ(logged("execute").size(), expected.executions);
            EXPECT_EQ(column("SELECT name FROM t"), expected.stored);
        }
    }
}

TEST_F(ParameterArrayTest, TheDiagnosticOfAFailedSetCarriesItsNumber) {
    open("");
    bindSets({1, 2, 1});
    ASSERT_EQ(statement().execDirect(insert), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement().states(), ElementsAre("23000"));
    SQLLEN row = 0;
    SQLGetDiagFieldW(SQL_HANDLE_STMT, statement(), 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    EXPECT_EQ(row, 3);

    EXPECT_EQ(statement().execDirect(insert), SQL_ERROR);
    EXPECT_THAT(statuses, ElementsAre(5, 7, 7));
}

TEST_F(ParameterArrayTest, ARefusedValueFailsItsOwnSetAndTheSetsBeforeItStandAsTheModeRunsThem) {
    // Set by set, the sets before the refused one have run; collected, none has gone out.
    const struct {
        int mode;
        std::size_t refused;
        SQLRETURN result;
        std::vector<SQLUSMALLINT> statuses;
        std::vector<std::string> stored;
    } cases[] = {
        {0, 0, SQL_ERROR, {5, 7, 7}, {}},
        {0, 1, SQL_SUCCESS_WITH_INFO, {0, 5, 7}, {"a"}},
        {1, 0, SQL_ERROR, {5, 7, 7}, {}},
        {1, 2, SQL_ERROR, {7, 7, 5}, {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << expected.mode << " refused " << expected.refused);
        open("Switches=arrayMode " + std::to_string(expected.mode));
        bindSets({1, 2, 3});
        nameLength(expected.refused) = -7;
        ASSERT_EQ(statement().execDirect(insert), expected.result) << statement().messages();
        EXPECT_THAT(statement().states(), ElementsAre("HY090"));
        SQLLEN row = 0;
        SQLGetDiagFieldW(SQL_HANDLE_STMT, statement(), 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        EXPECT_EQ(row, static_cast<SQLLEN>(expected.refused + 1));
        EXPECT_EQ(statuses, expected.statuses);
        EXPECT_EQ(processed, expected.refused + 1);
        if (expected.result != SQL_ERROR) {
            EXPECT_EQ(rowCount(), static_cast<SQLLEN>(expected.stored.size()));
        }
        EXPECT_EQ(column("SELECT name FROM t"), expected.stored);
    }
}

TEST_F(ParameterArrayTest, EachModeSendsItsOwnWay) {
    const std::vector<std::string> expected[] = {
        {"send 1 mode 0", "send 2 mode 0", "execute", "send 1 mode 0", "send 2 mode 0", "execute"},
        {"send 1 mode 0", "send 2 mode 0", "send 1 mode 0", "send 2 mode 0", "sets 2", "execute"},
        {"send 1 mode 5", "send 2 mode 5", "execute"},
    };
    for (int mode = 0; mode <= 2; ++mode) {
        open("Switches=arrayMode " + std::to_string(mode));
        statement().prepare(insert);
        bindSets({1, 0, 3});
        ASSERT_SQL(statement(), SQLExecute(statement()));
        EXPECT_THAT(hookLog(), ElementsAreArray(expected[mode]));
    }
}

TEST_F(ParameterArrayTest, ABulkInsertTakesASingleSetAsAnArray) {
    open("EnableBulkLoad=1;BulkLoadThreshold=1;Switches=arrayMode 2");
    bindSets({1});
    ASSERT_SQL(statement(), statement().execDirect(insert));
    EXPECT_THAT(logged("send"), ElementsAre("send 1 mode 5", "send 2 mode 5"));
}

TEST_F(ParameterArrayTest, WholeArraysAreCheckedBeforeAnythingIsExecuted) {
    open("Switches=arrayMode 2");
    bindSets({1, 2, 3});
    nameLength(2) = -7;
    EXPECT_EQ(statement().execDirect(insert), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HY090"));
    EXPECT_THAT(logged("execute"), ElementsAre());
}

TEST_F(ParameterArrayTest, AnArrayNeedsABufferLength) {
    open("");
    bindSets({1, 2});
    SQLSetDescFieldW(statement().descriptor(SQL_ATTR_APP_PARAM_DESC), 2, SQL_DESC_OCTET_LENGTH, sqlNumber(~SQLULEN{0}),
                     0);
    EXPECT_EQ(statement().execDirect(insert), SQL_ERROR);
    EXPECT_THAT(statement().messages(), HasSubstr("needs a buffer length"));
}

TEST_F(ParameterArrayTest, AFailureLeavesTheApplicationItsArraySize) {
    open("Switches=arrayMode 1");
    run("INSERT INTO t VALUES (2, 'taken')");
    bindSets({0, 2, 0});
    EXPECT_EQ(statement().execDirect(insert), SQL_ERROR);
    EXPECT_THAT(statuses, ElementsAre(7, 5, 7));
    EXPECT_EQ(statement().get(SQL_ATTR_PARAMSET_SIZE), 3U);
}

TEST_F(ParameterArrayTest, DataAtExecutionInTheMiddleKeepsTheEarlierStatuses) {
    for (int mode = 0; mode <= 2; ++mode) {
        open("Switches=arrayMode " + std::to_string(mode));
        bindSets({1, 2, 0, 4});
        nameLength(1) = SQL_DATA_AT_EXEC;
        ASSERT_EQ(statement().execDirect(insert), SQL_NEED_DATA);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(statement(), &token), SQL_NEED_DATA);
        EXPECT_EQ(processed, 2U);
        char late[] = "late";
        SQLPutData(statement(), late, SQL_NTS);
        ASSERT_SQL(statement(), SQLParamData(statement(), &token));
        EXPECT_THAT(statuses, ElementsAre(0, 0, 7, 0)) << mode;
        EXPECT_EQ(rowCount(), 3);
        EXPECT_THAT(column("SELECT name FROM t"), ElementsAre("a", "late", "d"));
    }
}

TEST_F(ParameterArrayTest, SetsCollectedBeforeAFailureDoNotGoOutWithTheNextExecution) {
    for (const SQLLEN faultyLength : {-7, SQL_DATA_AT_EXEC}) {
        open("Switches=arrayMode 1");
        statement().prepare(insert);
        bindSets({1, 2});
        nameLength(1) = faultyLength;
        SQLRETURN result = SQLExecute(statement());
        if (result == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            SQLParamData(statement(), &token);
            std::string tooLong(100, 'x');
            result = SQLPutData(statement(), tooLong.data(), SQL_NTS);
        }
        ASSERT_EQ(result, SQL_ERROR);

        bindSets({0, 2});
        ASSERT_SQL(statement(), SQLExecute(statement()));
        EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("2")) << faultyLength;
    }
}

TEST_F(ParameterArrayTest, AnArraySizeOfZeroStillExecutesOnce) {
    open("");
    bindSets({1});
    SQLSetDescFieldW(statement().descriptor(SQL_ATTR_APP_PARAM_DESC), 0, SQL_DESC_ARRAY_SIZE, sqlNumber(0), 0);
    ASSERT_SQL(statement(), statement().execDirect(insert));
    EXPECT_THAT(column("SELECT id FROM t"), ElementsAre("1"));
}

TEST_F(ParameterArrayTest, AnUnknownRowCountStaysUnknown) {
    open("");
    run("SET rowCountUnknown 1");
    bindSets({1, 2, 3});
    ASSERT_SQL(statement(), statement().execDirect(insert));
    EXPECT_EQ(rowCount(), -1);
}

TEST_F(ParameterArrayTest, SetsShareOneTransactionWhereACommitDropsTheStatement) {
    for (const SQLULEN async : {SQL_ASYNC_ENABLE_OFF, SQL_ASYNC_ENABLE_ON}) {
        for (const SQLINTEGER lastId : {3, 1}) {
            open("Switches=commitDeletes 1");
            bindSets({1, 2, lastId});
            statement().set(SQL_ATTR_ASYNC_ENABLE, async);
            SQLRETURN result = SQL_STILL_EXECUTING;
            while (result == SQL_STILL_EXECUTING) {
                result = statement().execDirect(insert);
            }
            EXPECT_EQ(result, lastId == 3 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
            EXPECT_THAT(serverEvents(), ElementsAre("local begin", "local commit"));
            run("DELETE FROM t");
            EXPECT_THAT(serverEvents(), ElementsAre()) << "autocommit is still off";
        }
    }
}

TEST_F(ParameterArrayTest, ASuspendedArrayGoesOnWhereItWas) {
    const int suspensions[] = {4, 2, 2};
    for (int mode = 0; mode <= 2; ++mode) {
        open("Switches=arrayMode " + std::to_string(mode));
        bindSets({1, 0, 3, 4});
        statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
        for (int call = 0; call < suspensions[mode]; ++call) {
            ASSERT_EQ(statement().execDirect(insert), SQL_STILL_EXECUTING);
        }
        ASSERT_SQL(statement(), statement().execDirect(insert));
        EXPECT_THAT(statuses, ElementsAre(0, 7, 0, 0));
        EXPECT_EQ(statement().get(SQL_ATTR_PARAMSET_SIZE), 4U);
        EXPECT_THAT(column("SELECT name FROM t"), ElementsAre("a", "c", "d"));
    }
}

} // namespace
} // namespace vantorel::test
