// Passwords of the Oracle driver, and the session keys, verifier data, encrypted passwords and Kerberos and NTS tokens
// of its logons, stay out of every file that it or the driver manager writes about a connection and out of its
// diagnostics, through the driver manager, against the stand-in server: for each kind of logon, with and without
// native encryption, and for a password that the server refuses.

#include "tests/harness/certificates.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/secret_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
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

/// The bytes that the digits of a hexadecimal text stand for.
std::string bytesOfHex(const std::string& text) {
    std::string raw;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        raw += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
    }
    return raw;
}

/// A value of a logon pair as its hexadecimal text, and the bytes that its digits stand for.
std::vector<std::string> valueForms(const std::string& text) {
    return writtenForms({text, bytesOfHex(text)});
}

/// The values of the pairs with this key in bytes that hold TTC messages: the key's own length, the value's length in
/// the variable form, then the value with its length byte.
std::vector<std::string> pairValues(const std::string& bytes, std::string_view key) {
    std::vector<std::string> values;
    for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
        std::size_t next = at + key.size();
        if (next >= bytes.size()) {
            break;
        }
        next += 1 + static_cast<unsigned char>(bytes[next]);
        if (next >= bytes.size()) {
            break;
        }
        const std::size_t length = static_cast<unsigned char>(bytes[next]);
        if (length != 0 && length < 0xFD && next + 1 + length <= bytes.size()) {
            values.push_back(bytes.substr(next + 1, length));
        }
    }
    return values;
}

/// The sizes of the entries of a packet log of this direction ("Sending" or "Reading") that show their size and no
/// bytes.
std::vector<std::size_t> sizesAlone(const std::string& log, std::string_view direction) {
    std::vector<std::size_t> sizes;
    std::istringstream lines(log);
    std::string line;
    std::optional<std::size_t> pending;
    while (std::getline(lines, line)) {
        if (pending && !line.starts_with("HEX")) {
            sizes.push_back(*pending);
        }
        pending.reset();
        if (line.starts_with(direction)) {
            pending = std::stoul(line.substr(direction.size()));
        }
    }
    if (pending) {
        sizes.push_back(*pending);
    }
    return sizes;
}

/// How many entries of a packet log of this direction show their size and no bytes.
int summariesAlone(const std::string& log, std::string_view direction) {
    return static_cast<int>(sizesAlone(log, direction).size());
}

struct Logon {
    const char* name;
    OracleServerSettings settings;
    /// What the connection string and the data source add.
    std::string options;
    /// By native encryption: the packet logs and the server's recording show the packets only as they are sealed.
    bool sealed = false;
};

const Logon logons[] = {
    {"the 6949 verifier", {}, ""},
    {"the 2361 verifier", {{"profile", "10g"}, {"verifier", "2361"}}, ""},
    {"the DES logon of level 10", {{"profile", "10.1"}, {"verifier", "none"}}, ""},
    {"the DES logon of a 10.2 server at level 11", {{"profile", "10g"}, {"verifier", "10.2"}}, ""},
    {"the oldest logon", {{"profile", "old"}}, ""},
    {"native encryption and integrity",
     {{"encryption", "AES256"}, {"integrity", "SHA1"}},
     "EncryptionLevel=3;EncryptionTypes=AES256;DataIntegrityLevel=3;DataIntegrityTypes=SHA1",
     true},
};

class OracleSecrets : public ::testing::Test {
protected:
    void start(const Logon& logon) {
        OracleServerSettings settings = logon.settings;
        settings["users"] = std::string("watcher:") + loginPassword;
        server.emplace(settings);
        server->startRecording();
        server->answer(OracleAnswer{.sql = "SELECT 'marker' || 'text' FROM DUAL",
                                    .columns = {{.name = "M", .type = 1, .size = 20}},
                                    .rows = {{"markertext"}}});
        options = logon.options;
    }

    void SetUp() override {
        logs = sandbox.directory().path() / "logs";
        std::filesystem::create_directory(logs);
        // The driver manager's trace of every call, with what the driver gives back.
        sandbox.traceManager(logs / "manager.log");
        // The manager reads its settings when an environment is made.
        environment.emplace();
    }

