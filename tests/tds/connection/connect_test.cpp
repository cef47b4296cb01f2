// Logging on to the stand-in server through the driver manager, as an application does.

#include "tests/harness/certificates.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/harness/loopback.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

#include <sys/mman.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Without a host of its own the string names the server's address; a test passes one to reach the
// server under another name or to try a name that is refused. The options come last, each ended by
// its own semicolon where more follow.
std::string driverString(const SqlServer& server, std::string_view options = "", std::string_view host = "") {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + std::string(host.empty() ? server.host() : host) +
           ";PortNumber=" + std::to_string(server.port()) + ";" + std::string(options);
}

std::string passwordString(const SqlServer& server, std::string_view options = "") {
    return driverString(server, "LogonID=tester;Password={Stand-in 1};" + std::string(options));
}

/// The server's NTLM offers extended session security, which the driver demands.
const std::string ntlmSessionSecurity = "LM_COMPAT_LEVEL=2";

/// The requests of one kind, in order.
std::vector<ReceivedRequest> requestsOf(SqlServer& server, std::string_view kind) {
    // Taking the requests empties the server's record, so requests of other kinds are dropped
    // along with it. A test that needs two kinds from the same stretch has to call takeRequests
    // once and search the result, as the encryption test does.
    std::vector<ReceivedRequest> found;
    for (ReceivedRequest& request : server.takeRequests()) {
        if (request.kind == kind) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

std::vector<std::string> textsOf(const std::vector<ReceivedRequest>& requests) {
    std::vector<std::string> texts;
    for (const ReceivedRequest& request : requests) {
        texts.push_back(request.text);
    }
    return texts;
}

// The sandbox is declared ahead of the environment, so it is set up before the environment is
// created and torn down after it is gone. Swapping the two would create the environment outside
// the sandbox.
class Connect : public testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(Connect, PasswordLogonCarriesTheOptionsAndAnswersWithTheServersIdentity) {
    SqlServer server;
    // This constructor connects at once, so the messages checked next are those of the logon
    // itself.
    Connection connection(environment,
                          passwordString(server, "Database=master;ApplicationName=suite;WorkStationID=ws1"));
    EXPECT_THAT(connection.messages(), HasSubstr("[Microsoft SQL Server]Changed database context to 'master'."));
    EXPECT_EQ(connection.textInfo(SQL_DBMS_NAME), "Microsoft SQL Server");
    EXPECT_EQ(connection.textInfo(SQL_DBMS_VER), "16.00.1000");
    EXPECT_EQ(connection.textInfo(SQL_DATABASE_NAME), "master");
    EXPECT_EQ(connection.textInfo(SQL_SERVER_NAME), server.host());
    EXPECT_EQ(Statement(connection).run("SELECT 7"), (Rows{{"7"}}));

    const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
    ASSERT_EQ(logins.size(), 1U);
    const auto& fields = logins.front().fields;
    EXPECT_EQ(fields.at("user"), "tester");
    EXPECT_EQ(fields.at("password"), "Stand-in 1");
    EXPECT_EQ(fields.at("application"), "suite");
    EXPECT_EQ(fields.at("host"), "ws1");
    EXPECT_EQ(fields.at("database"), "master");
    EXPECT_EQ(fields.at("library"), "ODBC");
    // No EncryptionMethod is given here, so this also pins down the default: the login travels in
    // the clear.
    EXPECT_EQ(fields.at("encrypted"), "0");
    EXPECT_THAT(server.takeViolations(), IsEmpty());
}

// The server's own error number, 18456, must reach the application unchanged, next to the SQLSTATE
// 28000 for a failed authorization. Both are expected in the first record, where applications
// look.
TEST_F(Connect, WrongPasswordIsRefusedWithTheServersText) {
    SqlServer server;
    Connection connection(environment);
    EXPECT_EQ(connection.connect(driverString(server, "LogonID=tester;Password=wrong")), SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().state, "28000");
    EXPECT_EQ(diagnostics.front().native, 18456);
    EXPECT_THAT(diagnostics.front().message, HasSubstr("Login failed for user 'tester'."));
}

TEST_F(Connect, LineLostInTheLoginReplyFailsTheConnect) {
    SqlServer server;
    // The script cuts the line partway through the reply to the login. It serves for one login:
    // the second connect below succeeds without the script being taken back.
    server.script({.match = "login", .dropAfter = 20});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(passwordString(server)), SQL_ERROR);
    EXPECT_THAT(connection.states(), Contains("08S01"));
    // The handle connects again on a line that holds.
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(passwordString(server)))) << connection.messages();
    EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
}

