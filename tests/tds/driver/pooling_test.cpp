// Pooled connections through the driver manager, counted at the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/pooled_session.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Opens and closes pooled sessions and judges the pool from three sides: the logons and open
// connections that the server counts, the figures of the pool, and the states that a handle
// reports. The connection text decides which pool is used, so tests build it once with pooled()
// and reuse it where they want the same pool. logons() empties the server's record at each call,
// and the order of these calls marks out the steps of a test. TearDown shuts the pools down before
// the server and the sandbox go.
constexpr SQLINTEGER poolControl = 1068;
constexpr SQLULEN closeThisPool = 0;
constexpr SQLULEN shutDownPools = 7600;

SQLULEN attributeOf(const Connection& connection, SQLINTEGER attribute) {
    SQLULEN value = 0;
    connection.require(SQLGetConnectAttrW(connection, attribute, &value, 0, nullptr));
    return value;
}

// Two handles that give the same number share one server session, which proves reuse directly and
// not only by the absence of a logon.
std::string sessionOf(const Connection& connection) {
    return Statement(connection).run("SELECT @@SPID").at(0).at(0);
}

class Pooling : public ::testing::Test {
protected:
    void SetUp() override { server.execute("CREATE TABLE t (n INT)"); }
    // The maintenance thread reads the environment, which the sandbox restores at the end.
    void TearDown() override { PooledSession(pooled())->set(poolControl, shutDownPools); }

    std::string pooled(std::string_view options = {}, std::string_view user = SqlServer::user,
                       std::string_view password = SqlServer::password) const {
        // A different option text gives a different pool, which a test can use to separate its
        // cases.
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + std::string(user) +
               ";Password=" + std::string(password) + ";Database=" + SqlServer::database + ";Pooling=1;" +
               std::string(options);
    }

    /// The users of the logons since the last look.
    std::vector<std::string> logons() {
        std::vector<std::string> users;
        // Requests of other kinds are taken and dropped here too, so a test that wants to see them
        // has to call takeRequests() itself.
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "login") {
                users.push_back(request.fields.at("user"));
            }
        }
        return users;
    }

    OdbcSandbox sandbox;
    SqlServer server;
};

TEST_F(Pooling, ReusedConnectionHasItsAttributesResetAndNoOpenTransaction) {
    const std::string text = pooled();
    std::string session;
    {
        PooledSession first(text);
        session = sessionOf(*first);
        ASSERT_SQL(*first, first->set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
        ASSERT_SQL(*first, first->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        Statement(*first).run("INSERT INTO t VALUES (1)");
        // The open transaction makes the disconnect fail with 25000. Leaving the block then ends
        // the session all the same, and the count of 0 below shows that the INSERT was undone.
        EXPECT_EQ(SQLDisconnect(*first), SQL_ERROR);
        EXPECT_THAT(first->states(), ElementsAre("25000"));
    }
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("0"));
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));

    PooledSession second(text);
    // The same session number rules out a new logon, so the default values below are the result of
    // a reset.
    EXPECT_EQ(sessionOf(*second), session);
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_AUTOCOMMIT), SQLULEN{SQL_AUTOCOMMIT_ON});
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_TXN_ISOLATION), SQLULEN{SQL_TXN_READ_COMMITTED});
    EXPECT_EQ(Statement(*second).run("SELECT @@TRANCOUNT"), (Rows{{"0"}}));
    // The row is visible to the server's own query without a commit, so autocommit really is on at
    // the server and not just reported by the attribute.
    Statement(*second).run("INSERT INTO t VALUES (2)");
    EXPECT_THAT(server.query("SELECT n FROM t"), ElementsAre("2"));
    EXPECT_THAT(logons(), IsEmpty());
}

