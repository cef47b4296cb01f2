// Connecting the Oracle driver through the driver manager, against the stand-in server.

#include "support/crypto/scrambler.h"
#include "tests/harness/certificates.h"
#include "tests/harness/hex.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/pooled_session.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>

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
        {"BulkLoadOptions=129", true, "BulkLoadOptions 129 is not supported"},
        // A number that is not one names its option, never passing for one that was not given.
        {"HostName=127.0.0.1;PortNumber=-1;SID=ORCL", false,
         "The value of PortNumber is not valid: -1 is below the least value 1."},
        {"HostName=127.0.0.1;Port=abc;SID=ORCL", false, "The value 'abc' of Port is not a whole number."},
        {"HostName=127.0.0.1;PortNumber=70000;SID=ORCL", false,
         "The value of PortNumber is not valid: 70000 is above the greatest value 65535."},
        {"ArraySize=big", true, "The value 'big' of ArraySize is not a whole number."},
        {"AutoCommitSelect=yes", true, "The value 'yes' of AutoCommitSelect is not a whole number."},
        {"KC=none", true, "The value 'none' of KC is not a whole number."},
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

// These options take their fall-back for a value that is no number of theirs, and the connect says nothing of it.
TEST_F(OracleConnect, TolerantNumbersTakeTheirFallBackWithoutAWord) {
    start();
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString(
                  "LockTimeOut=soon;AsyncSleeptime=70000;CachedCursorLimit=many;CachedDescLimit=-1;"
                  "FetchTSWTZasTimestamp=yes;ServerType=shared;TimestampEscapeMapping=8i;"
                  "WireProtocolOptimizations=all;WireProtocolMode=new;TempLobThreshold=big;ForcePortRedirect=no;"
                  "CodePageOverride=utf8;AuthenticationMethod=password")),
              SQL_SUCCESS)
        << connection.messages();
    const std::optional<OracleRequest> connect = request("connect");
    ASSERT_TRUE(connect.has_value());
    EXPECT_THAT(connect->text, Not(HasSubstr("(SERVER=")));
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

// Before the session knows the server's name, its errors name the server that this driver speaks to.
TEST_F(OracleConnect, AnErrorAtTheLogonNamesOracleInItsBracket) {
    start();
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("orawire") +
                                 ";LogonID=scott;Password=wrong;LTZO=99:99;HostName=" + server->host() +
                                 ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL"),
              SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_THAT(diagnostics.front().message,
                testing::StartsWith("[KELVOR Tamsel Vantorel][ODBC orawire driver][Oracle]ORA-01017"));
}

// The direct-path prepare's bit is this driver's option, taken without a warning.
TEST_F(OracleConnect, BulkLoadOptionsIsTakenAsAnOptionOfTheDriver) {
    start();
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString("BulkLoadOptions=128")), SQL_SUCCESS) << connection.messages();
}

// SQL_DRIVER_NOPROMPT without the credentials of a password logon names what is missing, and sends nothing.
TEST_F(OracleConnect, MissingCredentialsAreNamed) {
    start();
    const std::string address = "LTZO=99:99;HostName=" + server->host() +
                                ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL;";
    const struct {
        std::string credentials;
        std::string words;
    } cases[] = {
        {"LogonID=scott;", "incomplete (missing: Password)"},
        {"Password=tiger;", "incomplete (missing: LogonID)"},
        {"", "incomplete (missing: LogonID, Password)"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.credentials);
        Connection connection(environment);
        EXPECT_EQ(connection.connect("Driver=" + libraryFile("orawire") + ";" + test.credentials + address), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_THAT(diagnostics.front().message, HasSubstr(test.words));
    }
    EXPECT_FALSE(request("connect").has_value());
}

// A peer that is no Oracle listener is named as such, with its address, rather than as a lost connection.
TEST_F(OracleConnect, APeerThatIsNoOracleListenerIsNamed) {
    SqlServer other;
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("orawire") + ";LogonID=scott;Password=tiger;LTZO=99:99;" +
                                 "HostName=" + other.host() + ";PortNumber=" + std::to_string(other.port()) +
                                 ";ServiceName=ORCL"),
              SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_THAT(diagnostics.front().message,
                HasSubstr("The server at " + other.host() + " port " + std::to_string(other.port()) +
                          " did not answer as an Oracle listener"));
    other.takeViolations();
}

