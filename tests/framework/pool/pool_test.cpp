#include "tests/framework/memory_driver/memory_fixture.h"
#include "tests/harness/pooled_session.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr SQLINTEGER poolControl = 1068;
constexpr SQLULEN closeThisPool = 0;
constexpr SQLULEN closeAllPools = 1;
constexpr SQLULEN shutDownPools = 7600;

SQLUINTEGER attributeOf(const Connection& connection, SQLINTEGER attribute) {
    SQLULEN value = 0;
    connection.require(SQLGetConnectAttrW(connection, attribute, &value, 0, nullptr));
    return static_cast<SQLUINTEGER>(value);
}

class PoolTest : public MemoryDriverTest {
protected:
    void SetUp() override { PooledSession(driverString("HOST=setup")).run("CREATE TABLE t (n INTEGER)"); }

    void TearDown() override { PooledSession(driverString("HOST=setup"))->set(poolControl, shutDownPools); }

    static std::string pooled(std::string_view options = "") {
        return driverString("Pooling=1;UID=ann;PWD=secret;" + std::string(options));
    }

    /// What the pooled sessions' server has seen since the last look.
    std::vector<std::string> events() {
        std::vector<std::string> seen;
        for (const std::string& event : serverEvents()) {
            if (event.starts_with("local ")) {
                seen.push_back(event.substr(event.find(' ') + 1));
            }
        }
        return seen;
    }

