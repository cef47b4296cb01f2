// The frame of an ODBC call: locks, the barrier, issuing a call again, and the handles themselves.

#include "framework/api/reissue.h"
#include "tests/framework/connection/scripted_connection.h"

#include <atomic>
#include <future>
#include <vector>

// Returns one allocated text that the caller releases with free, or null when there is nothing to
// report.
extern "C" char* getConnectionErrors(SQLHDBC handle);

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using ApiFrame = ConnectionTest;

constexpr ThreadCapability capabilities[] = {ThreadCapability::ThreadSafe, ThreadCapability::PerConnection,
                                             ThreadCapability::PerDriver};

// Tries the lock from another thread, because a try from the thread that already holds it would
// not tell whether others are kept out. A lock gained by the attempt is released at once.
bool isHeld(ZoCriticalSection& lock) {
    return std::async(std::launch::async, [&lock] { return !std::unique_lock(lock, std::try_to_lock); }).get();
}

// Covers all nine pairs of capabilities at entry and exit. The exit has to remember which lock was
// taken instead of working it out again from options that have changed meanwhile.
TEST_F(ApiFrame, ExitReleasesTheLockThatTheEntryTook) {
    ScriptedConnection& connection = connect();
    for (const ThreadCapability atEntry : capabilities) {
        for (const ThreadCapability atExit : capabilities) {
            connection.options.threadCapability = atEntry;
            connection.options.applicationUsingThreads = true;
            connection.runApi(SQL_API_SQLCONNECT, [&] {
                EXPECT_EQ(isHeld(driverLock()), atEntry == ThreadCapability::PerDriver);
                EXPECT_EQ(isHeld(handle.apiLock()), atEntry != ThreadCapability::PerDriver);
                connection.options.threadCapability = atExit;
                // Equal capabilities switch applicationUsingThreads off, and different ones leave
                // it on, so each pass changes exactly one of the two options during the call.
                connection.options.applicationUsingThreads = atEntry != atExit;
                return Status::Ok;
            });
            ASSERT_FALSE(isHeld(driverLock()) || isHeld(handle.apiLock()));
        }
    }
}

TEST_F(ApiFrame, CallsThatShareALockRunOneAtATime) {
    ScriptedConnection& connection = connect();
    connection.options.applicationUsingThreads = true;
    constexpr int threads = 4;
    constexpr int rounds = 3000;
    for (const ThreadCapability capability : capabilities) {
        connection.options.threadCapability = capability;
        std::atomic<int> inside = 0;
        int calls = 0;
        std::vector<std::future<void>> callers;
        for (int thread = 0; thread < threads; ++thread) {
            callers.push_back(std::async(std::launch::async, [&] {
                for (int round = 0; round < rounds; ++round) {
                    connection.runApi(SQL_API_SQLGETINFO, [&] {
                        // Relaxed ordering keeps the counter from synchronizing the threads by
                        // itself. The plain int calls therefore depends on the API lock alone to
                        // reach 4 * 3000 = 12000.
                        EXPECT_EQ(inside.fetch_add(1, std::memory_order_relaxed), 0);
                        ++calls;
                        inside.fetch_sub(1, std::memory_order_relaxed);
                        return Status::Ok;
                    });
                }
            }));
        }
        for (std::future<void>& caller : callers) {
            caller.get();
        }
        EXPECT_EQ(calls, threads * rounds);
        EXPECT_FALSE(isHeld(driverLock()) || isHeld(handle.apiLock()));
    }
}

