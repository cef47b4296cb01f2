// Exhausted memory in the NRQ driver's connect, one allocation at a time, through the driver manager, against the
// scripted DRDA server. The connect runs again and again, with its first, second, third ... allocation failing, until
// it completes without reaching the failing one. Every run must end in success or in the out-of-memory diagnostic and
// leak nothing; and a connect that succeeds has its data types, since every type lookup of its statements counts on
// them.

#include "tests/harness/derby_server.h"
#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

extern "C" int __lsan_do_recoverable_leak_check();

namespace vantorel::test {
namespace {

std::string describe(SQLHANDLE handle, SQLSMALLINT type) {
    std::string text;
    for (const Diagnostic& record : diagnosticsOf(type, handle)) {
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

class NrqAllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        connectionText = utf16("Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                               ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
                               ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;ValidatePackage=0");
        // The library stays loaded once a connection has loaded it.
        runConnect(true);
        FailingAllocator::watch(libraryFile("drdawire"));
    }

    void TearDown() override { EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the runs leaked memory"; }

    /// The number of rows that SQLGetTypeInfo gives for CHAR on the connection.
    static int characterTypeRows(SQLHDBC connection) {
        SQLHSTMT statement = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
        int rows = 0;
        if (SQL_SUCCEEDED(SQLGetTypeInfo(statement, SQL_CHAR))) {
            while (SQL_SUCCEEDED(SQLFetch(statement))) {
                ++rows;
            }
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        return rows;
    }

    /// One connect on handles of its own.
    SQLRETURN runConnect(bool expectSuccess, std::size_t failing = 0, bool* reached = nullptr) {
        SQLHENV environment = nullptr;
        SQLHDBC connection = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, sqlNumber(SQL_OV_ODBC3), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
        SQLRETURN result = SQL_ERROR;
        {
            AllocationWindow window(failing);
            result = SQLDriverConnectW(connection, nullptr, sqlText(connectionText), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT);
            if (reached != nullptr) {
                *reached = window.close();
            }
        }
        if (expectSuccess) {
            EXPECT_TRUE(SQL_SUCCEEDED(result)) << describe(connection, SQL_HANDLE_DBC);
        }
        if (SQL_SUCCEEDED(result)) {
            EXPECT_EQ(characterTypeRows(connection), 1) << "allocation " << failing << ": a connect without its types";
            EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(connection))) << describe(connection, SQL_HANDLE_DBC);
        } else {
            EXPECT_EQ(result, SQL_ERROR) << "allocation " << failing;
            EXPECT_TRUE(reportsExhaustedMemory(connection)) << "allocation " << failing << ":\n"
                                                            << describe(connection, SQL_HANDLE_DBC);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
        return result;
    }

    OdbcSandbox sandbox;
    ScriptedDrdaServer server;
    std::u16string connectionText;
};

TEST_F(NrqAllocationFailures, EveryConnectEndsWhollyOrInExhaustedMemory) {
    constexpr std::size_t mostAllocations = 100000;
    constexpr int mostFailedRuns = 10;
    int failedRuns = 0;
    std::size_t refusedRuns = 0;
    for (std::size_t failing = 1;; ++failing) {
        ASSERT_LE(failing, mostAllocations) << "the connect allocates without end";
        const int failuresBefore =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        bool reached = false;
        if (!SQL_SUCCEEDED(runConnect(false, failing, &reached))) {
            ++refusedRuns;
        }
        failedRuns +=
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failuresBefore ? 1
                                                                                                                   : 0;
        if (!reached) {
            std::printf("SQLDriverConnect: %zu allocations, %zu runs ended in exhausted memory\n",
                        FailingAllocator::counted(), refusedRuns);
            return;
        }
        ASSERT_LT(failedRuns, mostFailedRuns) << "giving up";
    }
}

} // namespace
} // namespace vantorel::test