// The rows fix what the methods mean. Method 0 never encrypts and fails where the server requires
// it; 1 encrypts the whole session or fails; 6 encrypts where the server can and otherwise goes on
// in the clear; 7 encrypts the login, and the session too only if the server requires it. The
// packet size in the login follows the method rather than the outcome: 6 asks for 16384 even from
// a server without encryption, and 7 asks for 32767 even where the session ends up encrypted.
TEST_F(Connect, EachEncryptionMethodMeetsEachServer) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({});
    const struct {
        const char* server;
        int method;
        const char* state; ///< empty for a session
        const char* loginEncrypted;
        const char* sessionEncrypted;
        /// Asked for 32767: a TLS session takes at most 16384.
        const char* packetSize;
    } cases[] = {
        {"available", 0, "", "0", "0", "32767"},   {"available", 1, "", "1", "1", "16384"},
        {"available", 6, "", "1", "1", "16384"},   {"available", 7, "", "1", "0", "32767"},
        {"required", 0, "08001", "", "", ""},      {"required", 7, "", "1", "1", "32767"},
        {"unsupported", 1, "HY000", "", "", ""},   {"unsupported", 7, "HY000", "", "", ""},
        {"unsupported", 6, "", "0", "0", "16384"},
    };
    for (const auto& [mode, method, state, loginEncrypted, sessionEncrypted, packetSize] : cases) {
        SCOPED_TRACE(std::string(mode) + " " + std::to_string(method));
        SqlServer server(SqlServerSettings{
            {"encryption", mode}, {"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
        Connection connection(environment);
        const SQLRETURN result = connection.connect(passwordString(
            server, "PacketSize=32767;ValidateServerCertificate=0;EncryptionMethod=" + std::to_string(method)));
        // In a refused case the missing login matters as much as the error: the credentials must
        // not have left the driver before the encryption was settled.
        if (*state != '\0') {
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_THAT(connection.states(), Contains(state));
            EXPECT_THAT(requestsOf(server, "login"), IsEmpty());
            continue;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << connection.messages();
        EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
        // Both kinds are needed and taking empties the record, so the requests are taken once and
        // searched twice.
        const std::vector<ReceivedRequest> requests = server.takeRequests();
        const auto login = std::ranges::find(requests, "login", &ReceivedRequest::kind);
        const auto batch = std::ranges::find(requests, "batch", &ReceivedRequest::kind);
        ASSERT_NE(login, requests.end());
        ASSERT_NE(batch, requests.end());
        EXPECT_EQ(login->fields.at("encrypted"), loginEncrypted);
        EXPECT_EQ(login->fields.at("packetSize"), packetSize);
        EXPECT_EQ(batch->fields.at("encrypted"), sessionEncrypted);
        // Autocommit is on by default in ODBC, so asking for it again must succeed without even a
        // warning.
        EXPECT_EQ(connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    }
}

// Runs sixteen logons, four modes by four methods, against one server. Each has to leave the
// record empty for the next, which the calls that take the requests see to.
TEST_F(Connect, EachWireProtocolModeRunsWithEachEncryptionMethod) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({});
    SqlServer server(SqlServerSettings{{"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    // The version is the one the login record announces. Transaction manager requests came with
    // TDS 7.2, so under mode 0, which announces 7.1, manual commit has to be switched on by an SQL
    // batch.
    const struct {
        int mode;
        const char* version;
        const char* manualCommit; ///< what turning autocommit off sends
    } modes[] = {{0, "71000000", "batch"},
                 {1, "72090002", "transaction"},
                 {2, "730B0003", "transaction"},
                 {3, "74000004", "transaction"}};
    for (const auto& [mode, version, manualCommit] : modes) {
        for (const int method : {0, 1, 6, 7}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(method));
            Connection connection(environment);
            ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(
                passwordString(server, "ValidateServerCertificate=0;WireProtocolMode=" + std::to_string(mode) +
                                           ";EncryptionMethod=" + std::to_string(method)))))
                << connection.messages();
            // Besides finding the login, this clears the record, so that the first request found
            // further down is the one that leaving autocommit caused.
            const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
            ASSERT_EQ(logins.size(), 1U);
            EXPECT_EQ(logins.front().fields.at("version"), version);
            ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
            EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
            ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK));
            const std::vector<ReceivedRequest> requests = server.takeRequests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.front().kind, manualCommit);
        }
    }
}

// With method 1 the driver asks for an encrypted session, and accepting this answer would send
// every later statement in the clear. The connect must fail before the login. The scripted answer
// is a whole packet with its header: its length 0x1A is 26, for 8 bytes of header, 11 of options
// and 7 of data. The offsets 0x0B and 0x11 count from the end of the header and point to the
// version and to the encryption byte.
TEST_F(Connect, SessionAskedToBeEncryptedIsNotLeftToTheLoginOnlyAnswer) {
    using namespace std::string_literals;
    SqlServer server;
    // A PRELOGIN answer of version 16 and encryption 0, which encrypts the login alone.
    server.script({.match = "prelogin",
                   .wire = "\x04\x01\x00\x1a\x00\x00\x01\x00"s
                           "\x00\x00\x0b\x00\x06\x01\x00\x11\x00\x01\xff"s
                           "\x10\x00\x03\xe8\x00\x00\x00"s});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(passwordString(server, "ValidateServerCertificate=0;EncryptionMethod=1")), SQL_ERROR);
    EXPECT_THAT(connection.states(), Contains("HY000"));
    EXPECT_THAT(requestsOf(server, "login"), IsEmpty());
}