// An address that lacks its port goes to port 1521, where nothing listens here: the connect is tried, not refused.
TEST_F(OracleConnect, AnAddressWithoutItsPortGoesToPort1521) {
    Connection connection(environment);
    EXPECT_EQ(connection.connect("Driver=" + libraryFile("orawire") +
                                 ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=127.0.0.1;SID=ORCL"),
              SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_THAT(diagnostics.front().message, HasSubstr("Cannot connect to 127.0.0.1 port 1521"));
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
    const ServerError cases[] = {{942, "42S02"},  {1017, "28000"}, {38802, "HY000"}, {62413, "HY000"}, {1454, "HY000"},
                                 {1456, "HY000"}, {1457, "HY000"}, {24334, "HY000"}, {3004, "HY000"}};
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

// The driver answers SQLGetFunctions itself: SQLDescribeParam only with EnableDescribeParam.
TEST_F(OracleConnect, SQLGetFunctionsOffersDescribeParamOnlyWhenAskedTo) {
    start();
    const struct {
        SQLUSMALLINT function;
        const char* options;
        SQLUSMALLINT supported;
    } cases[] = {
        {SQL_API_SQLDESCRIBEPARAM, "", SQL_FALSE},
        {SQL_API_SQLDESCRIBEPARAM, "EnableDescribeParam=1", SQL_TRUE},
        {SQL_API_SQLEXECDIRECT, "", SQL_TRUE},
        {SQL_API_SQLFETCHSCROLL, "", SQL_TRUE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.options);
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(test.options)));
        SQLUSMALLINT supported = 2;
        ASSERT_SQL(connection, SQLGetFunctions(connection, test.function, &supported));
        EXPECT_EQ(supported, test.supported) << test.function;
        SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
        ASSERT_SQL(connection, SQLGetFunctions(connection, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
        EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, test.function), test.supported) << test.function;
    }
}

// Every level that ODBC names: the two of the server are set by their statements, the others are refused before
// anything reaches the server. Ending a transaction that no statement opened sends nothing.
TEST_F(OracleConnect, IsolationLevelsAndTransactionsThroughTheDriverManager) {
    answers.set("ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE", R"({"rowCount":0})");
    answers.set("ALTER SESSION SET ISOLATION_LEVEL = READ COMMITTED", R"({"rowCount":0})");
    writeAnswers();
    start();
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString()));
    const struct {
        SQLULEN level;
        const char* statement;
    } cases[] = {
        {SQL_TXN_SERIALIZABLE, "ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE"},
        {SQL_TXN_READ_UNCOMMITTED, nullptr},
        {SQL_TXN_REPEATABLE_READ, nullptr},
        {SQL_TXN_READ_COMMITTED, "ALTER SESSION SET ISOLATION_LEVEL = READ COMMITTED"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.level);
        calls();
        const SQLRETURN result = connection.set(SQL_ATTR_TXN_ISOLATION, test.level);
        if (test.statement != nullptr) {
            ASSERT_SQL(connection, result);
            EXPECT_THAT(calls(), ElementsAre(test.statement));
        } else {
            // The framework offers only the levels of SQL_TXN_ISOLATION_OPTION.
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_THAT(connection.states(), Contains("HYC00"));
            EXPECT_THAT(calls(), ::testing::IsEmpty());
        }
    }
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    kept.clear();
    server->takeRequests();
    ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT));
    ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK));
    std::vector<std::string> ends;
    for (const OracleRequest& seen : server->takeRequests()) {
        if (seen.text == "commit" || seen.text == "rollback") {
            ends.push_back(seen.text + " " + seen.fields.at("function"));
        }
    }
    // No statement has opened a transaction, so neither goes to the server (the calls themselves, 14 and 15, are
    // shown on the connection object).
    EXPECT_THAT(ends, ::testing::IsEmpty());
}

// The server's texts arrive in the session's character set: on a Latin-1 database these two bytes are two
// characters, which as UTF-8 would read as one.
TEST_F(OracleConnect, ServerTextsAreReadInTheSessionsCharacterSet) {
    answers.set("UPDATE LATIN SET X = 1", R"({"error":20001,"text":"ORA-20001: \u00c3\u00a4\n"})");
    writeAnswers();
    start({{"charset", "31"}});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString("InitializationString=UPDATE LATIN SET X = 1")), SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().native, 20001);
    EXPECT_THAT(diagnostics.front().message, HasSubstr("ORA-20001: \xc3\x83\xc2\xa4"));
}

// Without a port the driver goes to 1521, which the message of the refused attempt names.
TEST_F(OracleConnect, ThePortIs1521WhenNoneIsGiven) {
    start();
    sandbox.writeUserDataSources("[NoPort]\nDriver=" + libraryFile("orawire") +
                                 "\nHostName=127.0.0.1\nLoginTimeout=5\nLocalTimeZoneOffset=99:99\n");
    Connection connection(environment);
    const std::u16string dsn = utf16("NoPort");
    const std::u16string user = utf16("scott");
    const std::u16string password = utf16("tiger");
    const SQLRETURN result =
        SQLConnectW(connection, sqlText(dsn), SQL_NTS, sqlText(user), SQL_NTS, sqlText(password), SQL_NTS);
    // Should something of this machine answer there, it is no Oracle server of this test.
    EXPECT_NE(result, SQL_SUCCESS);
    EXPECT_THAT(connection.messages(), HasSubstr("1521"));
}

