// The connection's packages at connect time, through the driver manager against the scripted DRDA server: checked,
// created where missing, granted, and sized from what the server holds.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"
#include "tests/harness/pooled_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

// The extra options go on the end as they stand, so a caller ends each pair with its own
// semicolon, as in "DynamicSections=2;". The port is read from the running server, so the server
// object has to exist before the string is built.
std::string connectionString(const ScriptedDrdaServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
           ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
           ";Password=" + ScriptedDrdaServer::password + ";Database=TESTDB;" + std::string(extra);
}

// Matches come back as copies in the order of arrival, which lets the tests speak of the first
// statement or the first check by index. The command is compared whole, not as a prefix.
std::vector<DrdaReceivedRequest> commandsOf(const std::vector<DrdaReceivedRequest>& requests,
                                            std::string_view command) {
    std::vector<DrdaReceivedRequest> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found),
                 [&](const DrdaReceivedRequest& request) { return request.command == command; });
    return found;
}

// State and text have to meet in one and the same record: the state must be equal, while the text
// may stand anywhere in the message. It says whether such a record exists, not how many do.
bool hasDiagnostic(const std::vector<Diagnostic>& diagnostics, std::string_view state, std::string_view text) {
    return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const Diagnostic& diagnostic) {
        return diagnostic.state == state && diagnostic.message.find(text) != std::string::npos;
    });
}

// Five names, each with an A and a B variant, which is the full set for a server with dynamic
// CALL. Servers without it take C variants as well, so this list would be incomplete for them.
constexpr const char* allPackages =
    "HXOU510A HXOU510B HXOC510A HXOC510B HXOR510A HXOR510B HXOS510A HXOS510B HXON510A HXON510B";

// Members are built in the order declared and destroyed in reverse, so the sandbox is in place
// before the environment is made and outlives it. Keep that order when adding members.
class DriverPackagesTest : public ::testing::Test {
protected:
    OdbcSandbox sandbox;
    Environment environment;
};

TEST_F(DriverPackagesTest, MissingPackagesAreCreatedAndThenUsed) {
    ScriptedDrdaServer server(DrdaServerSettings{{"require_packages", "1"}});
    // Registered before the connection is opened, so the answer is ready when the SELECT runs over
    // the newly created packages.
    server.answer(DrdaAnswer{.sql = "SELECT N FROM T", .columns = "N INTEGER", .rows = "7"});
    {
        Connection connection(environment);
        ASSERT_EQ(connection.connect(connectionString(server, "DynamicSections=2;")), SQL_SUCCESS_WITH_INFO)
            << connection.messages();
        EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01000", "created with 2 sections"))
            << connection.messages();
        // Taking the requests also empties the server's record. The count of BGNBND after the
        // second connect relies on this, as it must not see the binds of this first connection.
        const auto requests = server.takeRequests();
        const auto statements = commandsOf(requests, "BNDSQLSTT");
        // One statement per section and package: ten packages with two sections each make 20.
        ASSERT_EQ(statements.size(), 10U * 2);
        EXPECT_EQ(statements[0].fields.at("sqlstt"), "DECLARE C01 CURSOR FOR S01");
        EXPECT_EQ(statements[0].fields.at("section"), "1");
        EXPECT_THAT(statements[0].fields.at("pkgnamcsn"), HasSubstr("NULLID HXOS510A ODBC4NRQ"));
        // The check came first, and found nothing.
        const auto check = commandsOf(requests, "PRPSQLSTT");
        ASSERT_FALSE(check.empty());
        EXPECT_THAT(check[0].fields.at("sqlstt"), HasSubstr("FROM SYSIBM.SYSPLAN WHERE CREATOR = 'NULLID'"));
        const auto packages = server.packages();
        ASSERT_EQ(packages.size(), 10U);
        for (const auto& package : packages) {
            // Nothing in the connection string names a grantee, so PUBLIC is what the driver
            // grants by default.
            EXPECT_EQ(package.at("grants"), "PUBLIC") << package.at("name");
        }
        Statement statement(connection);
        ASSERT_TRUE(SQL_SUCCEEDED(statement.execDirect("SELECT N FROM T"))) << statement.messages();
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    }
    // The next connection finds them.
    Connection again(environment);
    // Plain SQL_SUCCESS is the point here: the packages hold the two sections asked for, so there
    // is neither a creation warning nor one about too few sections. Asking for another number
    // would blur that.
    ASSERT_EQ(again.connect(connectionString(server, "DynamicSections=2;")), SQL_SUCCESS) << again.messages();
    EXPECT_TRUE(commandsOf(server.takeRequests(), "BGNBND").empty());
}

