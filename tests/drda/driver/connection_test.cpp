// The NRQ driver's connection through the driver manager, against the scripted DRDA server: the options, the logon,
// the session set-up and what SQLGetInfo answers for each server family.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"
#include "tests/harness/pooled_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Each test starts a scripted DRDA server in the process, connects to it through the ODBC driver
// manager, and compares both ends: the return codes, diagnostics, attributes and information
// values that the application sees, and the commands that the server received. Failures and canned
// answers are scripted on the server before the connect or call that is to meet them. takeRequests
// hands over the commands gathered so far and empties the list, so a test drains it before the
// step whose traffic it counts. The file-level helpers build the connection string, search
// diagnostics and pick commands out of that list. FamilyTest runs one body over a table of servers
// and information types, and the other tests loop over small tables of their own.
std::string connectionString(const ScriptedDrdaServer& server, std::string_view extra = {},
                             std::string_view database = "Database=TESTDB;") {
    // The database part comes before the extra options, and extra comes last, so a caller may
    // leave off its closing semicolon, as in "DynamicSections=12". An omitted database argument
    // gives TESTDB, but an explicit {} is an empty view and names no database at all; tests pass
    // {} when their options bring Location or Database themselves. ValidatePackage=0 keeps the
    // package check out of the traffic that the tests count.
    return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
           ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
           ";Password=" + ScriptedDrdaServer::password + ";ValidatePackage=0;" + std::string(database) +
           std::string(extra);
}

/// The driver's own messages carry no native error; they are told apart by their text.
bool hasDiagnostic(const std::vector<Diagnostic>& diagnostics, std::string_view state, std::string_view text) {
    // State and text have to meet in the same record. A 01000 from one record and the wanted words
    // from another do not add up to a match.
    return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const Diagnostic& diagnostic) {
        return diagnostic.state == state && diagnostic.message.find(text) != std::string::npos;
    });
}

// These are fragments, not whole messages: hasDiagnostic searches for them inside the text, so the
// bracketed prefixes that come before the driver's own words make no difference.
constexpr std::string_view noDatabase = "The connection names no database";
constexpr std::string_view sectionsCapped = "DynamicSections may be at most 65535";
constexpr std::string_view settingFailed = "could not be made";

/// The statement texts of the commands of this name, in order.
std::vector<std::string> statementsOf(const std::vector<DrdaReceivedRequest>& requests, std::string_view command) {
    std::vector<std::string> texts;
    for (const DrdaReceivedRequest& request : requests) {
        if (request.command == command) {
            const auto text = request.fields.find("sqlstt");
            // A command without a statement text still adds an entry, an empty one. The size of
            // the result is therefore the number of commands of that name, which some tests check
            // in place of the texts.
            texts.push_back(text != request.fields.end() ? text->second : "");
        }
    }
    return texts;
}

// Zero is as useful an answer as one: no ACCRDB in the list shows that a pooled session was
// reused, and a single RDBCMM shows that a commit went out once and was not repeated.
std::size_t countOf(const std::vector<DrdaReceivedRequest>& requests, std::string_view command) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const auto& request) { return request.command == command; }));
}

// For information types whose answer is a 32-bit integer. ODBC takes the width from the type and
// not from the buffer length, so a 16-bit type read here would fill only part of the value.
std::uint32_t integerInfo(const Connection& connection, SQLUSMALLINT type) {
    SQLUINTEGER value = 0;
    connection.require(SQLGetInfoW(connection, type, &value, sizeof value, nullptr));
    return value;
}

// For information types whose answer is a 16-bit integer. Passing a 32-bit type would let the
// driver write four bytes over a two-byte variable, so a new caller has to check the type's width
// first.
std::uint16_t smallInfo(const Connection& connection, SQLUSMALLINT type) {
    SQLUSMALLINT value = 0;
    connection.require(SQLGetInfoW(connection, type, &value, sizeof value, nullptr));
    return value;
}

// Fits attributes that ODBC defines as SQLUINTEGER, such as the isolation level and autocommit. An
// attribute as wide as a pointer would not fit into the value.
SQLUINTEGER connectAttribute(const Connection& connection, SQLINTEGER attribute) {
    SQLUINTEGER value = 0;
    connection.require(SQLGetConnectAttrW(connection, attribute, &value, sizeof value, nullptr));
    return value;
}

// GoogleTest builds a new fixture for each test. Members are constructed in the order of
// declaration and destroyed in reverse, so the environment is opened after the sandbox exists and
// is gone before it. Connections are locals of the test bodies and so end before both; keep that
// order when adding members.
class DriverConnectionTest : public ::testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(DriverConnectionTest, WithoutADatabaseNameNoSocketIsOpened) {
    // The server is declared before the connection, here and in the other tests, so the connection
    // is destroyed first and still has its server when it closes.
    ScriptedDrdaServer server;
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString(server, {}, {})), SQL_ERROR);
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "08001", noDatabase)) << connection.messages();
    // Both keywords are present but empty, which counts the same as leaving them out. The handle
    // is the one that has just failed, so this also shows that a refused connect leaves it fit for
    // another try.
    EXPECT_EQ(connection.connect(connectionString(server, {}, "Location=;Database=;")), SQL_ERROR);
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "08001", noDatabase)) << connection.messages();
    // The list covers both failed attempts, because nothing has drained it in between. It has to
    // be read before the next connect, which does reach the server.
    EXPECT_TRUE(server.takeRequests().empty());
    // An empty Location does not hide Database.
    EXPECT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server, "Location=;")))) << connection.messages();
}

TEST_F(DriverConnectionTest, ConnectsDisconnectsAndCompletesTheString) {
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
    // The completed string is what SQLDriverConnect gives back for a later connect, so it has to
    // carry the address, the port and the database that were really used.
    EXPECT_THAT(connection.completed(), HasSubstr("IpAddress=" + server.host()));
    EXPECT_THAT(connection.completed(), HasSubstr("TcpPort=" + std::to_string(server.port())));
    EXPECT_THAT(connection.completed(), HasSubstr("Database=TESTDB"));
    EXPECT_EQ(connection.textInfo(SQL_DATABASE_NAME), "TESTDB");
    const auto requests = server.takeRequests();
    // This is an ASSERT because the search below is dereferenced without a check against end():
    // with no ACCRDB in the list the test has to stop here.
    ASSERT_EQ(countOf(requests, "ACCRDB"), 1U);
    const auto accrdb =
        std::find_if(requests.begin(), requests.end(), [](const auto& request) { return request.command == "ACCRDB"; });
    EXPECT_EQ(accrdb->fields.at("rdbnam"), "TESTDB");
    // ODBC refuses a connect on a handle that is still connected, so the disconnect has to come
    // before the handle is used again.
    EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << connection.messages();
    // The same handle connects again, with every option read anew.
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server, "DefaultIsolationLevel=3;"))))
        << connection.messages();
    // The option counts levels in its own way and does not take ODBC's bits: 3 gives
    // SQL_TXN_SERIALIZABLE, whose ODBC value is 8. The first connect on this handle gave no level,
    // so an answer of READ COMMITTED here would mean that the second string had not been read.
    EXPECT_EQ(connectAttribute(connection, SQL_ATTR_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_SERIALIZABLE});
}

TEST_F(DriverConnectionTest, DynamicSectionsSizeTheFreeSections) {
    struct Case {
        const char* option;
        std::uint16_t sections;
        bool warned;
    };
    // 70000 is over the limit, so it is cut to 65535 and the connect warns. -5 falls back to 1000
    // without a word, the same count that an explicit 1000 gives. 12 lies within the range and is
    // taken as it stands.
    const Case cases[] = {{"70000", 65535, true}, {"-5", 1000, false}, {"12", 12, false}, {"1000", 1000, false}};
    ScriptedDrdaServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Connection connection(environment);
        const SQLRETURN result =
            connection.connect(connectionString(server, std::string("DynamicSections=") + c.option));
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << connection.messages();
        // Compared in both directions: a capped value must give SQL_SUCCESS_WITH_INFO, and the
        // other values must not, so a stray warning fails the case as surely as a missing one. The
        // next check ties the warning to its text.
        EXPECT_EQ(result == SQL_SUCCESS_WITH_INFO, c.warned) << connection.messages();
        EXPECT_EQ(hasDiagnostic(connection.diagnostics(), "01000", sectionsCapped), c.warned) << connection.messages();
        // The driver reports its number of sections as the number of statements that may be active
        // at once, which makes the option's effect visible without opening that many statements.
        EXPECT_EQ(smallInfo(connection, SQL_MAX_CONCURRENT_ACTIVITIES), c.sections);
    }
}