    std::vector<std::string> awaitEvents() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::vector<std::string> seen;
        while ((seen = events()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return seen;
    }
};

TEST_F(PoolTest, ConnectionOutlivesItsEnvironmentAndIsReusedWithItsAttributesReset) {
    std::string completed;
    {
        PooledSession first(pooled());
        completed = first->completed();
        ASSERT_SQL(*first, first->set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
        ASSERT_SQL(*first, first->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        first.run("INSERT INTO t VALUES (1)");
        EXPECT_EQ(SQLDisconnect(*first), SQL_ERROR);
        EXPECT_THAT(first->states(), ElementsAre("25000"));
        EXPECT_EQ(poolFiguresOf(*first).inUse, 1);
    }
    EXPECT_THAT(events(), ElementsAre("connect ann/secret", "begin", "rollback"));

    PooledSession second(pooled());
    EXPECT_EQ(second->completed(), completed);
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
    second.run("SELECT * FROM t");
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(Statement(*second).execDirect("nonsense"), SQL_ERROR);
}

TEST_F(PoolTest, ConnectionResetRestoresTheDefaultsBeforeTheNewUsersAttributes) {
    PooledSession(pooled("ConnectionReset=1"))->set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY);
    PooledSession next;
    next->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    ASSERT_SQL(*next, next->connect(pooled("ConnectionReset=1")));
    EXPECT_THAT(events(), ElementsAre("connect ann/secret"));
    EXPECT_EQ(attributeOf(*next, SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_WRITE);
    EXPECT_EQ(attributeOf(*next, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(PoolTest, AnotherLogonNeverGetsTheConnection) {
    // The first two passwords give texts with the same CRC-32.
    for (const char* logon : {"UID=ann;PWD=exakwdiu", "UID=ann;PWD=ewwwhquq", "UID=bob;PWD=exakwdiu"}) {
        PooledSession(driverString("Pooling=1;" + std::string(logon)));
    }
    EXPECT_THAT(events(), ElementsAre("connect ann/exakwdiu", "connect ann/ewwwhquq", "connect bob/exakwdiu"));
}

TEST_F(PoolTest, DataSourceSwitchesPoolingOnAndTheConnectionStringOverridesIt) {
    sandbox.writeUserDataSources("[pooledSource]\nDriver=" + libraryFile("memwire") + "\nPooling=1\nMinPoolSize=2\n");
    const auto logOn = [](PooledSession& session, const std::u16string& user, const std::u16string& password) {
        return SQLConnectW(*session, sqlText(u"pooledSource"), SQL_NTS, sqlText(user), SQL_NTS, sqlText(password),
                           SQL_NTS);
    };
    for (int round = 0; round < 2; ++round) {
        PooledSession session;
        ASSERT_SQL(*session, logOn(session, u"a;PWD=b", u"c"));
    }
    EXPECT_THAT(events(), ElementsAre("connect a;PWD=b/c", "connect a;PWD=b/c"));

    PooledSession lookalike;
    ASSERT_SQL(*lookalike, logOn(lookalike, u"a", u"b;PWD=c"));
    EXPECT_THAT(events(), Contains("connect a/b;PWD=c"));

    EXPECT_EQ(poolFiguresOf(*PooledSession("DSN=pooledSource")).size, 2);
    EXPECT_EQ(poolFiguresOf(*PooledSession("DSN=pooledSource;POOL=0")).size, 0);
}

TEST_F(PoolTest, MinimumSizeIsOpenedAtOnceAndKeepsTheFirstConnectsWarnings) {
    const std::string text = pooled("MinPoolSize=3;MaxPoolSize=5;Unknown=1");
    PooledSession first;
    first->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    ASSERT_EQ(first->connect(text), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(first->states(), ElementsAre("01S00"));
    EXPECT_THAT(events(), testing::SizeIs(3));
    EXPECT_THAT(poolFiguresOf(*first), testing::FieldsAre(1, 3, 1, 2, 3, 5));

    PooledSession second;
    ASSERT_EQ(second->connect(text), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(second->states(), ElementsAre("01S00"));
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(PoolTest, CompletedStringIsKeptWholeAndCutForEachCaller) {
    const std::u16string text = utf16(pooled());
    for (const char* origin : {"new", "from the pool"}) {
        SCOPED_TRACE(origin);
        PooledSession session;
        std::u16string output(8, u'#');
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLDriverConnectW(*session, nullptr, sqlText(text), SQL_NTS, sqlText(output), 7, &length,
                                    SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(session->states(), ElementsAre("01004"));
        EXPECT_EQ(output.substr(6), std::u16string(u"\0#", 2));
        EXPECT_GT(length, 7);
    }
    EXPECT_THAT(PooledSession(pooled())->completed(), HasSubstr("PWD=secret"));
}

TEST_F(PoolTest, FullPoolMakesAConnectWaitUpToTheLoginTimeout) {
    const std::string text = pooled("MaxPoolSize=1;LoginTimeout=1");
    PooledSession holder(text);
    PooledSession late;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late->connect(text), SQL_ERROR);
    EXPECT_THAT(late->states(), ElementsAre("HYT00"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);

    const std::string patient = pooled("MaxPoolSize=1;LoginTimeout=0");
    std::optional<PooledSession> first(patient);
    events();
    auto waiter = std::async(std::launch::async, [&] { return poolFiguresOf(*PooledSession(patient)).size; });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
    first.reset();
    EXPECT_EQ(waiter.get(), 1);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(PoolTest, FailedConnectsDoNotUseThePoolUp) {
    const std::string text = pooled("MaxPoolSize=2;LoginTimeout=1");
    PooledSession holder(text);
    setServerDown("local");
    for (int attempt = 0; attempt < 3; ++attempt) {
        PooledSession refused;
        EXPECT_EQ(refused->connect(text), SQL_ERROR);
        EXPECT_THAT(refused->states(), ElementsAre("08001"));
    }
    setServerDown("local", false);
    EXPECT_EQ(poolFiguresOf(*PooledSession(text)).size, 2);
}

TEST_F(PoolTest, PoolWithoutEntriesIsRefusedWhateverSwitchesPoolingOn) {
    for (const char* options : {"Pooling=1;MaxPoolSize=0", "Pooling=yes;MaxPoolSize=0", "POOL=2;MaxPoolSize=-1"}) {
        SCOPED_TRACE(options);
        // A second try must not wait for an entry of a pool that the first one made.
        for (int attempt = 0; attempt < 2; ++attempt) {
            PooledSession sizeless;
            EXPECT_EQ(sizeless->connect(driverString(std::string(options) + ";LoginTimeout=1")), SQL_ERROR);
            ASSERT_THAT(sizeless->diagnostics(), testing::SizeIs(1));
            EXPECT_EQ(sizeless->diagnostics()[0].state, "HY000");
            EXPECT_THAT(sizeless->diagnostics()[0].message, HasSubstr("MaxPoolSize must be at least 1"));
        }
    }
}

TEST_F(PoolTest, MaintenanceClosesOldIdleConnectionsDownToTheMinimum) {
    const std::string text = pooled("LoadBalanceTimeout=1;MinPoolSize=1");
    const std::string everlasting = pooled();
    { const PooledSession sessions[] = {PooledSession(text), PooledSession(text), PooledSession(everlasting)}; }
    events();
    EXPECT_THAT(awaitEvents(), ElementsAre("disconnect"));
    PooledSession{everlasting};
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(poolFiguresOf(*PooledSession(text)).idle, 1);
}

TEST_F(PoolTest, PoolControlClosesIdleConnectionsAndLeavesThoseInUseToTheirDisconnect) {
    for (const SQLULEN order : {closeThisPool, closeAllPools, shutDownPools}) {
        SCOPED_TRACE(order);
        std::optional<PooledSession> used(pooled());
        PooledSession{pooled()};
        events();
        ASSERT_SQL(**used, (*used)->set(poolControl, order));
        EXPECT_THAT(awaitEvents(), ElementsAre("disconnect"));
        used->run("SELECT * FROM t");
        used.reset();
        EXPECT_THAT(events(), ElementsAre("disconnect"));
    }
}

TEST_F(PoolTest, ConnectionThatDiedWhileIdleIsReplacedAtItsFirstUse) {
    PooledSession(pooled("MaxPoolSize=1")).run("SET callsUntilLinkLoss 0");
    {
        PooledSession session(pooled("MaxPoolSize=1"));
        Statement insert(*session);
        ASSERT_SQL(insert, insert.prepare("INSERT INTO t VALUES (1)"));
        // The lost server may have carried out the insert, so it is not made again; the statement goes on.
        EXPECT_EQ(SQLExecute(insert), SQL_ERROR);
        EXPECT_THAT(insert.states(), ElementsAre("40001"));
        ASSERT_SQL(insert, SQLExecute(insert));
        EXPECT_EQ(session.run("SELECT * FROM t").size(), 1U);
    }
    EXPECT_EQ(poolFiguresOf(*PooledSession(pooled("MaxPoolSize=1"))).size, 1);
}

TEST_F(PoolTest, LossAfterTheFirstReplyIsReportedAndNothingIsRepeated) {
    // Without a failover mode of its own, a connection fails over only while nothing has reached its server.
    for (const auto& [mode, state] : {std::pair{"0", "08S01"}, std::pair{"1", "40001"}}) {
        SCOPED_TRACE(mode);
        const std::string text = pooled("FailoverMode=" + std::string(mode));
        const auto rows = [] { return PooledSession(driverString()).run("SELECT * FROM t").size(); };
        const std::size_t before = rows();
        PooledSession{text};
        {
            PooledSession session(text);
            session.run("INSERT INTO t VALUES (1), (2)");
            Statement query(*session);
            ASSERT_SQL(query, query.execDirect("SELECT * FROM t"));
            ASSERT_SQL(query, SQLFetch(query));
            session.run("SET callsUntilLinkLoss 0");

            Statement insert(*session);
            EXPECT_EQ(insert.execDirect("INSERT INTO t VALUES (3)"), SQL_ERROR);
            EXPECT_THAT(insert.states(), ElementsAre(state));
            EXPECT_EQ(SQLFetch(query), SQL_ERROR);
            EXPECT_THAT(query.states(), ElementsAre(state));
        }
        EXPECT_EQ(rows(), before + 2);
    }
}

TEST_F(PoolTest, SixteenThreadsShareFourConnectionsWhileTheServerDropsSome) {
    const std::string text = pooled("MaxPoolSize=4;LoginTimeout=60");
    const Environment environment;
    Connection{environment, text};
    std::atomic<int> inUse = 0;
    const auto work = [&](int thread) {
        for (int round = 0; round < 15; ++round) {
            const Connection connection(environment, text);
            EXPECT_LE(++inUse, 4);
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT * FROM t"), Rows());
            if ((thread + round) % 5 == 0) {
                statement.run("SET callsUntilLinkLoss 0");
            }
            --inUse;
        }
    };
    std::vector<std::future<void>> threads;
    for (int thread = 0; thread < 16; ++thread) {
        threads.push_back(std::async(std::launch::async, work, thread));
    }
    for (auto& thread : threads) {
        thread.get();
    }
    PooledSession all[] = {PooledSession(text), PooledSession(text), PooledSession(text), PooledSession(text)};
    EXPECT_THAT(poolFiguresOf(*all[0]), testing::FieldsAre(1, 4, 4, 0, 0, 4));
}

TEST_F(PoolTest, ProcessExitsCleanlyWithIdleConnections) {
    const auto connectAndExit = [] {
        PooledSession{pooled("MinPoolSize=2")};
        std::exit(0);
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(connectAndExit(), testing::ExitedWithCode(0), "");
    EXPECT_THAT(events(), ElementsAre("connect ann/secret", "connect ann/secret"));
}

} // namespace
} // namespace vantorel::test