TEST_F(DriverPackagesTest, ServersWithoutDynamicCallGetTheCallVariantsToo) {
    // These settings describe a server without dynamic CALL, where a C variant joins A and B.
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}});
    Connection connection(environment);
    ASSERT_EQ(connection.connect(connectionString(server, "DynamicSections=1;")), SQL_SUCCESS_WITH_INFO)
        << connection.messages();
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01000", "created with 1 sections")) << connection.messages();
    // Five names in three variants, A, B and C, give 15.
    EXPECT_EQ(server.packages().size(), 15U);
    const auto check = commandsOf(server.takeRequests(), "PRPSQLSTT");
    ASSERT_FALSE(check.empty());
    EXPECT_THAT(check[0].fields.at("sqlstt"), HasSubstr("FROM SYSIBM.SYSPACKSTMT WHERE COLLID = 'NULLID'"));
    // The check has to ask for the C variant too. If it asked for A and B alone, a server lacking
    // the C packages would pass it.
    EXPECT_THAT(check[0].fields.at("sqlstt"), HasSubstr("NAME = 'HXOU510C'"));
}

TEST_F(DriverPackagesTest, PackagesWithFewerSectionsWarnAndServeWithThose) {
    ScriptedDrdaServer server;
    server.declarePackages(allPackages, "NULLID", 200);
    Connection connection(environment);
    // No DynamicSections is given, so the default of 1000 meets the 200 declared above. The
    // difference is reported as a warning and the connect still succeeds.
    ASSERT_EQ(connection.connect(connectionString(server)), SQL_SUCCESS_WITH_INFO) << connection.messages();
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01000", "hold 200 sections where 1000 were asked for"))
        << connection.messages();
    SQLUSMALLINT active = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(connection, SQL_MAX_CONCURRENT_ACTIVITIES, &active, sizeof active, nullptr)));
    // The limit reported to the application follows what the server holds: 200, not the 1000 asked
    // for.
    EXPECT_EQ(active, 200);
    // Too few sections are no reason to bind again; existing packages are left as they are.
    EXPECT_TRUE(commandsOf(server.takeRequests(), "BGNBND").empty());
}