    std::string connectionString(std::string_view password) const {
        return "Driver=" + libraryFile("orawire") + ";HostName=" + server->host() +
               ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL;LogonID=" + logonId +
               ";PWD=" + std::string(password) +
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
        std::string lines = options;
        std::replace(lines.begin(), lines.end(), ';', '\n');
        sandbox.writeUserDataSources("[watched]\nDriver=" + libraryFile("orawire") + "\nHostName=" + server->host() +
                                     "\nPortNumber=" + std::to_string(server->port()) +
                                     "\nServiceName=ORCL\nEnablePacketLogging=1\n" +
                                     "PacketLoggingFilePrefix=" + (logs / "packets").string() + "\n" + lines + "\n");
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

    /// The session keys of both sides, the verifier data and the encrypted passwords of every logon that the server
    /// saw: from its recording (which shows what the native encryption seals only as it is sealed) and from the
    /// requests that it decoded.
    std::vector<std::string> logonValues() {
        std::vector<std::string> values;
        const std::filesystem::path recording = sandbox.directory().path() / "logon.pcap";
        server->saveRecording(recording.string());
        const std::string recorded = contentsOf(recording);
        std::filesystem::remove(recording);
        for (const std::string_view key : {"AUTH_SESSKEY", "AUTH_VFR_DATA", "AUTH_PASSWORD"}) {
            for (std::string& value : pairValues(recorded, key)) {
                values.push_back(std::move(value));
            }
        }
        for (const OracleRequest& request : server->takeRequests()) {
            for (const char* key : {"AUTH_PASSWORD", "AUTH_SESSKEY"}) {
                if (request.text == "authPassword" && request.fields.contains(key)) {
                    values.push_back(request.fields.at(key));
                }
            }
        }
        return values;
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

    /// Connects with the logon by token that `options` asks for and runs a query: the packet that carries the token
    /// shows its size alone, and the token that crossed the wire, as the stand-in took it, is in no log and no
    /// diagnostic.
    void expectTokenHidden(std::size_t shortestToken) {
        server->startRecording();
        server->answer(OracleAnswer{.sql = "SELECT 'marker' || 'text' FROM DUAL",
                                    .columns = {{.name = "M", .type = 1, .size = 20}},
                                    .rows = {{"markertext"}}});
        const std::string diagnostics = connectAndQuery(connectionString(loginPassword));

        std::vector<std::string> tokens;
        for (const OracleRequest& request : server->takeRequests()) {
            if (request.kind == "token") {
                EXPECT_EQ(request.fields.at("accepted"), "1");
                tokens.push_back(request.fields.at("token"));
            }
        }
        ASSERT_EQ(tokens.size(), 1U) << "no token crossed the wire";
        const std::size_t tokenSize = tokens.front().size() / 2;
        ASSERT_GE(tokenSize, shortestToken);
        // The server's recording holds the token as it went, so that the search below looks for the right bytes.
        const std::filesystem::path recording = sandbox.directory().path() / "logon.pcap";
        server->saveRecording(recording.string());
        EXPECT_NE(contentsOf(recording).find(bytesOfHex(tokens.front())), std::string::npos) << "not the token sent";
        std::filesystem::remove(recording);

        // The logs hold the exchange at all, and the token's packet by its size alone: the token, with the 57 bytes
        // of the packet's header and the message around it.
        std::string dumped;
        std::vector<std::size_t> sent;
        for (const std::filesystem::path& file : packetLogs()) {
            const std::string log = contentsOf(file);
            dumped += dumpedBytes(log);
            for (const std::size_t size : sizesAlone(log, "Sending")) {
                sent.push_back(size);
            }
        }
        EXPECT_NE(dumped.find("markertext"), std::string::npos) << "the packet logs show no query";
        EXPECT_NE(dumped.find("AUTH_SESSION_ID"), std::string::npos) << "the packet logs show no logon reply";
        EXPECT_EQ(std::count(sent.begin(), sent.end(), tokenSize + 57), 1) << "no summary of the token's packet";
        EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

        EXPECT_EQ(filesHolding(logs, valueForms(tokens.front())), std::vector<std::string>{}) << tokens.front();
        EXPECT_EQ(formIn(diagnostics, valueForms(tokens.front())), "") << diagnostics;
        EXPECT_EQ(filesHolding(logs, formsOf(loginPassword)), std::vector<std::string>{});
    }

    OdbcSandbox sandbox;
    std::optional<OracleServer> server;
    std::optional<Environment> environment;
    std::filesystem::path logs;
    std::string options;
    std::string logonId = "watcher";
};

TEST_F(OracleSecrets, NoPasswordOrLogonKeyInPacketLogsTracesOrDiagnostics) {
    std::string diagnostics;
    std::vector<std::string> keys;
    int round = 0;
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.commonName = "localhost", .alternativeNames = "IP:127.0.0.1"});
    std::vector<Logon> rounds(std::begin(logons), std::end(logons));
    rounds.push_back({"TLS",
                      {{"certificate", certificate.certificateFile}, {"key", certificate.keyFile}},
                      "EncryptionMethod=1;TrustStore=" + authority.pemTrustStore()});
    for (const Logon& logon : rounds) {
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
        if (!logon.sealed) {
            EXPECT_NE(dumped.find("markertext"), std::string::npos) << "the packet logs show no query";
            // The first call and the last reply carry no secret, and stay whole.
            EXPECT_NE(dumped.find("AUTH_PROGRAM_NM"), std::string::npos) << "the packet logs show no logon";
            EXPECT_NE(dumped.find("AUTH_SESSION_ID"), std::string::npos) << "the packet logs show no logon reply";
        }
        // Three logons: the packets with their keys and passwords show their sizes alone, in both directions.
        for (const std::string_view direction : {"Sending", "Reading"}) {
            int alone = 0;
            for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(aside)) {
                alone += summariesAlone(contentsOf(file.path()), direction);
            }
            EXPECT_GE(alone, 3) << direction;
        }