TEST_F(Pooling, AnotherUserOrPasswordNeverGetsThePooledConnection) {
    server.execute("CREATE LOGIN other WITH PASSWORD = 'Other 1'");
    // A data source lets SQLConnect pass user and password as arguments, a second way into the
    // pool beside the connection string.
    sandbox.writeUserDataSources("[pooled]\nDriver=" + libraryFile("tdswire") + "\nHostName=" + server.host() +
                                 "\nPortNumber=" + std::to_string(server.port()) + "\nDatabase=" + SqlServer::database +
                                 "\nPooling=1\n");
    const auto logOn = [](PooledSession& session, std::string_view user, std::string_view password) {
        return SQLConnectW(*session, sqlText(u"pooled"), SQL_NTS, sqlText(utf16(user)), SQL_NTS,
                           sqlText(utf16(password)), SQL_NTS);
    };
    {
        PooledSession owner;
        ASSERT_TRUE(SQL_SUCCEEDED(logOn(owner, SqlServer::user, SqlServer::password))) << owner->messages();
    }
    { const PooledSession viaString(pooled()); }
    // The two ways do not share a connection even for the same user, so each has logged on once
    // and has left an idle session that an intruder might be handed.
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user, SqlServer::user));

    // The first pair is the right user with a wrong password, the second a different user. Each
    // tries both ways in.
    for (const auto& [user, password] : {std::pair{SqlServer::user, "wrong"}, std::pair{"other", "wrong"}}) {
        SCOPED_TRACE(user);
        PooledSession intruder;
        EXPECT_EQ(logOn(intruder, user, password), SQL_ERROR);
        EXPECT_THAT(intruder->states(), ElementsAre("28000"));
        PooledSession viaString;
        EXPECT_EQ(viaString->connect(pooled({}, user, password)), SQL_ERROR);
        EXPECT_THAT(viaString->states(), ElementsAre("28000"));
        // Two logons by this user show that the server did the refusing: neither attempt was
        // answered from the pool.
        EXPECT_THAT(logons(), ElementsAre(user, user));
    }
    PooledSession other;
    ASSERT_TRUE(SQL_SUCCEEDED(logOn(other, "other", "Other 1"))) << other->messages();
    EXPECT_EQ(Statement(*other).run("SELECT SUSER_NAME()"), (Rows{{"other"}}));
    EXPECT_THAT(logons(), ElementsAre("other"));

    // The idle session of the first owner is still there after all the refusals and is taken
    // without a logon.
    PooledSession owner;
    ASSERT_TRUE(SQL_SUCCEEDED(logOn(owner, SqlServer::user, SqlServer::password))) << owner->messages();
    EXPECT_THAT(logons(), IsEmpty());
}

TEST_F(Pooling, MinimumPoolSizeOfThreeLogsOnThreeTimes) {
    const std::string text = pooled("MinPoolSize=3;MaxPoolSize=5");
    // The optionals put off the connecting, so that the logons can be counted after the first
    // session and again after the others.
    std::optional<PooledSession> sessions[3];
    sessions[0].emplace(text);
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user, SqlServer::user, SqlServer::user));
    // Three entries exist, one in use and two idle. The last two figures are the minimum and
    // maximum from the options.
    EXPECT_THAT(poolFiguresOf(**sessions[0]), FieldsAre(1, 3, 1, 2, 3, 5));
    sessions[1].emplace(text);
    sessions[2].emplace(text);
    EXPECT_THAT(logons(), IsEmpty());
    EXPECT_EQ(server.openConnections(), 3);
}

TEST_F(Pooling, FullPoolGivesTimeoutAfterTheLoginTimeout) {
    const std::string text = pooled("MaxPoolSize=1;LoginTimeout=2");
    // Holds the only entry for the whole test, so the second connect can do nothing but wait.
    PooledSession holder(text);
    PooledSession late;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late->connect(text), SQL_ERROR);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_THAT(late->diagnostics(), testing::SizeIs(1));
    EXPECT_EQ(late->diagnostics()[0].state, "HYT00");
    // The state alone might come from the driver manager, so the prefix of the message shows that
    // the driver itself gave up.
    EXPECT_THAT(late->diagnostics()[0].message, testing::HasSubstr("[ODBC SQL Server driver]"));
    // The lower limit proves that the connect waited its full time. The upper one is wide to allow
    // for a slow machine.
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 10s);
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
}