// The setting gives the account as domain, user and password parted by colons. With NTLM the
// identity travels in the security data alone, so the record's user and password fields must be
// empty while its sspi field is not "0".
TEST_F(Connect, NtlmLogonSendsNeitherUserNameNorPasswordInTheRecord) {
    SqlServer server(SqlServerSettings{{"ntlm", "CORP:alice:Secret 9"}}, {ntlmSessionSecurity});
    {
        Connection connection(environment,
                              driverString(server, "AuthenticationMethod=9;LogonID=CORP\\alice;Password={Secret 9}"));
        EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
    }
    const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins.front().fields.at("user"), "");
    EXPECT_EQ(logins.front().fields.at("password"), "");
    EXPECT_NE(logins.front().fields.at("sspi"), "0");

    // The domain may stand in the Domain option or before the backslash of the LogonID, but not in
    // both, even when the two agree.
    Connection twice(environment);
    EXPECT_EQ(twice.connect(
                  driverString(server, "AuthenticationMethod=9;Domain=CORP;LogonID=CORP\\alice;Password={Secret 9}")),
              SQL_ERROR);
    EXPECT_THAT(twice.messages(), HasSubstr("domain"));
}

// The ERROR token's length 0x12 is 18: four bytes of number (50 C3 00 00 is 50000), one each of
// state and class, two of text length, four for "no" in UTF-16, two empty names of one byte each
// and four of line number. A changed text needs both lengths changed with it.
TEST_F(Connect, ErrorInTheSecurityExchangeEndsTheLogin) {
    using namespace std::string_literals;
    SqlServer server(SqlServerSettings{{"ntlm", "CORP:alice:Secret 9"}}, {ntlmSessionSecurity});
    // ERROR 50000 "no", then a DONE with its error bit, in answer to the NTLM AUTHENTICATE message.
    server.script({.match = "sspi",
                   .tokens = "\xaa\x12\x00\x50\xc3\x00\x00\x01\x10\x02\x00n\x00o\x00\x00\x00\x01\x00\x00\x00"s
                             "\xfd\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"s});
    Connection connection(environment);
    // The login timeout is 20 seconds, so finishing within 10 shows that the error itself ended
    // the exchange and the driver did not go on waiting for another security message.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.connect(driverString(
                  server, "LoginTimeout=20;AuthenticationMethod=9;LogonID=CORP\\alice;Password={Secret 9}")),
              SQL_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    // The server's error may stand behind records of the driver's own, so the whole list is
    // searched.
    EXPECT_TRUE(std::ranges::any_of(diagnostics, [](const Diagnostic& record) { return record.native == 50000; }))
        << connection.messages();
}

// The target has to exist first, because the router's setting contains its address and port. In
// each round both servers must see exactly one login. If the second connect went straight to the
// remembered target, the router's count in round 1 would be 0.
TEST_F(Connect, RoutedLogonGoesOnToTheTargetAndAReconnectStartsAtTheFirstServerAgain) {
    // NTLM, so that the second login also has to split the domain off the user name.
    SqlServer target(SqlServerSettings{{"ntlm", "CORP:alice:Secret 9"}}, {ntlmSessionSecurity});
    SqlServer router(SqlServerSettings{{"ntlm", "CORP:alice:Secret 9"},
                                       {"route", target.host() + ":" + std::to_string(target.port())}},
                     {ntlmSessionSecurity});
    Connection connection(environment);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(
            driverString(router, "AuthenticationMethod=10;LogonID=CORP\\alice;Password={Secret 9}"))))
            << connection.messages();
        EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
        EXPECT_EQ(requestsOf(router, "login").size(), 1U);
        const std::vector<ReceivedRequest> routed = requestsOf(target, "login");
        ASSERT_EQ(routed.size(), 1U);
        // The second login names the server it was routed to, not the one in the connection
        // string.
        EXPECT_EQ(routed.front().fields.at("server"), target.host());
        // The handle must be disconnected before it can connect again in the next round.
        ASSERT_SQL(connection, SQLDisconnect(connection));
    }
}

