// Connecting the Oracle driver through the driver manager, against the stand-in server.

#include "support/crypto/scrambler.h"
#include "tests/harness/certificates.h"
#include "tests/harness/hex.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/pooled_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr SQLINTEGER attributePoolControl = 1068;
enum class PoolControl : SQLULEN { ShutDown = 7600 };

constexpr const char* setUpStatement = "alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = "
                                       "'YYYY-MM-DD HH24:MI:SS' NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ";
constexpr const char* zonesWithEdition = "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET "
                                         "(DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL";
constexpr const char* zonesOnly = "SELECT TZ_OFFSET (DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL";

std::string jsonText(std::string_view text) {
    std::string json = "\"";
    for (const char unit : text) {
        if (unit == '"' || unit == '\\') {
            json += '\\';
        }
        json += unit;
    }
    return json + "\"";
}

/// The answers of the stand-in, by statement text, as JSON objects.
class Answers {
public:
    void set(std::string_view text, std::string_view answer) { answers_[std::string(text)] = answer; }
    std::string json() const {
        std::string text = "{";
        for (const auto& [statement, answer] : answers_) {
            text += (text.size() > 1 ? "," : "") + jsonText(statement) + ":" + answer;
        }
        return text + "}";
    }

private:
    std::map<std::string, std::string> answers_;
};

std::string zoneRow(std::string_view edition, bool withEdition) {
    const std::string columns = withEdition ? R"([{"name":"E","type":1,"size":128},{"name":"D","type":1,"size":6},)"
                                              R"({"name":"S","type":1,"size":6}])"
                                            : R"([{"name":"D","type":1,"size":6},{"name":"S","type":1,"size":6}])";
    const std::string row = withEdition ? "[" + jsonText(edition) + R"(,"+00:00","+02:00"])" : R"(["+00:00","+02:00"])";
    return R"({"columns":)" + columns + R"(,"rows":[)" + row + "]}";
}

class OracleConnect : public ::testing::Test {
protected:
    OracleConnect() {
        answers.set(setUpStatement, R"({"rowCount":0})");
        answers.set(zonesWithEdition, zoneRow("ORA$BASE", true));
        answers.set(zonesOnly, zoneRow("", false));
        writeAnswers();
    }

    void writeAnswers() { std::ofstream(answersFile, std::ios::trunc) << answers.json(); }

    void start(OracleServerSettings settings = {}) {
        settings.emplace("answers", answersFile);
        server.emplace(settings);
    }

    std::string connectionString(std::string_view extra = {}, bool withAddress = true) const {
        std::string text = "Driver=" + libraryFile("orawire") + ";LogonID=scott;Password=tiger;LTZO=99:99;";
        if (withAddress) {
            text +=
                "HostName=" + server->host() + ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL;";
        }
        return text + std::string(extra);
    }

    /// The statements and calls that reached the server, as "call:name" or the statement text.
    std::vector<std::string> calls() {
        std::vector<std::string> seen;
        for (const OracleRequest& request : server->takeRequests()) {
            if (request.kind == "call") {
                const auto sql = request.fields.find("sql");
                seen.push_back(sql != request.fields.end() ? sql->second : request.text);
            }
        }
        return seen;
    }

    /// The first request of this kind or call name.
    std::optional<OracleRequest> request(std::string_view match) {
        for (OracleRequest& seen : server->takeRequests()) {
            kept.push_back(std::move(seen));
        }
        for (const OracleRequest& seen : kept) {
            if (seen.kind == match || seen.text == match) {
                return seen;
            }
        }
        return std::nullopt;
    }

    OdbcSandbox sandbox;
    std::string answersFile = sandbox.directory().file("answers.json");
    Answers answers;
    std::optional<OracleServer> server;
    Environment environment;
    std::vector<OracleRequest> kept;
};

