// Exhausted memory in the SQL Server driver, one allocation at a time, through the driver manager, against the stand-in
// server. Each step below is run again and again, with its first, second, third ... allocation failing, until it
// completes without reaching the failing one. Every run must end in success or in the out-of-memory diagnostic, leave
// its handles free to be released, leak nothing and return in time.

#include "tests/harness/certificates.h"
#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

extern "C" int __lsan_do_recoverable_leak_check();

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;

/// Ends the process when a run takes longer than it may, which is how a hang shows.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void arm(const char* step, std::size_t failing) {
        const std::lock_guard guard(lock_);
        step_ = step;
        failing_ = failing;
        deadline_ = std::chrono::steady_clock::now() + runLimit;
        armed_ = true;
        changed_.notify_one();
    }

    void disarm() {
        const std::lock_guard guard(lock_);
        armed_ = false;
    }

private:
    static constexpr auto runLimit = 30s;

    void watch() {
        std::unique_lock guard(lock_);
        while (!ending_) {
            if (!armed_) {
                changed_.wait(guard);
            } else if (changed_.wait_until(guard, deadline_) == std::cv_status::timeout && armed_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "%s with allocation %zu failing still runs after %lld s\n", step_, failing_,
                             static_cast<long long>(runLimit.count()));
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
    std::thread thread_;
};

std::string firstState(SQLSMALLINT type, SQLHANDLE handle) {
    const std::vector<Diagnostic> records = diagnosticsOf(type, handle);
    return records.empty() ? "" : records.front().state;
}

std::string describe(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    for (const Diagnostic& record : diagnosticsOf(type, handle)) {
        text += record.state + " " + record.message + "\n";
    }
    return text;
}

/// The handles of one run. Each run has its own, so that one run's failure cannot help or hinder the next.
struct Handles {
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    SQLHSTMT statement = nullptr;
    bool connected = false;
};

/// A step of the run that the window covers, and what comes before and after it.
struct Step {
    const char* name;
    /// Before the window: everything that the step needs.
    std::function<void(Handles&)> prepare;
    /// Inside the window: answers the result and the handle whose diagnostics tell of a failure.
    std::function<SQLRETURN(Handles&, SQLSMALLINT& type, SQLHANDLE& handle)> run;
    /// After the window, when the step succeeded: what a user would do next, which must work too.
    std::function<void(Handles&)> follow = {};
};

class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        connectionText_ = utf16("Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
                                ";LoginTimeout=10;QueryTimeout=10");
        server.execute("CREATE TABLE items (n int, label nvarchar(40), amount decimal(18,4))");
        server.execute("INSERT items VALUES (1, N'one', 1.5), (2, N'two', 2.25), (3, NULL, NULL), (4, N'vier', -4)");
        // The library stays loaded once a connection has loaded it.
        Handles warmUp;
        connect(warmUp);
        release(warmUp);
        FailingAllocator::watch(libraryFile("tdswire"));
    }

    void TearDown() override { EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the runs leaked memory"; }

    void allocate(Handles& handles) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &handles.environment), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(handles.environment, SQL_ATTR_ODBC_VERSION, sqlNumber(SQL_OV_ODBC3), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, handles.environment, &handles.connection), SQL_SUCCESS);
    }

    SQLRETURN driverConnect(Handles& handles) {
        return SQLDriverConnectW(handles.connection, nullptr, sqlText(connectionText_), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
    }

    void connect(Handles& handles) {
        allocate(handles);
        ASSERT_TRUE(SQL_SUCCEEDED(driverConnect(handles))) << describe(SQL_HANDLE_DBC, handles.connection);
        handles.connected = true;
    }

    void connectWithStatement(Handles& handles) {
        connect(handles);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &handles.statement), SQL_SUCCESS);
    }

    /// A connection that a run left open still answers a query rightly.
    static void expectUsable(const Handles& handles, const char* step, std::size_t failing) {
        SQLHSTMT statement = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement), SQL_SUCCESS);
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        SQLRETURN result = SQLExecDirectW(statement, sqlText(u"SELECT 7"), SQL_NTS);
        if (SQL_SUCCEEDED(result)) {
            result = SQLFetch(statement);
        }
        if (SQL_SUCCEEDED(result)) {
            result = SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &length);
        }
        EXPECT_TRUE(SQL_SUCCEEDED(result)) << "after " << step << " with allocation " << failing << " failing:\n"
                                           << describe(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(value, 7);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    }

    /// Frees what the run left: a connection that is still open must close.
    static void release(Handles& handles) {
        if (handles.statement != nullptr) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, handles.statement), SQL_SUCCESS);
        }
        if (handles.connection != nullptr) {
            if (handles.connected) {
                const SQLRETURN result = SQLDisconnect(handles.connection);
                EXPECT_TRUE(SQL_SUCCEEDED(result)) << describe(SQL_HANDLE_DBC, handles.connection);
            }
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, handles.connection), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, handles.environment), SQL_SUCCESS);
        handles = {};
    }

    /// Runs the step with allocation 1, 2, 3 ... failing until a run no longer reaches the failing one.
    void failEachAllocation(const Step& step) {
        constexpr std::size_t mostAllocations = 100000;
        constexpr int mostFailedRuns = 10;
        Watchdog watchdog;
        int failedRuns = 0;
        std::size_t refusedRuns = 0;
        for (std::size_t failing = 1;; ++failing) {
            ASSERT_LE(failing, mostAllocations) << step.name << " allocates without end";
            Handles handles;
            step.prepare(handles);
            ASSERT_FALSE(HasFatalFailure());
            SQLSMALLINT type = SQL_HANDLE_DBC;
            SQLHANDLE handle = handles.connection;
            watchdog.arm(step.name, failing);
            AllocationWindow window(failing);
            const SQLRETURN result = step.run(handles, type, handle);
            const bool reached = window.close();
            watchdog.disarm();
            const int failuresBefore = failureCount();
            if (SQL_SUCCEEDED(result) || result == SQL_NO_DATA) {
                if (step.follow) {
                    step.follow(handles);
                }
            } else {
                ++refusedRuns;
                EXPECT_EQ(result, SQL_ERROR) << step.name << ", allocation " << failing;
                EXPECT_TRUE(reportsExhaustedMemory(type, handle)) << step.name << ", allocation " << failing << ":\n"
                                                                  << describe(type, handle);
            }
            if (handles.connected) {
                expectUsable(handles, step.name, failing);
            }
            release(handles);
            failedRuns += failureCount() > failuresBefore ? 1 : 0;
            if (!reached) {
                std::printf("%s: %zu allocations, %zu runs ended in exhausted memory\n", step.name,
                            FailingAllocator::counted(), refusedRuns);
                return;
            }
            ASSERT_LT(failedRuns, mostFailedRuns) << step.name << ": giving up";
        }
    }

    static int failureCount() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    }

    /// The driver manager has its own word for a driver's SQLAllocHandle that fails, and passes on none of the
    /// driver's diagnostics then.
    static bool reportsExhaustedMemory(SQLSMALLINT type, SQLHANDLE handle) {
        const std::string state = firstState(type, handle);
        return state == "HY001" || (type == SQL_HANDLE_DBC && (state == "IM004" || state == "IM005"));
    }

    OdbcSandbox sandbox;
    SqlServer server;
    std::u16string connectionText_;
};