// An 11.1 server has no editions: the option is only warned of, with 01000.
TEST_F(OracleConnect, AnEditionOnAn111ServerIsAWarning) {
    start({{"version", "111000"}});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString("EditionName=next_release")), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(connection.states(), Contains("01000"));
    EXPECT_THAT(connection.messages(), HasSubstr("The edition next_release needs an Oracle 11.2 server"));
    EXPECT_THAT(calls(), Contains(zonesOnly));
}

// A time-zone query that the server refuses fails the connect, and the session is logged off.
TEST_F(OracleConnect, AFailedTimeZoneQueryFailsTheConnectAndLogsOff) {
    answers.set(zonesWithEdition, R"({"error":1882})");
    writeAnswers();
    start();
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString()), SQL_ERROR);
    EXPECT_THAT(nativeErrorsOf(connection.diagnostics()), Contains(1882));
    EXPECT_TRUE(request("logoff").has_value());
}

struct InfoAnswer {
    SQLUSMALLINT type;
    std::variant<SQLUSMALLINT, SQLUINTEGER, std::string> value;
};

/// SQLGetInfo's answer in the form of the expected value: a text, a 16-bit or a 32-bit number.
void expectInfo(const Connection& connection, const InfoAnswer& answer) {
    if (const auto* text = std::get_if<std::string>(&answer.value)) {
        EXPECT_EQ(connection.textInfo(answer.type), *text);
    } else if (const auto* small = std::get_if<SQLUSMALLINT>(&answer.value)) {
        SQLUSMALLINT value = 0xFFFF;
        ASSERT_SQL(connection, SQLGetInfoW(connection, answer.type, &value, sizeof value, nullptr));
        EXPECT_EQ(value, *small);
    } else {
        SQLUINTEGER value = 0xFFFFFFFF;
        ASSERT_SQL(connection, SQLGetInfoW(connection, answer.type, &value, sizeof value, nullptr));
        EXPECT_EQ(value, std::get<SQLUINTEGER>(answer.value));
    }
}