TEST_F(OracleConnect, ConnectsSetsTheSessionUpAndLogsOff) {
    start();
    {
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString())) << ::testing::PrintToString(calls());
        EXPECT_EQ(connection.textInfo(SQL_DBMS_NAME), "Oracle");
        EXPECT_EQ(connection.textInfo(SQL_DBMS_VER), "11.02.0000 Oracle 11.2.0.1.0");
        EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "SCOTT");
        // The server commits nothing by itself: the driver asks for commits with its statements.
        EXPECT_THAT(calls(), ElementsAre("version", "auth", "authPassword", "version", "autocommitOff", setUpStatement,
                                         zonesWithEdition));
    }
    EXPECT_THAT(calls(), Contains("logoff"));
}

struct RefusedOptions {
    std::string options;
    bool withAddress;
    /// Of the catalog's text.
    std::string words;
};

// Each is refused before anything reaches the server.
TEST_F(OracleConnect, InconsistentOptionsAreRefusedWithTheirMessage) {
    start();
    const RefusedOptions cases[] = {
        {"SID=ORCL", true, "both a SID and a service name"},
        {"HostName=127.0.0.1;Port=1;SID=ORCL;ServiceName=ORCL", false, "both a SID and a service name"},
        {"ServerName=ALIAS", true, "ServerName cannot be given together"},
        {"EncryptionLevel=1;EncryptionTypes=aes128", true, "value aes128 names an unknown encryption"},
        {"EncryptionLevel=7", true, "EncryptionLevel value 7"},
        {"DataIntegrityTypes=SHA1,MD5,SHA1;DataIntegrityLevel=2", true, "more than two"},
        {"CODEPAGEOVERRIDE=4", true, "CODEPAGEOVERRIDE value 4"},
        {"AuthenticationMethod=2", true, "AuthenticationMethod value 2"},
        {"TNSNamesFile=(a,b", true, "TNSNamesFile value (a,b"},
        {"TNSNamesFile=(a,,b)", true, "TNSNamesFile value (a,,b)"},
        // SQL_DRIVER_NOPROMPT with an address that lacks its port.
        {"HostName=127.0.0.1;SID=ORCL", false, "information is incomplete"},
    };
    for (const RefusedOptions& refused : cases) {
        SCOPED_TRACE(refused.options);
        Connection connection(environment);
        EXPECT_EQ(connection.connect(connectionString(refused.options, refused.withAddress)), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_THAT(diagnostics.front().message, HasSubstr(refused.words));
        EXPECT_EQ(diagnostics.front().state, "HY000");
    }
    EXPECT_FALSE(request("connect").has_value());
}

// Without an address the driver goes to the SID ORCL on localhost; this data source gives only the port.
TEST_F(OracleConnect, AddressDefaultsToLocalhostAndTheSidOrcl) {
    start();
    sandbox.writeUserDataSources("[Local]\nDriver=" + libraryFile("orawire") +
                                 "\nPortNumber=" + std::to_string(server->port()) + "\nLocalTimeZoneOffset=99:99\n");
    Connection connection(environment);
    const std::u16string dsn = utf16("Local");
    const std::u16string user = utf16("scott");
    const std::u16string password = utf16("tiger");
    ASSERT_SQL(connection,
               SQLConnectW(connection, sqlText(dsn), SQL_NTS, sqlText(user), SQL_NTS, sqlText(password), SQL_NTS));
    const std::optional<OracleRequest> connect = request("connect");
    ASSERT_TRUE(connect.has_value());
    EXPECT_THAT(connect->text, HasSubstr("(HOST=localhost)"));
    EXPECT_THAT(connect->text, HasSubstr("(SID=ORCL)"));
}

TEST_F(OracleConnect, NativeEncryptionOffersTheNamedAlgorithms) {
    start({{"encryption", "AES128,RC4_40"}});
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString("EncryptionLevel=1;EncryptionTypes=AES128,RC4_40")));
    const std::optional<OracleRequest> services = request("services");
    ASSERT_TRUE(services.has_value());
    EXPECT_EQ(services->fields.at("encryption"), "000f01");
}

