// Handles, diagnostics and locking as an application meets them through the driver manager.

#include "tests/framework/memory_driver/memory_fixture.h"

#include <atomic>
#include <thread>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using ThroughManager = MemoryDriverTest;

constexpr SQLINTEGER unknownAttribute = 9999;

TEST_F(ThroughManager, DiagnosticHasItsPrefixStateAndWords) {
    EXPECT_EQ(connection().set(unknownAttribute, 1), SQL_ERROR);
    const std::vector<Diagnostic> records = connection().diagnostics();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].state, "HYC00");
    // Only the ending is compared, since the manager may put a prefix of its own in front.
    EXPECT_THAT(records[0].message, testing::EndsWith("[KELVOR Tamsel Vantorel][ODBC Memory Wire Protocol driver]"
                                                      "The driver does not support this optional feature."));
}

TEST_F(ThroughManager, Odbc2ApplicationSeesItsOwnStates) {
    connect("", SQL_OV_ODBC2);
    EXPECT_EQ(statement().execDirect("SELECT * FROM absent"), SQL_ERROR);
    // The ODBC 2 state for a missing table; an ODBC 3 application would see 42S02.
    EXPECT_THAT(statement().states(), ElementsAre("S0002"));
}

TEST_F(ThroughManager, AutocommitSetBeforeConnectingHoldsAndAnOpenTransactionRefusesTheDisconnect) {
    const Environment environment;
    Connection manual(environment);
    ASSERT_SQL(manual, manual.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    ASSERT_SQL(manual, manual.connect(driverString("UID=u;PWD=p")));
    // With autocommit off this statement opens the transaction that makes the disconnect below
    // fail with 25000. The connection stays usable after that refusal, so the commit can end the
    // transaction and the second disconnect goes through.
    Statement(manual).run("CREATE TABLE t (n INTEGER)");

    EXPECT_EQ(SQLDisconnect(manual), SQL_ERROR);
    EXPECT_THAT(manual.states(), ElementsAre("25000"));
    ASSERT_SQL(manual, SQLEndTran(SQL_HANDLE_DBC, manual, SQL_COMMIT));
    ASSERT_SQL(manual, SQLDisconnect(manual));
    // One begin and one commit show that the setting made before connecting took effect, and the
    // single disconnect that the refused attempt never reached the server.
    EXPECT_THAT(serverEvents(), ElementsAre("local connect u/p", "local begin", "local commit", "local disconnect"));
}

TEST_F(ThroughManager, DisconnectTakesTheHandlesThatWereNotFreed) {
    const Environment environment;
    Connection careless(environment, driverString());
    SQLHANDLE statement = nullptr;
    SQLHANDLE descriptor = nullptr;
    ASSERT_SQL(careless, SQLAllocHandle(SQL_HANDLE_DESC, careless, &descriptor));
    ASSERT_SQL(careless, SQLAllocHandle(SQL_HANDLE_STMT, careless, &statement));
    // Ties the two handles together and the next line opens a result, so the disconnect has to
    // clear a statement in use along with the descriptor it refers to. Both handles are invalid
    // afterwards and must not be touched.
    ASSERT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, descriptor, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirectW(statement, sqlText(u"ECHO open"), SQL_NTS), SQL_SUCCESS);

    ASSERT_SQL(careless, SQLDisconnect(careless));
    // Connecting again on the same handle shows that nothing of the abandoned statement was left
    // to disturb a new one.
    ASSERT_SQL(careless, careless.connect(driverString()));
    EXPECT_EQ(Statement(careless).run("ECHO again").size(), 1U);
}

TEST_F(ThroughManager, RowsetIsLoweredToTheConfiguredMaximum) {
    for (const auto& [options, maximum] : {std::pair{"", 10000U}, {"MaxRowsetSize=50", 50U}}) {
        connect(options);
        // One above the limit is replaced, not refused: asking for 10001 gives 10000 with the
        // warning 01S02, and with MaxRowsetSize=50 asking for 51 gives 50.
        EXPECT_EQ(statement().set(SQL_ATTR_ROW_ARRAY_SIZE, maximum + 1), SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(statement().states(), ElementsAre("01S02"));
        EXPECT_EQ(statement().get(SQL_ATTR_ROW_ARRAY_SIZE), maximum);
    }
}

TEST_F(ThroughManager, CursorTypeOfTheConnectionDoesNotCostAnOpenResultItsRows) {
    ASSERT_SQL(statement(), statement().execDirect("ECHO row"));
    ASSERT_SQL(connection(), connection().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY));
    // With the result open, a change to static is refused with 24000, while forward-only was
    // accepted. The row is fetched last, because only that shows that neither call closed the
    // cursor.
    EXPECT_EQ(connection().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_ERROR);
    EXPECT_THAT(connection().states(), ElementsAre("24000"));
    EXPECT_EQ(statement().rows().size(), 1U);
}

class UnderThreadCapability : public MemoryDriverTest, public testing::WithParamInterface<std::string> {};

TEST_P(UnderThreadCapability, ThreadsRunWithSharedAndWithOwnConnections) {
    constexpr int threadCount = 6;
    constexpr int rounds = 40;
    const std::string connectionString = driverString("ThreadCapability=" + GetParam());
    const Environment environment;
    const Connection shared(environment, connectionString);

    // Atomic because all six threads add to it.
    std::atomic<int> answers = 0;
    const auto work = [&answers](const Connection& connection) {
        for (int round = 0; round < rounds; ++round) {
            // Every round makes a statement of its own, so threads on the shared connection
            // compete for the connection but never for one statement.
            answers += static_cast<int>(Statement(connection).run("ECHO hello").size());
            EXPECT_EQ(connection.textInfo(SQL_SERVER_NAME), "local");
        }
    };
    {
        // The block ends before the total is read: destroying the jthreads joins them, and what
        // they capture by reference is declared outside and outlives them.
        std::vector<std::jthread> threads;
        for (int pair = 0; pair < threadCount / 2; ++pair) {
            threads.emplace_back([&] { work(shared); });
            // The connection is created inside the thread and lasts until work returns, so
            // connecting and disconnecting also overlap with the other threads. Three threads take
            // this path and three use the shared connection.
            threads.emplace_back([&] { work(Connection(environment, connectionString)); });
        }
    }
    // Each ECHO returns one row, so 6 threads of 40 rounds must add up to 240; a lost or doubled
    // row changes the sum.
    EXPECT_EQ(answers, threadCount * rounds);
}

// The option's value doubles as the test's name, so a new value may hold only characters that
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Each, UnderThreadCapability,
                         testing::Values("ThreadSafe", "ThreadPerConnection", "ThreadPerDriver"),
                         [](const auto& test) { return test.param; });

} // namespace
} // namespace vantorel::test
