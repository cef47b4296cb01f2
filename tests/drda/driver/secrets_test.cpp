// Passwords of the NRQ driver stay out of every file that it or the driver manager writes about a connection and out
// of its diagnostics, through the driver manager: against the scripted DRDA server for each security mechanism, with
// the driver's own packet log and the common one, and for a password that the server refuses.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"
#include "tests/harness/secret_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel::test {
namespace {

// Distinctive enough that no other text of a log holds a piece of them by chance.
constexpr const char* loginPassword = "Qv7-Secret#Word";
constexpr const char* wrongPassword = "Xk3-Wrong#Guess";

/// As it is, in UTF-16 and in EBCDIC, which is how a clear password goes on the wire, and the hexadecimal of each.
std::vector<std::string> formsOf(std::string_view password) {
    return writtenForms({std::string(password), utf16Bytes(password), ebcdicBytes(password)});
}

struct Mechanism {
    const char* name;
    int authenticationMethod;
};

constexpr Mechanism mechanisms[] = {{"user id and password", 0},
                                    {"encrypted password, DES", 1},
                                    {"encrypted user id and password, DES", 2},
                                    {"encrypted password, AES", 7},
                                    {"encrypted user id and password, AES", 8}};

class NrqSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        server.emplace(DrdaServerSettings{{"password", loginPassword}});
        server->answer(DrdaAnswer{
            .sql = "SELECT 'markertext' FROM SYSIBM.SYSDUMMY1", .columns = "M VARCHAR(20)", .rows = "markertext"});
        logs = sandbox.directory().path() / "logs";
        std::filesystem::create_directory(logs);
        // The driver's own packet log goes to the working directory.
        ASSERT_EQ(chdir(logs.c_str()), 0);
        // The driver manager's trace of every call, with what the driver gives back.
        sandbox.traceManager(logs / "manager.log");
        environment.emplace();
    }

    void TearDown() override { static_cast<void>(chdir("/")); }

    std::string connectionString(std::string_view password, const Mechanism& mechanism) const {
        return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server->host() +
               ";TcpPort=" + std::to_string(server->port()) + ";LogonID=" + ScriptedDrdaServer::user +
               ";PWD=" + std::string(password) + ";Database=TESTDB;ValidatePackage=0;AuthenticationMethod=" +
               std::to_string(mechanism.authenticationMethod) +
               ";Trace=1;EnablePacketLogging=1;PacketLoggingFilePrefix=" + (logs / "packets").string();
    }

    std::string connectAndQuery(const std::string& text) {
        Connection connection(*environment);
        EXPECT_TRUE(SQL_SUCCEEDED(connection.connect(text))) << connection.messages();
        std::string diagnostics = allDiagnostics(connection);
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT 'markertext' FROM SYSIBM.SYSDUMMY1"), (Rows{{"markertext"}}));
        }
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
        return diagnostics + allDiagnostics(connection);
    }

    std::string refusedLogon(const std::string& text) {
        Connection connection(*environment);
        EXPECT_EQ(connection.connect(text), SQL_ERROR);
        const std::string diagnostics = allDiagnostics(connection);
        EXPECT_NE(diagnostics.find("28000"), std::string::npos) << diagnostics;
        return diagnostics;
    }

    OdbcSandbox sandbox;
    std::optional<ScriptedDrdaServer> server;
    std::optional<Environment> environment;
    std::filesystem::path logs;
};

TEST_F(NrqSecrets, NoPasswordInPacketLogsTracesOrDiagnostics) {
    std::string diagnostics;
    int round = 0;
    for (const Mechanism& mechanism : mechanisms) {
        SCOPED_TRACE(mechanism.name);
        diagnostics += connectAndQuery(connectionString(loginPassword, mechanism));
        diagnostics += refusedLogon(connectionString(wrongPassword, mechanism));
        // The server saw the password, so that its absence from the logs means something.
        bool passwordArrived = false;
        for (const DrdaReceivedRequest& request : server->takeRequests()) {
            const auto password = request.fields.find("password");
            passwordArrived =
                passwordArrived || (password != request.fields.end() && password->second == loginPassword);
        }
        EXPECT_TRUE(passwordArrived);

        // The common log and the driver's own, for each connection; they move aside, to be searched with the rest.
        const std::filesystem::path aside = logs / ("mechanism" + std::to_string(++round));
        std::filesystem::create_directory(aside);
        std::vector<std::filesystem::path> packetLogs;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            if (entry.path().extension() == ".out") {
                packetLogs.push_back(entry.path());
            }
        }
        EXPECT_GE(packetLogs.size(), 2U);
        std::string dumped;
        for (const std::filesystem::path& file : packetLogs) {
            dumped += dumpedBytes(contentsOf(file));
            std::filesystem::rename(file, aside / file.filename());
        }
        EXPECT_NE(dumped.find("markertext"), std::string::npos) << "the packet logs show no query";
        EXPECT_NE(dumped.find(ebcdicBytes("TESTDB")), std::string::npos) << "the packet logs show no logon";
    }
    EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
        EXPECT_EQ(formIn(diagnostics, formsOf(password)), "") << password << " in:\n" << diagnostics;
    }
}

} // namespace
} // namespace vantorel::test