TEST_F(OracleConnect, AnUnknownEditionNamesItselfInTheServersError) {
    answers.set(std::string(setUpStatement) + "EDITION = \"NEXT_RELEASE\" ", R"({"error":38802})");
    writeAnswers();
    start();
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString("EditionName=next_release")), SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().native, 38802);
    EXPECT_THAT(diagnostics.front().message, ::testing::EndsWith(": next_release"));
    // Nothing stays logged on behind the failed connect.
    EXPECT_TRUE(request("logoff").has_value());
}

TEST_F(OracleConnect, AnEditionBefore112IsOnlyWarnedOf) {
    answers.set("alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
                "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ",
                R"({"rowCount":0})");
    writeAnswers();
    start({{"profile", "10g"}});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString("EditionName=next_release")), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(connection.messages(), HasSubstr("The edition next_release needs an Oracle 11.2 server"));
    EXPECT_THAT(calls(), Contains(zonesOnly));
}

struct ServerError {
    SQLINTEGER number;
    std::string state;
};

// The initialisation string's errors reach the application with the server's number; the connect fails, and the
// session that was logged on is logged off.
TEST_F(OracleConnect, ServerErrorsKeepTheirNumberAndState) {
    const ServerError cases[] = {{942, "42S02"},  {1017, "28000"},  {38802, "HY000"}, {62413, "HY000"},
                                 {1454, "HY000"}, {24334, "HY000"}, {3004, "HY000"}};
    for (const ServerError& error : cases) {
        SCOPED_TRACE(error.number);
        const std::string statement = "UPDATE FAIL_" + std::to_string(error.number) + " SET X = 1";
        answers.set(statement, R"({"error":)" + std::to_string(error.number) + "}");
        writeAnswers();
        if (!server) {
            start();
        }
        kept.clear();
        Connection connection(environment);
        EXPECT_EQ(connection.connect(connectionString("InitializationString=" + statement)), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics.front().native, error.number);
        EXPECT_EQ(diagnostics.front().state, error.state);
        EXPECT_TRUE(request("logoff").has_value());
    }
}

TEST_F(OracleConnect, TheIsolationLevelIsSetOnlyWhenItChanges) {
    start();
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString()));
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    calls();
    answers.set("ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE", R"({"rowCount":0})");
    answers.set("ALTER SESSION SET ISOLATION_LEVEL = READ COMMITTED", R"({"rowCount":0})");
    writeAnswers();
    ASSERT_SQL(connection, connection.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
    ASSERT_SQL(connection, connection.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
    ASSERT_SQL(connection, connection.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED));
    EXPECT_THAT(calls(), ElementsAre("ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE",
                                     "ALTER SESSION SET ISOLATION_LEVEL = READ COMMITTED"));
}

TEST_F(OracleConnect, ALostSessionAndALoginTimeOutHaveTheirStates) {
    start();
    {
        server->script({.match = "autocommitOff", .dropAfter = 0});
        Connection connection(environment);
        EXPECT_EQ(connection.connect(connectionString()), SQL_ERROR);
        EXPECT_THAT(connection.states(), Contains("08S01")) << connection.messages();
    }
    {
        server->script({.match = "auth", .delay = std::chrono::milliseconds(3000)});
        Connection connection(environment);
        EXPECT_EQ(connection.connect(connectionString("LoginTimeout=1")), SQL_ERROR);
        EXPECT_THAT(connection.states(), Contains("HYT00")) << connection.messages();
    }
}

// The data source keeps the password scrambled; the server receives it in the clear.
TEST_F(OracleConnect, AScrambledPasswordOfADataSourceIsReadBack) {
    start();
    std::u16string secret = u"tiger";
    encrypt(std::span(secret), ScrambleType::Keyed);
    const std::string digits = hexFromBytes(std::as_bytes(std::span(secret)));
    sandbox.writeUserDataSources("[scrambled]\nDriver=" + libraryFile("orawire") + "\nHostName=" + server->host() +
                                 "\nPortNumber=" + std::to_string(server->port()) +
                                 "\nServiceName=ORCL\nLogonID=scott\nLocalTimeZoneOffset=99:99\nPassword=\xFF" +
                                 digits + "\n");
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect("DSN=scrambled"));
    const std::optional<OracleRequest> proof = request("authPassword");
    ASSERT_TRUE(proof.has_value());
    EXPECT_EQ(proof->fields.at("password"), "tiger");
}