TEST_F(Pooling, ConnectWaitingBehindAnotherLogonGivesUpAtTheWaitLimit) {
    const std::string text = pooled("MaxPoolSize=1;LoginTimeout=3");
    {
        PooledSession first(text);
        // Empties the pool, so that the next connect has to log on and cannot take an idle
        // connection.
        ASSERT_SQL(*first, first->set(poolControl, closeThisPool));
    }
    server.awaitOpenConnections(0);
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
    // The logon takes 2 seconds, less than the 3 seconds of LoginTimeout, so it succeeds while the
    // late connect is still waiting.
    server.script({.match = "login", .delay = 2s});
    PooledSession slow;
    auto connecting = std::async(std::launch::async, [&] { return slow->connect(text); });
    // The logon has to be under way and holding the entry before the late connect starts, or the
    // two could change places.
    server.awaitRequest("login");

    // The only entry is taken by a logon that is still under way, and then by its connection.
    PooledSession late;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late->connect(text), SQL_ERROR);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 3s);
    // The limit covers the whole wait. If it began anew once the other logon was done, the connect
    // would last 2 + 3 = 5 seconds.
    EXPECT_LT(waited, 4s);
    EXPECT_THAT(late->states(), ElementsAre("HYT00"));
    EXPECT_TRUE(SQL_SUCCEEDED(connecting.get())) << slow->messages();
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
}

TEST_F(Pooling, MaintenanceClosesIdleConnectionsDownToTheMinimum) {
    const std::string text = pooled("LoadBalanceTimeout=1;MinPoolSize=1");
    { const PooledSession sessions[] = {PooledSession(text), PooledSession(text), PooledSession(text)}; }
    // Three sessions were open at once, so each had its own connection, and closing the handles
    // has only made these idle. The maintenance then closes two of them, as MinPoolSize=1 keeps
    // one.
    EXPECT_EQ(server.openConnections(), 3);
    server.awaitOpenConnections(1);
}

TEST_F(Pooling, FailedLogonsDoNotUseThePoolUp) {
    const std::string text = pooled("MaxPoolSize=2;LoginTimeout=2");
    PooledSession holder(text);
    // The script stays in force until clearScripts(), so all three attempts lose their connection
    // at the logon.
    server.script({.match = "login", .times = 0, .dropAfter = 0});
    // The holder leaves one free entry for three attempts. If a failed logon kept its entry, the
    // second attempt would time out with HYT00, and so would the connect after the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        PooledSession refused;
        EXPECT_EQ(refused->connect(text), SQL_ERROR);
        EXPECT_THAT(refused->states(), Each(AnyOf("08001", "08S01")));
    }
    server.clearScripts();
    PooledSession second(text);
    EXPECT_THAT(poolFiguresOf(*second), FieldsAre(1, 2, 2, 0, 0, 2));
}

TEST_F(Pooling, ConnectionDroppedWhileIdleIsReplacedAtItsFirstUse) {
    const std::string text = pooled("MaxPoolSize=1");
    { const PooledSession first(text); }
    // The connection is lost while it lies in the pool, where no handle is using it.
    server.dropConnections();
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
    {
        PooledSession second(text);
        EXPECT_EQ(Statement(*second).run("SELECT n FROM t"), Rows{});
        // The application sees only an empty result, but the query took a new logon, since the
        // session from the pool was dead.
        EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
    }
    // The replacement was no member of the pool and has ended with its handle; the entry is free again.
    server.awaitOpenConnections(0);
    PooledSession third(text);
    EXPECT_EQ(Statement(*third).run("SELECT n FROM t"), Rows{});
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
    // The pool has one entry, in use by this handle. The lost connection no longer takes up a
    // place, or this connect could not have succeeded with MaxPoolSize=1.
    EXPECT_THAT(poolFiguresOf(*third), FieldsAre(1, 1, 1, 0, 0, 1));
}