// Every answer of the driver's information table, for an 11.2 server with the default options.
TEST_F(OracleConnect, SQLGetInfoAnswersTheDriversTable) {
    start();
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString()));
    using N16 = SQLUSMALLINT;
    using N32 = SQLUINTEGER;
    const std::string keywords =
        "ACCESS,AUDIT,BLOB,BFILE,CLOB,CLUSTER,COMMENT,COMPRESS,EXCLUSIVE,FILE,IDENTIFIED,INCREMENT,INITIAL,LOCK,LONG,"
        "MAXEXTENTS,MINUS,MODE,MODIFY,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,OFFLINE,ONLINE,PCTFREE,RAW,RENAME,RESOURCE,"
        "ROW,ROWID,ROWLABEL,ROWNUM,SHARE,START,SUCCESSFUL,SYNONYM,SYSDATE,TRIGGER,UID,VALIDATE,VARCHAR2";
    const InfoAnswer table[] = {
        {SQL_ODBC_API_CONFORMANCE, N16{1}},
        {SQL_SERVER_NAME, server->host()},
        {SQL_ODBC_SQL_CONFORMANCE, N16{1}},
        {SQL_DBMS_NAME, "Oracle"},
        {SQL_DBMS_VER, "11.02.0000 Oracle 11.2.0.1.0"},
        {SQL_ACCESSIBLE_TABLES, "Y"},
        {SQL_ACCESSIBLE_PROCEDURES, "Y"},
        {SQL_DEFAULT_TXN_ISOLATION, N32{2}},
        {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
        {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
        {SQL_MAX_COLUMN_NAME_LEN, N16{30}},
        {SQL_MAX_SCHEMA_NAME_LEN, N16{30}},
        {SQL_MAX_PROCEDURE_NAME_LEN, N16{61}},
        {SQL_MAX_CATALOG_NAME_LEN, N16{128}},
        {SQL_MAX_TABLE_NAME_LEN, N16{30}},
        {SQL_MULT_RESULT_SETS, "N"},
        {SQL_CATALOG_NAME_SEPARATOR, "@"},
        {SQL_SCROLL_OPTIONS, N32{19}},
        {SQL_TXN_CAPABLE, N16{3}},
        {SQL_CONVERT_FUNCTIONS, N32{1}},
        {SQL_NUMERIC_FUNCTIONS, N32{14221153}},
        {SQL_STRING_FUNCTIONS, N32{491519}},
        {SQL_SYSTEM_FUNCTIONS, N32{5}},
        {SQL_TIMEDATE_FUNCTIONS, N32{130559}},
        {SQL_CONVERT_BIGINT, N32{29183}},
        {SQL_CONVERT_BIT, N32{29183}},
        {SQL_CONVERT_CHAR, N32{193023}},
        {SQL_CONVERT_DATE, N32{164097}},
        {SQL_CONVERT_DECIMAL, N32{29183}},
        {SQL_CONVERT_DOUBLE, N32{29183}},
        {SQL_CONVERT_FLOAT, N32{29183}},
        {SQL_CONVERT_INTEGER, N32{29183}},
        {SQL_CONVERT_NUMERIC, N32{29183}},
        {SQL_CONVERT_REAL, N32{29183}},
        {SQL_CONVERT_SMALLINT, N32{29183}},
        {SQL_CONVERT_TIMESTAMP, N32{164097}},
        {SQL_CONVERT_TINYINT, N32{29183}},
        {SQL_CONVERT_VARCHAR, N32{193023}},
        {SQL_TXN_ISOLATION_OPTION, N32{10}},
        {SQL_GETDATA_EXTENSIONS, N32{15}},
        {SQL_NULL_COLLATION, N16{0}},
        {SQL_ALTER_TABLE, N32{503817}},
        {SQL_COLUMN_ALIAS, "Y"},
        {SQL_KEYWORDS, keywords},
        {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
        {SQL_CATALOG_USAGE, N32{3}},
        {SQL_SPECIAL_CHARACTERS, "$#"},
        {SQL_MAX_COLUMNS_IN_INDEX, N16{32}},
        {SQL_MAX_COLUMNS_IN_ORDER_BY, N16{255}},
        {SQL_MAX_COLUMNS_IN_TABLE, N16{1000}},
        {SQL_MAX_STATEMENT_LEN, N32{0}},
        {SQL_TIMEDATE_ADD_INTERVALS, N32{80}},
        {SQL_TIMEDATE_DIFF_INTERVALS, N32{80}},
        {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
        {SQL_CATALOG_LOCATION, N16{2}},
        {SQL_OJ_CAPABILITIES, N32{107}},
        {SQL_BATCH_SUPPORT, N32{0}},
        {SQL_CREATE_SCHEMA, N32{3}},
        {SQL_CREATE_TABLE, N32{15}},
        {SQL_CREATE_VIEW, N32{3}},
        {SQL_KEYSET_CURSOR_ATTRIBUTES2, N32{37097}},
        {SQL_PARAM_ARRAY_SELECTS, N32{2}},
        {SQL_SQL92_GRANT, N32{16}},
        {SQL_SQL92_PREDICATES, N32{15879}},
        {SQL_STATIC_CURSOR_ATTRIBUTES2, N32{37001}},
        {1012, "CURRVAL,NEXTVAL,ROWID,ROWNUM,LEVEL"},
        {1014, "START WITH,CONNECT BY,INTERSECT,MINUS"},
        {1016, "$#_0123456789"},
        {1019, "$#_0123456789"},
        {1021, N16{1}},
        {1024, N16{2}},
        {1026, N16{3}},
        {SQL_DESCRIBE_PARAMETER, "N"},
        {SQL_MAX_IDENTIFIER_LEN, N16{30}},
        {SQL_ASYNC_MODE, N32{0}},
        {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, N32{0}},
    };
    for (const InfoAnswer& answer : table) {
        SCOPED_TRACE(answer.type);
        expectInfo(connection, answer);
    }
    // The framework adds the bits of what it emulates, bookmarks among them, to these.
    for (const auto& [type, bits] : {std::pair<SQLUSMALLINT, N32>{SQL_FETCH_DIRECTION, 63},
                                     {SQL_KEYSET_CURSOR_ATTRIBUTES1, 57351},
                                     {SQL_STATIC_CURSOR_ATTRIBUTES1, 57351}}) {
        N32 value = 0;
        ASSERT_SQL(connection, SQLGetInfoW(connection, type, &value, sizeof value, nullptr));
        EXPECT_EQ(value & bits, bits) << type;
    }
    EXPECT_THAT(connection.textInfo(2222), ::testing::StartsWith("DescCacheStatements: "));
    EXPECT_FALSE(connection.textInfo(SQL_DRIVER_VER).empty());
}

// Information type 1100: the protocol version that the server's protocol answer named, as the high byte, and the
// byte after it as the low one.
TEST_F(OracleConnect, TheProtocolLevelIsTheServersProtocolVersion) {
    const struct {
        const char* profile;
        SQLUINTEGER level;
    } cases[] = {{"11g", 0x0600}, {"10.1", 0x0600}, {"old", 0x0400}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.profile);
        start({{"profile", test.profile}});
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString()));
        SQLUINTEGER level = 0xFFFFFFFF;
        ASSERT_SQL(connection, SQLGetInfoW(connection, 1100, &level, sizeof level, nullptr));
        EXPECT_EQ(level, test.level);
    }
}