// The realm knows a single service name in each round, built from the host and the port really
// connected to. Had the driver put the instance or the PortNumber of the string into the name, no
// ticket would be granted and the connect would fail.
TEST_F(Connect, KerberosNamesTheServiceByTheHostAndPortConnectedTo) {
    KerberosRealm realm;
    realm.logIn("alice");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named instance" : "host and port");
        // The two kinds of server are built with different arguments, so the optional provides the
        // storage and emplace returns the reference to work with. The server ends with the round.
        std::optional<SqlServer> running;
        SqlServer& server = named ? running.emplace(SqlServerSettings{{"instance", "INST"}}) : running.emplace();
        // The instance's name and the options' port stay out of the service's name.
        const std::string host = named ? server.host() : "localhost";
        realm.addService("MSSQLSvc/" + host + ":" + std::to_string(server.port()));
        // For the named instance the string says port 1, where the server does not listen. The
        // connect can succeed only if the port that the browser reports takes precedence.
        const std::string options = named ? "Driver=" + libraryFile("tdswire") + ";HostName=" + host +
                                                "\\INST;PortNumber=1;AuthenticationMethod=4"
                                          : driverString(server, "AuthenticationMethod=4", host);
        Connection connection(environment, options);
        EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
        const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
        ASSERT_EQ(logins.size(), 1U);
        EXPECT_NE(logins.front().fields.at("sspi"), "0");
        EXPECT_EQ(logins.front().fields.at("user"), "");
        EXPECT_EQ(logins.front().fields.at("password"), "");
    }
}

// The string has no PortNumber, so the port has to come from the browser's answer.
TEST_F(Connect, NamedInstanceIsFoundThroughTheBrowser) {
    SqlServer server(SqlServerSettings{{"instance", "INST"}});
    Connection connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                           "\\INST;LogonID=tester;Password={Stand-in 1}");
    EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
}

// The server's browser knows INST and stays silent about OTHER. The user should learn from the
// first record which host, port and instance went unanswered, as a blocked UDP port and a
// misspelled name look alike from here.
TEST_F(Connect, SilentBrowserIsNamedWithTheHostItsPortAndTheInstance) {
    SqlServer server(SqlServerSettings{{"instance", "INST"}});
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                 "\\OTHER;LogonID=tester;Password={Stand-in 1}"),
              SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().state, "HYT00");
    EXPECT_THAT(diagnostics.front().message, HasSubstr("The SQL Server Browser at " + server.host() +
                                                       " (UDP port 1434) did not answer for the instance OTHER"));
}

// A peer that hangs up or speaks another protocol must give the same message whatever the
// encryption method. A message about encryption would send the user after certificates when the
// port is wrong, so the word may not appear anywhere in the records.
TEST_F(Connect, PeerThatIsNoSqlServerIsSaidToBeOneWhateverEncryptionAsks) {
    const struct {
        const char* answer; ///< null: the peer closes without reading
        int method;
    } cases[] = {
        {nullptr, 0},
        {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 0},
        {"SSH-2.0-OpenSSH_9.2\r\n", 0},
        {nullptr, 1},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", 7},
    };
    for (const auto& [answer, method] : cases) {
        SCOPED_TRACE(std::to_string(method) + " " + (answer != nullptr ? answer : "closed"));
        const LoopbackSocket listener = LoopbackSocket::listen();
        // The answer is copied into the closure by name, as it is a structured binding of the
        // loop; the listener is captured by reference and must outlive the thread.
        std::thread peer([&listener, answer = answer] {
            LoopbackSocket accepted = listener.accept();
            if (answer != nullptr) {
                // Waits for the first 8 bytes, the size of a TDS packet header, so that the answer
                // follows the driver's pre-login instead of crossing it.
                accepted.receive(8);
                accepted.send(answer);
            }
        });
        Connection connection(environment);
        const std::string text = "Driver=" + libraryFile("tdswire") +
                                 ";HostName=127.0.0.1;PortNumber=" + std::to_string(listener.port()) +
                                 ";LogonID=tester;Password=x;LoginTimeout=5;" +
                                 "ValidateServerCertificate=0;EncryptionMethod=" + std::to_string(method);
        EXPECT_EQ(connection.connect(text), SQL_ERROR);
        // The thread is joined ahead of the assertions: a failing ASSERT returns from the
        // function, and destroying a thread that is still joinable ends the whole process.
        peer.join();
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics.front().state, "08001");
        EXPECT_THAT(diagnostics.front().message,
                    HasSubstr("The server at 127.0.0.1 port " + std::to_string(listener.port()) +
                              " did not answer as SQL Server"));
        EXPECT_THAT(connection.messages(), testing::Not(HasSubstr("encrypt")));
    }
}

