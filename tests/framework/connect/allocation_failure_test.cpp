// Exhausted memory in the framework's connect, one allocation at a time, through the driver manager, with the
// in-memory driver. Each connect runs again and again, with its first, second, third ... allocation failing, until it
// completes without reaching the failing one. Every run must end in success or in the out-of-memory diagnostic, and
// leak nothing.

#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

extern "C" int __lsan_do_recoverable_leak_check();

namespace vantorel::test {
namespace {

std::string describe(SQLHDBC connection) {
    std::string text;
    for (const Diagnostic& record : diagnosticsOf(SQL_HANDLE_DBC, connection)) {
        text += record.state + " " + record.message + "\n";
    }
    return text;
}

/// The driver manager has its own word for a driver's SQLAllocHandle that fails, and passes on none of the driver's
/// diagnostics then.
bool reportsExhaustedMemory(SQLHDBC connection) {
    const std::vector<Diagnostic> records = diagnosticsOf(SQL_HANDLE_DBC, connection);
    const std::string state = records.empty() ? "" : records.front().state;
    return state == "HY001" || state == "IM004" || state == "IM005";
}

using ConnectCall = std::function<SQLRETURN(SQLHDBC)>;

class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.writeUserDataSources("[memory]\nDriver=" + libraryFile("memwire") + "\nHostName=one\n");
        // The library stays loaded once a connection has loaded it.
        runConnect([this](SQLHDBC connection) { return byString(connection); }, true);
        FailingAllocator::watch(libraryFile("memwire"));
    }

    void TearDown() override { EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the runs leaked memory"; }

    /// One connect on handles of its own.
    SQLRETURN runConnect(const ConnectCall& call, bool expectSuccess, std::size_t failing = 0,
                         bool* reached = nullptr) {
        SQLHENV environment = nullptr;
        SQLHDBC connection = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, sqlNumber(SQL_OV_ODBC3), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
        SQLRETURN result = SQL_ERROR;
        {
            AllocationWindow window(failing);
            result = call(connection);
            if (reached != nullptr) {
                *reached = window.close();
            }
        }
        if (expectSuccess) {
            EXPECT_TRUE(SQL_SUCCEEDED(result)) << describe(connection);
        }
        if (SQL_SUCCEEDED(result)) {
            EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(connection))) << describe(connection);
        } else {
            EXPECT_EQ(result, SQL_ERROR) << "allocation " << failing;
            EXPECT_TRUE(reportsExhaustedMemory(connection)) << "allocation " << failing << ":\n"
                                                            << describe(connection);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
        return result;
    }

    /// Fails each allocation of the connect in turn.
    void failEachAllocation(const char* name, const ConnectCall& call) {
        constexpr std::size_t mostAllocations = 100000;
        constexpr int mostFailedRuns = 10;
        std::size_t refusedRuns = 0;
        for (std::size_t failing = 1;; ++failing) {
            ASSERT_LE(failing, mostAllocations) << "the connect allocates without end";
            bool reached = false;
            refusedRuns += SQL_SUCCEEDED(runConnect(call, false, failing, &reached)) ? 0 : 1;
            if (!reached) {
                std::printf("%s: %zu allocations, %zu runs ended in exhausted memory\n", name,
                            FailingAllocator::counted(), refusedRuns);
                return;
            }
            ASSERT_LT(::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(),
                      mostFailedRuns)
                << "giving up";
        }
    }

    // The texts are made before the window opens, which counts the test's own allocations too.
    SQLRETURN byString(SQLHDBC connection) {
        return SQLDriverConnectW(connection, nullptr, sqlText(connectionText), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
    }

    SQLRETURN byDataSource(SQLHDBC connection) {
        return SQLConnectW(connection, sqlText(dataSource), SQL_NTS, sqlText(user), SQL_NTS, sqlText(password),
                           SQL_NTS);
    }

    OdbcSandbox sandbox;
    ScopedVariable servers{"MEMORY_SERVERS", sandbox.directory().path().string()};
    std::u16string connectionText =
        utf16("Driver=" + libraryFile("memwire") + ";HostName=one;UID=scott;PWD=tiger;AlternateServers=(HostName=two)");
    std::u16string dataSource = u"memory";
    std::u16string user = u"scott";
    std::u16string password = u"tiger";
};

TEST_F(AllocationFailures, EveryFailedConnectStringSaysMemoryRanOut) {
    failEachAllocation("SQLDriverConnect", [this](SQLHDBC connection) { return byString(connection); });
}

TEST_F(AllocationFailures, EveryFailedDataSourceConnectSaysMemoryRanOut) {
    failEachAllocation("SQLConnect", [this](SQLHDBC connection) { return byDataSource(connection); });
}

} // namespace
} // namespace vantorel::test