TEST_F(DriverConnectionTest, RefusedOptionValuesFailTheConnect) {
    struct Case {
        const char* option;
        const char* message;
    };
    // The messages quote the value as the driver understood it. The prefix abc comes back as ABC,
    // so it is upper-cased before its length is checked. The last two rows give only the part of
    // the text that identifies the complaint.
    const Case cases[] = {
        {"XMLDescribeType=-1", "XMLDescribeType must be -4 or -10, not -1."},
        {"ProtocolVersion=5", "ProtocolVersion must be 0 or a level (6 - 10)."},
        {"TCPIPLevel=6", "TCPIPLevel must be 5 or 8, not 6."},
        {"PackageNamePrefix=abc", "PackageNamePrefix must have exactly two characters, not ABC."},
        {"EncryptionMethod=2;AuthenticationMethod=7", "Database encryption needs"},
        {"DynamicSections=many", "DynamicSections"},
    };
    ScriptedDrdaServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Connection connection(environment);
        // Every row is appended as the last option of an otherwise good string, so the refused
        // value is the one thing that can stop the connect.
        EXPECT_EQ(connection.connect(connectionString(server, c.option)), SQL_ERROR);
        EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "HY000", c.message)) << connection.messages();
    }
    Connection connection(environment);
    // 129 characters is one more than the limit of 128 that the message names, so this tests the
    // boundary itself.
    EXPECT_EQ(connection.connect(connectionString(server, "PackageCollection=" + std::string(129, 'C'))), SQL_ERROR);
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "HY000", "at most 128 characters")) << connection.messages();
    // A port that is no number names its option, never passing for a port that was not given.
    Connection badPort(environment);
    // The port is written with four letters O after the 5, not zeros. The string is put together
    // by hand because connectionString would write the server's real port in front of it.
    EXPECT_EQ(badPort.connect("Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                              ";TcpPort=5OOOO;LogonID=u;Password=p;Database=TESTDB"),
              SQL_ERROR);
    EXPECT_TRUE(hasDiagnostic(badPort.diagnostics(), "HY000", "The value '5OOOO' of TcpPort is not a whole number."))
        << badPort.messages();
    // Nothing has drained the list since the server started, so it speaks for all the refused
    // connects above: option values are judged before any command goes out.
    EXPECT_TRUE(server.takeRequests().empty());
}

// The level is checked in two ways: by reading the attribute back after each change, and by the
// package name that a statement's commands carry once the level has been changed.
TEST_F(DriverConnectionTest, IsolationLevelTravelsInThePackageName) {
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
    EXPECT_EQ(connectAttribute(connection, SQL_ATTR_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_READ_COMMITTED});
    // READ COMMITTED is left out because the connection starts there, as the check above shows.
    // Each of the three steps is therefore a real change of level on an open connection.
    for (const SQLUINTEGER level : {SQL_TXN_SERIALIZABLE, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_REPEATABLE_READ}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.set(SQL_ATTR_TXN_ISOLATION, level))) << connection.messages();
        EXPECT_EQ(connectAttribute(connection, SQL_ATTR_TXN_ISOLATION), level);
    }
    Connection none(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(none.connect(connectionString(server, "DefaultIsolationLevel=4;")))) << none.messages();
    // Option value 4 reads back as READ COMMITTED, the same answer that a connection without the
    // option gives, although 3 gives SERIALIZABLE. The option's numbers do not map one to one onto
    // ODBC levels.
    EXPECT_EQ(connectAttribute(none, SQL_ATTR_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_READ_COMMITTED});

    // An empty prefix is the default one, so the isolation letter keeps its place, and statements run in the
    // packages that the default prefix names.
    Connection unnamed(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(unnamed.connect(connectionString(server, "PackageNamePrefix=;")))) << unnamed.messages();
    // Drops the commands of the logon and of the earlier connections, so the loop at the end sees
    // only what this connection sends from here on.
    static_cast<void>(server.takeRequests());
    EXPECT_EQ(connectAttribute(unnamed, SQL_ATTR_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_READ_COMMITTED});
    ASSERT_TRUE(SQL_SUCCEEDED(unnamed.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE))) << unnamed.messages();
    EXPECT_EQ(connectAttribute(unnamed, SQL_ATTR_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_SERIALIZABLE});
    // A level that ODBC does not have is refused, and says so.
    EXPECT_EQ(unnamed.set(SQL_ATTR_TXN_ISOLATION, 3), SQL_ERROR);
    // ODBC's levels are the single bits 1, 2, 4 and 8. The value 3 is 1 and 2 together and names
    // no one level. A refusal without a record would leave the application with a bare SQL_ERROR.
    EXPECT_FALSE(unnamed.diagnostics().empty());
    Statement statement(unnamed);
    // The server has no rows to delete.
    ASSERT_EQ(statement.execDirect("DELETE FROM T"), SQL_NO_DATA) << statement.messages();
    // Guards against an empty pass: if no command carried a package name, the loop would check
    // nothing and the test would still be green.
    bool named = false;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        if (const auto package = request.fields.find("pkgnamcsn"); package != request.fields.end()) {
            // The blanks on both sides make this a match on a whole word, since the field holds
            // several names with blanks between them. The connection was set to SERIALIZABLE
            // before the statement ran, so this is the package name for that level under the
            // default prefix.
            EXPECT_THAT(package->second, HasSubstr(" HXOS510A ")) << request.command;
            named = true;
        }
    }
    EXPECT_TRUE(named);
}

// Switching autocommit on ends the open transaction with a commit. If that commit fails, the
// attribute must not claim a mode that the session has not reached, and a second attempt must send
// the commit again.
TEST_F(DriverConnectionTest, AutocommitStaysOffWhenTheCommitFails) {
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
    ASSERT_TRUE(SQL_SUCCEEDED(connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF))) << connection.messages();
    // The commands of the logon are dropped here so that the counts of RDBCMM below belong to the
    // two switches alone.
    server.takeRequests();
    // The script answers one RDBCMM with the error and is then used up: the second switch below
    // meets no script, and its commit succeeds.
    server.script(DrdaScript{.match = "RDBCMM", .sqlcode = -911, .sqlstate = "40001"});
    EXPECT_EQ(connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_ERROR);
    EXPECT_THAT(connection.states(), Contains("40001")) << connection.messages();
    // The value read back is the old one. Had the driver stored the new value before the commit
    // was answered, this would say ON after a failed call.
    EXPECT_EQ(connectAttribute(connection, SQL_ATTR_AUTOCOMMIT), SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
    EXPECT_EQ(countOf(server.takeRequests(), "RDBCMM"), 1U);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON))) << connection.messages();
    EXPECT_EQ(connectAttribute(connection, SQL_ATTR_AUTOCOMMIT), SQLUINTEGER{SQL_AUTOCOMMIT_ON});
    // The first count drained the list, so this one is the retry's own commit. A driver that took
    // the first attempt as done would send none and leave zero here.
    EXPECT_EQ(countOf(server.takeRequests(), "RDBCMM"), 1U);
}

TEST_F(DriverConnectionTest, SessionSettingsDoubleTheirApostrophes) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "midra"}, {"version", "7"}, {"release", "10"}});
    // The reported path contains the name that CurrentFuncPath asks for, apostrophe included, so
    // the check of the path passes. Without a match the connect would warn, and the demand for
    // plain SQL_SUCCESS below would fail.
    server.answer(DrdaAnswer{.sql = "values(current_path)", .columns = "P VARCHAR(100)", .rows = "X,PATH'S"});
    Connection connection(environment);
    const SQLRETURN result = connection.connect(
        connectionString(server, "CurrentFuncPath=PATH'S;AlternateID=it's;ClientUser=O'Brien;ApplicationName=app'1;"));
    ASSERT_EQ(result, SQL_SUCCESS) << connection.messages();
    const auto requests = server.takeRequests();
    // Doubling is the SQL way to write an apostrophe inside a literal: PATH'S becomes 'PATH''S'.
    // The list is compared in order, so the path has to be set before the schema. The alternate id
    // is upper-cased as well, from it's to 'IT''S'.
    EXPECT_EQ(statementsOf(requests, "EXCSQLIMM"),
              (std::vector<std::string>{"SET CURRENT PATH = 'PATH''S'", "SET CURRENT SCHEMA = 'IT''S'"}));
    // The client registers travel in a command of their own and keep the case they were given:
    // O'Brien stays mixed and app'1 stays lower, unlike the schema name above.
    EXPECT_EQ(statementsOf(requests, "EXCSQLSET"),
              (std::vector<std::string>{"SET CLIENT USERID 'O''Brien'", "SET CLIENT APPLNAME 'app''1'"}));
}