// Silence differs from a wrong answer: the peer may well be a SQL Server that is slow. So the
// state is HYT00, and the text that denies it is a SQL Server must be absent.
TEST_F(Connect, ServerSilentAfterThePreloginTimesOutRatherThanBeingCalledNoSqlServer) {
    const LoopbackSocket listener = LoopbackSocket::listen();
    std::thread peer([&listener] {
        const LoopbackSocket accepted = listener.accept();
        // Reads until the driver gives up and closes the connection.
        while (accepted.receive(1).size() == 1) {
        }
    });
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("tdswire") + ";HostName=127.0.0.1;PortNumber=" +
                                 std::to_string(listener.port()) + ";LogonID=tester;Password=x;LoginTimeout=1"),
              SQL_ERROR);
    // The peer's loop ends only when the line is closed, so this join returns only once the driver
    // has closed its socket after the time-out.
    peer.join();
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().state, "HYT00");
    EXPECT_THAT(diagnostics.front().message,
                HasSubstr("The time-out expired. The server at 127.0.0.1 port " + std::to_string(listener.port()) +
                          " did not answer the pre-login."));
    EXPECT_THAT(connection.messages(), testing::Not(HasSubstr("did not answer as SQL Server")));
}

// Here the pre-login succeeds and the login is swallowed by the peer's last loop. The message has
// to name the login as the step that went unanswered, which tells this case from the one before.
TEST_F(Connect, ServerSilentAfterTheLoginRecordIsNamedWithTheStep) {
    const LoopbackSocket listener = LoopbackSocket::listen();
    std::thread peer([&listener] {
        const LoopbackSocket accepted = listener.accept();
        const std::string header = accepted.receive(8);
        // The header's bytes 2 and 3 hold the packet's length, high byte first and with the header
        // included. A header with 00 3A announces 58 bytes, so 50 are still to be read. The casts
        // keep a length byte from 0x80 up from counting as negative.
        accepted.receive(static_cast<unsigned char>(header[2]) * 256U + static_cast<unsigned char>(header[3]) - 8);
        // A pre-login reply of VERSION and ENCRYPTION 2 (not supported), and then nothing.
        using namespace std::string_literals;
        const std::string options = "\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF"s;
        const std::string data = "\x10\x00\x03\xE8\x00\x00\x02"s;
        // The length comes to 8 + 11 + 7 = 26, which fits in the low byte; the high byte is the
        // fixed zero in front of it.
        const std::string reply = "\x04\x01\x00"s + static_cast<char>(8 + options.size() + data.size()) +
                                  "\x00\x00\x01\x00"s + options + data;
        accepted.send(reply);
        while (accepted.receive(1).size() == 1) {
        }
    });
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("tdswire") + ";HostName=127.0.0.1;PortNumber=" +
                                 std::to_string(listener.port()) + ";LogonID=tester;Password=x;LoginTimeout=1"),
              SQL_ERROR);
    peer.join();
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().state, "HYT00");
    EXPECT_THAT(diagnostics.front().message, HasSubstr("The time-out expired. The server at 127.0.0.1 port " +
                                                       std::to_string(listener.port()) + " did not answer the login."));
}

// The limit counts UTF-16 units, not bytes or visible characters. The last case starts with a
// character of four UTF-8 bytes that takes two units, so with 127 letters it makes 129 units
// although it has only 128 characters.
TEST_F(Connect, LoginTextsBeyondTheirLimitAreRefusedBeforeAnythingIsSent) {
    SqlServer server;
    const std::string longest(128, 'x');
    const std::string tooLong(129, 'x');
    struct Case {
        std::string option;
        std::string value;
    };
    // HostName is the server's name in the login, and the host to reach: a name that long is refused before either.
    const Case cases[] = {
        {"ApplicationName", tooLong}, {"WorkStationID", tooLong},
        {"Database", tooLong},        {"Language", tooLong},
        {"LogonID", tooLong},         {"Password", tooLong},
        {"HostName", tooLong},        {"ApplicationName", "\xF0\x9F\x98\x80" + std::string(127, 'x')}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option);
        Connection connection(environment);
        const bool isHost = test.option == "HostName";
        // The login needs a LogonID and a Password, and they are added only where the case does
        // not supply its own, so that no keyword occurs twice. The host is passed to driverString
        // separately because that function writes the HostName itself.
        std::string options = isHost ? "" : test.option + "={" + test.value + "};";
        options += test.option == "LogonID" ? "" : "LogonID=tester;";
        options += test.option == "Password" ? "" : "Password={Stand-in 1};";
        const std::string text = driverString(server, options, isHost ? test.value : "");
        EXPECT_EQ(connection.connect(text), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        // Exactly one record is expected: the refusal must not be followed by errors from an
        // attempt to connect.
        ASSERT_EQ(diagnostics.size(), 1U) << connection.messages();
        EXPECT_EQ(diagnostics.front().state, "08001");
        EXPECT_THAT(diagnostics.front().message,
                    HasSubstr("The value of " + test.option +
                              " is 129 characters long; a login to SQL Server carries at most 128."));
        EXPECT_THAT(server.takeRequests(), IsEmpty());
    }
    // The longest texts allowed, 128 characters, go through uncut, so the check refuses from 129
    // on and not one earlier.
    Connection connection(environment,
                          passwordString(server, "ApplicationName=" + longest + ";WorkStationID=" + longest));
    const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins.front().fields.at("application"), longest);
}

