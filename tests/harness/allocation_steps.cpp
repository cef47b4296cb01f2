/*
 * Runs one step of an ODBC session many times over, with a different allocation failing in each
 * run, and checks what the session looks like afterwards. An AllocationStep built here holds
 * lambdas that failEachAllocation calls in a fixed order: prepare, then run inside the allocation
 * window, then the checks, then release. The state of a run travels in RunHandles, whose connected
 * flag decides whether the connection is tested for use and whether it must be disconnected. A
 * Watchdog thread, armed around the window, ends the process if a run hangs.
 */
#include "tests/harness/allocation_steps.h"

#include "tests/harness/failing_allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

// Declared by hand; the leak sanitizer's runtime supplies it at link time, so a program without
// that runtime does not link.
extern "C" int __lsan_do_recoverable_leak_check();

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;

/// Ends the process when a run takes longer than it may, which is how a hang shows.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    // Sets ending_ under the lock, so the thread cannot check the flag and then begin to wait
    // without having seen the change. The join must come before the other members go, since
    // watch() uses them until it returns.
    ~Watchdog() {
        {
            const std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts a fresh time limit for one run. Only the pointer to the step's name is kept, so the
    // name must stay valid while the watchdog is armed.
    void arm(const char* step, std::size_t failing) {
        const std::lock_guard guard(lock_);
        step_ = step;
        failing_ = failing;
        deadline_ = std::chrono::steady_clock::now() + runLimit;
        armed_ = true;
        changed_.notify_one();
    }

    // Wakes nobody: the thread may sleep on until the old deadline, then finds armed_ false and
    // goes back to waiting without a limit.
    void disarm() {
        const std::lock_guard guard(lock_);
        armed_ = false;
    }

private:
    static constexpr auto runLimit = 30s;

    // Waits without a limit while disarmed and until deadline_ while armed. A timeout alone does
    // not end the process, because the lock is free during the wait and the run may have been
    // disarmed or replaced meanwhile. If a run armed at 0 s is followed by one armed at 2 s, a
    // wake-up at 30 s finds the deadline at 32 s and waits again.
    void watch() {
        std::unique_lock guard(lock_);
        while (!ending_) {
            if (!armed_) {
                changed_.wait(guard);
            } else if (changed_.wait_until(guard, deadline_) == std::cv_status::timeout && armed_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "%s with allocation %zu failing still runs after %lld s\n", step_, failing_,
                             static_cast<long long>(runLimit.count()));
                // The hung call sits in another thread and cannot be made to return from here, so
                // the whole process ends, after the message has named the step and the allocation.
                std::abort();
            }
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    const char* step_ = "";
    std::size_t failing_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool ending_ = false;
    // Must stay the last member: the thread starts during construction and at once uses the lock,
    // the condition and the flags, which have to be initialized by then.
    std::thread thread_;
};

// A passing EXPECT or ASSERT records no part, so a rise between two calls shows that a check in
// between has failed.
int failureCount() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

/// The driver manager has its own word for a driver's SQLAllocHandle that fails, and passes on none of the driver's
/// diagnostics then.
bool reportsExhaustedMemory(SQLSMALLINT type, SQLHANDLE handle) {
    const std::vector<Diagnostic> records = diagnosticsOf(type, handle);
    // Without any record the state is empty and matches none of the codes, so an error that comes
    // without diagnostics counts as not reported.
    const std::string state = records.empty() ? "" : records.front().state;
    return state == "HY001" || (type == SQL_HANDLE_DBC && (state == "IM004" || state == "IM005"));
}

} // namespace

// Gives one line for each record, the SQLSTATE first, and an empty text when there are none.
std::string describeDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    for (const Diagnostic& record : diagnosticsOf(type, handle)) {
        text += record.state + " " + record.message + "\n";
    }
    return text;
}

// The recoverable check returns non-zero on a leak instead of ending the process, so it can fail
// the test and be called again later.
void expectNoLeak() {
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the runs leaked memory";
}

AllocationSteps::AllocationSteps(std::u16string connectionText, std::u16string usableQuery, bool failureMayBreak)
    : connectionText_(std::move(connectionText)), usableQuery_(std::move(usableQuery)),
      failureMayBreak_(failureMayBreak) {}

void AllocationSteps::watch(const std::string& library) {
    FailingAllocator::watch(library);
}

// The ODBC version must be set before the driver manager lets a connection be allocated from the
// environment. A failing ASSERT returns from this function only, so callers have to ask
// HasFatalFailure before they rely on the handles.
void AllocationSteps::allocate(RunHandles& handles) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &handles.environment), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(handles.environment, SQL_ATTR_ODBC_VERSION, sqlNumber(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, handles.environment, &handles.connection), SQL_SUCCESS);
}

// Neither checks the result nor sets connected: connect() demands success, while the run of
// connectStep must be able to hand a failure back.
SQLRETURN AllocationSteps::driverConnect(RunHandles& handles) {
    return SQLDriverConnectW(handles.connection, nullptr, sqlText(connectionText_), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT);
}