// Texts go to the server as literals with their apostrophes doubled, at the connect and through the attributes.
TEST_F(OracleConnect, ApplicationInformationReachesTheServerIntact) {
    const std::string module = "BEGIN DBMS_APPLICATION_INFO.SET_MODULE('shop', 'it''s mine'); END;";
    const std::string client = "BEGIN DBMS_SESSION.SET_IDENTIFIER('o''brien'); END;";
    const std::string action = "BEGIN DBMS_APPLICATION_INFO.SET_ACTION('x'');DROP TABLE T;--'); END;";
    for (const std::string& text : {module, client, action}) {
        answers.set(text, R"({"rowCount":0})");
    }
    writeAnswers();
    start();
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString("Module=shop;Action=it's mine;ClientID=o'brien")));
    EXPECT_THAT(calls(), ::testing::IsSupersetOf({module, client}));
    const std::u16string value = utf16("x');DROP TABLE T;--");
    constexpr SQLINTEGER actionAttribute = 1073;
    ASSERT_SQL(connection, SQLSetConnectAttrW(connection, actionAttribute, sqlText(value), SQL_NTS));
    EXPECT_THAT(calls(), ElementsAre(action));
    SQLWCHAR read[64] = {};
    SQLINTEGER length = 0;
    ASSERT_SQL(connection, SQLGetConnectAttrW(connection, actionAttribute, read, sizeof read, &length));
    EXPECT_EQ(utf8(reinterpret_cast<const char16_t*>(read)), "x');DROP TABLE T;--");
}

// The first step of SQLBrowseConnect asks for the required attributes and offers the others.
TEST_F(OracleConnect, BrowsingAsksForTheAddressAndTheLogon) {
    start();
    // The driver manager browses only with a driver that is installed.
    sandbox.writeDrivers("[Oracle]\nDriver=" + libraryFile("orawire") + "\n");
    Connection connection(environment);
    const std::u16string input = utf16("Driver=Oracle");
    std::u16string output(4096, u'\0');
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLBrowseConnectW(connection, sqlText(input), SQL_NTS, reinterpret_cast<SQLWCHAR*>(output.data()),
                                static_cast<SQLSMALLINT>(output.size()), &length),
              SQL_NEED_DATA)
        << connection.messages();
    const std::string asked = utf8(output.c_str());
    for (const char* attribute :
         {"UID:LogonID=?;", "PWD:Password=?;", "Host:HostName=?;", "Port:PortNumber=?;", ";SID=?;", "SN:ServiceName=?;",
          "*EL:EncryptionLevel={0 - Rejected,1 - Accepted,2 - Requested,3 - Required};"}) {
        EXPECT_THAT(asked, HasSubstr(attribute));
    }
    // The rows of level 0 are never asked for.
    for (const char* attribute : {"FailoverMode", "GSSClient", "Description"}) {
        EXPECT_THAT(asked, Not(HasSubstr(attribute)));
    }
}