TEST_F(Pooling, OnlyAQueryIsSentAgainWhenAConnectionFreshFromThePoolIsLost) {
    const struct {
        const char* sql;
        bool isDroppedWhileIdle;
        // The rows in the table at the end. An INSERT whose reply was lost leaves 1, and sending
        // it again would make that 2. One sent to a session that had died in the pool was not
        // carried out and leaves 0.
        const char* count;
    } cases[] = {
        // The server carried it out, but the reply never came.
        {"INSERT INTO t VALUES (1)", false, "1"}, {"UPDATE t SET n = n + 1", false, "0"},
        {"INSERT INTO t VALUES (1)", true, "0"},  {"SELECT n FROM t", false, "0"},
        {"SELECT n FROM t", true, "0"},
    };
    int pool = 0;
    for (const auto& [sql, isDroppedWhileIdle, count] : cases) {
        const std::string_view text(sql);
        SCOPED_TRACE(std::string(text) + (isDroppedWhileIdle ? ", dropped while idle" : ", reply lost"));
        // Each case counts from an empty table.
        server.execute("DELETE FROM t");
        // A pool of its own for each case.
        const std::string options = pooled("MaxPoolSize=" + std::to_string(++pool));
        { const PooledSession first(options); }
        if (isDroppedWhileIdle) {
            server.dropConnections();
        }
        PooledSession second(options);
        server.takeRequests();
        if (!isDroppedWhileIdle) {
            // Ten characters, such as "SELECT n F", are enough to single out the statement and
            // leave the counting queries alone. The drop happens once, as the repeated SELECT has
            // to get its reply.
            server.script({.match = std::string(text.substr(0, 10)), .dropAfter = 0});
        }
        Statement statement(*second);
        const SQLRETURN result = statement.execDirect(text);
        if (text.starts_with("SELECT")) {
            ASSERT_EQ(result, SQL_SUCCESS) << statement.messages();
            EXPECT_EQ(statement.rows(), Rows{});
        } else {
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_THAT(statement.states(), ElementsAre("40001"));
            EXPECT_THAT(statement.messages(), testing::HasSubstr("A new connection has been made in its place"));
        }
        // Counts how often the statement reached the server: 2 for a SELECT whose reply was lost,
        // 1 for a SELECT on a session dropped while idle, 1 for an INSERT whose reply was lost and
        // 0 for an INSERT after an idle drop.
        int sent = 0;
        for (const ReceivedRequest& request : server.takeRequests()) {
            sent += request.text.find(text) != std::string::npos ? 1 : 0;
        }
        // A session dropped while idle received nothing; only a query goes to the replacement.
        EXPECT_EQ(sent, (isDroppedWhileIdle ? 0 : 1) + (text.starts_with("SELECT") ? 1 : 0));
        EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre(count));
        // The same handle counts the rows too, which shows that it goes on working with its
        // replacement after the error.
        EXPECT_EQ(Statement(*second).run("SELECT COUNT(*) FROM t"), (Rows{{count}}));
        // Keeps a script of this case from meeting a statement of the next one.
        server.clearScripts();
    }
}

TEST_F(Pooling, FailoverReplaysOnlyTheAttributesOfTheConnectionsPresentUser) {
    const std::string text = pooled("MaxPoolSize=1");
    {
        PooledSession first(text);
        // This level belongs to the first user of the connection and must not outlive its return
        // to the pool.
        ASSERT_SQL(*first, first->set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
        EXPECT_EQ(Statement(*first).run("SELECT COUNT(*) FROM t"), (Rows{{"0"}}));
    }
    PooledSession second(text);
    ASSERT_SQL(*second, second->set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ));
    // Forgets the setup, so that only what the failover sends to the new connection is examined.
    server.takeRequests();
    server.dropConnections();
    EXPECT_EQ(Statement(*second).run("SELECT n FROM t"), Rows{});

    std::vector<std::string> texts;
    int logons = 0;
    for (const ReceivedRequest& request : server.takeRequests()) {
        texts.push_back(request.text);
        logons += request.kind == "login" ? 1 : 0;
    }
    EXPECT_EQ(logons, 1);
    EXPECT_THAT(texts, Contains(testing::HasSubstr("REPEATABLE READ")));
    // Finding SERIALIZABLE here would mean that the driver had kept the attributes of the earlier
    // user and set them again at the new connection.
    EXPECT_THAT(texts, Not(Contains(testing::HasSubstr("SERIALIZABLE"))));
    EXPECT_EQ(attributeOf(*second, SQL_ATTR_TXN_ISOLATION), SQLULEN{SQL_TXN_REPEATABLE_READ});
}

TEST_F(Pooling, ConnectionWithoutFailoverIsReplacedOnlyBeforeItsFirstReply) {
    const std::string text = pooled("FailoverMode=0");
    { const PooledSession first(text); }
    PooledSession second(text);
    // This reply ends the time in which a pooled connection may be replaced under FailoverMode=0,
    // so the drop that follows is reported as an error.
    EXPECT_EQ(Statement(*second).run("SELECT n FROM t"), Rows{});
    server.dropConnections();
    Statement statement(*second);
    EXPECT_EQ(statement.execDirect("SELECT n FROM t"), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("08S01"));
    // The one logon is that of the first session: the second reused its connection, and the loss
    // brought no new one.
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
}

