/*
 * Drives the failover of an ODBC connection between the servers "one" and "two" and checks what
 * each statement is told about it. A test connects with the options under study, leaves cursors at
 * known rows, breaks the connection and makes the next call, which is where the loss is noticed.
 * next() folds the outcome of a fetch into one string: a row number, "end" or SQLSTATEs.
 * serverEvents() yields what was logged since it was last read, so the order of its calls matters.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

#include <array>
#include <future>
#include <latch>

namespace vantorel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr int rowCount = 20;
constexpr const char* query = "SELECT n, word FROM t";

/// The servers "one" and "two" hold the same tables.
class FailoverTest : public MemoryDriverTest {
protected:
    // Both servers are brought up first, as an earlier pass of a loop may have left one down. The
    // braces keep the semicolon inside the password. Odd rows get kind 256 and even rows 512,
    // which lets tests pick or delete every other row.
    void open(std::string_view options) {
        setServerDown("one", false);
        setServerDown("two", false);
        connect("HOST=one;AlternateServers=(HostName=two);UID=ann;PWD={a;b};" + std::string(options));
        run("CREATE TABLE t (n INTEGER, word VARCHAR(30), kind INTEGER)");
        for (int row = 1; row <= rowCount; ++row) {
            const std::string number = std::to_string(row);
            run("INSERT INTO t VALUES (" + number + ", 'word " + number + "', " + (row % 2 ? "256" : "512") + ")");
        }
        // Reading the events here discards those of connecting and filling, so that a test can
        // expect an empty log.
        serverEvents();
    }

    /// Runs SQL where the connection under test does not see it.
    static void elsewhere(std::string_view sql) {
        const Environment environment;
        const Connection other(environment, driverString("HOST=admin"));
        Statement(other).run(sql);
    }

    static void skip(Statement& cursor, int rows) {
        for (int row = 0; row < rows; ++row) {
            cursor.require(SQLFetch(cursor));
        }
    }

    static void openAt(Statement& cursor, int rows) {
        cursor.require(cursor.execDirect(query));
        skip(cursor, rows);
    }

    /// The first column of the next row, or the SQLSTATEs of a fetch that is no plain success.
    static std::string next(Statement& cursor) {
        const SQLRETURN result = SQLFetch(cursor);
        // SQL_SUCCESS_WITH_INFO is no plain success either, so a warning turns up as its state and
        // fails a comparison with a row number.
        return result == SQL_SUCCESS ? cursor.text(1) : result == SQL_NO_DATA ? "end" : statesOf(cursor);
    }

    static std::string statesOf(const OdbcHandle& handle) {
        std::string states;
        for (const std::string& state : handle.states()) {
            // States are joined with a space, so comparing the result with a single state also
            // checks that no second one was reported.
            states += (states.empty() ? "" : " ") + state;
        }
        return states;
    }

    std::string server() { return connection().textInfo(SQL_SERVER_NAME); }
};

TEST_F(FailoverTest, WithoutAModeTheLossIsTheCallsError) {
    open("FailoverMode=0");
    openAt(statement(), 1);
    setServerDown("one");
    EXPECT_EQ(next(statement()), "08S01");
    EXPECT_THAT(serverEvents(), testing::IsEmpty());
}

TEST_F(FailoverTest, ExtendedModeKeepsStatementsAndAttributesButLosesResults) {
    open("FailoverMode=1");
    ASSERT_SQL(connection(), connection().set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
    ASSERT_SQL(connection(), connection().set(SQL_ATTR_MAX_ROWS, 7));
    Statement prepared(connection());
    // Overrides the connection's limit of 7 for this statement: after the failover it returns 3
    // rows, while statement() returns 7.
    ASSERT_SQL(prepared, prepared.set(SQL_ATTR_MAX_ROWS, 3));
    ASSERT_SQL(prepared, prepared.prepare(query));
    Statement bystander(connection());
    openAt(bystander, 1);
    openAt(statement(), 1);

    setServerDown("one");
    EXPECT_EQ(next(statement()), "40001");
    EXPECT_THAT(statement().messages(), HasSubstr("two"));
    EXPECT_THAT(serverEvents(), Contains("two connect ann/a;b"));
    EXPECT_EQ(SQLCloseCursor(statement()), SQL_SUCCESS);
    EXPECT_EQ(statement().run(query).size(), 7U);

    EXPECT_EQ(next(bystander), "40001");
    // This statement was prepared but had not been run, so it had no result to lose. It executes
    // on the new server with a mere warning, whereas the bystander with its open cursor gets
    // 40001.
    EXPECT_EQ(SQLExecute(prepared), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statesOf(prepared), "01000");
    EXPECT_EQ(prepared.rows().size(), 3U);

    SQLUINTEGER isolation = 0;
    ASSERT_SQL(connection(), SQLGetConnectAttrW(connection(), SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr));
    EXPECT_EQ(isolation, SQL_TXN_SERIALIZABLE);
}

TEST_F(FailoverTest, QueriesGoOnAtTheirNextRowThroughTwoFailovers) {
    for (const char* options : {"FailoverGranularity=0", "FailoverGranularity=1", "FailoverGranularity=2",
                                "FailoverGranularity=3", "FailoverCacheSize=0"}) {
        SCOPED_TRACE(options);
        open("FailoverMode=2;" + std::string(options));
        Statement bystander(connection());
        openAt(bystander, 3);
        Statement finished(connection());
        // All 20 rows are read but the end has not been seen yet. After both failovers the next
        // fetch must say "end" and not start over.
        openAt(finished, rowCount);
        Statement abandoned(connection());
        ASSERT_SQL(abandoned, abandoned.prepare(query));
        ASSERT_SQL(abandoned, SQLExecute(abandoned));
        skip(abandoned, 2);
        openAt(statement(), 10);

        setServerDown("one");
        EXPECT_EQ(next(statement()), "11");
        EXPECT_EQ(server(), "two");
        // Checked before the bystander fetches again: the columns of row 3, which came from the
        // lost server, must stay readable.
        EXPECT_EQ(bystander.text(2), "word 3");
        EXPECT_EQ(next(bystander), "4");
        ASSERT_SQL(abandoned, SQLCloseCursor(abandoned));
        ASSERT_SQL(abandoned, SQLExecute(abandoned));
        EXPECT_EQ(next(abandoned), "1");

        // Server one comes back before two goes down, otherwise the second failover would find no
        // server.
        setServerDown("one", false);
        setServerDown("two");
        EXPECT_EQ(next(bystander), "5");
        // Row 11 was delivered after the first failover, so rows 12 to 20 remain, which makes
        // nine.
        EXPECT_EQ(statement().rows().size(), 9U);
        EXPECT_EQ(next(finished), "end");
        EXPECT_EQ(next(abandoned), "2");
    }
}

TEST_F(FailoverTest, GranularityDecidesWhatChangedRowsMean) {
    const char* const change = "UPDATE t SET word = 'other' WHERE n = 4";
    // Removes the ten odd rows and row 2, which leaves nine. The cursor has already read ten, so
    // even granularity 3, which puts up with changed values, cannot go on and reports 40003.
    const char* const shorten = "DELETE FROM t WHERE kind = 256; DELETE FROM t WHERE n = 2";
    const struct {
        int granularity;
        const char* sql;
        const char* outcome;
        bool connectionServes;
    } cases[] = {
        {0, change, "40003", true},  {1, change, "40003", true},
        {2, change, "08S01", false}, {3, change, "11", true},
        {3, shorten, "40003", true}, {0, "UPDATE t SET word = 'other' WHERE n = 11", "11", true},
    };
    // The cursor stands at row 10. Changing row 4 touches a row already delivered, and granularity
    // 2 then gives up the whole connection. Changing row 11 touches one not yet delivered, so the
    // last case goes on even at granularity 0.
    for (const auto& [granularity, sql, outcome, connectionServes] : cases) {
        SCOPED_TRACE(std::to_string(granularity) + " " + sql);
        open("FailoverMode=2;FailoverGranularity=" + std::to_string(granularity));
        openAt(statement(), 10);
        elsewhere(sql);
        setServerDown("one");
        EXPECT_EQ(next(statement()), outcome);
        EXPECT_EQ(Statement(connection()).execDirect(query) == SQL_SUCCESS, connectionServes);
    }
}

TEST_F(FailoverTest, ChangedRowsOfAnotherStatementAreReportedAtItsOwnNextCall) {
    open("FailoverMode=2");
    openAt(statement(), 10);
    elsewhere("UPDATE t SET word = NULL WHERE n = 10");
    setServerDown("one");
    // This query meets the loss and still succeeds, as it has delivered no rows that could have
    // changed. The cursor at row 10 hears of its changed row when it is next used.
    EXPECT_EQ(run(query).size(), rowCount);
    EXPECT_EQ(next(statement()), "40003");
    EXPECT_EQ(SQLCloseCursor(statement()), SQL_SUCCESS);
}

TEST_F(FailoverTest, StatementThatCannotBePreparedAgainEndsOnlyAnAtomicFailover) {
    for (const bool isAtomic : {false, true}) {
        SCOPED_TRACE(isAtomic);
        open(isAtomic ? "FailoverMode=1;FailoverGranularity=1" : "FailoverMode=1;FailoverGranularity=0");
        run("CREATE TABLE u (n INTEGER)");
        Statement orphan(connection());
        ASSERT_SQL(orphan, orphan.prepare("SELECT n FROM u"));
        // Puts a table without column n in place of u, so preparing the orphan's query on the
        // other server must fail. At granularity 0 that costs the orphan alone; at granularity 1
        // the failover is given up and the connection with it.
        elsewhere("CREATE TABLE u (other INTEGER)");
        setServerDown("one");
        EXPECT_EQ(statement().execDirect(query), SQL_ERROR);
        EXPECT_THAT(statement().states(), Contains(isAtomic ? "08S01" : "40001"));
        EXPECT_EQ(SQLExecute(orphan), SQL_ERROR);
        EXPECT_EQ(Statement(connection()).execDirect(query), isAtomic ? SQL_ERROR : SQL_SUCCESS);
    }
}

TEST_F(FailoverTest, WithNoServerLeftEveryStatementSaysSoOnce) {
    open("FailoverMode=2;FailoverGranularity=3");
    Statement bystander(connection());
    openAt(statement(), 1);
    setServerDown("one");
    setServerDown("two");
    EXPECT_THAT(next(statement()), StartsWith("08S01"));
    EXPECT_THAT(statement().diagnostics().at(0).message, HasSubstr("no server could take its place. (HostName=two)"));
    EXPECT_EQ(bystander.execDirect(query), SQL_ERROR);
    EXPECT_THAT(bystander.messages(), HasSubstr("no server could take its place"));

    setServerDown("two", false);
    // A later call tries the servers again and finds two. The result of statement() does not come
    // back with it: the next fetch gives 40001 in spite of FailoverMode=2.
    EXPECT_EQ(run(query).size(), rowCount);
    EXPECT_EQ(next(statement()), "40001");
}

TEST_F(FailoverTest, OnlyAQueryIsIssuedAgain) {
    for (const bool isPrepared : {false, true}) {
        for (const std::string sql :
             {query, "INSERT INTO t VALUES (0, '', 0)", "UPDATE t SET n = 0", "DELETE FROM t"}) {
            SCOPED_TRACE(sql + (isPrepared ? ", prepared" : ""));
            open("FailoverMode=2");
            const Rows before = run(query);
            ASSERT_SQL(statement(), isPrepared ? statement().prepare(sql) : SQLRETURN{SQL_SUCCESS});
            setServerDown("one");
            const SQLRETURN result = isPrepared ? SQLExecute(statement()) : statement().execDirect(sql);
            // Repeating a query changes nothing, so it succeeds without even a warning. Whether
            // the lost server carried out one of the other statements cannot be known, and a
            // repeat might apply it twice, so the application gets 40001 and the table must be as
            // before.
            EXPECT_EQ(result, sql == query ? SQL_SUCCESS : SQL_ERROR);
            EXPECT_EQ(statesOf(statement()), sql == query ? "" : "40001");
            EXPECT_EQ(run(query), before);
        }
    }
}

TEST_F(FailoverTest, OpenTransactionIsReportedAsLost) {
    for (const bool atCommit : {false, true}) {
        SCOPED_TRACE(atCommit);
        open("FailoverMode=2");
        ASSERT_SQL(connection(), connection().set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        openAt(statement(), 1);
        setServerDown("one");
        if (atCommit) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection(), SQL_COMMIT), SQL_ERROR);
            EXPECT_EQ(statesOf(connection()), "40001");
        }
        EXPECT_EQ(next(statement()), "40001");
        // This reading also takes the reconnect out of the log, so the check below sees just the
        // new transaction that the query begins on server two.
        EXPECT_THAT(serverEvents(), Not(Contains(HasSubstr("commit"))));

        run(query);
        ASSERT_SQL(connection(), SQLEndTran(SQL_HANDLE_DBC, connection(), SQL_COMMIT));
        EXPECT_THAT(serverEvents(), ElementsAre("two begin", "two commit"));
    }
}

TEST_F(FailoverTest, QueryRunsAgainWithTheValuesThatItHad) {
    open("FailoverMode=2");
    run("UPDATE t SET word = 'same'");
    {
        // The number begins with a zero byte and has no length variable.
        const auto kind = std::make_unique<SQLINTEGER>(512);
        const auto word = std::make_unique<std::u16string>(u"same");
        SQLBindParameter(statement(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, kind.get(), 0, nullptr);
        SQLBindParameter(statement(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 9, 0, word->data(), 0, nullptr);
        // Both buffers are freed at the end of the block, so the repeated query has to use values
        // kept from this execution. Every word is 'same', hence kind = 512 selects rows 2, 4, 6
        // and so on; two are skipped and 6 comes next.
        ASSERT_SQL(statement(), statement().execDirect("SELECT n FROM t WHERE kind = ? AND word = ?"));
    }
    skip(statement(), 2);
    setServerDown("one");
    EXPECT_EQ(next(statement()), "6");
}

TEST_F(FailoverTest, ResultThatCannotBeRepeatedIsLostRatherThanWrong) {
    const std::pair<const char*, void (*)(Statement&)> cases[] = {
        {"second result",
         [](Statement& cursor) {
             cursor.require(cursor.execDirect("SELECT n FROM t; SELECT kind FROM t"));
             cursor.require(SQLMoreResults(cursor));
         }},
        {"data at execution",
         [](Statement& cursor) {
             // Static because the binding still holds this address after the lambda has returned.
             // It serves as the length indicator and also as the value pointer, which SQLParamData
             // hands back as the token.
             static SQLLEN later = SQL_DATA_AT_EXEC;
             SQLPOINTER token = nullptr;
             char value[] = "256";
             SQLBindParameter(cursor, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, &later, 0, &later);
             ASSERT_EQ(cursor.execDirect("SELECT n FROM t WHERE kind = ?"), SQL_NEED_DATA);
             ASSERT_EQ(SQLParamData(cursor, &token), SQL_NEED_DATA);
             cursor.require(SQLPutData(cursor, value, SQL_NTS));
             cursor.require(SQLParamData(cursor, &token));
         }},
    };
    for (const auto& [name, begin] : cases) {
        SCOPED_TRACE(name);
        open("FailoverMode=2");
        begin(statement());
        setServerDown("one");
        EXPECT_EQ(next(statement()), "40001");
    }
}

TEST_F(FailoverTest, RowsetThatTheLossCutShortIsFetchedAgainWhole) {
    for (const SQLULEN cursorType : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN}) {
        SCOPED_TRACE(cursorType);
        open("FailoverMode=2");
        std::array<SQLINTEGER, 4> numbers{};
        statement().require(statement().set(SQL_ATTR_CURSOR_TYPE, cursorType));
        statement().require(statement().set(SQL_ATTR_ROW_ARRAY_SIZE, numbers.size()));
        statement().require(SQLBindCol(statement(), 1, SQL_C_SLONG, numbers.data(), 0, nullptr));
        // The 2 counts fetches, not rows: two rowsets of four take the cursor through row 8.
        openAt(statement(), 2);
        // Makes the link break during the fetch that follows. The application must get rows 9 to
        // 12 with no gap, no repeat and no sign of the break.
        run("SET callsUntilLinkLoss 2");
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_THAT(numbers, ElementsAre(9, 10, 11, 12));
        run("SET callsUntilLinkLoss 1");
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_THAT(numbers, ElementsAre(13, 14, 15, 16));
    }
}

TEST_F(FailoverTest, ScrollingCursorIsCheckedOnTheRowsThatItHasVisited) {
    for (const auto& [changedRow, outcome] : {std::pair{"3", "7"}, {"15", "40003"}}) {
        SCOPED_TRACE(changedRow);
        open("FailoverMode=2");
        statement().require(statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
        openAt(statement(), 0);
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 15));
        // Going back to row 6 leaves row 15 visited but ahead of the cursor. What counts is the
        // visit, not the position: a change to row 3, which was passed over, does no harm, while
        // one to row 15 gives 40003.
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 6));
        elsewhere("UPDATE t SET word = 'other' WHERE n = " + std::string(changedRow));
        setServerDown("one");
        EXPECT_EQ(next(statement()), outcome);
    }
}

TEST_F(FailoverTest, AsynchronousFetchGoesOnAtItsRow) {
    open("FailoverMode=2");
    openAt(statement(), 10);
    statement().require(statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
    setServerDown("one");
    SQLRETURN result = SQL_STILL_EXECUTING;
    // next() would take SQL_STILL_EXECUTING for an outcome, so the fetch is repeated here until it
    // has ended.
    while (result == SQL_STILL_EXECUTING) {
        result = SQLFetch(statement());
    }
    ASSERT_SQL(statement(), result);
    EXPECT_EQ(statement().text(1), "11");
}

TEST_F(FailoverTest, ExplicitDescriptorsFollowAndFreedOnesAreNotMissed) {
    open("FailoverMode=2");
    OdbcHandle freed(SQL_HANDLE_DESC, &connection());
    OdbcHandle kept(SQL_HANDLE_DESC, &connection());
    statement().require(statement().setPointer(SQL_ATTR_APP_PARAM_DESC, freed));
    statement().require(statement().setPointer(SQL_ATTR_APP_ROW_DESC, kept));
    // ODBC puts the statement back on its automatic parameter descriptor, so the failover must not
    // look for the freed one.
    freed.free();
    SQLINTEGER number = 0;
    statement().require(SQLBindCol(statement(), 1, SQL_C_SLONG, &number, 0, nullptr));
    openAt(statement(), 10);
    setServerDown("one");
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_EQ(number, 11);
    // The binding goes with its descriptor, so row 12 is fetched without touching number, which
    // stays at 11.
    EXPECT_EQ(kept.free(), SQL_SUCCESS);
    EXPECT_EQ(next(statement()), "12");
    EXPECT_EQ(number, 11);
}

TEST_F(FailoverTest, SpareServesOneFailoverWithoutAConnect) {
    open("FailoverMode=2;FailoverPreconnect=1");
    openAt(statement(), 10);
    // Breaks the link while both servers stay up. The spare takes over without a connect in the
    // log; after that it is used up, and the second loss has to connect.
    run("SET callsUntilLinkLoss 0");
    EXPECT_EQ(next(statement()), "11");
    EXPECT_THAT(serverEvents(), testing::IsEmpty());
    run("SET callsUntilLinkLoss 0");
    EXPECT_EQ(next(statement()), "12");
    EXPECT_THAT(serverEvents(), Contains(HasSubstr(" connect ")));
}

TEST_F(FailoverTest, ThreadsThatShareAConnectionNeverGetAWrongRow) {
    constexpr int threadCount = 4;
    for (const std::string capability : {"THREADSAFE", "THREADPERCONNECTION", "THREADPERDRIVER"}) {
        SCOPED_TRACE(capability);
        open("FailoverMode=2;ThreadCapability=" + capability);
        // The main thread arrives here too, hence the extra count. Each reader stands at row 5
        // before the server goes down, and the second latch holds them all until it is down, so
        // the loss falls between known rows.
        std::latch opened(threadCount + 1);
        std::latch stopped(1);
        const auto read = [&] {
            Statement cursor(connection());
            openAt(cursor, 5);
            opened.count_down();
            stopped.wait();
            int row = 5;
            std::string got;
            while ((got = next(cursor)) == std::to_string(row + 1)) {
                ++row;
            }
            // A call that ran beside the one that failed over cannot be repeated.
            const bool wasTold = capability == "THREADSAFE" && got.find("40001") != std::string::npos;
            EXPECT_TRUE(wasTold || (got == "end" && row == rowCount)) << got << " behind row " << row;
        };
        std::array<std::future<void>, threadCount> threads;
        for (auto& thread : threads) {
            thread = std::async(std::launch::async, read);
        }
        opened.arrive_and_wait();
        setServerDown("one");
        stopped.count_down();
        for (auto& thread : threads) {
            thread.get();
        }
        // Four threads run into the loss, yet a single failover must serve them all.
        EXPECT_THAT(serverEvents(), Contains(HasSubstr(" connect ")).Times(1));
    }
}

} // namespace
} // namespace vantorel::test