TEST_F(ApiFrame, OnlyTheFailoverOwnerPassesTheLocksAndKeepsItsErrorList) {
    ScriptedConnection& connection = connect();
    ZoCriticalSection statementLock;
    BaseErrorList statementErrors(&connection);
    for (const ThreadCapability capability : capabilities) {
        connection.options.threadCapability = capability;
        const SQLRETURN result = connection.runApi(SQL_API_SQLENDTRAN, [&] {
            // From here this thread owns the failover, so the nested call on the next line must
            // get through while the outer call is still running.
            const FailoverOwnerScope owner(handle);
            EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
            // Another thread is not the owner and still gets a lock and the handle's diagnostics.
            // The get waits for it, so its answers are in before the replay begins.
            std::async(std::launch::async, [&] {
                EXPECT_NE(connection.apiLock(&statementLock), nullptr);
                EXPECT_EQ(connection.statementDiagnostics(), DiagnosticsTarget::Handle);
            }).get();

            // Imitates a statement call that failed and is replayed by the same thread while its
            // lock is held.
            const CriticalSectionGuard failingCall(statementLock);
            const ApiCall replay(connection.apiLock(&statementLock), statementErrors, SQL_API_SQLEXECUTE,
                                 connection.statementDiagnostics());
            // Raised while the replay is still active; the error must nevertheless be the one that
            // the outer call leaves on the handle.
            return fail(Error::Timeout);
        });
        EXPECT_EQ(result, SQL_ERROR);
        EXPECT_THAT(states(), ElementsAre("HYT00"));
    }
}

TEST_F(ApiFrame, RefusedEntryAndExhaustedMemoryLeaveNothingHeld) {
    ScriptedConnection& connection = connect();
    // Starts as a non-null value, so the null found afterwards must have been written by the
    // failing call.
    SQLHANDLE statement = &handle;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, &handle, &statement), SQL_ERROR);
    EXPECT_EQ(statement, nullptr);
    EXPECT_THAT(states(), ElementsAre("HY001"));

    connection.failing = "entry";
    EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_ERROR);
    // The entry was refused before the attribute was touched. Both the lock and the current error
    // list must be back as they were.
    EXPECT_EQ(connection.attributes.accessMode, SQL_MODE_READ_WRITE);
    EXPECT_FALSE(isHeld(handle.apiLock()));
    EXPECT_EQ(ZoErrorKeeper::currentList(), &errors);
}

TEST_F(ApiFrame, CallIsIssuedAgainOnceAtMost) {
    int calls = 0;
    // The first call asks for a repeat and the second answer is passed on. The next case asks
    // every time and ends as SQL_ERROR after 2 calls, so the special code never reaches the
    // application.
    EXPECT_EQ(reissueOnRequest([&]() -> SQLRETURN { return ++calls == 1 ? sqlReissueCall : SQL_NO_DATA; }),
              SQL_NO_DATA);
    calls = 0;
    EXPECT_EQ(reissueOnRequest([&] { return ++calls, sqlReissueCall; }), SQL_ERROR);
    EXPECT_EQ(calls, 2);
}

TEST_F(ApiFrame, PooledConnectionRepeatsACallOnlyUntilTheServerHasAnswered) {
    ScriptedConnection& connection = connect();
    const auto attemptsAfter = [&](Error error) {
        int attempts = 0;
        reissueAfterFailover(connection, handle.errors(), [&] {
            ++attempts;
            return connection.runApi(SQL_API_SQLNATIVESQL, [error] { return fail(error); });
        });
        return attempts;
    };
    connection.pool.failoverPending = true;
    connection.options.failover.mode = FailoverMode::ExtendedConnection;
    // A general error is no sign of a lost server and gives one attempt. The serialization failure
    // gives two and also takes the mode back to Connection, so the same error afterwards is not
    // repeated.
    EXPECT_EQ(attemptsAfter(Error::General), 1);
    EXPECT_EQ(attemptsAfter(Error::SerializationFailure), 2);
    EXPECT_EQ(connection.options.failover.mode, FailoverMode::Connection);
    EXPECT_EQ(attemptsAfter(Error::SerializationFailure), 1);

    connection.pool.failoverPending = true;
    // The failover is marked as pending again, but after a reply from the server the call runs
    // just once.
    connection.noteServerReply();
    EXPECT_EQ(attemptsAfter(Error::SerializationFailure), 1);
}

