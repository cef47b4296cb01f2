// Passwords of the NRQ driver, and the security tokens of its logons (the encrypted credentials and the Kerberos
// ticket), stay out of every file that it or the driver manager writes about a connection and out of its diagnostics,
// through the driver manager: against the scripted DRDA server for each security mechanism, with the driver's own
// packet log and the common one, and for a password that the server refuses.

#include "tests/harness/derby_server.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/harness/odbc.h"
#include "tests/harness/secret_search.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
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

/// The SECTKN values in the DDM bytes of a command and of the objects behind it: the command's parameters, then the
/// objects themselves.
std::vector<std::string> securityTokens(const std::string& ddm) {
    constexpr unsigned sectkn = 0x11DC;
    std::vector<std::string> tokens;
    const auto number = [&ddm](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(ddm[at]) << 8 |
                                     static_cast<unsigned char>(ddm[at + 1]));
    };
    const auto walk = [&](std::size_t at, std::size_t end, bool command, const auto& self) -> void {
        while (at + 4 <= end) {
            const std::size_t length = number(at);
            // An extended length is never needed for the tokens looked for here; it ends the walk.
            if (length < 4 || length > 0x7FFF || at + length > end) {
                return;
            }
            if (number(at + 2) == sectkn) {
                tokens.push_back(ddm.substr(at + 4, length - 4));
            } else if (command) {
                self(at + 4, at + length, false, self);
            }
            command = false;
            at += length;
        }
    };
    walk(0, ddm.size(), true, walk);
    return tokens;
}

/// The security tokens of every SECCHK among the requests, and in `password` whether one of them brought the
/// password, as the server recovered it.
std::vector<std::string> checkedTokens(const std::vector<DrdaReceivedRequest>& requests, std::size_t eachCheck,
                                       bool& password) {
    std::vector<std::string> tokens;
    for (const DrdaReceivedRequest& request : requests) {
        const auto recovered = request.fields.find("password");
        password = password || (recovered != request.fields.end() && recovered->second == loginPassword);
        if (request.command == "SECCHK") {
            std::vector<std::string> found = securityTokens(request.payload);
            EXPECT_EQ(found.size(), eachCheck) << request.objects;
            tokens.insert(tokens.end(), found.begin(), found.end());
        }
    }
    return tokens;
}

struct Mechanism {
    const char* name;
    int authenticationMethod;
    /// The SECTKN objects of each SECCHK: the password's, and the user id's where it is encrypted too.
    std::size_t tokens;
};

constexpr Mechanism mechanisms[] = {{"user id and password", 0, 0},
                                    {"encrypted password, DES", 1, 1},
                                    {"encrypted user id and password, DES", 2, 2},
                                    {"encrypted password, AES", 7, 1},
                                    {"encrypted user id and password, AES", 8, 2}};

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

    /// The packet logs of the connections so far, of which there are at least `connections`, hold the exchange at all,
    /// so that their silence on a secret means something; they move aside into this folder, to be searched with the
    /// rest.
    void movePacketLogsAside(const std::filesystem::path& aside, std::size_t connections) {
        std::filesystem::create_directory(aside);
        std::vector<std::filesystem::path> packetLogs;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            if (entry.path().extension() == ".out") {
                packetLogs.push_back(entry.path());
            }
        }
        EXPECT_GE(packetLogs.size(), connections);
        std::string dumped;
        for (const std::filesystem::path& file : packetLogs) {
            dumped += dumpedBytes(contentsOf(file));
            std::filesystem::rename(file, aside / file.filename());
        }
        EXPECT_NE(dumped.find("markertext"), std::string::npos) << "the packet logs show no query";
        EXPECT_NE(dumped.find(ebcdicBytes("TESTDB")), std::string::npos) << "the packet logs show no logon";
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

TEST_F(NrqSecrets, NoPasswordOrSecurityTokenInPacketLogsTracesOrDiagnostics) {
    std::string diagnostics;
    std::vector<std::string> tokens;
    int round = 0;
    for (const Mechanism& mechanism : mechanisms) {
        SCOPED_TRACE(mechanism.name);
        diagnostics += connectAndQuery(connectionString(loginPassword, mechanism));
        diagnostics += refusedLogon(connectionString(wrongPassword, mechanism));
        // The server saw the password, so that its absence from the logs means something; and the encrypting
        // mechanisms sent their tokens, as they came in the SECCHK of each logon.
        bool passwordArrived = false;
        const std::vector<std::string> sent = checkedTokens(server->takeRequests(), mechanism.tokens, passwordArrived);
        EXPECT_TRUE(passwordArrived);
        tokens.insert(tokens.end(), sent.begin(), sent.end());

        // The common log and the driver's own, for each connection.
        movePacketLogsAside(logs / ("mechanism" + std::to_string(++round)), 2);
    }
    EXPECT_EQ(tokens.size(), 12U);
    EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
        EXPECT_EQ(formIn(diagnostics, formsOf(password)), "") << password << " in:\n" << diagnostics;
    }
    for (const std::string& token : tokens) {
        const std::vector<std::string> forms = writtenForms({token});
        EXPECT_EQ(filesHolding(logs, forms), std::vector<std::string>{}) << forms[1];
        EXPECT_EQ(formIn(diagnostics, forms), "") << forms[1] << " in:\n" << diagnostics;
    }
}

// A Kerberos logon: its token, behind the SECCHK, is the service ticket's AP-REQ.
TEST_F(NrqSecrets, NoKerberosTokenInPacketLogsTracesOrDiagnostics) {
    KerberosRealm realm;
    realm.logIn(ScriptedDrdaServer::user);
    const std::string principal = std::string("drda/localhost@") + std::string(KerberosRealm::name);
    realm.addService("drda/localhost");
    server.emplace(DrdaServerSettings{{"keytab", realm.keytab()}, {"principal", principal}},
                   std::vector<std::string>{std::string("KRB5_CONFIG=") + std::getenv("KRB5_CONFIG")});
    server->answer(DrdaAnswer{
        .sql = "SELECT 'markertext' FROM SYSIBM.SYSDUMMY1", .columns = "M VARCHAR(20)", .rows = "markertext"});

    const std::string diagnostics = connectAndQuery(connectionString("", {"Kerberos", 4, 0}));
    std::vector<std::string> tokens;
    for (const DrdaReceivedRequest& request : server->takeRequests()) {
        if (request.command == "SECCHK") {
            EXPECT_EQ(request.fields.at("secchkcd"), "0");
            EXPECT_EQ(request.objects, "RDBNAM SECMEC SECTKN");
            tokens = securityTokens(request.payload);
        }
    }
    ASSERT_EQ(tokens.size(), 1U) << "no token crossed the wire";
    ASSERT_GE(tokens.front().size(), 100U);
    movePacketLogsAside(logs / "kerberos", 1);
    EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

    const std::vector<std::string> forms = writtenForms({tokens.front()});
    EXPECT_EQ(filesHolding(logs, forms), std::vector<std::string>{}) << forms[1];
    EXPECT_EQ(formIn(diagnostics, forms), "") << diagnostics;
}

} // namespace
} // namespace vantorel::test