void AllocationSteps::connect(RunHandles& handles) {
    allocate(handles);
    ASSERT_TRUE(SQL_SUCCEEDED(driverConnect(handles))) << describeDiagnostics(SQL_HANDLE_DBC, handles.connection);
    // Set only after success, because release() disconnects whenever it is true.
    handles.connected = true;
}

void AllocationSteps::connectWithStatement(RunHandles& handles) {
    connect(handles);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &handles.statement), SQL_SUCCESS);
}

// Frees children before parents, as ODBC demands: statement, connection, environment. Null handles
// are skipped, so it also cleans up after a preparation that stopped halfway.
void AllocationSteps::release(RunHandles& handles) {
    if (handles.statement != nullptr) {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, handles.statement), SQL_SUCCESS);
    }
    if (handles.connection != nullptr) {
        if (handles.connected) {
            const SQLRETURN result = SQLDisconnect(handles.connection);
            EXPECT_TRUE(SQL_SUCCEEDED(result)) << describeDiagnostics(SQL_HANDLE_DBC, handles.connection);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, handles.connection), SQL_SUCCESS);
    }
    if (handles.environment != nullptr) {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, handles.environment), SQL_SUCCESS);
    }
    // Clearing the handles makes a second release of the same run do nothing.
    handles = {};
}