// The framework's list of alternate servers: the first that answers takes the connection.
TEST_F(OracleConnect, AnAlternateServerTakesOverFromOneThatIsDown) {
    start();
    Connection connection(environment);
    // Nothing listens on this loopback address; the alternate keeps the port and the service of the connection.
    const std::string text =
        "Driver=" + libraryFile("orawire") +
        ";LogonID=scott;Password=tiger;LTZO=99:99;ServiceName=ORCL;HostName=127.0.0.2;PortNumber=" +
        std::to_string(server->port()) + ";AlternateServers=(HostName=" + server->host() + ")";
    ASSERT_EQ(connection.connect(text), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(connection.messages(), HasSubstr("The connection was made to HOSTNAME=" + server->host()));
    EXPECT_TRUE(request("authPassword").has_value());
}

TEST_F(OracleConnect, APooledConnectionIsSetUpAgainWhenItIsReused) {
    start();
    const std::string text = connectionString("Pooling=1;ConnectionReset=1");
    { const PooledSession first(text); }
    { const PooledSession second(text); }
    // One logon, and the session's set-up again when the connection goes back to its pool.
    const std::vector<std::string> seen = calls();
    EXPECT_THAT(seen, Contains("authPassword").Times(1));
    EXPECT_THAT(seen, Contains(setUpStatement).Times(::testing::Ge(2)));
    PooledSession(text)->set(attributePoolControl, static_cast<SQLULEN>(PoolControl::ShutDown));
}

class TnsNames : public OracleConnect {
protected:
    std::string writeFile(std::string_view name, std::string_view text) const {
        const std::string path = sandbox.directory().file(name);
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    std::string address(std::uint16_t port, std::string_view protocol = "TCP") const {
        return "(ADDRESS=(PROTOCOL=" + std::string(protocol) + ")(HOST=" + server->host() +
               ")(PORT=" + std::to_string(port) + "))";
    }

    std::string named(std::string_view options) const { return connectionString(options, false); }

    /// A loopback port on which nothing listens.
    static std::uint16_t closedPort() {
        OracleServer gone;
        return static_cast<std::uint16_t>(gone.port());
    }
};

TEST_F(TnsNames, TheNextAddressIsTriedWhenOneRefuses) {
    start();
    const std::uint16_t refusing = closedPort();
    const std::string file =
        writeFile("tnsnames.ora", "# the test's own names\n"
                                  "OTHER = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = "
                                  "HOST)(PORT = 1))(CONNECT_DATA = (SID = HOST)))\n"
                                  "ALIAS, ALIAS.WORLD =\n (DESCRIPTION =\n  (ADDRESS_LIST =\n   " +
                                      address(refusing) + "\n   " + address(server->port()) + "\n   " +
                                      address(refusing) + ")\n  (CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    for (const char* name : {"ALIAS", "alias.world"}) {
        SCOPED_TRACE(name);
        Connection connection(environment);
        ASSERT_EQ(connection.connect(named("ServerName=" + std::string(name) + ";TNSNamesFile=" + file)), SQL_SUCCESS)
            << connection.messages();
        const std::optional<OracleRequest> connect = request("connect");
        ASSERT_TRUE(connect.has_value());
        EXPECT_THAT(connect->text, HasSubstr("(SERVICE_NAME=ORCL)"));
        kept.clear();
    }
}

struct FailedLookup {
    std::string entry;
    std::string words;
};

TEST_F(TnsNames, NamesThatCannotBeResolvedAreRefused) {
    start();
    const FailedLookup cases[] = {
        {"SOMEONE = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1))(CONNECT_DATA = (SID = S)))",
         "not in the tnsnames.ora file"},
        // HOST is a keyword inside another entry, never a name of its own.
        {"OTHER = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1))(CONNECT_DATA = (SID = S)))",
         "not in the tnsnames.ora file"},
        {"HOST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST)(PORT = 1))(CONNECT_DATA = (SID = S)))",
         "not in the tnsnames.ora file"},
        {"HOST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(PORT = 1))(CONNECT_DATA = (SID = S)))", "gives no Host"},
        {"HOST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1)))", "gives no SID or ServiceName"},
    };
    for (const FailedLookup& failed : cases) {
        SCOPED_TRACE(failed.entry);
        const std::string file = writeFile("tnsnames.ora", failed.entry + "\n");
        Connection connection(environment);
        EXPECT_EQ(connection.connect(named("ServerName=HOST;TNSNamesFile=" + file)), SQL_ERROR);
        EXPECT_THAT(connection.messages(), HasSubstr(failed.words));
    }
    Connection connection(environment);
    EXPECT_EQ(connection.connect(named("ServerName=HOST;TNSNamesFile=" + sandbox.directory().file("missing.ora"))),
              SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("No tnsnames.ora file could be opened"));
    EXPECT_FALSE(request("connect").has_value());
}

// TNSNamesFile comes first, then TNS_ADMIN, then ORACLE_HOME's network/admin.
TEST_F(TnsNames, TheFileIsLookedForInItsOrder) {
    start();
    const std::string entry =
        "ALIAS = (DESCRIPTION = " + address(server->port()) + "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n";
    std::filesystem::create_directories(sandbox.directory().path() / "admin");
    std::filesystem::create_directories(sandbox.directory().path() / "home/network/admin");
    writeFile("home/network/admin/tnsnames.ora", entry);
    const std::string adminFolder = sandbox.directory().file("admin") + "/";
    {
        const ScopedVariable home("ORACLE_HOME", sandbox.directory().file("home"));
        const ScopedVariable admin("TNS_ADMIN", adminFolder);
        Connection connection(environment);
        // TNS_ADMIN names a folder without the file: its trailing slash is dropped, and the name is not found.
        EXPECT_EQ(connection.connect(named("ServerName=ALIAS")), SQL_ERROR);
        EXPECT_THAT(connection.messages(), HasSubstr("No tnsnames.ora file"));
        writeFile("admin/tnsnames.ora", entry);
        EXPECT_EQ(connection.connect(named("ServerName=ALIAS")), SQL_SUCCESS) << connection.messages();
    }
    {
        const ScopedVariable home("ORACLE_HOME", sandbox.directory().file("home"));
        const ScopedVariable admin("TNS_ADMIN", std::nullopt);
        Connection connection(environment);
        EXPECT_EQ(connection.connect(named("ServerName=ALIAS")), SQL_SUCCESS) << connection.messages();
        // A file of the list that does not exist passes the turn to the next one.
        Connection listed(environment);
        const std::string file = writeFile("listed.ora", entry);
        EXPECT_EQ(listed.connect(named("ServerName=ALIAS;TNSNamesFile=(" + sandbox.directory().file("none.ora") + "," +
                                       file + ")")),
                  SQL_SUCCESS_WITH_INFO)
            << listed.messages();
        EXPECT_THAT(listed.messages(), HasSubstr("after the first attempt"));
    }
}

// A TCPS address turns TLS on for its attempt; a TCP address keeps the TLS that the options ask for.
TEST_F(TnsNames, ATcpsAddressTurnsTlsOnAndATcpAddressNeverTurnsItOff) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.commonName = "localhost", .alternativeNames = "IP:127.0.0.1"});
    start({{"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    const std::string file =
        writeFile("tnsnames.ora", "SECURE = (DESCRIPTION = " + address(server->port(), "TCPS") +
                                      "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n"
                                      "PLAIN = (DESCRIPTION = " +
                                      address(server->port()) + "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    const std::string trust = ";TrustStore=" + authority.pemTrustStore() + ";TNSNamesFile=" + file;
    {
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(named("ServerName=SECURE" + trust)));
    }
    {
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(named("ServerName=PLAIN;EncryptionMethod=1" + trust)));
    }
    Connection plain(environment);
    EXPECT_EQ(plain.connect(named("ServerName=PLAIN" + trust + ";LoginTimeout=3")), SQL_ERROR);
}

// Of a DESCRIPTION_LIST only the first description's addresses are used.
TEST_F(TnsNames, ADescriptionListConnectsThroughItsFirstDescription) {
    start();
    const std::string file =
        writeFile("tnsnames.ora", "ALIAS = (DESCRIPTION_LIST = (SOURCE_ROUTE = ON)(LOAD_BALANCE = ON)(FAILOVER = ON)"
                                  "(DESCRIPTION = " +
                                      address(server->port()) + "(CONNECT_DATA = (SID = FIRST)))(DESCRIPTION = " +
                                      address(server->port()) + "(CONNECT_DATA = (SID = SECOND))))\n");
    Connection connection(environment);
    EXPECT_EQ(connection.connect(named("ServerName=ALIAS;TNSNamesFile=" + file)), SQL_SUCCESS) << connection.messages();
    const std::optional<OracleRequest> connect = request("connect");
    ASSERT_TRUE(connect.has_value());
    EXPECT_THAT(connect->text, HasSubstr("(SID=FIRST)"));
}

} // namespace
} // namespace vantorel::test