/// The statements' executes and the transaction calls that reached the server: "execute SQL commits" (whether the
/// execute asked the server to commit after it), "commit 14" or "rollback 15".
std::vector<std::string> transactionCalls(OracleServer& server) {
    std::vector<std::string> seen;
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind != "call") {
            continue;
        }
        if (request.text == "commit" || request.text == "rollback") {
            seen.push_back(request.text + " " + request.fields.at("function"));
        } else if (request.text == "execute") {
            const auto sql = request.fields.find("sql");
            const auto options = request.fields.find("options");
            const bool commits =
                options != request.fields.end() && (std::stoul(options->second, nullptr, 16) & 0x100) != 0;
            seen.push_back((sql != request.fields.end() ? sql->second : std::string("(parsed)")) +
                           (commits ? " commits" : ""));
        }
    }
    return seen;
}

// A statement opens the transaction that SQLEndTran ends: commit is function 14, rollback 15. Queries commit only
// with AutoCommitSelect, and only while autocommit is on: in manual-commit mode a SELECT leaves the transaction open.
TEST_F(OracleConnect, StatementsOpenTheTransactionsThatCommitAndRollbackEnd) {
    answers.set("UPDATE T SET X = 1", R"({"rowCount":1})");
    answers.set("SELECT X FROM T", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    writeAnswers();
    start();
    for (const bool autoCommitSelect : {false, true}) {
        SCOPED_TRACE(autoCommitSelect);
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(autoCommitSelect ? "AutoCommitSelect=1" : "")));
        server->takeRequests();
        {
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("UPDATE T SET X = 1"));
            EXPECT_EQ(statement.run("SELECT X FROM T").size(), 1U);
        }
        EXPECT_THAT(transactionCalls(*server),
                    ElementsAre("UPDATE T SET X = 1 commits",
                                autoCommitSelect ? "SELECT X FROM T commits" : "SELECT X FROM T"));

        ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect("UPDATE T SET X = 1"));
            EXPECT_EQ(statement.run("SELECT X FROM T").size(), 1U);
            ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, completion));
            EXPECT_THAT(transactionCalls(*server), ElementsAre("UPDATE T SET X = 1", "SELECT X FROM T",
                                                               completion == SQL_COMMIT ? "commit 14" : "rollback 15"));
        }
        // Back to autocommit with no transaction open: nothing to commit, and queries commit again as set.
        ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run("SELECT X FROM T").size(), 1U);
        }
        EXPECT_THAT(transactionCalls(*server),
                    ElementsAre(autoCommitSelect ? "SELECT X FROM T commits" : "SELECT X FROM T"));
    }
}

/// SQLDriverConnect with a completion that may prompt; no window, so that a prompt fails.
SQLRETURN connectCompleting(Connection& connection, std::string_view text, SQLUSMALLINT completion) {
    const std::u16string input = utf16(text);
    std::u16string output(1024, u'\0');
    SQLSMALLINT length = 0;
    return SQLDriverConnectW(connection, nullptr, sqlText(input), SQL_NTS, reinterpret_cast<SQLWCHAR*>(output.data()),
                             static_cast<SQLSMALLINT>(output.size()), &length, completion);
}

// Without a user name, or with the user "/", the logon is external whatever the completion asks; the server then
// names the user. A user name with no password is asked for, and without a dialog the connect fails before it starts.
TEST_F(OracleConnect, ExternalLogonsConnectWithoutPromptingAndTakeTheServersUserName) {
    start({{"external", "1"}, {"external_user", "OPS$SCOTT"}});
    const std::string address = "Driver=" + libraryFile("orawire") + ";LTZO=99:99;HostName=" + server->host() +
                                ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL;";
    const struct {
        const char* logon;
        SQLUSMALLINT completion;
    } external[] = {
        {"", SQL_DRIVER_COMPLETE},
        {"", SQL_DRIVER_COMPLETE_REQUIRED},
        {"LogonID=/;", SQL_DRIVER_COMPLETE},
        {"LogonID=/;", SQL_DRIVER_NOPROMPT},
    };
    for (const auto& test : external) {
        SCOPED_TRACE(std::string(test.logon) + " " + std::to_string(test.completion));
        kept.clear();
        Connection connection(environment);
        ASSERT_SQL(connection, connectCompleting(connection, address + test.logon, test.completion));
        EXPECT_EQ(connection.textInfo(SQL_USER_NAME), "OPS$SCOTT");
        const std::optional<OracleRequest> logon = request("authPassword");
        ASSERT_TRUE(logon.has_value());
        EXPECT_FALSE(logon->fields.contains("AUTH_PASSWORD")) << "nothing but the operating system vouches";
        EXPECT_TRUE(std::ranges::any_of(kept, [](const OracleRequest& seen) {
            const auto sql = seen.fields.find("sql");
            return sql != seen.fields.end() && sql->second == "SELECT USER  FROM DUAL";
        }));
    }
    server->takeRequests();
    kept.clear();
    Connection connection(environment);
    EXPECT_EQ(connectCompleting(connection, address + "LogonID=scott;", SQL_DRIVER_COMPLETE), SQL_ERROR);
    EXPECT_FALSE(request("connect").has_value());
}

