// Exhausted memory in the Oracle driver's connect, one allocation at a time, through the driver manager, against the
// stand-in server. The connect runs again and again, with its first, second, third ... allocation failing, until it
// completes without reaching the failing one. Every run must end in success or in the out-of-memory diagnostic, leak
// nothing, and leave no session logged on behind a connect that failed.

#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

extern "C" int __lsan_do_recoverable_leak_check();

namespace vantorel::test {
namespace {

constexpr const char* answers = R"({
 "alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ": {"rowCount": 0},
 "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL": {"columns": [{"name": "E", "type": 1, "size": 128}, {"name": "D", "type": 1, "size": 6}, {"name": "S", "type": 1, "size": 6}], "rows": [["ORA$BASE", "+00:00", "+01:00"]]}
})";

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

class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(answersFile) << answers;
        server.emplace(OracleServerSettings{{"answers", answersFile}});
        connectionText = utf16("Driver=" + libraryFile("orawire") + ";HostName=" + server->host() +
                               ";PortNumber=" + std::to_string(server->port()) +
                               ";ServiceName=ORCL;LogonID=scott;Password=tiger;LTZO=99:99;LoginTimeout=10");
        // The library stays loaded once a connection has loaded it.
        runConnect(true);
        FailingAllocator::watch(libraryFile("orawire"));
        server->takeRequests();
    }

    void TearDown() override { EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the runs leaked memory"; }

    /// One connect on handles of its own; answers whether it succeeded.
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

    OdbcSandbox sandbox;
    std::string answersFile = sandbox.directory().file("answers.json");
    std::optional<OracleServer> server;
    std::u16string connectionText;
};

// A connect that fails after the server has logged the session on logs it off again (or, when the logon itself
// failed, detaches), before SQLDriverConnect returns.
TEST_F(AllocationFailures, AFailedConnectLeavesNoSessionLoggedOn) {
    constexpr std::size_t mostAllocations = 100000;
    constexpr int mostFailedRuns = 10;
    int failedRuns = 0;
    std::size_t refusedRuns = 0;
    for (std::size_t failing = 1;; ++failing) {
        ASSERT_LE(failing, mostAllocations) << "the connect allocates without end";
        const int failuresBefore =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        bool reached = false;
        const SQLRETURN result = runConnect(false, failing, &reached);
        bool loggedOn = false;
        bool ended = false;
        for (const OracleRequest& request : server->takeRequests()) {
            loggedOn = loggedOn || request.text == "authPassword";
            ended = ended || request.text == "logoff" || request.kind == "detach";
        }
        if (!SQL_SUCCEEDED(result)) {
            ++refusedRuns;
            EXPECT_TRUE(!loggedOn || ended) << "allocation " << failing << " left the session logged on";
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