// The check ends its unit of work and closes its query before the connection goes on. Where the server refuses
// either, the check has found nothing that the connection may rely on, so the packages are bound as for a check
// that found none; the connect goes on with the warning that says so.
TEST_F(DriverPackagesTest, ACheckThatCannotEndItsWorkBindsThePackages) {
    // Without a script the server answers normally; binds tells whether the connect is then
    // expected to create the packages and warn of it.
    struct Case {
        const char* name;
        std::optional<DrdaScript> script;
        bool binds;
    };
    // The first row is the control: same packages, no disturbance, no bind. It shows that the
    // binds in the other rows come from the scripted refusal and not from the declared packages.
    const Case cases[] = {
        {"a check that ends", std::nullopt, false},
        {"its rollback refused", DrdaScript{.match = "RDBRLLBCK", .sqlcode = -904, .sqlstate = "57011"}, true},
        {"its close refused", DrdaScript{.match = "CLSQRY", .sqlcode = -904, .sqlstate = "57011"}, true},
        {"its rollback unanswered", DrdaScript{.match = "RDBRLLBCK", .dropAfter = 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrdaServer server;
        // 1000 equals the default number of sections. With fewer, the control row would get the
        // warning about sections and no longer return plain SQL_SUCCESS.
        server.declarePackages(allPackages, "NULLID", 1000);
        if (c.script) {
            server.script(*c.script);
        }
        Connection connection(environment);
        const SQLRETURN result = connection.connect(connectionString(server, "ValidatePackage=1;"));
        const auto requests = server.takeRequests();
        // Proves that the disturbed command was really sent. Without this, a row whose script
        // never matched would be testing nothing. The control row looks for the rollback that ends
        // the check.
        ASSERT_FALSE(commandsOf(requests, c.script ? c.script->match : "RDBRLLBCK").empty());
        EXPECT_EQ(result, c.binds ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << connection.messages();
        EXPECT_EQ(hasDiagnostic(connection.diagnostics(), "01000", "packages were created"), c.binds)
            << connection.messages();
        EXPECT_EQ(commandsOf(requests, "BGNBND").empty(), !c.binds);
    }
}

TEST_F(DriverPackagesTest, WithoutValidationNoCheckIsSent) {
    ScriptedDrdaServer server;
    Connection connection(environment);
    // No packages are declared on this server, yet the connect returns without a warning: with the
    // check switched off, their absence goes unnoticed at this point.
    ASSERT_EQ(connection.connect(connectionString(server, "ValidatePackage=0;")), SQL_SUCCESS) << connection.messages();
    const auto requests = server.takeRequests();
    EXPECT_TRUE(commandsOf(requests, "PRPSQLSTT").empty());
    EXPECT_TRUE(commandsOf(requests, "BGNBND").empty());
}

TEST_F(DriverPackagesTest, TheGrantTakesGrantAuthidAsAListOfNames) {
    struct Case {
        const char* options;
        /// The grants of every package; none when no GRANT may be sent.
        const char* grants;
    };
    // Rows with empty grants hold either a grantee that is not a plain list of names or the option
    // that turns granting off. The braces keep the semicolon inside the value, so the whole text
    // reaches the driver as one grantee. The last row leaves the grantee at its default and
    // changes only the collection.
    const Case cases[] = {
        {"GrantAuthid=USER BOB, ROLE AUDIT;", "USER BOB, ROLE AUDIT"},
        // Ordinary names are upper-cased, delimited ones kept as written.
        {"GrantAuthid=user bob, role \"Audit \"\"Team\"\"\";", "USER BOB, ROLE \"Audit \"\"Team\"\"\""},
        {"GrantAuthid=PUBLIC WITH GRANT OPTION;", ""},
        {"GrantAuthid={PUBLIC; DROP TABLE T};", ""},
        {"GrantExecute=0;", ""},
        {"PackageCollection=my coll;", "PUBLIC"},
    };
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.options);
        ScriptedDrdaServer server;
        Connection connection(environment);
        // A refused grantee does not fail the connect, so this accepts success with or without
        // information.
        ASSERT_TRUE(SQL_SUCCEEDED(
            connection.connect(connectionString(server, std::string("DynamicSections=1;") + shape.options))))
            << connection.messages();
        const auto requests = server.takeRequests();
        const auto grants = commandsOf(requests, "EXCSQLIMM");
        // One EXCSQLIMM for each of the ten packages, or none at all: a refused list is not
        // granted in part.
        EXPECT_EQ(grants.size(), std::string_view(shape.grants).empty() ? 0U : 10U);
        const auto packages = server.packages();
        // The packages are bound even where the grant is refused or switched off.
        ASSERT_EQ(packages.size(), 10U);
        for (const auto& package : packages) {
            EXPECT_EQ(package.at("grants"), shape.grants) << package.at("name");
        }
    }
}

TEST_F(DriverPackagesTest, AMissingAuthorityIsNotBoundTwice) {
    ScriptedDrdaServer server(DrdaServerSettings{{"bind_sqlcode", "-551"}});
    Connection connection(environment);
    EXPECT_EQ(connection.connect(connectionString(server, "DynamicSections=2;")), SQL_ERROR);
    EXPECT_THAT(nativeErrorsOf(connection.diagnostics()), ::testing::Contains(-551)) << connection.messages();
    const auto requests = server.takeRequests();
    // One BGNBND in all: the refusal ends the work before the other nine packages, and no second
    // round follows.
    EXPECT_EQ(commandsOf(requests, "BGNBND").size(), 1U);
    EXPECT_TRUE(commandsOf(requests, "DRPPKG").empty());
}

TEST_F(DriverPackagesTest, CreatePackagesInTheDataSourceCreatesThemOnceAndIsCleared) {
    ScriptedDrdaServer server;
    // The packages are already there with the right number of sections, so only CreatePackages=1
    // can be the cause of the binds seen below.
    server.declarePackages(allPackages, "NULLID", 2);
    sandbox.writeUserDataSources("[nrq]\nDriver=" + libraryFile("drdawire") + "\nIpAddress=" + server.host() +
                                 "\nTcpPort=" + std::to_string(server.port()) +
                                 "\nDatabase=TESTDB\nDynamicSections=2\nCreatePackages=1\n");
    Connection connection(environment);
    ASSERT_EQ(connection.connect(std::string("DSN=nrq;UID=") + ScriptedDrdaServer::user +
                                 ";PWD=" + ScriptedDrdaServer::password + ";"),
              SQL_SUCCESS_WITH_INFO)
        << connection.messages();
    EXPECT_TRUE(hasDiagnostic(connection.diagnostics(), "01000", "created with 2 sections")) << connection.messages();
    const auto requests = server.takeRequests();
    // An order to create makes the check pointless, so none is sent and all ten packages are bound
    // straight away.
    EXPECT_TRUE(commandsOf(requests, "PRPSQLSTT").empty());
    EXPECT_EQ(commandsOf(requests, "BGNBND").size(), 10U);
    // Read back only after the connect, since the option is reset to 0 in the data source file
    // while connecting. Otherwise every later connect through this data source would create the
    // packages again.
    std::ifstream file(sandbox.directory().file(".odbc.ini"));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr("CreatePackages=0"));
}