// No connection has been attached, so the calls that need one fail with 08003 on the handle.
TEST_F(ApiFrame, HandleWithoutAConnectionGivesDiagnostics) {
    SQLHANDLE allocated = nullptr;
    SQLUSMALLINT supported = 0;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, &handle, &allocated), SQL_ERROR);
    EXPECT_EQ(SQLGetFunctions(&handle, SQL_API_SQLFETCH, &supported), SQL_ERROR);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, &handle, SQL_COMMIT), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("08003"));
    EXPECT_EQ(getConnectionErrors(&handle), nullptr);

    // A null output pointer and an unknown handle type are errors, while freeing a null
    // environment counts as success.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, static_cast<BaseEnv*>(&environment), nullptr), SQL_ERROR);
    EXPECT_EQ(SQLAllocHandle(9, &handle, &allocated), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, nullptr), SQL_SUCCESS);
}

TEST_F(ApiFrame, ConnectionErrorsComeOnceAsOneTextInTheApplicationsCodePage) {
    ScriptedConnection& connection = connect();
    connection.conversion.applicationCodePage = 106;
    connection.runApi(SQL_API_SQLCONNECT, [] {
        postErrorText(Error::General, 0, u"caf\u00E9").setCompleteText();
        postErrorText(Error::General, 0, u"second").setCompleteText();
        return Status::Failed;
    });

    char* const text = getConnectionErrors(&handle);
    // The records are joined by a newline, and the accented letter arrives as the two bytes C3 A9.
    EXPECT_STREQ(text, "caf\xC3\xA9\nsecond");
    std::free(text);
    // Fetching the text used the records up, so a second call finds none.
    EXPECT_EQ(getConnectionErrors(&handle), nullptr);
}

TEST_F(ApiFrame, EnvironmentRemembersOnlyTheOdbcVersion) {
    BaseEnv* const self = &environment;
    SQLINTEGER value = 0;
    // The setting is accepted but not stored, and asking for it afterwards is an error. Only the
    // version, 3 by default, can be read back.
    EXPECT_EQ(SQLSetEnvAttr(self, SQL_ATTR_CONNECTION_POOLING, integerAsAttribute(1), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetEnvAttr(self, SQL_ATTR_CONNECTION_POOLING, &value, 0, nullptr), SQL_ERROR);
    EXPECT_TRUE(environment.errors().contains(Error::NotImplemented));
    EXPECT_EQ(SQLGetEnvAttr(self, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 3);

    EXPECT_EQ(SQLSetEnvAttr(self, SQL_ATTR_ODBC_VERSION, integerAsAttribute(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    EXPECT_TRUE(connect().isOdbc2());
    EXPECT_EQ(set(9999, 0), SQL_ERROR);
    // The same unknown attribute gives HYC00 to an ODBC 3 application.
    EXPECT_THAT(states(), ElementsAre("S1C00"));
}

TEST_F(ApiFrame, SessionsEndTakesTheApplicationsStatementsAndTheirEventsButNotTheDrivers) {
    ScriptedConnection& lost = connect();
    ScriptedConnection& connection = attach();
    const ScriptedStatement internal(connection);
    ScriptedStatement& parent = allocateStatement(connection);
    // The parent owns this statement, so deleting the parent removes two from the connection's
    // list at once, and the clean-up must cope with that.
    parent.child = std::make_unique<ScriptedStatement>(connection);
    // Logged on the old connection although the statement belongs to the new one. The event has to
    // go with the statement, or it would point to a deleted object.
    lost.recordEvent(EventKind::StatementState, 1, {}, &parent);
    connection.recordEvent(EventKind::StatementState, 1, {}, &allocateStatement(connection));
    connection.recordEvent(EventKind::ConnectMarker);

    connection.deleteApplicationHandles();
    EXPECT_EQ(connection.statements().getCount(), 1U);
    EXPECT_EQ(lost.events.size(), 0U);
    // The statement's event is gone and the connect marker, which belongs to no statement,
    // remains.
    EXPECT_EQ(connection.events.size(), 1U);
}

} // namespace
} // namespace vantorel::test