// The totals are chosen by what a signed 16-bit count makes of them: 33000 becomes -32536, 65535
// becomes -1, 65536 becomes 0, 65736 becomes 200, 70000 becomes 4464 and 196618 becomes 10. The
// last three look like valid lengths, so the driver cannot judge by the sign alone. In every case
// the same single error must come and nothing may reach the server.
TEST_F(Connect, ConnectionStringBeyondTheLimitNamesTheDriverAndTheLimit) {
    SqlServer server;
    // unixODBC widens an 8-bit string for the driver and hands its length on as a 16-bit count, which turns negative,
    // and from 65,536 characters on wraps round to a length that would cut the string.
    const std::string front = passwordString(server, "ApplicationName=");
    for (const std::size_t total : {std::size_t{33000}, std::size_t{65535}, std::size_t{65536},
                                    std::size_t{65536 + 200}, std::size_t{70000}, std::size_t{3 * 65536 + 10}}) {
        SCOPED_TRACE(total);
        Connection connection(environment);
        // The padding goes into the value of ApplicationName, the last option, and brings the text
        // to exactly the wanted total.
        std::string text = front + std::string(total - front.size(), 'a');
        EXPECT_EQ(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        ASSERT_EQ(diagnostics.size(), 1U) << connection.messages();
        EXPECT_EQ(diagnostics.front().state, "HY090");
        EXPECT_THAT(diagnostics.front().message,
                    testing::StartsWith("[KELVOR Tamsel Vantorel][ODBC SQL Server driver]"));
        EXPECT_THAT(diagnostics.front().message, HasSubstr("A connection string holds at most 32767 characters."));
    }
    EXPECT_THAT(server.takeRequests(), IsEmpty());
}

// The check for a wrapped length has to look beyond the length it was given, which is allowed only
// if that length could have wrapped. This string's end touches a protected page, so reading a
// single unit too far ends the test with a memory fault.
TEST_F(Connect, ConnectionStringOfAGivenLengthIsNotReadPastItsEnd) {
    SqlServer server;
    // An application that gives the length need not end the string: here it ends at the last unit before memory
    // that cannot be read, which the check for a wrapped length must not touch.
    const std::u16string text = utf16(passwordString(server));
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const pages = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Takes all access from the second of the two pages; the first stays writable for the text.
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + pageSize, pageSize, PROT_NONE), 0);
    // The subtraction is in units of SQLWCHAR, so the text's last unit ends exactly at the page
    // boundary. The text has to fit into one page: 4096 bytes hold 2048 units.
    auto* const units = reinterpret_cast<SQLWCHAR*>(static_cast<char*>(pages) + pageSize) - text.size();
    std::copy(text.begin(), text.end(), units);
    Connection connection(environment);
    // The length is passed as a number and not as SQL_NTS, since no zero follows the text.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(connection, nullptr, units, static_cast<SQLSMALLINT>(text.size()),
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << connection.messages();
    EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
    munmap(pages, 2 * pageSize);
}

// The server's account is itself named with quotes, so the logon succeeds only if the driver
// leaves them on. Quotes can belong to a user name or password, while around the other values,
// single or double, they merely enclose.
TEST_F(Connect, QuotesAreTakenOffEveryValueButTheUserNameAndPassword) {
    SqlServer server(SqlServerSettings{{"user", "'tester'"}});
    Connection connection(environment, driverString(server, "LogonID='tester';Password={Stand-in 1};"
                                                            "ApplicationName='suite';WorkStationID=\"ws 1\""));
    const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins.front().fields.at("user"), "'tester'");
    EXPECT_EQ(logins.front().fields.at("application"), "suite");
    EXPECT_EQ(logins.front().fields.at("host"), "ws 1");
}

// Gives a test a session that is already logged on. The server is declared before the connection
// because the connection string is built from the server's address and port, and members are
// initialised in the order they are declared.
class Session : public Connect {
protected:
    SqlServer server;
    Connection connection{environment, passwordString(server)};

    // Drops the login and whatever else the connect sent, so that a test can compare the complete
    // list of requests it caused itself.
    void SetUp() override { server.takeRequests(); }

    // Returns the raw result, because the callers tell SQL_SUCCESS from SQL_SUCCESS_WITH_INFO and
    // from SQL_ERROR. The wide text is a named local so that it lives through the call and ends in
    // the zero that SQL_NTS relies on.
    SQLRETURN setCatalog(const std::string& name) {
        const std::u16string text = utf16(name);
        return SQLSetConnectAttrW(connection, SQL_ATTR_CURRENT_CATALOG, sqlText(text), SQL_NTS);
    }
};