// An account in its password's grace period logs on: the connect succeeds with the server's warning, and the
// session serves statements.
TEST_F(OracleConnect, APasswordAboutToExpireConnectsWithTheServersWarning) {
    answers.set("SELECT X FROM T", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    writeAnswers();
    start({{"logon_warning", "28002"}});
    Connection connection(environment);
    ASSERT_EQ(connection.connect(connectionString()), SQL_SUCCESS_WITH_INFO) << connection.messages();
    const std::vector<Diagnostic> diagnostics = connection.diagnostics();
    ASSERT_EQ(diagnostics.size(), 1U) << connection.messages();
    EXPECT_EQ(diagnostics.front().native, 28002);
    EXPECT_EQ(diagnostics.front().state, "01000");
    EXPECT_THAT(diagnostics.front().message, HasSubstr("ORA-28002: the password will expire"));
    Statement statement(connection);
    EXPECT_EQ(statement.run("SELECT X FROM T").size(), 1U);
    EXPECT_FALSE(request("logoff").has_value());
}

// A quoted user name keeps its case, at the logon (which sends it in double quotes, so that the server keeps it too)
// and afterwards; an unquoted one is upper-cased after the logon.
TEST_F(OracleConnect, AQuotedUserNameKeepsItsCase) {
    start({{"users", "Scott:tiger"}});
    const struct {
        const char* logon;
        const char* sent;
        const char* afterwards;
    } cases[] = {
        {"LogonID=\"Scott\";", "\"Scott\"", "Scott"},
        {"LogonID='Scott';", "\"Scott\"", "Scott"},
        {"LogonID=scott;", "scott", "SCOTT"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.logon);
        kept.clear();
        Connection connection(environment);
        const std::string text = "Driver=" + libraryFile("orawire") + ";" + test.logon +
                                 "Password=tiger;LTZO=99:99;HostName=" + server->host() +
                                 ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL";
        ASSERT_SQL(connection, connection.connect(text));
        const std::optional<OracleRequest> auth = request("auth");
        ASSERT_TRUE(auth.has_value());
        EXPECT_EQ(auth->fields.at("user"), test.sent);
        EXPECT_EQ(connection.textInfo(SQL_USER_NAME), test.afterwards);
        EXPECT_THAT(calls(), Not(Contains("SELECT USER  FROM DUAL")));
    }
}

struct InfoCase {
    const char* version;
    const char* options;
    InfoAnswer answer;
};

// The answers that follow the server's version and the connection's options.
TEST_F(OracleConnect, SQLGetInfoFollowsTheServersVersionAndTheOptions) {
    using N16 = SQLUSMALLINT;
    using N32 = SQLUINTEGER;
    const InfoCase cases[] = {
        {"112000", "", {SQL_DBMS_VER, "11.02.0000 Oracle 11.2.0.0.0"}},
        {"92010", "", {SQL_DBMS_VER, "09.02.0000 Oracle 9.2.0.1.0"}},
        {"81700", "", {SQL_DBMS_VER, "08.01.0007 Oracle 8.1.7.0.0"}},
        // Below 9.0 the character types do not list CHAR and VARCHAR among their conversions.
        {"81700", "", {SQL_CONVERT_CHAR, N32{192766}}},
        {"81700", "", {SQL_CONVERT_VARCHAR, N32{192766}}},
        {"90000", "", {SQL_CONVERT_CHAR, N32{193023}}},
        {"90000", "", {SQL_CONVERT_VARCHAR, N32{193023}}},
        // The statement length is bounded below 10.1.
        {"92000", "", {SQL_MAX_STATEMENT_LEN, N32{65536}}},
        {"100999", "", {SQL_MAX_STATEMENT_LEN, N32{65536}}},
        {"101000", "", {SQL_MAX_STATEMENT_LEN, N32{0}}},
        {"102000", "", {SQL_MAX_STATEMENT_LEN, N32{0}}},
        // Without scrollable cursors only forward fetches are offered.
        {"112000", "EnableScrollableCursors=0", {SQL_SCROLL_OPTIONS, N32{SQL_SO_FORWARD_ONLY}}},
        {"112000", "EnableScrollableCursors=0", {SQL_KEYSET_CURSOR_ATTRIBUTES2, N32{0}}},
        {"112000", "EnableScrollableCursors=0", {SQL_STATIC_CURSOR_ATTRIBUTES2, N32{0}}},
        {"112000", "EnableScrollableCursors=0;EnableDescribeParam=1", {SQL_ODBC_API_CONFORMANCE, N16{1}}},
        {"112000", "EnableDescribeParam=1", {SQL_ODBC_API_CONFORMANCE, N16{2}}},
        {"112000", "EnableDescribeParam=1", {SQL_DESCRIBE_PARAMETER, "Y"}},
        // Procedures may return results.
        {"112000", "ProcedureRetResults=1", {SQL_MULT_RESULT_SETS, "Y"}},
        {"112000", "ProcedureRetResults=1", {SQL_BATCH_SUPPORT, N32{SQL_BS_SELECT_PROC}}},
        {"112000", "ProcedureRetResults=0", {SQL_BATCH_SUPPORT, N32{0}}},
    };
    std::string running;
    for (const InfoCase& test : cases) {
        SCOPED_TRACE(std::string(test.version) + " " + test.options + " " + std::to_string(test.answer.type));
        if (running != test.version) {
            server.reset();
            start({{"version", test.version}});
            running = test.version;
        }
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(test.options)));
        expectInfo(connection, test.answer);
    }
}