TEST_F(Pooling, PoolOutlivesTheEnvironmentsThatTheManagerFrees) {
    const std::string text = pooled();
    std::string session;
    {
        PooledSession first(text);
        session = sessionOf(*first);
    }
    PooledSession second(text);
    EXPECT_EQ(sessionOf(*second), session);
    Statement statement(*second);
    // A failing statement checks that the reused session still delivers the server's messages in
    // full, after the handle that opened it has gone.
    EXPECT_EQ(statement.execDirect("SELECT * FROM missing"), SQL_ERROR);
    ASSERT_THAT(statement.diagnostics(), testing::SizeIs(1));
    EXPECT_EQ(statement.diagnostics()[0].state, "42S02");
    EXPECT_THAT(statement.diagnostics()[0].message, testing::HasSubstr("missing"));
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user));
}

TEST_F(Pooling, ProcessExitsCleanlyWithIdleConnections) {
    const std::string text = pooled("MinPoolSize=2");
    const auto connectAndExit = [&text] {
        { const PooledSession session(text); }
        // std::exit runs the destructors of static objects, so the shutdown of the driver is part
        // of what is tested.
        std::exit(0);
    };
    // The fast style forks the process as it is, so the child connects to the server of this test.
    // The threadsafe style would start the test anew in the child, with another server, and no
    // logon could be counted here.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(connectAndExit(), testing::ExitedWithCode(0), "");
    EXPECT_THAT(logons(), ElementsAre(SqlServer::user, SqlServer::user));
    server.awaitOpenConnections(0);
}

TEST_F(Pooling, SixteenThreadsShareFourConnectionsWhileTheServerDropsSome) {
    // Sixteen threads compete for four entries, so most have to wait at times. The long timeout
    // makes an HYT00 a sign of a lost entry and not of a busy pool.
    const std::string text = pooled("MaxPoolSize=4;LoginTimeout=60");
    const Environment environment;
    std::atomic<int> queries = 0;
    const auto work = [&] {
        for (int round = 0; round < 20; ++round) {
            Connection connection(environment);
            const SQLRETURN connected = connection.connect(text);
            // A logon that the server drops fails; waiting for an entry must not.
            if (!SQL_SUCCEEDED(connected)) {
                EXPECT_THAT(connection.states(), AllOf(Contains(AnyOf("08001", "08S01")), Not(Contains("HYT00"))))
                    << connection.messages();
                continue;
            }
            // A handle whose pooled connection was lost goes on with a replacement outside the pool, so only the
            // pool's own figures are bounded.
            const PoolFigures figures = poolFiguresOf(connection);
            EXPECT_LE(figures.size, 4);
            EXPECT_LE(figures.inUse, 4);
            Statement statement(connection);
            // A drop may hit a query, so a failure is accepted here. The check after the threads
            // have ended asks only that some queries got through.
            if (statement.execDirect("SELECT n FROM t") == SQL_SUCCESS) {
                EXPECT_EQ(statement.rows(), Rows{});
                ++queries;
            }
        }
    };
    std::vector<std::future<void>> threads;
    for (int thread = 0; thread < 16; ++thread) {
        threads.push_back(std::async(std::launch::async, work));
    }
    for (int drop = 0; drop < 5; ++drop) {
        std::this_thread::sleep_for(150ms);
        server.dropConnections();
    }
    for (auto& thread : threads) {
        // Waits for the thread and passes on an exception that it threw. The pool is at rest when
        // the last one has returned.
        thread.get();
    }
    EXPECT_GT(queries, 0);

    // An entry that a thread had kept would leave one of these waiting for a minute.
    const auto start = std::chrono::steady_clock::now();
    // All four places are needed at the same time. With one entry lost, the fourth connect would
    // wait out its 60 seconds and miss the limit of 30.
    PooledSession all[] = {PooledSession(text), PooledSession(text), PooledSession(text), PooledSession(text)};
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_THAT(poolFiguresOf(*all[0]), FieldsAre(1, 4, 4, 0, 0, 4));
    EXPECT_LE(server.openConnections(), 4);
}

} // namespace
} // namespace vantorel::test