        // Each logon sent a password and, but for the oldest ones, a session key; and where the server's replies can
        // be read, it sent a session key and, with a verifier, verifier data.
        const std::vector<std::string> values = logonValues();
        const auto count = [&values](std::size_t length) {
            return std::count_if(values.begin(), values.end(),
                                 [length](const std::string& value) { return value.size() == length; });
        };
        const auto setting = [&logon](const char* name) {
            const auto found = logon.settings.find(name);
            return found == logon.settings.end() ? std::string() : found->second;
        };
        const bool verifier =
            (setting("verifier").empty() || setting("verifier") == "2361") && setting("profile") != "old";
        EXPECT_GE(values.size(), verifier ? 6U : 3U);
        if (!logon.sealed) {
            EXPECT_GE(values.size(), verifier ? 12U : 6U);
            EXPECT_GE(count(20), verifier ? 3 : 0) << "no verifier data";
        }
        keys.insert(keys.end(), values.begin(), values.end());
    }
    EXPECT_NE(contentsOf(logs / "manager.log").find("SQLDriverConnectW"), std::string::npos) << "no trace";

    for (const char* password : {loginPassword, wrongPassword}) {
        EXPECT_EQ(filesHolding(logs, formsOf(password)), std::vector<std::string>{}) << password;
        EXPECT_EQ(formIn(diagnostics, formsOf(password)), "") << password << " in:\n" << diagnostics;
    }
    for (const std::string& key : keys) {
        EXPECT_EQ(filesHolding(logs, valueForms(key)), std::vector<std::string>{}) << key;
        EXPECT_EQ(formIn(diagnostics, valueForms(key)), "") << key << " in:\n" << diagnostics;
    }
}

// A Kerberos logon: its token is a service ticket.
TEST_F(OracleSecrets, NoKerberosTokenInPacketLogsTracesOrDiagnostics) {
    KerberosRealm realm;
    realm.logIn("watcher");
    const OracleKerberosService service = oracleKerberosService(realm);
    server.emplace(service.settings, service.variables);
    options = "AuthenticationMethod=4";
    expectTokenHidden(100);
}

// An NTS logon: its token is the NTLM message that the account's name, domain and this machine make.
TEST_F(OracleSecrets, NoNtsTokenInPacketLogsTracesOrDiagnostics) {
    server.emplace(OracleServerSettings{{"ntlm", std::string("CORP:watcher:") + loginPassword},
                                        {"users", std::string("CORP\\watcher:") + loginPassword}});
    options = "AuthenticationMethod=6";
    logonId = "CORP\\watcher";
    expectTokenHidden(16);
}

} // namespace
} // namespace vantorel::test