// With AutoCommitSelect a query commits as it runs while autocommit is on, so its FOR UPDATE would hold no lock and
// goes; in manual-commit mode the query keeps its clause and commits nothing.
TEST_F(OracleConnect, AQueryThatCommitsLosesItsForUpdateClause) {
    answers.set("SELECT X FROM T FOR UPDATE", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    answers.set("SELECT X FROM T", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    answers.set("SELECT q'[it's]' X FROM T", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    answers.set("SELECT q'[it's]' X FROM T FOR UPDATE", R"({"columns":[{"name":"X","type":2}],"rows":[[1]]})");
    writeAnswers();
    start();
    const struct {
        const char* options;
        SQLULEN autocommit;
        const char* query;
        const char* sent;
    } cases[] = {
        // The clause goes, and the text is right-trimmed where it stood.
        {"AutoCommitSelect=1", SQL_AUTOCOMMIT_ON, "SELECT X FROM T FOR UPDATE", "SELECT X FROM T commits"},
        {"AutoCommitSelect=1", SQL_AUTOCOMMIT_OFF, "SELECT X FROM T FOR UPDATE", "SELECT X FROM T FOR UPDATE"},
        {"AutoCommitSelect=0", SQL_AUTOCOMMIT_ON, "SELECT X FROM T FOR UPDATE", "SELECT X FROM T FOR UPDATE"},
        // A q-quoted literal's lone apostrophe does not hide the clause.
        {"AutoCommitSelect=1", SQL_AUTOCOMMIT_ON, "SELECT q'[it's]' X FROM T FOR UPDATE",
         "SELECT q'[it's]' X FROM T commits"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.options) + " " + std::to_string(test.autocommit) + " " + test.query);
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(connectionString(test.options)));
        ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, test.autocommit));
        server->takeRequests();
        {
            Statement statement(connection);
            EXPECT_EQ(statement.run(test.query).size(), 1U);
        }
        EXPECT_THAT(transactionCalls(*server), ElementsAre(test.sent));
    }
}

// A TIMESTAMP WITH LOCAL TIME ZONE arrives in the database's zone and reads in the session's: the connection found
// both at the logon, and a statement that changes the session's zone is followed by the next value.
TEST_F(OracleConnect, ALocalTimeZoneValueReadsInTheSessionsZone) {
    answers.set("SELECT T FROM Z", R"({"columns":[{"name":"T","type":231}],"rows":[["2004-02-29T23:00:00"]]})");
    writeAnswers();
    // The set-up's answer says +00:00 for the database and +02:00 for the session, as these settings do.
    start({{"db_time_zone", "+00:00"}, {"session_time_zone", "+02:00"}});
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString()));
    Statement statement(connection);
    EXPECT_THAT(statement.run("SELECT T FROM Z"),
                ElementsAre(ElementsAre(::testing::StartsWith("2004-03-01 01:00:00"))));
    ASSERT_SQL(statement, statement.execDirect("alter session set TIME_ZONE = '-03:30'"));
    EXPECT_THAT(statement.run("SELECT T FROM Z"),
                ElementsAre(ElementsAre(::testing::StartsWith("2004-02-29 19:30:00"))));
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

