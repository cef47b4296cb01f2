// Passwords of the Oracle driver stay out of every file that it or the driver manager writes about a connection and
// out of its diagnostics, through the driver manager, against the stand-in server: for each kind of logon, with and
// without native encryption, and for a password that the server refuses.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/secret_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// Distinctive enough that no other text of a log holds a piece of them by chance.
constexpr const char* loginPassword = "Qv7-Secret#Word";
constexpr const char* wrongPassword = "Xk3-Wrong#Guess";

/// As it is, in UTF-16, in upper case (the old verifiers fold it), and the hexadecimal of each.
std::vector<std::string> formsOf(std::string_view password) {
    std::string upper(password);
    for (char& letter : upper) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    return writtenForms({std::string(password), utf16Bytes(password), upper, utf16Bytes(upper)});
}

struct Logon {
    const char* name;
    OracleServerSettings settings;
    /// What the connection string adds.
    std::string options;
};

const Logon logons[] = {
    {"the 6949 verifier", {}, ""},
    {"the 2361 verifier", {{"profile", "10g"}}, ""},
    {"the DES logon of level 10", {{"profile", "10.1"}, {"verifier", "none"}}, ""},
    {"the oldest logon", {{"profile", "old"}}, ""},
    {"native encryption and integrity",
     {{"encryption", "AES256"}, {"integrity", "SHA1"}},
     "EncryptionLevel=3;EncryptionTypes=AES256;DataIntegrityLevel=3;DataIntegrityTypes=SHA1"},
};

class OracleSecrets : public ::testing::Test {
protected:
    void start(const Logon& logon) {
        OracleServerSettings settings = logon.settings;
        settings["users"] = std::string("watcher:") + loginPassword;
        server.emplace(settings);
        server->answer(OracleAnswer{.sql = "SELECT 'marker' || 'text' FROM DUAL",
                                    .columns = {{.name = "M", .type = 1, .size = 20}},
                                    .rows = {{"markertext"}}});
        options = logon.options;
    }

    void SetUp() override {
        logs = sandbox.directory().path() / "logs";
        std::filesystem::create_directory(logs);
        // The driver manager's trace of every call, with what the driver gives back.
        sandbox.writeDrivers("[ODBC]\nTrace=Yes\nTraceFile=" + (logs / "manager.log").string() + "\n");
        // The manager reads its settings when an environment is made.
        environment.emplace();
    }

    std::string connectionString(std::string_view password) const {
        return "Driver=" + libraryFile("orawire") + ";HostName=" + server->host() +
               ";PortNumber=" + std::to_string(server->port()) +
               ";ServiceName=ORCL;LogonID=watcher;PWD=" + std::string(password) +
               ";EnablePacketLogging=1;PacketLoggingFilePrefix=" + (logs / "packets").string() + ";" + options;
    }

    /// Connects, runs a query and disconnects, and answers the diagnostics on the way.
    std::string connectAndQuery(const std::string& text) {
        Connection connection(*environment);
        EXPECT_TRUE(SQL_SUCCEEDED(connection.connect(text))) << connection.messages();
        std::string diagnostics = allDiagnostics(connection);
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT 'marker' || 'text' FROM DUAL"), (Rows{{"markertext"}}));
        }
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
        return diagnostics + allDiagnostics(connection);
    }

    /// The same through SQLConnect, with the password as its argument, to a data source that packet-logs.
    std::string connectThroughDataSource(std::string_view password) {
        sandbox.writeUserDataSources(
            "[watched]\nDriver=" + libraryFile("orawire") + "\nHostName=" + server->host() +
            "\nPortNumber=" + std::to_string(server->port()) +
            "\nServiceName=ORCL\nEnablePacketLogging=1\nPacketLoggingFilePrefix=" + (logs / "packets").string() + "\n");
        Connection connection(*environment);
        const std::u16string dataSource = u"watched";
        const std::u16string user = u"watcher";
        const std::u16string secret = utf16(password);
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLConnectW(connection, sqlText(dataSource), SQL_NTS, sqlText(user), SQL_NTS, sqlText(secret), SQL_NTS)))
            << connection.messages();
        std::string diagnostics = allDiagnostics(connection);
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
        return diagnostics + allDiagnostics(connection);
    }

    /// A logon that the server refuses, and its diagnostics.
    std::string refusedLogon(const std::string& text) {
        Connection connection(*environment);
        EXPECT_EQ(connection.connect(text), SQL_ERROR);
        const std::string diagnostics = allDiagnostics(connection);
        EXPECT_NE(diagnostics.find("28000"), std::string::npos) << diagnostics;
        return diagnostics;
    }

    std::vector<std::filesystem::path> packetLogs() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            if (entry.path().filename().string().starts_with("packets")) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    OdbcSandbox sandbox;
    std::optional<OracleServer> server;
    std::optional<Environment> environment;
    std::filesystem::path logs;
    std::string options;
};

TEST_F(OracleSecrets, NoPasswordInPacketLogsTracesOrDiagnostics) {
    std::string diagnostics;
    int round = 0;
    for (const Logon& logon : logons) {
        SCOPED_TRACE(logon.name);
        start(logon);
        diagnostics += connectAndQuery(connectionString(loginPassword));
        diagnostics += connectThroughDataSource(loginPassword);
        diagnostics += refusedLogon(connectionString(wrongPassword));

        // The logs hold the exchange at all, so that their silence on the password means something. Each logon's
        // logs then move aside, to be searched with the rest.
        const std::filesystem::path aside = logs / ("logon" + std::to_string(++round));
        std::filesystem::create_directory(aside);
        std::string dumped;
        for (const std::filesystem::path& file : packetLogs()) {
            dumped += dumpedBytes(contentsOf(file));
            std::filesystem::rename(file, aside / file.filename());
        }
        EXPECT_FALSE(dumped.empty()) << "no packet log";
        if (logon.options.empty()) {
            EXPECT_NE(dumped.find("markertext"), std::string::npos) << "the packet logs show no query";
            EXPECT_NE(dumped.find("AUTH_PASSWORD"), std::string::npos) << "the packet logs show no logon";
        }
    }
    EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
        EXPECT_EQ(formIn(diagnostics, formsOf(password)), "") << password << " in:\n" << diagnostics;
    }
}

} // namespace
} // namespace vantorel::test