TEST_F(DriverPackagesTest, APooledSessionThatCreatesThePackagesAgainWarnsOfItOnce) {
    constexpr SQLINTEGER poolControl = 1068;
    constexpr SQLULEN shutDownPools = 7600;
    ScriptedDrdaServer server;
    const std::string text =
        connectionString(server, "Pooling=1;ConnectionReset=1;CreatePackages=1;DynamicSections=2;");
    // Counts the warnings where hasDiagnostic would only find one: a warning reported twice must
    // fail the test.
    const auto createdWarnings = [](const Connection& connection) {
        const std::vector<Diagnostic> diagnostics = connection.diagnostics();
        return std::count_if(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& diagnostic) {
            return diagnostic.message.find("created with 2 sections") != std::string::npos;
        });
    };
    {
        PooledSession first(text);
        EXPECT_EQ(createdWarnings(*first), 1) << first->messages();
        EXPECT_EQ(SQLDisconnect(*first), SQL_SUCCESS) << first->messages();
    }
    // Discards the first session's requests, so that the binds found below belong to the second
    // session alone.
    static_cast<void>(server.takeRequests());
    {
        // The reset of the pooled session creates them again.
        PooledSession second(text);
        const auto requests = server.takeRequests();
        EXPECT_FALSE(commandsOf(requests, "BGNBND").empty());
        // One, not two: the warning of the first session must not come back with the pooled
        // connection.
        EXPECT_EQ(createdWarnings(*second), 1) << second->messages();
    }
    // The temporary session lives until the end of this statement, just long enough to set the
    // attribute after the sessions above are gone.
    PooledSession(text)->set(poolControl, shutDownPools);
}

} // namespace
} // namespace vantorel::test