// Parameters of three kinds: a number, a text that is not ASCII and a decimal given as text.
struct Parameters {
    SQLINTEGER number = 42;
    SQLLEN numberLength = 0;
    std::u16string label = u"gr\u00FC\u00DFe \u20AC";
    SQLLEN labelLength = SQL_NTS;
    char amount[16] = "-12.3456";
    SQLLEN amountLength = SQL_NTS;

    SQLRETURN bind(SQLHSTMT statement) {
        SQLRETURN result =
            SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &numberLength);
        if (SQL_SUCCEEDED(result)) {
            result = SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, label.data(), 0,
                                      &labelLength);
        }
        if (SQL_SUCCEEDED(result)) {
            result = SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, amount,
                                      sizeof amount, &amountLength);
        }
        return result;
    }
};

TEST_F(AllocationFailures, ConnectEndsInSuccessOrOutOfMemory) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.alternativeNames = "IP:127.0.0.1"});
    SqlServer secure(
        {{"encryption", "required"}, {"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    const std::u16string secureText =
        utf16("Driver=" + libraryFile("tdswire") + ";HostName=" + secure.host() + ";PortNumber=" +
              std::to_string(secure.port()) + ";LogonID=" + SqlServer::user + ";Password=" + SqlServer::password +
              ";EncryptionMethod=1;TrustStore=" + authority.pemTrustStore() + ";LoginTimeout=10");
    const auto connectTo = [](const std::u16string& text) {
        return [&text](Handles& handles, SQLSMALLINT&, SQLHANDLE&) {
            const SQLRETURN result = SQLDriverConnectW(handles.connection, nullptr, sqlText(text), SQL_NTS, nullptr, 0,
                                                       nullptr, SQL_DRIVER_NOPROMPT);
            handles.connected = SQL_SUCCEEDED(result);
            return result;
        };
    };
    const auto query = [](Handles& handles) {
        SQLHSTMT statement = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirectW(statement, sqlText(u"SELECT 1"), SQL_NTS), SQL_SUCCESS)
            << describe(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    };
    for (const Step& step : {
             Step{.name = "SQLDriverConnect",
            .prepare = [this](Handles& handles) { allocate(handles); },
            .run = connectTo(connectionText_),
            .follow = query},
             Step{.name = "SQLDriverConnect with TLS",
             .prepare = [this](Handles& handles) { allocate(handles); },
             .run = connectTo(secureText),
             .follow = query},
         }) {
        failEachAllocation(step);
    }
}

TEST_F(AllocationFailures, ExecuteWithParametersEndsInSuccessOrOutOfMemory) {
    const std::u16string insert = u"INSERT items VALUES (?, ?, ?)";
    Parameters parameters;
    const auto prepare = [&](Handles& handles) {
        // A failure can come after the server has carried out the insert.
        server.execute("DELETE items WHERE n = 42");
        connectWithStatement(handles);
        ASSERT_TRUE(SQL_SUCCEEDED(parameters.bind(handles.statement)));
    };
    const auto statementHandle = [](Handles& handles, SQLSMALLINT& type, SQLHANDLE& handle) {
        type = SQL_HANDLE_STMT;
        handle = handles.statement;
    };
    const auto checkRows = [this](Handles& handles) {
        SQLLEN rows = 0;
        EXPECT_EQ(SQLRowCount(handles.statement, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 1);
        const auto inserted = server.query("SELECT n, label, amount FROM items WHERE n = 42");
        ASSERT_EQ(inserted.size(), 1U);
        EXPECT_EQ(inserted.front(), "42|gr\u00FC\u00DFe \u20AC|-12.3456");
        server.execute("DELETE items WHERE n = 42");
    };
    for (const Step& step : {
             Step{.name = "SQLExecDirect with parameters",
            .prepare = prepare,
            .run =
                      [&](Handles&handles, SQLSMALLINT&type, SQLHANDLE&handle) {
                          statementHandle(handles, type, handle);
                          return SQLExecDirectW(handles.statement, sqlText(insert), SQL_NTS);
                      },
            .follow = checkRows},
             Step{.name = "SQLPrepare and SQLExecute with parameters",
             .prepare = prepare,
             .run =
                      [&](Handles&handles, SQLSMALLINT&type, SQLHANDLE&handle) {
                          statementHandle(handles, type, handle);
                          const SQLRETURN result = SQLPrepareW(handles.statement, sqlText(insert), SQL_NTS);
                          return SQL_SUCCEEDED(result) ? SQLExecute(handles.statement) : result;
                      },
             .follow = checkRows},
         }) {
        failEachAllocation(step);
    }
}

/// The result that the fetch steps read: four rows of a number, a text and a decimal.
struct BoundRow {
    SQLINTEGER number = 0;
    SQLLEN numberLength = 0;
    SQLWCHAR label[41] = {};
    SQLLEN labelLength = 0;
    SQLCHAR amount[24] = {};
    SQLLEN amountLength = 0;
};

TEST_F(AllocationFailures, FetchEndsInSuccessOrOutOfMemory) {
    const std::u16string query = u"SELECT n, label, amount FROM items ORDER BY n";
    BoundRow row;
    // Several packets of rows, read a rowset at a time.
    constexpr SQLINTEGER seriesLength = 3000;
    constexpr std::size_t rowsetSize = 100;
    const std::u16string series =
        utf16("SELECT value, REPLICATE(N'\u00E9', 30) FROM GENERATE_SERIES(1, " + std::to_string(seriesLength) + ")");
    SQLINTEGER numbers[rowsetSize] = {};
    SQLLEN numberLengths[rowsetSize] = {};
    SQLWCHAR texts[rowsetSize][31] = {};
    SQLLEN textLengths[rowsetSize] = {};
    const auto execute = [&](Handles& handles) {
        connectWithStatement(handles);
        ASSERT_EQ(SQLExecDirectW(handles.statement, sqlText(query), SQL_NTS), SQL_SUCCESS);
    };
    const auto fetchAll = [](Handles& handles, SQLSMALLINT& type, SQLHANDLE& handle,
                             const std::function<SQLRETURN()>& readRow) {
        type = SQL_HANDLE_STMT;
        handle = handles.statement;
        SQLRETURN result = SQL_SUCCESS;
        while (SQL_SUCCEEDED(result = SQLFetch(handles.statement)) && SQL_SUCCEEDED(result = readRow())) {
        }
        return result;
    };
    for (const Step& step : {
             Step{.name = "SQLFetch into bound columns",
            .prepare =
                      [&](Handles&handles) {
                          execute(handles);
                          ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, &row.number, 0, &row.numberLength),
                                    SQL_SUCCESS);
                          ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, row.label, sizeof row.label,
                                               &row.labelLength),
                                    SQL_SUCCESS);
                          ASSERT_EQ(SQLBindCol(handles.statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount,
                                               &row.amountLength),
                                    SQL_SUCCESS);
                      },
            .run = [&](Handles&handles, SQLSMALLINT&type,
                       SQLHANDLE&handle) { return fetchAll(handles, type, handle, [] { return SQL_SUCCESS; }); },
            .follow = [&](Handles&) { EXPECT_EQ(row.number, 4); }},
             Step{.name = "SQLFetch and SQLGetData",
             .prepare = execute,
             .run =
                      [&](Handles&handles, SQLSMALLINT&type, SQLHANDLE&handle) {
                          return fetchAll(handles, type, handle, [&] {
                              SQLRETURN result = SQLGetData(handles.statement, 2, SQL_C_WCHAR, row.label,
                                                            sizeof row.label, &row.labelLength);
                              if (SQL_SUCCEEDED(result)) {
                                  result = SQLGetData(handles.statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount,
                                                      &row.amountLength);
                              }
                              return result;
                          });
                      },
             .follow = [&](Handles&) { EXPECT_EQ(std::string(reinterpret_cast<char*>(row.amount)), "-4.0000"); }},
             Step{.name = "SQLFetch of rowsets from a reply of many packets",
             .prepare =
                      [&](Handles&handles) {
                          connectWithStatement(handles);
                          ASSERT_EQ(
                              SQLSetStmtAttrW(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE, sqlNumber(rowsetSize), 0),
                              SQL_SUCCESS);
                          ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, numbers, 0, numberLengths),
                                    SQL_SUCCESS);
                          ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, texts, sizeof texts[0], textLengths),
                                    SQL_SUCCESS);
                          ASSERT_EQ(SQLExecDirectW(handles.statement, sqlText(series), SQL_NTS), SQL_SUCCESS);
                      },
             .run = [&](Handles&handles, SQLSMALLINT&type,
                        SQLHANDLE&handle) { return fetchAll(handles, type, handle, [] { return SQL_SUCCESS; }); },
             .follow = [&](Handles&) { EXPECT_EQ(numbers[rowsetSize - 1], seriesLength); }},
         }) {
        failEachAllocation(step);
    }
}

TEST_F(AllocationFailures, DisconnectEndsInSuccessOrOutOfMemory) {
    failEachAllocation({
        .name = "SQLDisconnect",
        .prepare =
            [this](Handles& handles) {
                connectWithStatement(handles);
                ASSERT_EQ(SQLExecDirectW(handles.statement, sqlText(u"SELECT n FROM items"), SQL_NTS), SQL_SUCCESS);
            },
        .run =
            [](Handles& handles, SQLSMALLINT&, SQLHANDLE&) {
                // Disconnecting frees the statements, so its handle is gone whether or not the disconnect succeeds.
                const SQLRETURN result = SQLDisconnect(handles.connection);
                if (SQL_SUCCEEDED(result)) {
                    handles.statement = nullptr;
                    handles.connected = false;
                }
                return result;
            },
    });
}

} // namespace
} // namespace vantorel::test