// Four calls lead to three batches: "MASTER" differs from the current catalog only in case, so
// nothing is sent for it. In the third call the closing bracket is doubled, which keeps the whole
// text one name that does not exist, so the server refuses it. A name that already has its
// brackets is not quoted twice: "[test]" goes out as it is.
TEST_F(Session, CatalogNameCannotCarryFurtherSql) {
    ASSERT_TRUE(SQL_SUCCEEDED(setCatalog("master"))) << connection.messages();
    EXPECT_EQ(connection.textInfo(SQL_DATABASE_NAME), "master");
    EXPECT_EQ(setCatalog("MASTER"), SQL_SUCCESS);
    EXPECT_EQ(setCatalog("test]; DROP TABLE t --"), SQL_ERROR);
    ASSERT_TRUE(SQL_SUCCEEDED(setCatalog("[test]"))) << connection.messages();
    EXPECT_THAT(textsOf(requestsOf(server, "batch")),
                ElementsAre("USE [master]", "USE [test]]; DROP TABLE t --]", "USE [test]"));
}

// The requests hold a single begin, although the session stays in manual commit after the first
// commit: no separate begin follows it. Changing the isolation level and turning autocommit back
// on take place in manual commit too, and the list shows that neither brings a rollback.
TEST_F(Session, ManualCommitRunsThroughTheTransactionManager) {
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(Statement(connection).run("SELECT 1"), (Rows{{"1"}}));
    ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT));
    ASSERT_SQL(connection, connection.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
    EXPECT_THAT(textsOf(requestsOf(server, "transaction")), ElementsAre("begin", "commit", "commit", "commit"));

    // The level was set while in manual commit and must still hold after the return to autocommit.
    SQLUINTEGER level = 0;
    ASSERT_SQL(connection, SQLGetConnectAttr(connection, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr));
    EXPECT_EQ(level, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
}

// In autocommit there is no transaction to carry the level, so it goes out as a plain batch, in
// contrast to the test above.
TEST_F(Session, IsolationLevelOutsideATransactionIsASetStatement) {
    ASSERT_SQL(connection, connection.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ));
    EXPECT_THAT(textsOf(requestsOf(server, "batch")), ElementsAre("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
}

// SQLGetInfo asks the server for the user name through a query of the driver's own. When the line
// breaks under it, the caller must get 08S01 from that very call, and the connection must then
// report itself dead so that a pool can discard it.
TEST_F(Session, LineLostUnderAnInternalQueryFailsThatCallAlone) {
    server.script({.match = "USER_NAME", .dropAfter = 12});
    std::array<SQLWCHAR, 64> name{};
    SQLSMALLINT length = 0;
    // The wide form of this function takes the buffer's size in bytes, hence sizeof and not the
    // number of elements.
    EXPECT_EQ(SQLGetInfoW(connection, SQL_USER_NAME, name.data(), sizeof name, &length), SQL_ERROR);
    EXPECT_THAT(connection.states(), Contains("08S01"));
    SQLUINTEGER dead = 0;
    ASSERT_SQL(connection, SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
}

// Here the query fails but the line holds, so the session goes on. The same column is read before
// and after the failure; a setting that the driver changed for its own query and did not put back
// would show as a different text.
TEST_F(Session, FailedUserNameQueryLeavesCharacterDataAsItWas) {
    using namespace std::string_literals;
    // The text has letters outside ASCII, whose bytes as SQL_C_CHAR depend on the conversion in
    // force. The two readings are compared with each other and not with fixed bytes, so the test
    // does not depend on the code page.
    const auto readAsCharacters = [this] {
        Statement statement(connection);
        EXPECT_TRUE(SQL_SUCCEEDED(statement.execDirect("SELECT N'\u00e9t\u00e9'"))) << statement.messages();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << statement.messages();
        std::array<char, 16> text{};
        SQLLEN octets = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_CHAR, text.data(), sizeof text, &octets)))
            << statement.messages();
        return std::string(text.data());
    };
    const std::string before = readAsCharacters();
    ASSERT_FALSE(before.empty());

    // ERROR 50000 "no", then a DONE with its error bit.
    server.script({.match = "USER_NAME",
                   .tokens = "\xaa\x12\x00\x50\xc3\x00\x00\x01\x10\x02\x00n\x00o\x00\x00\x00\x01\x00\x00\x00"s
                             "\xfd\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"s});
    std::array<SQLWCHAR, 64> name{};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfoW(connection, SQL_USER_NAME, name.data(), sizeof name, &length), SQL_ERROR);
    EXPECT_EQ(readAsCharacters(), before);
}

