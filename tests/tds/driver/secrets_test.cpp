// Passwords of the SQL Server driver, and the NTLM and Kerberos tokens of its integrated logins, stay out of every file
// that it or the driver manager writes about a connection and out of its diagnostics, through the driver manager,
// against the stand-in server.

#include "tests/harness/certificates.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/harness/odbc.h"
#include "tests/harness/secret_search.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// Distinctive enough that no other text of a log holds a piece of them by chance.
constexpr const char* loginPassword = "Qv7-Secret#Word";
constexpr const char* wrongPassword = "Xk3-Wrong#Guess";
constexpr const char* trustStorePassword = "Jw5-Store#Lock";

/// The login record's form: the UTF-16 bytes with their halves swapped and 0xA5 added by exclusive or.
std::string scrambled(std::string_view ascii) {
    std::string bytes;
    for (const char element : utf16Bytes(ascii)) {
        const auto byte = static_cast<unsigned char>(element);
        bytes += static_cast<char>(((byte << 4) | (byte >> 4)) ^ 0xA5);
    }
    return bytes;
}

/// The forms in which a password could be written: as it is, in UTF-16 and in the login record.
std::vector<std::string> formsOf(std::string_view password) {
    return writtenForms({std::string(password), utf16Bytes(password), scrambled(password)});
}

/// The SSPI data of a login record, by the offset and length that stand behind the client id.
std::string sspiOfLogin(const std::string& record) {
    constexpr std::size_t place = 78;
    if (record.size() < place + 4) {
        return {};
    }
    const auto number = [&record](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(record[at]) |
                                        static_cast<unsigned char>(record[at + 1]) << 8);
    };
    const std::size_t offset = number(place);
    const std::size_t length = number(place + 2);
    return offset + length <= record.size() ? record.substr(offset, length) : std::string();
}

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        server.execute(std::string("CREATE LOGIN watcher WITH PASSWORD = '") + loginPassword + "'");
        logs = sandbox.directory().path() / "logs";
        std::filesystem::create_directory(logs);
        // The driver manager's trace of every call, with what the driver gives back.
        sandbox.traceManager(logs / "manager.log");
        // The manager reads its settings when an environment is made.
        environment.emplace();
    }

    std::string connectionString(const SqlServer& to, std::string_view password, std::string_view extra = {}) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + to.host() +
               ";PortNumber=" + std::to_string(to.port()) + ";LogonID=watcher;PWD=" + std::string(password) +
               ";Database=" + SqlServer::database +
               ";EnablePacketLogging=1;PacketLoggingFilePrefix=" + (logs / "packets").string() + ";" +
               std::string(extra);
    }

    /// A login by SSPI to the server under this host name, as `logon` asks.
    std::string integratedString(const SqlServer& to, std::string_view host, std::string_view logon) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + std::string(host) +
               ";PortNumber=" + std::to_string(to.port()) + ";" + std::string(logon) +
               ";Database=" + SqlServer::database +
               ";EnablePacketLogging=1;PacketLoggingFilePrefix=" + (logs / "packets").string();
    }

    /// Connects as `text` asks and runs a query: the SSPI tokens that crossed the wire, as the server took them (the
    /// login's and those of the messages behind it, `messages` in all), are in no log and no diagnostic.
    void expectSspiTokensHidden(SqlServer& to, const std::string& text, std::size_t messages) {
        const std::string diagnostics = connectAndQuery(text);
        std::vector<std::string> tokens;
        for (const ReceivedRequest& request : to.takeRequests()) {
            if (request.kind == "login") {
                tokens.push_back(sspiOfLogin(request.payload));
                EXPECT_EQ(std::to_string(tokens.back().size()), request.fields.at("sspi"));
            } else if (request.kind == "sspi") {
                tokens.push_back(request.payload);
            }
        }
        ASSERT_EQ(tokens.size(), messages) << "not the tokens expected";

        expectPacketLogsShowTheQuery();
        for (const std::string& token : tokens) {
            ASSERT_GE(token.size(), 16U);
            const std::vector<std::string> forms = writtenForms({token});
            EXPECT_EQ(filesHolding(logs, forms), std::vector<std::string>{}) << forms[1];
            EXPECT_EQ(formIn(diagnostics, forms), "") << forms[1] << " in:\n" << diagnostics;
        }
        EXPECT_EQ(filesHolding(logs, formsOf(loginPassword)), std::vector<std::string>{});
        EXPECT_EQ(formIn(diagnostics, formsOf(loginPassword)), "") << diagnostics;
    }

    /// Connects, runs a query and disconnects, and answers the diagnostics on the way.
    std::string connectAndQuery(const std::string& text) {
        Connection connection(*environment);
        EXPECT_TRUE(SQL_SUCCEEDED(connection.connect(text))) << connection.messages();
        std::string diagnostics = allDiagnostics(connection);
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT N'marker' + N'text'"), (Rows{{"markertext"}}));
        }
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
        return diagnostics + allDiagnostics(connection);
    }

    /// The same through SQLConnect, with the password as its argument, to a data source that packet-logs.
    std::string connectThroughDataSource(const SqlServer& to, std::string_view password) {
        sandbox.writeUserDataSources("[watched]\nDriver=" + libraryFile("tdswire") + "\nHostName=" + to.host() +
                                     "\nPortNumber=" + std::to_string(to.port()) + "\nDatabase=" + SqlServer::database +
                                     "\nEnablePacketLogging=1\nPacketLoggingFilePrefix=" + (logs / "packets").string() +
                                     "\n");
        Connection connection(*environment);
        const std::u16string dataSource = u"watched";
        const std::u16string user = u"watcher";
        const std::u16string secret = utf16(password);
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLConnectW(connection, sqlText(dataSource), SQL_NTS, sqlText(user), SQL_NTS, sqlText(secret), SQL_NTS)))
            << connection.messages();
        std::string diagnostics = allDiagnostics(connection);
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT N'marker' + N'text'"), (Rows{{"markertext"}}));
        }
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
        return diagnostics + allDiagnostics(connection);
    }

    /// A login that the server refuses, and its diagnostics.
    std::string refusedLogin(const std::string& text) {
        Connection connection(*environment);
        EXPECT_EQ(connection.connect(text), SQL_ERROR);
        const std::string diagnostics = allDiagnostics(connection);
        EXPECT_NE(diagnostics.find("28000"), std::string::npos) << diagnostics;
        return diagnostics;
    }

    /// The packet logs hold the exchange at all, so that their silence on the password means something.
    void expectPacketLogsShowTheQuery() {
        std::string dumped;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            if (entry.path().filename().string().starts_with("packets")) {
                dumped += dumpedBytes(contentsOf(entry.path()));
            }
        }
        EXPECT_NE(dumped.find(utf16Bytes("markertext")), std::string::npos) << "the packet logs show no query";
        EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";
    }

    OdbcSandbox sandbox;
    SqlServer server;
    std::optional<Environment> environment;
    std::filesystem::path logs;
};