void AllocationSteps::expectUsable(const RunHandles& handles, const char* step, std::size_t failing,
                                   bool stepFailed) const {
    // Uses a statement of its own, so the check does not depend on the state in which the step
    // left the run's statement.
    SQLHSTMT statement = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement), SQL_SUCCESS);
    // Starts at 0, so the 7 expected below can only have come from the fetched row.
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    SQLRETURN result = SQLExecDirectW(statement, sqlText(usableQuery_), SQL_NTS);
    if (SQL_SUCCEEDED(result)) {
        result = SQLFetch(statement);
    }
    if (SQL_SUCCEEDED(result)) {
        result = SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &length);
    }
    // A step that ran out of memory in the middle of a reply may have had to give up the connection; then the
    // next call says so.
    if (failureMayBreak_ && stepFailed && !SQL_SUCCEEDED(result)) {
        // A broken connection is accepted only after a failed step and only with 08S01, the state
        // for a lost communication link. Any other error here fails the test.
        const std::vector<Diagnostic> records = diagnosticsOf(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(records.empty() ? "" : records.front().state, "08S01")
            << "after " << step << " with allocation " << failing << " failing:\n"
            << describeDiagnostics(SQL_HANDLE_STMT, statement);
    } else {
        EXPECT_TRUE(SQL_SUCCEEDED(result)) << "after " << step << " with allocation " << failing << " failing:\n"
                                           << describeDiagnostics(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(value, 7) << "after " << step << " with allocation " << failing << " failing";
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
}

// Moves the failing allocation forward by one with each run. If a step makes 3 allocations, runs 1
// to 3 each reach the failing one; run 4 does not, so it completes undisturbed, is checked like
// the others and ends the loop.
void AllocationSteps::failEachAllocation(const AllocationStep& step) {
    constexpr std::size_t mostAllocations = 100000;
    constexpr int mostFailedRuns = 10;
    Watchdog watchdog;
    int failedRuns = 0;
    std::size_t refusedRuns = 0;
    for (std::size_t failing = 1;; ++failing) {
        ASSERT_LE(failing, mostAllocations) << step.name << " allocates without end";
        RunHandles handles;
        step.prepare(handles);
        // This asks about the whole test, so a fatal failure in the checks of an earlier run also
        // ends the loop here.
        if (::testing::Test::HasFatalFailure()) {
            release(handles);
            return;
        }
        // The connection is the default source of diagnostics, which suits connecting and
        // disconnecting. Steps that work on a statement replace both values through the
        // references.
        SQLSMALLINT type = SQL_HANDLE_DBC;
        SQLHANDLE handle = handles.connection;
        // Armed before the window opens and disarmed after it closes, which keeps the watchdog's
        // own calls out of the window.
        watchdog.arm(step.name, failing);
        AllocationWindow window(failing);
        const SQLRETURN result = step.run(handles, type, handle);
        // Closed before anything else happens, so that reading diagnostics, the usability query
        // and the release run without a forced failure.
        const bool reached = window.close();
        watchdog.disarm();
        const int failuresBefore = failureCount();
        // A fetch step ends with SQL_NO_DATA once it has read the last row, which is its normal
        // end.
        const bool succeeded = SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
        if (succeeded) {
            if (step.follow) {
                step.follow(handles);
            }
        } else {
            ++refusedRuns;
            // Demands SQL_ERROR itself, so another failing code, such as SQL_INVALID_HANDLE, does
            // not pass as exhausted memory.
            EXPECT_EQ(result, SQL_ERROR) << step.name << ", allocation " << failing;
            EXPECT_TRUE(reportsExhaustedMemory(type, handle)) << step.name << ", allocation " << failing << ":\n"
                                                              << describeDiagnostics(type, handle);
        }
        // False after a connect that failed or a disconnect that succeeded, when there is no
        // connection to try.
        if (handles.connected) {
            expectUsable(handles, step.name, failing, !succeeded);
        }
        release(handles);
        // Comes after the release, so a check of what the server saw also covers the disconnect.
        if (step.check) {
            step.check(failing, succeeded);
        }
        // Adds at most one for each run, however many of its checks failed. The tenth such run
        // trips the limit below.
        failedRuns += failureCount() > failuresBefore ? 1 : 0;
        if (!reached) {
            std::printf("%s: %zu allocations, %zu runs ended in exhausted memory\n", step.name,
                        FailingAllocator::counted(), refusedRuns);
            // Guards against a test that passes only because the library's allocations were not
            // being watched.
            if (step.allocates) {
                EXPECT_GT(FailingAllocator::counted(), 0U) << step.name << ": no allocation of the library was counted";
            }
            return;
        }
        ASSERT_LT(failedRuns, mostFailedRuns) << step.name << ": giving up";
    }
}

// Sets no follow: a successful run sets connected, and that alone makes failEachAllocation run the
// usable query. The lambdas hold this, so the step must not outlive the AllocationSteps object.
AllocationStep AllocationSteps::connectStep(const char* name) {
    return {.name = name,
            .prepare = [this](RunHandles& handles) { allocate(handles); },
            .run =
                [this](RunHandles& handles, SQLSMALLINT&, SQLHANDLE&) {
                    const SQLRETURN result = driverConnect(handles);
                    handles.connected = SQL_SUCCEEDED(result);
                    return result;
                },
            .follow = {}};
}

// The step keeps its own copies of the text and of bind, but only the pointer to the name. When
// prepared, SQLPrepareW and SQLExecute share one window, so the allocation count runs on from the
// first into the second.
AllocationStep AllocationSteps::executeStep(const char* name, std::u16string text,
                                            std::function<void(RunHandles&)> bind, bool prepared) {
    return {.name = name,
            .prepare =
                [this, bind](RunHandles& handles) {
                    connectWithStatement(handles);
                    // Without this test bind would be handed a null statement after a failed
                    // connect.
                    if (bind && !::testing::Test::HasFatalFailure()) {
                        bind(handles);
                    }
                },
            .run =
                [text, prepared](RunHandles& handles, SQLSMALLINT& type, SQLHANDLE& handle) {
                    type = SQL_HANDLE_STMT;
                    handle = handles.statement;
                    if (!prepared) {
                        return SQLExecDirectW(handles.statement, sqlText(text), SQL_NTS);
                    }
                    const SQLRETURN result = SQLPrepareW(handles.statement, sqlText(text), SQL_NTS);
                    // If preparing fails, its result is the step's result and nothing is executed,
                    // so the statement's diagnostics still belong to that failure.
                    return SQL_SUCCEEDED(result) ? SQLExecute(handles.statement) : result;
                }};
}

// The query is executed in prepare, outside the window, so only allocations made while fetching
// and reading rows are failed.
AllocationStep AllocationSteps::fetchStep(const char* name, std::u16string query, std::function<void(RunHandles&)> bind,
                                          std::function<SQLRETURN(SQLHSTMT)> readRow) {
    return {.name = name,
            .prepare =
                [this, query, bind](RunHandles& handles) {
                    connectWithStatement(handles);
                    if (bind && !::testing::Test::HasFatalFailure()) {
                        bind(handles);
                    }
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(handles.statement, sqlText(query), SQL_NTS)))
                        << describeDiagnostics(SQL_HANDLE_STMT, handles.statement);
                },
            .run =
                [readRow](RunHandles& handles, SQLSMALLINT& type, SQLHANDLE& handle) {
                    type = SQL_HANDLE_STMT;
                    handle = handles.statement;
                    SQLRETURN result = SQL_SUCCESS;
                    // Stops at the first call that does not succeed and returns that call's
                    // result. With two rows it goes fetch, read, fetch, read, fetch, and the last
                    // fetch gives SQL_NO_DATA.
                    while (SQL_SUCCEEDED(result = SQLFetch(handles.statement)) &&
                           SQL_SUCCEEDED(result = readRow(handles.statement))) {
                    }
                    return result;
                }};
}

AllocationStep AllocationSteps::disconnectStep(std::u16string query) {
    return {.name = "SQLDisconnect",
            .prepare =
                [this, query](RunHandles& handles) {
                    connectWithStatement(handles);
                    // The result is left unfetched, so the disconnect has to deal with an open
                    // one.
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(handles.statement, sqlText(query), SQL_NTS)))
                        << describeDiagnostics(SQL_HANDLE_STMT, handles.statement);
                },
            .run =
                [](RunHandles& handles, SQLSMALLINT&, SQLHANDLE&) {
                    // Disconnecting frees the statements, so its handle is gone whether or not the disconnect
                    // succeeds.
                    const SQLRETURN result = SQLDisconnect(handles.connection);
                    if (SQL_SUCCEEDED(result)) {
                        handles.statement = nullptr;
                        // Keeps failEachAllocation from querying the closed connection and
                        // release() from disconnecting it a second time.
                        handles.connected = false;
                    }
                    return result;
                }};
}

} // namespace vantorel::test
