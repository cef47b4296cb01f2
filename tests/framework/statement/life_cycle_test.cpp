/*
 * Follows statements through preparing, executing, closing, cancelling and sending data in pieces.
 * Many steps call the driver's exported functions directly with the driver's own handle, because a
 * driver manager checks the order of calls itself and would answer first. Such a handle belongs to
 * the current connection and has to be fetched again after connect. What reached the driver is
 * read from the hook log, or from the rows that are left in the table.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

#include <dlfcn.h>

#include <future>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

class StatementLife : public MemoryDriverTest {
protected:
    void fillTable() {
        run("CREATE TABLE t (id INTEGER)");
        run("INSERT INTO t VALUES (1), (2)");
        // Reading the log also empties it, so the statements that fill the table do not appear in
        // later comparisons.
        hookLog();
    }

    /// The driver's own function and handle, for what the manager would not let through.
    template <typename Function>
    Function* direct(const char* name) {
        // Opening a library that is already loaded gives the same instance, so the function found
        // here knows the handles that the manager's connection created.
        return reinterpret_cast<Function*>(dlsym(dlopen(libraryFile("memwire").c_str(), RTLD_NOW), name));
    }

    SQLHSTMT driverStatement() {
        // SQL_DRIVER_HSTMT reads the manager's handle from the buffer and puts the driver's in its
        // place, so the variable must hold the former before the call.
        SQLHSTMT handle = statement();
        connection().require(SQLGetInfoW(connection(), SQL_DRIVER_HSTMT, &handle, sizeof handle, nullptr));
        return handle;
    }

    std::string driverState(SQLHSTMT handle) {
        // A state has five characters. The null behind them falls on the string's own terminator.
        std::u16string state(5, u' ');
        direct<decltype(SQLGetDiagRecW)>("SQLGetDiagRecW")(SQL_HANDLE_STMT, handle, 1, sqlText(state), nullptr, nullptr,
                                                           0, nullptr);
        return utf8(state);
    }
};

TEST_F(StatementLife, ClosingKeepsAPreparedStatementAndItsBindings) {
    fillTable();
    SQLINTEGER id = 0;
    ASSERT_SQL(statement(), SQLBindCol(statement(), 1, SQL_C_SLONG, &id, 0, nullptr));
    ASSERT_SQL(statement(), statement().prepare("SELECT id FROM t"));
    for (int round = 0; round < 2; ++round) {
        // Reset in each round, so that the 1 seen below was written by this fetch through the
        // binding made before the loop.
        id = 0;
        ASSERT_SQL(statement(), SQLExecute(statement()));
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_EQ(id, 1);
        ASSERT_SQL(statement(), SQLCloseCursor(statement()));
    }
    // One prepare and two executions show that closing the cursor did not discard the prepared
    // statement.
    EXPECT_THAT(hookLog(), ElementsAre("prepare SELECT id FROM t", "execute", "execute"));

    SQLHSTMT handle = driverStatement();
    // The cursor is closed already, so the driver itself must refuse a second close.
    EXPECT_EQ(direct<decltype(SQLCloseCursor)>("SQLCloseCursor")(handle), SQL_ERROR);
    EXPECT_EQ(driverState(handle), "24000");
}

TEST_F(StatementLife, FreeStmtDropsTheBindingsThatItsOptionAndTheWorkaroundsName) {
    // The first two rows are the standard behaviour, each option dropping its own kind of binding.
    // With the third row's workaround closing drops the column as well, and with the fourth's
    // resetting the parameters drops nothing.
    const struct {
        const char* options;
        SQLUSMALLINT option;
        bool keepsColumn, keepsParameter;
    } cases[] = {
        {"", SQL_UNBIND, false, true},
        {"", SQL_RESET_PARAMS, true, false},
        {"WorkArounds=32", SQL_CLOSE, false, true},
        {"WorkArounds2=16", SQL_RESET_PARAMS, true, true},
    };
    // A bound column or parameter has a data pointer in record 1 of its descriptor. The result of
    // the call is not looked at: if there is no such record, data stays null and counts as
    // unbound.
    const auto isBound = [this](SQLINTEGER descriptor) {
        SQLPOINTER data = nullptr;
        SQLGetDescFieldW(statement().descriptor(descriptor), 1, SQL_DESC_DATA_PTR, &data, 0, nullptr);
        return data != nullptr;
    };
    SQLINTEGER id = 0;
    for (const auto& [options, option, keepsColumn, keepsParameter] : cases) {
        SCOPED_TRACE(testing::Message() << options << " option " << option);
        connect(options);
        ASSERT_SQL(statement(), SQLBindCol(statement(), 1, SQL_C_SLONG, &id, 0, nullptr));
        ASSERT_SQL(statement(),
                   SQLBindParameter(statement(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr));
        ASSERT_SQL(statement(), SQLFreeStmt(statement(), option));
        EXPECT_EQ(isBound(SQL_ATTR_APP_ROW_DESC), keepsColumn);
        EXPECT_EQ(isBound(SQL_ATTR_APP_PARAM_DESC), keepsParameter);
    }
}

TEST_F(StatementLife, ChangeThatTouchesNoRowIsNoDataOnlyForOdbc3) {
    fillTable();
    EXPECT_EQ(statement().execDirect("DELETE FROM t WHERE id = 9"), SQL_NO_DATA);
    ASSERT_SQL(statement(), statement().execDirect("UPDATE t SET id = 5"));
    SQLLEN rows = 0;
    SQLINTEGER function = 0;
    // Record 0 is the header of the diagnostics, which holds the row count and the function code
    // even after plain success.
    SQLGetDiagFieldW(SQL_HANDLE_STMT, statement(), 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr);
    SQLGetDiagFieldW(SQL_HANDLE_STMT, statement(), 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &function, 0, nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(function, SQL_DIAG_UPDATE_WHERE);

    // The same DELETE without a matching row is a plain success for an ODBC 2 application.
    connect("", SQL_OV_ODBC2);
    EXPECT_EQ(statement().execDirect("DELETE FROM t WHERE id = 9"), SQL_SUCCESS);
}

TEST_F(StatementLife, CancelFromAnotherThreadEndsTheRunningCall) {
    for (const char* capability : {"ThreadCapability=0", "ThreadCapability=1", "ThreadCapability=2"}) {
        SCOPED_TRACE(capability);
        connect(capability);
        // Fetched inside the loop, since connect has replaced the statement.
        SQLHSTMT handle = driverStatement();
        auto* const execute = direct<decltype(SQLExecDirectW)>("SQLExecDirectW");
        auto* const cancel = direct<decltype(SQLCancel)>("SQLCancel");
        // The call blocks in its own thread while this one cancels. The lambda refers to local
        // variables, so the loop below must see it end before they go out of scope.
        std::future<SQLRETURN> call =
            std::async(std::launch::async, [&] { return execute(handle, sqlText(u"WAIT"), SQL_NTS); });

        // A cancel that comes before the call has begun cancels nothing, so it is repeated. One that finds the call
        // just over clears its diagnostics, which is why only its result is looked at.
        while (call.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            EXPECT_EQ(cancel(handle), SQL_SUCCESS);
        }
        EXPECT_EQ(call.get(), SQL_ERROR);
        // The cancel must end only the call, leaving the statement fit for the next one.
        EXPECT_EQ(statement().run("ECHO usable"), (Rows{{"usable"}}));
    }
}

TEST_F(StatementLife, CancelBeforeTheFirstParamDataEndsTheWaitForData) {
    fillTable();
    // Tells the driver that the value will be sent later. The variable is read when the statement
    // is executed, so it must live until then.
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_SQL(statement(), SQLBindParameter(statement(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                             &atExecution, 0, &atExecution));
    SQLHSTMT handle = driverStatement();
    ASSERT_EQ(direct<decltype(SQLExecDirectW)>("SQLExecDirectW")(handle, sqlText(u"INSERT INTO t VALUES (?)"), SQL_NTS),
              SQL_NEED_DATA);
    EXPECT_EQ(direct<decltype(SQLCancel)>("SQLCancel")(handle), SQL_SUCCESS_WITH_INFO);
    // The cancel has ended the wait for data, so asking for the next parameter is now out of
    // sequence.
    EXPECT_EQ(direct<decltype(SQLParamData)>("SQLParamData")(handle, nullptr), SQL_ERROR);
    EXPECT_EQ(driverState(handle), "HY010");
    // Still the two rows of fillTable: the cancelled INSERT added none.
    EXPECT_EQ(statement().run("SELECT id FROM t").size(), 2U);
}

TEST_F(StatementLife, SuspendedCallSurvivesACallOutOfSequence) {
    fillTable();
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
    SQLHSTMT handle = driverStatement();
    ASSERT_EQ(statement().execDirect("INSERT INTO t VALUES (3)"), SQL_STILL_EXECUTING);
    // A fetch is not allowed while the INSERT is suspended. It must fail without ending the
    // suspended call, which is continued below.
    EXPECT_EQ(direct<decltype(SQLFetch)>("SQLFetch")(handle), SQL_ERROR);
    EXPECT_EQ(driverState(handle), "HY010");

    SQLRETURN result = SQL_STILL_EXECUTING;
    // Repeating the call with the same text continues it. The limit of five keeps a call that
    // never finishes from hanging the test.
    for (int calls = 0; calls < 5 && result == SQL_STILL_EXECUTING; ++calls) {
        result = statement().execDirect("INSERT INTO t VALUES (3)");
    }
    EXPECT_EQ(result, SQL_SUCCESS);
    // A single 3 shows that the repeated calls carried on one INSERT and did not start new ones.
    EXPECT_EQ(run("SELECT id FROM t"), (Rows{{"1"}, {"2"}, {"3"}}));
}

// The sequence that the standard allows is answered alike whether a driver manager stands between or not.
TEST_F(StatementLife, DataAtExecutionWorksWithoutADriverManager) {
    for (const bool direct : {false, true}) {
        for (const char* options : {"", "Switches=takesLongDataInPieces 1"}) {
            SCOPED_TRACE(direct ? "direct" : "through the manager");
            SCOPED_TRACE(options);
            connect(options);
            run("CREATE TABLE t (a TEXT)");
            SQLHSTMT handle = direct ? driverStatement() : statement();
            // The loop variable hides the member template of the same name, so the latter needs
            // this-> here.
            auto* const bindParameter =
                direct ? this->direct<decltype(SQLBindParameter)>("SQLBindParameter") : &SQLBindParameter;
            auto* const execDirect =
                direct ? this->direct<decltype(SQLExecDirectW)>("SQLExecDirectW") : &SQLExecDirectW;
            auto* const paramData = direct ? this->direct<decltype(SQLParamData)>("SQLParamData") : &SQLParamData;
            auto* const put = direct ? this->direct<decltype(SQLPutData)>("SQLPutData") : &SQLPutData;
            const auto state = [&] { return direct ? driverState(handle) : statement().messages(); };
            // Announces the total length, three pieces of 5000, encoded as a negative number.
            SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(15000);
            // The value pointer is not an address but a token, which SQLParamData hands back to
            // tell the application which parameter wants its data.
            ASSERT_EQ(bindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0,
                                    reinterpret_cast<SQLPOINTER>(1), 0, &atExecution),
                      SQL_SUCCESS);
            ASSERT_EQ(execDirect(handle, sqlText(u"INSERT INTO t VALUES (?)"), SQL_NTS), SQL_NEED_DATA) << state();
            SQLPOINTER token = nullptr;
            // The first call names the parameter that needs data. The second, after the pieces,
            // finds none left and completes the INSERT.
            ASSERT_EQ(paramData(handle, &token), SQL_NEED_DATA) << state();
            EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(1));
            std::string piece(5000, 'x');
            for (int count = 0; count < 3; ++count) {
                ASSERT_EQ(put(handle, piece.data(), static_cast<SQLLEN>(piece.size())), SQL_SUCCESS)
                    << count << " " << state();
            }
            ASSERT_EQ(paramData(handle, &token), SQL_SUCCESS) << state();
            EXPECT_EQ(run("SELECT a FROM t"), (Rows{{std::string(15000, 'x')}}));
        }
    }
}

} // namespace
} // namespace vantorel::test