TEST_F(Secrets, NoPasswordInPacketLogsTracesOrDiagnostics) {
    std::string diagnostics = connectAndQuery(connectionString(server, loginPassword));
    diagnostics += connectAndQuery(connectionString(server, loginPassword, "ApplicationName=second"));
    diagnostics += connectThroughDataSource(server, loginPassword);
    diagnostics += refusedLogin(connectionString(server, wrongPassword));

    expectPacketLogsShowTheQuery();
    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
        for (const std::string& form : formsOf(password)) {
            EXPECT_EQ(diagnostics.find(form), std::string::npos) << password << " in:\n" << diagnostics;
        }
    }
}

TEST_F(Secrets, NoPasswordInLogsOfEncryptedConnections) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.alternativeNames = "IP:127.0.0.1"});
    SqlServer secure(
        {{"encryption", "required"}, {"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    secure.execute(std::string("CREATE LOGIN watcher WITH PASSWORD = '") + loginPassword + "'");
    const std::string trustStore = authority.pkcs12TrustStore(trustStorePassword);

    std::string diagnostics = connectAndQuery(
        connectionString(secure, loginPassword,
                         "EncryptionMethod=1;TrustStore=" + trustStore + ";TrustStorePassword=" + trustStorePassword));
    diagnostics +=
        refusedLogin(connectionString(secure, wrongPassword, "EncryptionMethod=1;ValidateServerCertificate=0"));

    expectPacketLogsShowTheQuery();
    for (const char* password : {loginPassword, wrongPassword, trustStorePassword}) {
        for (const std::string& form : formsOf(password)) {
            EXPECT_EQ(diagnostics.find(form), std::string::npos) << password << " in:\n" << diagnostics;
        }
    }
    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
    }
    // The manager's trace hides only the value of PWD in the connection strings that it shows, so the trust store's
    // password, which the application gave and gets back, is looked for in the packet logs alone.
    std::filesystem::remove(logs / "manager.log");
    EXPECT_EQ(filesHolding(logs, formsOf(trustStorePassword)), std::vector<std::string>{});
}

// An NTLM login: the NEGOTIATE message in the login record, then the AUTHENTICATE message in an SSPI message.
TEST_F(Secrets, NoNtlmTokenInPacketLogsTracesOrDiagnostics) {
    // The server's NTLM offers extended session security, which the driver demands.
    SqlServer ntlm(SqlServerSettings{{"ntlm", std::string("CORP:watcher:") + loginPassword}}, {"LM_COMPAT_LEVEL=2"});
    expectSspiTokensHidden(
        ntlm,
        integratedString(ntlm, ntlm.host(),
                         std::string("AuthenticationMethod=9;LogonID=CORP\\watcher;PWD=") + loginPassword),
        2);
}

// A Kerberos login: the service ticket's AP-REQ in the login record.
TEST_F(Secrets, NoKerberosTokenInPacketLogsTracesOrDiagnostics) {
    KerberosRealm realm;
    realm.logIn("watcher");
    SqlServer kerberos;
    realm.addService("MSSQLSvc/localhost:" + std::to_string(kerberos.port()));
    expectSspiTokensHidden(kerberos, integratedString(kerberos, "localhost", "AuthenticationMethod=4"), 1);
}

} // namespace
} // namespace vantorel::test
