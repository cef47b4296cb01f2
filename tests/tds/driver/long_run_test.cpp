// Many connections of the SQL Server driver, one after another, through the driver manager, against the stand-in
// server: what each takes, it gives back.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vantorel::test {
namespace {

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

/// Under the address sanitizer, whose quarantine makes the resident size meaningless, the bytes in use on the heap;
/// otherwise the resident size.
std::size_t memoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

class LongRun : public ::testing::Test {
protected:
    void SetUp() override {
        connectionText_ = ("Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database);
        server.execute("CREATE TABLE items (n int, label nvarchar(40))");
        server.execute("INSERT items VALUES (1, N'one'), (2, N'two'), (3, NULL)");
    }

    /// Connects, reads a result and disconnects.
    void round() {
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionText_))) << connection.messages();
        {
            Statement statement(connection);
            ASSERT_EQ(statement.run("SELECT n, label FROM items ORDER BY n"),
                      (Rows{{"1", "one"}, {"2", "two"}, {"3", "NULL"}}));
        }
        ASSERT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << connection.messages();
    }

    void rounds(int count) {
        for (int number = 0; number < count && !HasFatalFailure(); ++number) {
            round();
        }
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    std::string connectionText_;
};

TEST_F(LongRun, RoundsOfConnectQueryDisconnectGiveBackMemoryAndDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer slows each round tenfold; a tenth of the rounds still shows a leak of a few bytes a round.
    constexpr int roundCount = 1000;
    constexpr std::size_t allowedGrowth = 16 * 1024;
#elif defined(VANTOREL_EMULATED_TESTS)
    // Under the emulator each round takes some ten times as long; 2000 rounds still show a leak of a kilobyte a round.
    constexpr int roundCount = 2000;
    constexpr std::size_t allowedGrowth = 2 * 1024 * 1024;
#else
    constexpr int roundCount = 10000;
    // The heap may settle a little further after the warm-up; a leak of 200 bytes a round would exceed this.
    constexpr std::size_t allowedGrowth = 2 * 1024 * 1024;
#endif
    constexpr int warmUpRounds = 200;
    rounds(warmUpRounds);
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t descriptorsBefore = openDescriptors();
    const std::size_t memoryBefore = memoryInUse();

    rounds(roundCount);
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t descriptorsAfter = openDescriptors();
    const std::size_t memoryAfter = memoryInUse();

    std::printf("after %d rounds: memory %zu -> %zu bytes, descriptors %zu -> %zu\n", roundCount, memoryBefore,
                memoryAfter, descriptorsBefore, descriptorsAfter);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LE(memoryAfter, memoryBefore + allowedGrowth);
}

} // namespace
} // namespace vantorel::test