TEST_F(DriverConnectionTest, ClientUserMinusOneIsTheSystemUser) {
    // The effective user counts, not the real one. The two differ in a process that runs under
    // changed rights, so the expected name has to come from the same source.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    ScriptedDrdaServer server;
    // The pairs copy the name into strings before the first connect. getpwuid returns a record
    // that a later call in the same process may overwrite, so the pointer should not be read
    // inside the loop. The value -12 shows that the whole value has to be -1; one that merely
    // begins with it is sent as it stands.
    for (const auto& [given, sent] : {std::pair<std::string, std::string>{"-1", entry->pw_name},
                                      std::pair<std::string, std::string>{"-12", "-12"}}) {
        SCOPED_TRACE(given);
        Connection connection(environment);
        ASSERT_EQ(connection.connect(connectionString(server, "ClientUser=" + given + ";")), SQL_SUCCESS)
            << connection.messages();
        EXPECT_EQ(statementsOf(server.takeRequests(), "EXCSQLSET"),
                  (std::vector<std::string>{"SET CLIENT USERID '" + sent + "'"}));
    }
}

TEST_F(DriverConnectionTest, FunctionsThatTheDriverLacksAreSaidSo) {
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
    // Asks for one function at a time and returns the raw answer, so that the expectations can
    // tell SQL_TRUE from SQL_FALSE.
    const auto supported = [&connection](SQLUSMALLINT function) {
        // The start value 2 is neither SQL_FALSE, which is 0, nor SQL_TRUE, which is 1. If the
        // call left the answer unwritten, all the expectations would fail rather than pass by
        // luck.
        SQLUSMALLINT answer = 2;
        connection.require(SQLGetFunctions(connection, function, &answer));
        return answer;
    };
    EXPECT_EQ(supported(SQL_API_SQLPARAMOPTIONS), SQL_FALSE);
    EXPECT_EQ(supported(SQL_API_SQLSETSCROLLOPTIONS), SQL_FALSE);
    // The counterpart to the two refusals: without a function that is reported as present, answers
    // that were false throughout would pass this test.
    EXPECT_EQ(supported(SQL_API_SQLDRIVERCONNECT), SQL_TRUE);
}

TEST_F(DriverConnectionTest, AFunctionPathThatDoesNotHoldWarns) {
    // One row gives the path asked for, what the server later reports, and the outcome. The
    // connect succeeds in all rows; they differ in whether it warns and in whether a SET statement
    // goes out at all.
    struct Case {
        const char* name;
        std::string path;
        /// The path that the server reports in place of its own; empty: no row.
        std::optional<std::string> serverPath;
        bool warns;
        // One SET is the usual count. It is 0 for the row whose path is too long: there the driver
        // warns without troubling the server.
        std::size_t setsSent = 1;
        std::optional<int> setSqlcode = {};
    };
    // Names are compared whole and without regard to case, blanks or double quotes, and their
    // order does not matter. MYPATH is found in SYSIBM,MYPATH but not in SYSIBM,MYPATHS, although
    // the letters are there. For MYPATH,OTHER both names must be found, so one missing name is
    // enough for the warning.
    const Case cases[] = {
        {"reported back", "MYPATH", "SYSIBM,MYPATH", false},
        // The server reports ordinary names in upper case and each between double quotes.
        {"reported in the server's form", "sysibm, MyPath", "\"SYSIBM\",\"SYSFUN\",\"MYPATH\"", false},
        {"a longer name is another name", "MYPATH", "SYSIBM,MYPATHS", true},
        {"one of two names missing", "MYPATH,OTHER", "SYSIBM,MYPATH", true},
        // Without an answer of the test's own, the server reports the path that the session set.
        {"reported by the session", "MYPATH", std::nullopt, false},
        {"not reported", "MYPATH", "", true},
        {"reported otherwise", "MYPATH", "SYSIBM", true},
        {"too long", std::string(2048, 'P'), std::nullopt, true, 0},
        // The session stays on the server's path, and the connect goes on.
        {"refused by the server", "MYPATH", "SYSIBM,MYPATH", true, 1, -440},
    };
    ScriptedDrdaServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all the rows, so what the last one set up has to go first. A
        // leftover answer would replace the session's own path in the rows that give none.
        server.clearAnswers();
        server.clearScripts();
        // An empty string and no value mean different things here: the empty string scripts an
        // answer without a row, while no value leaves the server to answer from the session.
        if (c.serverPath) {
            server.answer(
                DrdaAnswer{.sql = "values(current_path)", .columns = "P VARCHAR(100)", .rows = *c.serverPath});
        }
        // The string asks for no schema, so the SET of the path is the EXCSQLIMM that this script
        // meets.
        if (c.setSqlcode) {
            server.script(DrdaScript{.match = "EXCSQLIMM", .sqlcode = *c.setSqlcode, .sqlstate = "42884"});
        }
        Connection connection(environment);
        const SQLRETURN result = connection.connect(connectionString(server, "CurrentFuncPath=" + c.path + ";"));
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << connection.messages();
        // Checked for equality, so a row that should stay quiet fails when the warning about the
        // path appears.
        EXPECT_EQ(hasDiagnostic(connection.diagnostics(), "01000", "CURRENT PATH"), c.warns) << connection.messages();
        if (c.warns) {
            // Nothing but the warning: the server's refusal stays with the attempt.
            EXPECT_THAT(connection.states(), ::testing::ElementsAre("01000")) << connection.messages();
        }
        // Counts the attempts, whether or not the server accepted them: the refused SET still
        // counts as one, and the driver does not try it again.
        EXPECT_EQ(statementsOf(server.takeRequests(), "EXCSQLIMM").size(), c.setsSent);
    }
}

// Two separate rules for the client registers: this family gets its accounting string with blanks
// added behind it, and a register that the server refuses is reported as a warning while the
// connection stands.
TEST_F(DriverConnectionTest, HostraAccountingIsPaddedAndAFailingRegisterWarns) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}});
    {
        // The inner scope ends this connection before the failing script is placed, so the script
        // meets the second connection's first EXCSQLSET.
        Connection connection(environment);
        ASSERT_EQ(connection.connect(connectionString(server, "AccountingInfo=ACCT;")), SQL_SUCCESS)
            << connection.messages();
        EXPECT_EQ(statementsOf(server.takeRequests(), "EXCSQLSET"),
                  (std::vector<std::string>{"SET CLIENT ACCTNG 'ACCT     '"}));
    }
    server.script(DrdaScript{.match = "EXCSQLSET", .sqlcode = -104, .sqlstate = "42601"});
    Connection connection(environment);
    // Two settings are given on purpose of the count below: with a single one, a sequence that
    // stops at the first failure would look the same as one that goes on.
    ASSERT_EQ(connection.connect(connectionString(server, "ClientUser=me;ClientHostName=here;")), SQL_SUCCESS_WITH_INFO)
        << connection.messages();
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01000", "ClientUserId or ClientHostName"))
        << connection.messages();
    // Each also holds for an empty list, but the check before it has already found a record.
    // Together they say that there is a warning and that nothing more severe, such as the server's
    // 42601, reaches the application.
    EXPECT_THAT(connection.states(), ::testing::Each("01000")) << connection.messages();
    // The first failure ends the sequence.
    EXPECT_EQ(statementsOf(server.takeRequests(), "EXCSQLSET").size(), 1U);
}