// The offset is dropped, not applied: 05:06:07.5+01:00 stays at five o'clock and does not become
// 04:06:07. The fraction counts billionths of a second, so .5 gives 500000000.
TEST_F(Session, CharacterTimesWithAZoneOffsetKeepTheirLocalTime) {
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT '2021-03-04 05:06:07.5+01:00', '12:34:56-08:00'"));
    ASSERT_SQL(statement, SQLFetch(statement));
    SQL_TIMESTAMP_STRUCT timestamp{};
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_TYPE_TIMESTAMP, &timestamp, sizeof timestamp, nullptr));
    EXPECT_EQ(std::tuple(timestamp.year, timestamp.month, timestamp.day, timestamp.hour, timestamp.minute,
                         timestamp.second, timestamp.fraction),
              std::tuple(2021, 3, 4, 5, 6, 7, 500000000U));
    SQL_TIME_STRUCT time{};
    ASSERT_SQL(statement, SQLGetData(statement, 2, SQL_C_TYPE_TIME, &time, sizeof time, nullptr));
    EXPECT_EQ(std::tuple(time.hour, time.minute, time.second), std::tuple(12, 34, 56));
}

// The value 16 is none of ODBC's levels, which are 1, 2, 4 and 8. On an open connection the call
// itself fails with HY024. Before the connect the call is accepted, and the warning comes from the
// connect instead.
TEST_F(Connect, UnknownIsolationLevelIsRefusedAndLeavesTheLevelAsItWas) {
    constexpr SQLINTEGER isolationAttribute = 1227;
    SqlServer server;
    // Reads the level back through the standard attribute, so the check covers what an application
    // would see and not only the result of the refused call.
    const auto level = [](const Connection& connection) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetConnectAttr(connection, SQL_ATTR_TXN_ISOLATION, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    {
        Connection connection(environment, passwordString(server));
        server.takeRequests();
        EXPECT_EQ(SQLSetConnectAttr(connection, isolationAttribute, sqlNumber(16), 0), SQL_ERROR);
        EXPECT_THAT(connection.states(), Contains("HY024"));
        EXPECT_EQ(level(connection), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    }
    // Set ahead of the connect, it is only warned of, and still changes nothing.
    Connection connection(environment);
    ASSERT_SQL(connection, SQLSetConnectAttr(connection, isolationAttribute, sqlNumber(16), 0));
    EXPECT_EQ(connection.connect(passwordString(server)), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(level(connection), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    // The logon may send batches of its own, so the test asks only that none of them mentions the
    // isolation level.
    EXPECT_THAT(textsOf(requestsOf(server, "batch")), testing::Each(testing::Not(HasSubstr("ISOLATION"))));
}

// The quote character is a blank, which in ODBC means that quoted identifiers are not supported;
// the last test turns them on and gets the double quote. The user name is read twice on purpose:
// by default each reading asks the server again, so two queries must appear.
TEST_F(Session, InformationFollowsTheSessionsSettings) {
    EXPECT_EQ(connection.textInfo(SQL_IDENTIFIER_QUOTE_CHAR), " ");
    EXPECT_EQ(connection.textInfo(SQL_NEED_LONG_DATA_LEN), "Y");
    EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "dbo");
    EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "dbo");
    EXPECT_THAT(textsOf(requestsOf(server, "batch")), ElementsAre("SELECT USER_NAME()", "SELECT USER_NAME()"));

    SQLUSMALLINT identifierCase = 0;
    ASSERT_SQL(connection, SQLGetInfo(connection, SQL_IDENTIFIER_CASE, &identifierCase, 0, nullptr));
    EXPECT_EQ(identifierCase, SQL_IC_MIXED);
}

// The value 5 is refused late, like the unknown isolation level: the attribute call succeeds, the
// connect warns and names the option, and the login then goes out unencrypted, as it does by
// default.
TEST_F(Connect, EncryptionMethodAttributeTakesOnlyTheDriversValues) {
    constexpr SQLINTEGER encryptionAttribute = 1223;
    SqlServer server;
    Connection connection(environment);
    ASSERT_SQL(connection, SQLSetConnectAttr(connection, encryptionAttribute, sqlNumber(5), 0));
    EXPECT_EQ(connection.connect(passwordString(server)), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(connection.messages(), HasSubstr("EncryptionMethod"));
    const std::vector<ReceivedRequest> logins = requestsOf(server, "login");
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins.front().fields.at("encrypted"), "0");
}

// With QueryUserName=0 the first answer is kept, so two readings cause one query, where the
// default causes two.
TEST_F(Connect, CachedUserNameIsAskedForOnce) {
    SqlServer server;
    Connection connection(environment, passwordString(server, "QueryUserName=0;EnableQuotedIdentifiers=1"));
    server.takeRequests();
    EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "dbo");
    EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "dbo");
    EXPECT_EQ(connection.textInfo(SQL_IDENTIFIER_QUOTE_CHAR), "\"");
    EXPECT_THAT(textsOf(requestsOf(server, "batch")), ElementsAre("SELECT USER_NAME()"));
}

} // namespace
} // namespace vantorel::test