// Each message names the entry and the file; a malformed entry also its line, counted with the comment lines.
TEST_F(TnsNames, NamesThatCannotBeResolvedAreRefused) {
    start();
    const FailedLookup cases[] = {
        {"SOMEONE = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1))(CONNECT_DATA = (SID = S)))",
         "The net service name HOST is not in the tnsnames.ora file @."},
        // HOST is a keyword inside another entry, never a name of its own.
        {"OTHER = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1))(CONNECT_DATA = (SID = S)))",
         "The net service name HOST is not in the tnsnames.ora file @."},
        {"# two lines of\n# comment\nHOST = (DESCRIPTION =\n (ADDRESS = (PROTOCOL = TCP)\n  (HOST)(PORT = 1))\n"
         " (CONNECT_DATA = (SID = S)))",
         "The entry HOST of the tnsnames.ora file @ is malformed at line 5."},
        {"HOST = (DESCRIPTION_LIST = (FAILOVER = on))", "The entry HOST of the tnsnames.ora file @ gives no address."},
        {"HOST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(PORT = 1))(CONNECT_DATA = (SID = S)))", "gives no Host"},
        {"HOST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1)))", "gives no SID or ServiceName"},
    };
    for (const FailedLookup& failed : cases) {
        SCOPED_TRACE(failed.entry);
        const std::string file = writeFile("tnsnames.ora", failed.entry + "\n");
        std::string words = failed.words;
        if (const std::size_t place = words.find('@'); place != std::string::npos) {
            words.replace(place, 1, file);
        }
        Connection connection(environment);
        EXPECT_EQ(connection.connect(named("ServerName=HOST;TNSNamesFile=" + file)), SQL_ERROR);
        EXPECT_THAT(connection.messages(), HasSubstr(words));
    }
    const std::string missing = sandbox.directory().file("missing.ora");
    Connection connection(environment);
    EXPECT_EQ(connection.connect(named("ServerName=HOST;TNSNamesFile=" + missing)), SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("No tnsnames.ora file could be opened; tried: " + missing + "."));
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

// The file that TNSNamesFile names wins over the one of TNS_ADMIN.
TEST_F(TnsNames, TheNamedFileWinsOverTnsAdmin) {
    start();
    const std::uint16_t refusing = closedPort();
    std::filesystem::create_directories(sandbox.directory().path() / "admin");
    writeFile("admin/tnsnames.ora",
              "ALIAS = (DESCRIPTION = " + address(refusing) + "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    const std::string named = writeFile("named.ora", "ALIAS = (DESCRIPTION = " + address(server->port()) +
                                                         "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    const ScopedVariable admin("TNS_ADMIN", sandbox.directory().file("admin"));
    Connection connection(environment);
    EXPECT_EQ(connection.connect(this->named("ServerName=ALIAS;TNSNamesFile=" + named)), SQL_SUCCESS)
        << connection.messages();
}

// In one description a TCPS address that cannot be reached leaves no TLS behind for the TCP address after it.
TEST_F(TnsNames, ATcpAddressAfterATcpsOneGoesPlain) {
    start();
    const std::string file =
        writeFile("tnsnames.ora", "ALIAS = (DESCRIPTION = (ADDRESS_LIST = " + address(closedPort(), "TCPS") +
                                      address(server->port()) + ")(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    Connection connection(environment);
    EXPECT_EQ(connection.connect(named("ServerName=ALIAS;TNSNamesFile=" + file)), SQL_SUCCESS) << connection.messages();
    EXPECT_TRUE(request("authPassword").has_value());
}

// A FAILOVER_MODE of the entry sets the framework's failover: METHOD=PRECONNECT opens the backup connection at the
// entry's next address. Together with AlternateServers it is refused.
TEST_F(TnsNames, AFailoverModeOfTheEntryPreconnectsToItsNextAddress) {
    start();
    OracleServer backup(OracleServerSettings{{"answers", answersFile}});
    const std::string file = writeFile(
        "tnsnames.ora", "ALIAS = (DESCRIPTION = (ADDRESS_LIST = " + address(server->port()) + address(backup.port()) +
                            ")(CONNECT_DATA = (SERVICE_NAME = ORCL)(FAILOVER_MODE = (TYPE = SELECT)(METHOD = "
                            "PRECONNECT))))\n");
    {
        Connection connection(environment);
        ASSERT_SQL(connection, connection.connect(named("ServerName=ALIAS;TNSNamesFile=" + file)));
        EXPECT_TRUE(request("authPassword").has_value());
        backup.awaitRequest("authPassword");
    }
    Connection refused(environment);
    EXPECT_EQ(refused.connect(named("ServerName=ALIAS;TNSNamesFile=" + file + ";AlternateServers=(HostName=h)")),
              SQL_ERROR);
    EXPECT_THAT(refused.messages(), HasSubstr("cannot be combined with AlternateServers"));
}

// The framework's retries go through the address of the entry again, each a new attempt at the lookup.
TEST_F(TnsNames, RetriesTryTheEntryAgain) {
    start({{"refuse", "(DESCRIPTION=(ERR=12514))"}});
    const std::string file = writeFile("tnsnames.ora", "ALIAS = (DESCRIPTION = " + address(server->port()) +
                                                           "(CONNECT_DATA = (SERVICE_NAME = ORCL)))\n");
    Connection connection(environment);
    EXPECT_EQ(connection.connect(
                  named("ServerName=ALIAS;TNSNamesFile=" + file + ";ConnectionRetryCount=2;ConnectionRetryDelay=0")),
              SQL_ERROR);
    int connects = 0;
    for (const OracleRequest& seen : server->takeRequests()) {
        connects += seen.kind == "connect" ? 1 : 0;
    }
    EXPECT_EQ(connects, 3);
}

} // namespace
} // namespace vantorel::test