// Which statement sets the schema depends on the server's family and version and on two options.
// The rows compare the complete list of EXCSQLIMM texts, so an empty list means that nothing may
// be set.
TEST_F(DriverConnectionTest, TheSchemaIsSetAsTheFamilyTakesIt) {
    struct Case {
        const char* name;
        DrdaServerSettings settings;
        std::string options;
        std::vector<std::string> sent;
    };
    // The two Midra settings differ in the version alone, 7 against 5 with the same release, so
    // the first two rows pin the difference on the version.
    const DrdaServerSettings midra7 = {{"family", "midra"}, {"version", "7"}, {"release", "10"}};
    const DrdaServerSettings midra5 = {{"family", "midra"}, {"version", "5"}, {"release", "10"}};
    const DrdaServerSettings hostra = {{"family", "hostra"}, {"version", "10"}};
    const std::string collection = "Location=TESTDB;Collection=mine;";
    // Names are upper-cased before they are quoted: mine becomes 'MINE' and o'neil becomes
    // 'O''NEIL'. With both options given, AlternateID=alt wins over Collection=mine and a single
    // SET goes out. UseSQLIDForAlternateID changes the register for the Hostra server, while the
    // default server gets CURRENT SCHEMA in spite of it. The last row shows that upper-casing
    // reaches letters outside ASCII.
    const Case cases[] = {
        {"midra 7.10 takes the collection", midra7, collection, {"SET CURRENT SCHEMA = 'MINE'"}},
        {"midra 5.10 does not", midra5, collection, {}},
        {"luw does not", {}, collection, {}},
        {"the alternate id comes first", midra7, collection + "AlternateID=alt;", {"SET CURRENT SCHEMA = 'ALT'"}},
        {"hostra by SQLID",
         hostra,
         "Database=TESTDB;AlternateID=alt;UseSQLIDForAlternateID=1;",
         {"SET CURRENT SQLID = 'ALT'"}},
        {"an apostrophe doubled in the SQLID",
         hostra,
         "Database=TESTDB;AlternateID=o'neil;UseSQLIDForAlternateID=1;",
         {"SET CURRENT SQLID = 'O''NEIL'"}},
        {"luw never by SQLID",
         {},
         "Database=TESTDB;AlternateID=alt;UseSQLIDForAlternateID=1;",
         {"SET CURRENT SCHEMA = 'ALT'"}},
        // Below SQLAM 7 the text is in the single-byte CCSID that the logon announced.
        {"luw 7 in the announced CCSID",
         {{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}},
         "Database=TESTDB;AlternateID=zoë;",
         {"SET CURRENT SCHEMA = 'ZOË'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Family and version are fixed when the server is constructed, so every row needs a server
        // of its own.
        ScriptedDrdaServer server(c.settings);
        Connection connection(environment);
        // The empty database argument matters: the rows name the database themselves, some by
        // Location and some by Database, and the default would add a second keyword. Plain
        // SQL_SUCCESS also rules out a warning in the rows where the collection is not used.
        ASSERT_EQ(connection.connect(connectionString(server, c.options, {})), SQL_SUCCESS) << connection.messages();
        EXPECT_EQ(statementsOf(server.takeRequests(), "EXCSQLIMM"), c.sent);
    }
}

// The collection that qualifies a package is a different thing from the one that serves as schema.
// Both are given in some rows, with different values, so that a mix-up would show in the package
// names.
TEST_F(DriverConnectionTest, StatementsNameThePackageCollection) {
    struct Case {
        const char* name;
        DrdaServerSettings settings;
        std::string options;
        std::string collection;
    };
    const DrdaServerSettings midra7 = {{"family", "midra"}, {"version", "7"}, {"release", "10"}};
    // Collection=mine on its own leaves the packages in NULLID; PackageCollection=pkgs moves them
    // to PKGS. The last row uses 30 characters, which must arrive uncut and in upper case.
    const Case cases[] = {
        // Neither the schema's collection nor the user name stands in for the package collection.
        {"the default", midra7, "Location=TESTDB;Collection=mine;", "NULLID"},
        {"named, upper-cased", midra7, "Location=TESTDB;Collection=mine;PackageCollection=pkgs;", "PKGS"},
        {"with the database keyword", {}, "Database=TESTDB;AlternateID=alt;", "NULLID"},
        {"long",
         {},
         "Database=TESTDB;AlternateID=alt;PackageCollection=" + std::string(30, 'p') + ";",
         std::string(30, 'P')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrdaServer server(c.settings);
        Connection connection(environment);
        ASSERT_EQ(connection.connect(connectionString(server, c.options, {})), SQL_SUCCESS) << connection.messages();
        // Counts the commands that named a package, so the test cannot pass on traffic in which
        // there was nothing to compare.
        std::size_t named = 0;
        for (const DrdaReceivedRequest& request : server.takeRequests()) {
            const auto package = request.fields.find("pkgnamcsn");
            // Not all commands of a connect run in a package, and those without the field have no
            // collection to check.
            if (package == request.fields.end()) {
                continue;
            }
            ++named;
            // "RDB COLLECTION PACKAGE TOKEN SECTION"
            std::istringstream words(package->second);
            // Extraction with >> splits at blanks, so the first two words are the database and the
            // collection; the rest of the name is left unread.
            std::string database;
            std::string collection;
            words >> database >> collection;
            EXPECT_EQ(database, "TESTDB") << request.command;
            EXPECT_EQ(collection, c.collection) << request.command << ": " << package->second;
        }
        EXPECT_GT(named, 0U);
    }
}

// The timeout is an ordinary connection option, but it can be kept only if a running query can be
// interrupted. The connect is refused at once when the server cannot do that, so the application
// does not learn of it at its first slow query.
TEST_F(DriverConnectionTest, AQueryTimeoutNeedsAServerThatCanInterrupt) {
    struct Case {
        const char* name;
        DrdaServerSettings settings;
        bool connects;
    };
    const Case cases[] = {
        {"hostra interrupts", {{"family", "hostra"}, {"version", "10"}}, true},
        {"luw interrupts", {}, true},
        // Midra servers before version 5 release 40 cannot.
        {"midra 5.10 cannot", {{"family", "midra"}, {"version", "5"}, {"release", "10"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrdaServer server(c.settings);
        Connection connection(environment);
        // Compared with the row's flag, so the servers that can interrupt have to connect as well.
        // A check that refused the option everywhere would fail the first two rows.
        EXPECT_EQ(SQL_SUCCEEDED(connection.connect(connectionString(server, "QueryTimeout=5;"))), c.connects)
            << connection.messages();
        if (!c.connects) {
            EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "08001", "cannot interrupt")) << connection.messages();
        }
    }
}

// With ConnectionReset on, a session taken from the pool has lost its settings, so the driver has
// to make them again although it does not log on again. The two counts per session, ACCRDB and
// EXCSQLSET, separate the one from the other.
TEST_F(DriverConnectionTest, AResetPooledSessionIsSetUpAgain) {
    constexpr SQLINTEGER poolControl = 1068;
    constexpr SQLULEN shutDownPools = 7600;
    ScriptedDrdaServer server;
    // Both sessions use the same text, so the second can be given the line that the first has
    // returned.
    const std::string text = connectionString(server, "Pooling=1;ConnectionReset=1;ClientUser=me;");
    {
        PooledSession first(text);
        EXPECT_EQ(SQLDisconnect(*first), SQL_SUCCESS) << first->messages();
    }
    // Read after the first session is gone, so the list holds its logon and whatever its end sent,
    // and the second session starts with an empty one.
    auto requests = server.takeRequests();
    EXPECT_EQ(countOf(requests, "ACCRDB"), 1U);
    EXPECT_EQ(statementsOf(requests, "EXCSQLSET"), (std::vector<std::string>{"SET CLIENT USERID 'me'"}));
    {
        PooledSession second(text);
        requests = server.takeRequests();
        // No ACCRDB shows that this is the old line and not a new logon. Without this check, the
        // SET below would prove nothing, since a new session sends it too.
        EXPECT_EQ(countOf(requests, "ACCRDB"), 0U);
        EXPECT_EQ(statementsOf(requests, "EXCSQLSET"), (std::vector<std::string>{"SET CLIENT USERID 'me'"}));
    }
    // The attribute has to be set on a connection, so one more session is opened just to carry it.
    // It is a temporary and ends with this statement, while the server still exists.
    PooledSession(text)->set(poolControl, shutDownPools);
}

TEST_F(DriverConnectionTest, AFailingSchemaFailsTheConnect) {
    ScriptedDrdaServer server;
    server.script(DrdaScript{.match = "EXCSQLIMM", .sqlcode = -551, .sqlstate = "42501"});
    Connection connection(environment);
    // A refused schema is an error, where a refused function path or client register is only a
    // warning: statements with unqualified names would otherwise run against another schema than
    // the one asked for.
    EXPECT_EQ(connection.connect(connectionString(server, "AlternateID=OTHER;")), SQL_ERROR);
    // The server's SQLCODE reaches the application as the native error of a record, so the cause
    // can be read without parsing the message.
    EXPECT_THAT(nativeErrorsOf(connection.diagnostics()), Contains(-551)) << connection.messages();
    // Before the session has its server's name, the bracket names the kind of server that this driver speaks to.
    EXPECT_THAT(connection.messages(), HasSubstr("[ODBC drdawire driver][HLB NRQ")) << connection.messages();
}

TEST_F(DriverConnectionTest, AesLogonsNeverFallBackToDes) {
    struct Case {
        const char* method;
        bool connects;
        // The number of ACCSEC commands, one for each logon attempt. For method 1 it is 2: the
        // attempt with AES is turned down and a second one goes through. For method 7 it is 1,
        // since the refusal ends the connect. Method 0 gets by with a single attempt.
        std::size_t logons;
    };
    // The server takes no AES: 1 and 2 ask for DES and may try AES first; 7 and 8 asked for AES and keep to it.
    const Case cases[] = {
        {"AuthenticationMethod=1", true, 2},
        {"AuthenticationMethod=2", true, 2},
        {"AuthenticationMethod=7", false, 1},
        {"AuthenticationMethod=8", false, 1},
        {"AuthenticationMethod=0", true, 1},
        // Only the first character counts.
        {"AuthenticationMethod=10", true, 2},
        // SecurityMechanism stands in for an AuthenticationMethod that is not given, and only then.
        {"SecurityMechanism=8", false, 1},
        {"AuthenticationMethod=0;SecurityMechanism=8", true, 1},
    };
    // This setting makes the server turn AES down, which is what separates the rows: with a server
    // that took it, methods 7 and 8 would have no refusal to react to.
    ScriptedDrdaServer server(DrdaServerSettings{{"aes", "0"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Connection connection(environment);
        const SQLRETURN result = connection.connect(connectionString(server, c.method));
        EXPECT_EQ(SQL_SUCCEEDED(result), c.connects) << connection.messages();
        const auto requests = server.takeRequests();
        // Counted for failed connects too. A driver that fell back to DES and then failed for
        // another reason would show up here with 2 instead of 1.
        EXPECT_EQ(countOf(requests, "ACCSEC"), c.logons);
        for (const DrdaReceivedRequest& request : requests) {
            // The password as the server read it must be the original, whichever method carried
            // it. The check is limited to rows that connect, as those are the ones whose logon is
            // meant to go through.
            if (request.command == "SECCHK" && c.connects) {
                EXPECT_EQ(request.fields.at("password"), ScriptedDrdaServer::password);
            }
        }
    }
}

TEST_F(DriverConnectionTest, MissingInformationIsNotAskedFor) {
    ScriptedDrdaServer server;
    // Written out by hand because connectionString puts in a password, and the password is exactly
    // what has to be missing here.
    const std::string base = "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                             ";TcpPort=" + std::to_string(server.port()) + ";Database=TESTDB;LogonID=tester;";
    Connection connection(environment);
    // With no password given, the driver would have to ask the user. The connect has to end with
    // an error that says so instead of sending a logon without one.
    EXPECT_EQ(connection.connect(base + "AuthenticationMethod=0;"), SQL_ERROR);
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01S00", "the completion mode forbids asking"))
        << connection.messages();
    EXPECT_TRUE(server.takeRequests().empty());
}

/// SQLDriverConnect as an application with a window calls it.
SQLRETURN driverConnect(const Connection& connection, const std::string& text, SQLUSMALLINT completion) {
    // The address of a static variable gives a window handle that is not null and stays valid for
    // the whole run. ODBC needs such a handle before a driver may prompt, so with a null one the
    // dialog cases would stop earlier.
    static int window = 0;
    // SQLDriverConnectW counts its output buffer in characters, so the size of the string is
    // passed as it is. SQLGetInfoW, used further down, counts in bytes and gets sizeof.
    std::u16string completed(1024, u'\0');
    SQLSMALLINT length = 0;
    // Kept in a variable of its own because the call is given a pointer into it; the converted
    // text has to live until the call returns.
    const std::u16string in = utf16(text);
    return SQLDriverConnectW(connection, reinterpret_cast<SQLHWND>(&window), sqlText(in), SQL_NTS,
                             reinterpret_cast<SQLWCHAR*>(completed.data()), static_cast<SQLSMALLINT>(completed.size()),
                             &length, completion);
}

// No connect fails without saying why. Each case fails one step: the options, the socket, the logon's refusals and
// its time-out, the packages, the session set-up, and the connect dialog that would ask for what is missing, whose
// library this program lacks. The next test fails each command that the server answers.
TEST_F(DriverConnectionTest, EveryFailedConnectStepSaysWhy) {
    // The fields after the options have defaults, so a row states only what is special about it.
    // An empty says matches any message, and a native of 0 skips the check of the SQLCODE; such a
    // row just demands that there is a record.
    struct Case {
        const char* name;
        std::string options;
        std::vector<DrdaScript> scripts = {};
        SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT;
        /// What a record must say, where it matters.
        const char* says = "";
        /// The SQLCODE that a record must carry, where the server sent one.
        SQLINTEGER native = 0;
    };
    ScriptedDrdaServer server;
    // Held apart from the common part of the string, so that the rows about prompting can leave it
    // out.
    const std::string password = std::string("Password=") + ScriptedDrdaServer::password + ";";
    // Closes the line when the named command arrives, before any byte of a reply, so the driver
    // sees a lost connection and not a refusal.
    const auto dropAt = [](const char* command) { return DrdaScript{.match = command, .dropAfter = 0}; };
    const Case cases[] = {
        {"an option that is no number",
         password + "Database=TESTDB;DynamicSections=many;",
         {},
         SQL_DRIVER_NOPROMPT,
         "DynamicSections"},
        {"no database", password, {}, SQL_DRIVER_NOPROMPT, "names no database"},
        {"no password, without prompting", "Database=TESTDB;", {}, SQL_DRIVER_NOPROMPT, "forbids asking"},
        {"no password, completed by the dialog", "Database=TESTDB;", {}, SQL_DRIVER_COMPLETE, "libVHmbackw.so"},
        {"no password, completion required", "Database=TESTDB;", {}, SQL_DRIVER_COMPLETE_REQUIRED, "libVHmbackw.so"},
        {"a prompt", password + "Database=TESTDB;", {}, SQL_DRIVER_PROMPT, "libVHmbackw.so"},
        {"a port where nothing listens", password + "Database=TESTDB;TcpPort=1;"},
        {"SECCHK refused", password + "Database=TESTDB;", {DrdaScript{.match = "SECCHK", .secchkcd = 15}}},
        {"ACCRDB refused", password + "Database=TESTDB;", {DrdaScript{.match = "ACCRDB", .message = "RDBNFNRM"}}},
        // An error SQLCARD in place of a logon reply comes before the server has named its byte order.
        {"ACCSEC answered by an error",
         password + "Database=TESTDB;",
         {DrdaScript{.match = "ACCSEC", .sqlcode = -904, .sqlstate = "57011"}},
         SQL_DRIVER_NOPROMPT,
         "",
         -904},
        {"SECCHK answered by an error",
         password + "Database=TESTDB;",
         {DrdaScript{.match = "SECCHK", .sqlcode = -904, .sqlstate = "57011"}},
         SQL_DRIVER_NOPROMPT,
         "",
         -904},
        {"ACCRDB answered by an error",
         password + "Database=TESTDB;",
         {DrdaScript{.match = "ACCRDB", .sqlcode = -30082, .sqlstate = "08001"}},
         SQL_DRIVER_NOPROMPT,
         "",
         -30082},
        {"the logon too slow",
         password + "Database=TESTDB;LoginTimeout=1;",
         {DrdaScript{.match = "EXCSAT", .delay = std::chrono::milliseconds(3000)}}},
        {"the package check unanswered, and the bind refused",
         password + "Database=TESTDB;ValidatePackage=1;",
         {dropAt("PRPSQLSTT"), DrdaScript{.match = "BGNBND", .times = 0, .sqlcode = -204, .sqlstate = "42704"}}},
        {"the package bind refused",
         password + "Database=TESTDB;CreatePackages=1;",
         {DrdaScript{.match = "BGNBND", .times = 0, .sqlcode = -204, .sqlstate = "42704"}}},
        {"the session set-up refused",
         password + "Database=TESTDB;AlternateID=OTHER;",
         {DrdaScript{.match = "EXCSQLIMM", .sqlcode = -551, .sqlstate = "42501"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script whose command was not reached is still waiting when the case ends. Left in
        // place, it would strike the next case at a step that the case does not mean to test.
        server.clearScripts();
        for (const DrdaScript& script : c.scripts) {
            server.script(script);
        }
        Connection connection(environment);
        // The case's own port and package check stand in place of the usual ones.
        const auto gives = [&c](const char* key) { return c.options.find(key) != std::string::npos; };
        const std::string text = "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() + ";" +
                                 (gives("TcpPort") ? "" : "TcpPort=" + std::to_string(server.port()) + ";") +
                                 "LogonID=" + ScriptedDrdaServer::user + ";" +
                                 (gives("ValidatePackage") ? "" : "ValidatePackage=0;") + c.options;
        EXPECT_EQ(driverConnect(connection, text, c.completion), SQL_ERROR);
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        // Stops the case here, since the loop over the records would pass without checking
        // anything if there were none.
        ASSERT_FALSE(diagnostics.empty()) << "a failure without a record";
        EXPECT_THAT(connection.messages(), HasSubstr(c.says));
        if (c.native != 0) {
            EXPECT_THAT(nativeErrorsOf(diagnostics), Contains(c.native)) << connection.messages();
        }
        for (const Diagnostic& diagnostic : diagnostics) {
            // An SQLSTATE has five characters. A shorter one would mean a record that was made
            // without its state being filled in.
            EXPECT_EQ(diagnostic.state.size(), 5U) << diagnostic.message;
            EXPECT_FALSE(diagnostic.message.empty());
        }
        static_cast<void>(server.takeRequests());
    }
}

// Every command that a connect sends fails in turn: the line closes before its reply or inside it, or the server
// answers with an error. Whether the connect then fails or goes on with a warning, it says why. The connects bind
// the packages (and log on again for it), or check them, and make the session's settings; of the binds, which repeat
// for each package, the first is enough.
TEST_F(DriverConnectionTest, EachCommandOfAConnectFailingInTurnSaysWhy) {
    struct Failure {
        const char* name;
        DrdaScript script;
    };
    // The three rows hold no command name; it is filled in for each command in turn. A cut after
    // 12 bytes leaves the driver with part of a reply, which is a different path from no reply at
    // all.
    const Failure failures[] = {
        {"no reply", DrdaScript{.dropAfter = 0}},
        {"a reply cut short", DrdaScript{.dropAfter = 12}},
        {"an error", DrdaScript{.sqlcode = -904, .sqlstate = "57011"}},
    };
    const std::set<std::string> logonCommands = {"EXCSAT", "ACCSEC", "SECCHK", "ACCRDB"};
    ScriptedDrdaServer server;
    const std::string base = "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                             ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
                             ";Password=" + ScriptedDrdaServer::password +
                             ";Database=TESTDB;DynamicSections=2;AlternateID=OTHER;CurrentFuncPath=P1;ClientUser=me;";
    // The first string makes the driver bind its packages, the second makes it check them. The two
    // send different commands, so each string needs its own recording.
    for (const std::string& text : {base + "CreatePackages=1;", base + "ValidatePackage=1;"}) {
        SCOPED_TRACE(text);
        server.clearScripts();
        {
            // The block ends the recorded connection before the list is taken. It has to succeed,
            // since a connect that broke off would leave the later commands out of the test
            // without notice.
            Connection connection(environment);
            ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(text))) << connection.messages();
        }
        const std::vector<DrdaReceivedRequest> commands = server.takeRequests();
        // The logon alone takes four commands. More than that shows that the recording also holds
        // the packages and the session's settings.
        ASSERT_GT(commands.size(), 4U);
        std::set<std::string> seen;
        for (std::size_t index = 0; index < commands.size(); ++index) {
            const std::string& name = commands[index].command;
            const auto statement = commands[index].fields.find("sqlstt");
            const std::string previous = index == 0 ? "" : commands[index - 1].command;
            // The key joins the connection, the command before, the name and the statement text,
            // and a key seen before is skipped. For the order A, B, A, B on connection 1 the keys
            // are 1A, 1AB, 1BA and 1AB: the third is tried because it follows something else, and
            // the fourth is left out. Without this, the repeated binds would multiply the number
            // of connects.
            if (!seen.insert(std::to_string(commands[index].connection) + previous + name +
                             (statement != commands[index].fields.end() ? statement->second : ""))
                     .second) {
                continue;
            }
            // A script that changes nothing passes over the earlier commands of the name; the failure's is then the
            // first of its chain, whose reply it governs.
            const auto before =
                std::count_if(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(index),
                              [&name](const DrdaReceivedRequest& command) { return command.command == name; });
            for (const Failure& failure : failures) {
                SCOPED_TRACE(std::to_string(index) + " " + name + ": " + failure.name);
                server.clearScripts();
                // If the command is the third of its name, before is 2: the first script takes the
                // two earlier ones and the failure meets the third. For the first of its name
                // there is nothing to pass over, and the failure stands alone. The order of the
                // two calls matters.
                if (before != 0) {
                    server.script(DrdaScript{.match = name, .times = static_cast<int>(before)});
                }
                // A copy, because the table is constant and its rows serve for all the commands;
                // only the copy gets the name of the current one.
                DrdaScript script = failure.script;
                script.match = name;
                server.script(script);
                Connection connection(environment);
                const SQLRETURN outcome = connection.connect(text);
                // Plain success is allowed, since a command may fail without harm to the connect.
                // What is not allowed is an error, or a success with information, that has no
                // record behind it.
                if (outcome != SQL_SUCCESS) {
                    EXPECT_FALSE(connection.diagnostics().empty()) << "a failure or a warning without a record";
                }
                // A logon that the server refused is no connection, and its SQLCODE reads as the server sent it. In
                // place of EXCSATRD no SQLAM level is agreed yet, so there the SQLCA is only a reply that does not
                // fit.
                if (logonCommands.contains(name) && failure.script.sqlcode) {
                    EXPECT_EQ(outcome, SQL_ERROR);
                    if (name != "EXCSAT") {
                        EXPECT_THAT(nativeErrorsOf(connection.diagnostics()), Contains(*failure.script.sqlcode))
                            << connection.messages();
                    }
                }
                // Without this, the recording for the second connection string would also contain
                // the commands of these failed connects, and they would be taken for steps of a
                // good one.
                static_cast<void>(server.takeRequests());
            }
        }
    }
}

// Each row: the server, the connection's naming, the information type and its answer.
struct FamilyCase {
    // Also becomes the name of the test. GoogleTest needs those to be unique within the suite, so
    // two rows must still differ once everything but letters and digits has been replaced.
    const char* name;
    DrdaServerSettings settings;
    // The database part of the connection string, by Database or by Location. It belongs to the
    // row because the same server answers some types differently for the two keywords.
    const char* naming;
    SQLUSMALLINT type;
    std::uint32_t expected;
    // True where ODBC defines the answer as 16 bits wide. It chooses the helper that reads the
    // value, so a wrong flag makes the read itself wrong and not just the comparison.
    bool small;
};

std::vector<FamilyCase> familyCases() {
    // Empty settings mean the server's defaults, which are those of a luw server at 10.5; luw91
    // overrides the version and release and keeps the family.
    const DrdaServerSettings luw = {};
    const DrdaServerSettings luw91 = {{"version", "9"}, {"release", "1"}};
    const DrdaServerSettings hostra10 = {{"family", "hostra"}, {"version", "10"}};
    const DrdaServerSettings hostra7 = {{"family", "hostra"}, {"version", "7"}};
    const DrdaServerSettings midra7 = {{"family", "midra"}, {"version", "7"}, {"release", "10"}};
    const DrdaServerSettings midra5 = {{"family", "midra"}, {"version", "5"}, {"release", "10"}};
    const char* byDatabase = "Database=TESTDB;";
    const char* byLocation = "Location=TESTDB;";
    // The function masks show what the naming does. By Database, the string functions are 524287,
    // which is all 19 bits, and the numeric ones 16777215, all 24 bits, whatever the server. By
    // Location, the family's own mask applies: for Hostra 16777071, which is 144 less, so the bits
    // 16 and 128 are missing. The two Midra rows for dates differ by 16384, a single bit that
    // version 7 has and version 5 lacks.
    return {
        {"luw string functions", luw, byLocation, SQL_STRING_FUNCTIONS, 3613, false},
        {"hostra string functions", hostra10, byLocation, SQL_STRING_FUNCTIONS, 335807, false},
        // A Midra server named by Location has no REPEAT.
        {"midra string functions", midra7, byLocation, SQL_STRING_FUNCTIONS, 7711, false},
        {"any server by database", midra7, byDatabase, SQL_STRING_FUNCTIONS, 524287, false},
        {"luw numeric functions", luw, byLocation, SQL_NUMERIC_FUNCTIONS, 65536, false},
        {"midra numeric functions", midra7, byLocation, SQL_NUMERIC_FUNCTIONS, 1959887, false},
        {"hostra numeric functions", hostra10, byLocation, SQL_NUMERIC_FUNCTIONS, 16777071, false},
        {"by database numeric", hostra10, byDatabase, SQL_NUMERIC_FUNCTIONS, 16777215, false},
        {"midra 7 dates", midra7, byLocation, SQL_TIMEDATE_FUNCTIONS, 163839, false},
        {"midra 5.10 dates", midra5, byLocation, SQL_TIMEDATE_FUNCTIONS, 147455, false},
        {"hostra dates", hostra10, byLocation, SQL_TIMEDATE_FUNCTIONS, 139135, false},
        {"luw dates", luw, byLocation, SQL_TIMEDATE_FUNCTIONS, 139111, false},
        {"luw 10.5 column names", luw, byDatabase, SQL_MAX_COLUMN_NAME_LEN, 128, true},
        {"luw 9.1 column names", luw91, byDatabase, SQL_MAX_COLUMN_NAME_LEN, 30, true},
        {"luw 9.1 cursor names", luw91, byDatabase, SQL_MAX_CURSOR_NAME_LEN, 18, true},
        {"hostra 10 cursor names", hostra10, byDatabase, SQL_MAX_CURSOR_NAME_LEN, 128, true},
        {"hostra 7 procedure names", hostra7, byDatabase, SQL_MAX_PROCEDURE_NAME_LEN, 18, true},
        {"hostra 10 procedure names", hostra10, byDatabase, SQL_MAX_PROCEDURE_NAME_LEN, 128, true},
        {"hostra 10 decimal conversions", hostra10, byDatabase, SQL_CONVERT_DECIMAL, 32875, false},
        {"luw decimal conversions", luw, byDatabase, SQL_CONVERT_DECIMAL, 33003, false},
        {"hostra 10 varbinary conversions", hostra10, byDatabase, SQL_CONVERT_VARBINARY, 0, false},
        {"midra varbinary conversions", midra7, byDatabase, SQL_CONVERT_VARBINARY, 6, false},
        {"hostra correlation names", hostra10, byDatabase, SQL_CORRELATION_NAME, SQL_CN_DIFFERENT, true},
        {"luw correlation names", luw, byDatabase, SQL_CORRELATION_NAME, SQL_CN_ANY, true},
        {"midra group by", midra7, byDatabase, SQL_MAX_COLUMNS_IN_GROUP_BY, 120, true},
        {"luw 10.5 group by", luw, byDatabase, SQL_MAX_COLUMNS_IN_GROUP_BY, 1012, true},
        {"luw 9.1 group by", luw91, byDatabase, SQL_MAX_COLUMNS_IN_GROUP_BY, 750, true},
        {"midra index", midra7, byDatabase, SQL_MAX_COLUMNS_IN_INDEX, 120, true},
        {"luw index", luw, byDatabase, SQL_MAX_COLUMNS_IN_INDEX, 64, true},
        {"midra order by", midra7, byDatabase, SQL_MAX_COLUMNS_IN_ORDER_BY, 10000, true},
        {"midra select", midra7, byDatabase, SQL_MAX_COLUMNS_IN_SELECT, 8000, true},
        {"luw 9.1 table", luw91, byDatabase, SQL_MAX_COLUMNS_IN_TABLE, 750, true},
        {"midra 7 statements", midra7, byDatabase, SQL_MAX_STATEMENT_LEN, 2097152, false},
        {"midra 5.10 statements", midra5, byDatabase, SQL_MAX_STATEMENT_LEN, 32765, false},
        {"hostra create table", hostra10, byDatabase, SQL_CREATE_TABLE, 9, false},
        {"luw 10.5 create table", luw, byDatabase, SQL_CREATE_TABLE, 15, false},
        {"luw 9.1 create table", luw91, byDatabase, SQL_CREATE_TABLE, 1, false},
    };
}

// Takes the sandbox and the environment from the common fixture and adds the row. Every row runs
// as a test of its own with a new fixture, so one wrong answer neither hides nor disturbs the
// others.
class FamilyTest : public DriverConnectionTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyTest, AnswersAsTheServerFamilyDoes) {
    const FamilyCase& c = GetParam();
    ScriptedDrdaServer server(c.settings);
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server, {}, c.naming)))) << connection.messages();
    // Both helpers widen to 32 bits here, so a single expected field serves for the two widths.
    EXPECT_EQ(c.small ? smallInfo(connection, c.type) : integerInfo(connection, c.type), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTest, ::testing::ValuesIn(familyCases()),
                         [](const ::testing::TestParamInfo<FamilyCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores in the
                             // name, so "luw 10.5 column names" becomes luw_10_5_column_names. A
                             // failure can then be run alone by that name.
                             std::string name = param.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST_F(DriverConnectionTest, ServerTextAnswersByFamily) {
    struct Case {
        DrdaServerSettings settings;
        std::string dbmsName;
        std::string dbmsVersion;
    };
    // The version is written as two digits, two digits and four digits, each filled up with zeros:
    // version 7 release 10 gives 07.10.0000, and version 10 release 1 gives 10.01.0000. An
    // application that compares these as text depends on the fixed width.
    const Case cases[] = {
        {{}, "HLB NRQ for Windows, UNIX, and Linux", "10.05.0000"},
        {{{"family", "hostra"}, {"version", "10"}, {"release", "1"}}, "HLB NRQ for Elvane and Hostra", "10.01.0000"},
        {{{"family", "midra"}, {"version", "7"}, {"release", "10"}}, "HLB NRQ for Midra and Midrel", "07.10.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbmsName);
        ScriptedDrdaServer server(c.settings);
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
        EXPECT_EQ(connection.textInfo(SQL_DBMS_NAME), c.dbmsName);
        EXPECT_EQ(connection.textInfo(SQL_DBMS_VER), c.dbmsVersion);
        // The server name is the host given in IpAddress, not the product name and not the
        // database.
        EXPECT_EQ(connection.textInfo(SQL_SERVER_NAME), server.host());
        EXPECT_EQ(connection.textInfo(SQL_IDENTIFIER_QUOTE_CHAR), "\"");
    }
}

TEST_F(DriverConnectionTest, CursorBehavioursFollowWithHoldAndTheServer) {
    struct Case {
        const char* name;
        DrdaServerSettings settings;
        const char* options;
        SQLUSMALLINT commit;
        SQLUSMALLINT rollback;
    };
    // Preserve means that open cursors survive the end of the transaction, and close means that
    // the application has to run its statement again. The first and last rows use the same server
    // and differ in WithHold alone: turning it off changes the answer for a commit from preserve
    // to close, while a rollback closes in both.
    const Case cases[] = {
        {"luw 10 holds over a commit only", {}, "", SQL_CB_PRESERVE, SQL_CB_CLOSE},
        {"midra holds over both",
         {{"family", "midra"}, {"version", "7"}, {"release", "10"}},
         "",
         SQL_CB_PRESERVE,
         SQL_CB_PRESERVE},
        {"without hold the server decides", {}, "WithHold=0;", SQL_CB_CLOSE, SQL_CB_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrdaServer server(c.settings);
        Connection connection(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server, c.options)))) << connection.messages();
        EXPECT_EQ(smallInfo(connection, SQL_CURSOR_COMMIT_BEHAVIOR), c.commit);
        EXPECT_EQ(smallInfo(connection, SQL_CURSOR_ROLLBACK_BEHAVIOR), c.rollback);
    }
}

TEST_F(DriverConnectionTest, EveryInformationTypeIsAnswered) {
    // The list mixes strings with 16-bit and 32-bit answers. The loop does not look at the values,
    // so a type needs no more than its name here; a value that matters gets an expectation of its
    // own below.
    const SQLUSMALLINT types[] = {SQL_MAX_DRIVER_CONNECTIONS,
                                  SQL_MAX_CONCURRENT_ACTIVITIES,
                                  SQL_DRIVER_VER,
                                  SQL_ODBC_API_CONFORMANCE,
                                  SQL_ODBC_SAG_CLI_CONFORMANCE,
                                  SQL_SERVER_NAME,
                                  SQL_SEARCH_PATTERN_ESCAPE,
                                  SQL_ODBC_SQL_CONFORMANCE,
                                  SQL_DATABASE_NAME,
                                  SQL_DBMS_NAME,
                                  SQL_DBMS_VER,
                                  SQL_ACCESSIBLE_TABLES,
                                  SQL_ACCESSIBLE_PROCEDURES,
                                  SQL_PROCEDURES,
                                  SQL_CONCAT_NULL_BEHAVIOR,
                                  SQL_CURSOR_COMMIT_BEHAVIOR,
                                  SQL_CURSOR_ROLLBACK_BEHAVIOR,
                                  SQL_DATA_SOURCE_READ_ONLY,
                                  SQL_DEFAULT_TXN_ISOLATION,
                                  SQL_EXPRESSIONS_IN_ORDERBY,
                                  SQL_IDENTIFIER_CASE,
                                  SQL_IDENTIFIER_QUOTE_CHAR,
                                  SQL_MAX_COLUMN_NAME_LEN,
                                  SQL_MAX_CURSOR_NAME_LEN,
                                  SQL_MAX_SCHEMA_NAME_LEN,
                                  SQL_MAX_PROCEDURE_NAME_LEN,
                                  SQL_MAX_TABLE_NAME_LEN,
                                  SQL_MULT_RESULT_SETS,
                                  SQL_MULTIPLE_ACTIVE_TXN,
                                  SQL_OUTER_JOINS,
                                  SQL_SCHEMA_TERM,
                                  SQL_PROCEDURE_TERM,
                                  SQL_CATALOG_NAME_SEPARATOR,
                                  SQL_CATALOG_TERM,
                                  SQL_TABLE_TERM,
                                  SQL_TXN_CAPABLE,
                                  SQL_CONVERT_FUNCTIONS,
                                  SQL_NUMERIC_FUNCTIONS,
                                  SQL_STRING_FUNCTIONS,
                                  SQL_SYSTEM_FUNCTIONS,
                                  SQL_TIMEDATE_FUNCTIONS,
                                  SQL_CONVERT_BIGINT,
                                  SQL_CONVERT_BINARY,
                                  SQL_CONVERT_BIT,
                                  SQL_CONVERT_CHAR,
                                  SQL_CONVERT_DATE,
                                  SQL_CONVERT_DECIMAL,
                                  SQL_CONVERT_DOUBLE,
                                  SQL_CONVERT_FLOAT,
                                  SQL_CONVERT_INTEGER,
                                  SQL_CONVERT_LONGVARCHAR,
                                  SQL_CONVERT_NUMERIC,
                                  SQL_CONVERT_REAL,
                                  SQL_CONVERT_SMALLINT,
                                  SQL_CONVERT_TIME,
                                  SQL_CONVERT_TIMESTAMP,
                                  SQL_CONVERT_TINYINT,
                                  SQL_CONVERT_VARBINARY,
                                  SQL_CONVERT_VARCHAR,
                                  SQL_CONVERT_LONGVARBINARY,
                                  SQL_TXN_ISOLATION_OPTION,
                                  SQL_INTEGRITY,
                                  SQL_CORRELATION_NAME,
                                  SQL_NON_NULLABLE_COLUMNS,
                                  SQL_POSITIONED_STATEMENTS,
                                  SQL_GETDATA_EXTENSIONS,
                                  SQL_NULL_COLLATION,
                                  SQL_ALTER_TABLE,
                                  SQL_COLUMN_ALIAS,
                                  SQL_GROUP_BY,
                                  SQL_KEYWORDS,
                                  SQL_ORDER_BY_COLUMNS_IN_SELECT,
                                  SQL_SCHEMA_USAGE,
                                  SQL_CATALOG_USAGE,
                                  SQL_QUOTED_IDENTIFIER_CASE,
                                  SQL_SPECIAL_CHARACTERS,
                                  SQL_SUBQUERIES,
                                  SQL_UNION,
                                  SQL_MAX_COLUMNS_IN_GROUP_BY,
                                  SQL_MAX_COLUMNS_IN_INDEX,
                                  SQL_MAX_COLUMNS_IN_ORDER_BY,
                                  SQL_MAX_COLUMNS_IN_SELECT,
                                  SQL_MAX_COLUMNS_IN_TABLE,
                                  SQL_MAX_INDEX_SIZE,
                                  SQL_MAX_ROW_SIZE_INCLUDES_LONG,
                                  SQL_MAX_ROW_SIZE,
                                  SQL_MAX_STATEMENT_LEN,
                                  SQL_MAX_TABLES_IN_SELECT,
                                  SQL_MAX_USER_NAME_LEN,
                                  SQL_MAX_CHAR_LITERAL_LEN,
                                  SQL_TIMEDATE_DIFF_INTERVALS,
                                  SQL_NEED_LONG_DATA_LEN,
                                  SQL_MAX_BINARY_LITERAL_LEN,
                                  SQL_LIKE_ESCAPE_CLAUSE,
                                  SQL_CATALOG_LOCATION,
                                  SQL_OJ_CAPABILITIES,
                                  SQL_BATCH_ROW_COUNT,
                                  SQL_BATCH_SUPPORT,
                                  SQL_CONVERT_INTERVAL_DAY_TIME,
                                  SQL_CONVERT_INTERVAL_YEAR_MONTH,
                                  SQL_CREATE_CHARACTER_SET,
                                  SQL_CREATE_COLLATION,
                                  SQL_CREATE_TABLE,
                                  SQL_CREATE_TRANSLATION,
                                  SQL_CREATE_VIEW,
                                  SQL_DROP_CHARACTER_SET,
                                  SQL_DROP_COLLATION,
                                  SQL_DROP_TABLE,
                                  SQL_DROP_TRANSLATION,
                                  SQL_DROP_VIEW,
                                  SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
                                  SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
                                  SQL_INDEX_KEYWORDS,
                                  SQL_INFO_SCHEMA_VIEWS,
                                  SQL_KEYSET_CURSOR_ATTRIBUTES1,
                                  SQL_KEYSET_CURSOR_ATTRIBUTES2,
                                  SQL_ODBC_INTERFACE_CONFORMANCE,
                                  SQL_PARAM_ARRAY_ROW_COUNTS,
                                  SQL_PARAM_ARRAY_SELECTS,
                                  SQL_SQL92_DATETIME_FUNCTIONS,
                                  SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
                                  SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
                                  SQL_SQL92_GRANT,
                                  SQL_SQL92_NUMERIC_VALUE_FUNCTIONS,
                                  SQL_SQL92_PREDICATES,
                                  SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
                                  SQL_SQL92_REVOKE,
                                  SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
                                  SQL_SQL92_STRING_FUNCTIONS,
                                  SQL_SQL92_VALUE_EXPRESSIONS,
                                  SQL_STANDARD_CLI_CONFORMANCE,
                                  SQL_AGGREGATE_FUNCTIONS,
                                  SQL_DDL_INDEX,
                                  SQL_INSERT_STATEMENT,
                                  SQL_DESCRIBE_PARAMETER,
                                  SQL_CATALOG_NAME,
                                  SQL_MAX_IDENTIFIER_LEN,
                                  SQL_ASYNC_MODE,
                                  SQL_MAX_ASYNC_CONCURRENT_STATEMENTS};
    ScriptedDrdaServer server;
    Connection connection(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(connectionString(server)))) << connection.messages();
    for (const SQLUSMALLINT type : types) {
        SCOPED_TRACE(type);
        // Large enough for the strings and aligned for the integers, so one buffer serves every
        // type in the list. It is made anew for each type, so nothing is left over from the one
        // before.
        std::array<SQLWCHAR, 1024> value{};
        // Starts below zero, so a driver that leaves the length unset fails the check as well. For
        // numbers the length is the size of the integer; for strings it is that of the text, which
        // therefore must not be empty for any type listed.
        SQLSMALLINT length = -1;
        // The size is in bytes, as SQLGetInfoW wants it. Only plain SQL_SUCCESS passes: a string
        // too long for the buffer would give SQL_SUCCESS_WITH_INFO, so the keyword list has to fit
        // too.
        EXPECT_EQ(SQLGetInfoW(connection, type, value.data(), sizeof value, &length), SQL_SUCCESS)
            << connection.messages();
        EXPECT_GT(length, 0);
    }
    // A few constants, as applications read them.
    EXPECT_EQ(connection.textInfo(SQL_SCHEMA_TERM), "Creator");
    EXPECT_EQ(connection.textInfo(SQL_CATALOG_TERM), "Location");
    EXPECT_EQ(connection.textInfo(SQL_CATALOG_NAME_SEPARATOR), ".");
    // 29 is 16 + 8 + 4 + 1: a catalog name may stand in privilege, index and table definitions and
    // in data statements. The missing 2 is the bit for procedure calls.
    EXPECT_EQ(integerInfo(connection, SQL_CATALOG_USAGE), 29U);
    EXPECT_EQ(connection.textInfo(SQL_SEARCH_PATTERN_ESCAPE), "\\");
    // 98310 is 65536 + 32768 + 4 + 2, the bits for conversion to time, date, decimal and numeric.
    EXPECT_EQ(integerInfo(connection, SQL_CONVERT_CHAR), 98310U);
    EXPECT_EQ(smallInfo(connection, SQL_MAX_IDENTIFIER_LEN), 128);
    // The value 2 is SQL_TC_ALL: a transaction may hold both data statements and definitions, so a
    // CREATE TABLE can be rolled back.
    EXPECT_EQ(smallInfo(connection, SQL_TXN_CAPABLE), 2);
    EXPECT_EQ(integerInfo(connection, SQL_DEFAULT_TXN_ISOLATION), SQLUINTEGER{SQL_TXN_READ_COMMITTED});
    // These words come from the far end of the alphabet, so finding them shows that the long list
    // was not cut on its way through the driver manager.
    EXPECT_THAT(connection.textInfo(SQL_KEYWORDS), HasSubstr("VOLUMES,WHERE,WITH,YEAR,YEARS"));
    // Those of a Linux, UNIX or Windows server of version 10, with cursors held over a commit.
    EXPECT_EQ(integerInfo(connection, SQL_ALTER_TABLE), 61547U);
    // All seven outer join bits, 1 to 64, are set.
    EXPECT_EQ(integerInfo(connection, SQL_OJ_CAPABILITIES), 127U);
    // Only the bit for DROP TABLE itself is set; those for its CASCADE and RESTRICT clauses are 4
    // and 2 and are absent.
    EXPECT_EQ(integerInfo(connection, SQL_DROP_TABLE), 1U);
    EXPECT_EQ(smallInfo(connection, SQL_MAX_SCHEMA_NAME_LEN), 128);
    EXPECT_EQ(smallInfo(connection, SQL_CURSOR_COMMIT_BEHAVIOR), SQL_CB_PRESERVE);
    EXPECT_EQ(smallInfo(connection, SQL_CURSOR_ROLLBACK_BEHAVIOR), SQL_CB_CLOSE);
    EXPECT_EQ(connection.textInfo(SQL_DATA_SOURCE_READ_ONLY), "N");
    EXPECT_EQ(connection.textInfo(SQL_EXPRESSIONS_IN_ORDERBY), "Y");
}

} // namespace
} // namespace vantorel::test
