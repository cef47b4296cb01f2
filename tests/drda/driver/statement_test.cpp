// The NRQ statement through the driver manager, against the scripted DRDA server: what goes out for prepare and
// execution, batches, parameter arrays, and the cancel and the query time-out.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<DrdaReceivedRequest> commandsOf(const std::vector<DrdaReceivedRequest>& requests,
                                            std::string_view command) {
    std::vector<DrdaReceivedRequest> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found),
                 [&](const DrdaReceivedRequest& request) { return request.command == command; });
    return found;
}

std::vector<std::string> commandNames(const std::vector<DrdaReceivedRequest>& requests) {
    std::vector<std::string> names;
    for (const DrdaReceivedRequest& request : requests) {
        if (request.command != "RDBCMM") {
            names.push_back(request.command);
        }
    }
    return names;
}

std::string field(const DrdaReceivedRequest& request, const std::string& name) {
    const auto found = request.fields.find(name);
    return found != request.fields.end() ? found->second : "";
}

bool hasState(const OdbcHandle& handle, std::string_view state) {
    const auto states = handle.states();
    return std::find(states.begin(), states.end(), state) != states.end();
}

class DriverStatementTest : public ::testing::Test {
protected:
    void connect(std::string_view extra = {}) {
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect(server.connectionString(extra)))) << connection.messages();
        static_cast<void>(server.takeRequests());
    }

    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
    Connection connection{environment};
};

TEST_F(DriverStatementTest, LimitBecomesFetchFirstOnlyAsItsOwnWord) {
    struct Case {
        const char* given;
        const char* sent;
    };
    const Case cases[] = {
        {"SELECT * FROM T LIMIT 10", "SELECT * FROM T FETCH FIRST 10 ROWS ONLY"},
        {"SELECT * FROM T WHERE CREDIT_LIMIT > 5", "SELECT * FROM T WHERE CREDIT_LIMIT > 5"},
        {"SELECT * FROM T -- LIMIT 10\nWHERE A = 1", "SELECT * FROM T -- LIMIT 10\nWHERE A = 1"},
        {"select * from t limit 10", "select * from t limit 10"},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        server.answer(DrdaAnswer{.sql = c.sent, .columns = "A INTEGER", .rows = "1\n2"});
        Statement statement(connection);
        EXPECT_EQ(statement.run(c.given), (Rows{{"1"}, {"2"}})) << statement.messages();
        const auto prepares = commandsOf(server.takeRequests(), "PRPSQLSTT");
        ASSERT_EQ(prepares.size(), 1U);
        EXPECT_EQ(field(prepares[0], "sqlstt"), c.sent);
    }
}

TEST_F(DriverStatementTest, ACharacterLobColumnIsPreparedAgainOnceAsLongCharacterData) {
    connect();
    server.answer(DrdaAnswer{.sql = "SELECT C FROM T", .columns = "C CLOB(1K)", .rows = "abc"});
    server.answer(
        DrdaAnswer{.sql = "SELECT CAST(C AS LONG VARCHAR) FROM T", .columns = "C LONG VARCHAR", .rows = "abc"});
    Statement statement(connection);
    EXPECT_EQ(statement.run("SELECT C FROM T"), (Rows{{"abc"}})) << statement.messages();
    const auto prepares = commandsOf(server.takeRequests(), "PRPSQLSTT");
    ASSERT_EQ(prepares.size(), 2U);
    EXPECT_THAT(field(prepares[1], "sqlstt"), ::testing::MatchesRegex("SELECT CAST\\(C AS LONG VARCHAR\\) +FROM T"));

    // The rewrite leaves a DBCLOB as it is: the open result serves, and nothing is prepared again.
    server.answer(DrdaAnswer{.sql = "SELECT G FROM T", .columns = "G DBCLOB(1K)"});
    Statement graphic(connection);
    EXPECT_EQ(graphic.execDirect("SELECT G FROM T"), SQL_SUCCESS) << graphic.messages();
    EXPECT_EQ(commandsOf(server.takeRequests(), "PRPSQLSTT").size(), 1U);
}

TEST_F(DriverStatementTest, ClosingAPartlyReadQueryClosesItOnTheServerAndKeepsItPrepared) {
    connect();
    server.answer(
        DrdaAnswer{.sql = "SELECT A FROM T", .columns = "A INTEGER NOT NULL", .generate = 500, .blockSize = 512});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("SELECT A FROM T"), SQL_SUCCESS) << statement.messages();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(statement.text(1), "1");
        ASSERT_EQ(SQLCloseCursor(statement), SQL_SUCCESS) << statement.messages();
        const auto requests = server.takeRequests();
        EXPECT_EQ(commandsOf(requests, "CLSQRY").size(), 1U);
        EXPECT_EQ(commandsOf(requests, "PRPSQLSTT").size(), round == 0 ? 1U : 0U);
    }
}

TEST_F(DriverStatementTest, ClosingAQueryWhoseEndIsStillUnreadEndsItsUnitOfWork) {
    // The reply to the open holds every row and the end of the query; the application reads one row and closes.
    // From version 9 on, that end says that the server closed the query, and a commit alone ends the unit of work;
    // before, and on Midra, the query is closed on the server, with the commit in the same chain. Every execution of
    // the prepared statement ends its own.
    struct Case {
        DrdaServerSettings settings;
        std::vector<std::string> closing;
    };
    const Case cases[] = {
        {{{"family", "luw"}, {"version", "10"}}, {"RDBCMM"}},
        {{{"family", "luw"}, {"version", "8"}, {"release", "2"}, {"sqlam", "7"}}, {"CLSQRY", "RDBCMM"}},
        {{{"family", "midra"}, {"version", "7"}, {"release", "10"}}, {"CLSQRY", "RDBCMM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.at("family") + " " + c.settings.at("version"));
        server.configure(c.settings);
        Connection session(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(session.connect(server.connectionString()))) << session.messages();
        server.answer(DrdaAnswer{.sql = "SELECT A FROM T", .columns = "A INTEGER NOT NULL", .rows = "1\n2\n3"});
        Statement statement(session);
        ASSERT_EQ(statement.prepare("SELECT A FROM T"), SQL_SUCCESS) << statement.messages();
        static_cast<void>(server.takeRequests());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
            ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
            EXPECT_EQ(statement.text(1), "1");
            ASSERT_EQ(SQLCloseCursor(statement), SQL_SUCCESS) << statement.messages();
            auto requests = server.takeRequests();
            const auto open = std::find_if(requests.begin(), requests.end(), [](const DrdaReceivedRequest& request) {
                return request.command == "OPNQRY";
            });
            ASSERT_NE(open, requests.end());
            std::vector<std::string> closing;
            for (auto request = std::next(open); request != requests.end(); ++request) {
                closing.push_back(request->command);
                EXPECT_EQ(request->chain, std::next(open)->chain) << request->command;
            }
            EXPECT_EQ(closing, c.closing);
        }
    }
}

TEST_F(DriverStatementTest, AQueryThatTheServerFailsToCloseIsClosedAllTheSame) {
    // What the close of the server's query posts is its own: the cursor is closed for the application, and the
    // statement runs again.
    connect();
    server.answer(
        DrdaAnswer{.sql = "SELECT A FROM T", .columns = "A INTEGER NOT NULL", .generate = 500, .blockSize = 512});
    Statement statement(connection);
    statement.require(statement.execDirect("SELECT A FROM T"));
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    server.script(DrdaScript{.match = "CLSQRY", .sqlcode = -501, .sqlstate = "24501"});
    EXPECT_EQ(SQLCloseCursor(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(commandsOf(server.takeRequests(), "CLSQRY").size(), 1U);
    statement.require(statement.execDirect("SELECT A FROM T"));
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.text(1), "1");
}

TEST_F(DriverStatementTest, APreparedQueryIsDescribedBeforeItRunsAndThenOnlyOpened) {
    connect();
    server.answer(DrdaAnswer{.sql = "SELECT A, B FROM T", .columns = "A INTEGER; B VARCHAR(5)", .rows = "1|x"});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("SELECT A, B FROM T"), SQL_SUCCESS) << statement.messages();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(statement, &columns), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(columns, 2);
    EXPECT_THAT(commandNames(server.takeRequests()), ElementsAre("PRPSQLSTT"));
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.rows(), (Rows{{"1", "x"}}));
    EXPECT_THAT(commandNames(server.takeRequests()), ElementsAre("OPNQRY"));

    // A batch is described by one chain of all its prepares and describes.
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 2", .affected = 1});
    Statement batch(connection);
    ASSERT_EQ(batch.prepare("SELECT A, B FROM T; UPDATE T SET A = 2"), SQL_SUCCESS) << batch.messages();
    ASSERT_EQ(SQLNumResultCols(batch, &columns), SQL_SUCCESS) << batch.messages();
    EXPECT_EQ(columns, 2);
    const auto described = server.takeRequests();
    EXPECT_THAT(commandNames(described), ElementsAre("PRPSQLSTT", "DSCSQLSTT", "PRPSQLSTT", "DSCSQLSTT"));
    EXPECT_EQ(described.front().chain, described.back().chain);
    ASSERT_EQ(SQLExecute(batch), SQL_SUCCESS) << batch.messages();
    EXPECT_EQ(batch.results(), (std::vector<BatchResult>{{-1, {{"1", "x"}}}, {1, {}}}));
    EXPECT_THAT(commandNames(server.takeRequests()), ElementsAre("OPNQRY", "EXCSQLSTT"));
}

TEST_F(DriverStatementTest, DescribingAPreparedQueryWaitsOnlyForItsOwnReply) {
    connect();
    // Columns that are read apart from the rows, each described before the query runs.
    for (const char* columns : {"A INTEGER", "A INTEGER; B BLOB(1M)", "G DBCLOB(1K)", "X XML", "Z TIMESTZ(6)"}) {
        SCOPED_TRACE(columns);
        server.answer(DrdaAnswer{.sql = "SELECT * FROM T", .columns = columns});
        Statement statement(connection);
        ASSERT_EQ(statement.prepare("SELECT * FROM T"), SQL_SUCCESS) << statement.messages();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(statement, &count), SQL_SUCCESS) << statement.messages();
        EXPECT_GT(count, 0);
        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    }
    // A line that closes before the description came ends the call instead of waiting for it.
    server.script(DrdaScript{.match = "PRPSQLSTT", .dropAfter = 0});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("SELECT * FROM T"), SQL_SUCCESS) << statement.messages();
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_ERROR);
    EXPECT_TRUE(hasState(statement, "08S01")) << statement.messages();
}

TEST_F(DriverStatementTest, ParameterlessChangeFromExecDirectRunsWithoutPrepare) {
    connect();
    Statement statement(connection);
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (1)", .affected = 1});
    ASSERT_EQ(statement.execDirect("INSERT INTO T VALUES (1)"), SQL_SUCCESS) << statement.messages();
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_THAT(commandNames(server.takeRequests()), ElementsAre("EXCSQLIMM"));
}

TEST_F(DriverStatementTest, APreparedStatementIsPreparedInTheChainOfItsFirstExecutionOnly) {
    connect("AutoCommit=0;");
    ASSERT_EQ(connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    static_cast<void>(server.takeRequests());
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 1", .affected = 4});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("UPDATE T SET A = 1"), SQL_SUCCESS) << statement.messages();
    EXPECT_TRUE(server.takeRequests().empty());
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    const auto first = server.takeRequests();
    EXPECT_THAT(commandNames(first), ElementsAre("PRPSQLSTT", "EXCSQLSTT"));
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].chain, first[1].chain);
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_THAT(commandNames(server.takeRequests()), ElementsAre("EXCSQLSTT"));
}

// A first execution without parameters goes out as one chain, in one round trip. One with parameters is described
// first where the server describes input, so that its values are converted by that description.
TEST_F(DriverStatementTest, AFirstExecutionIsOneRoundTripUnlessItHasParametersToDescribe) {
    using Chains = std::vector<std::vector<std::string>>;
    struct Case {
        DrdaServerSettings settings;
        const char* sql;
        bool parameter;
        Chains chains;
    };
    const DrdaServerSettings luw{{"family", "luw"}, {"version", "10"}};
    const DrdaServerSettings hostra{{"family", "hostra"}, {"version", "10"}};
    // Midra before version 5 release 20 does not describe input.
    const DrdaServerSettings midra{{"family", "midra"}, {"version", "5"}, {"release", "10"}};
    const Case cases[] = {
        {luw, "SELECT A FROM T", false, {{"PRPSQLSTT", "OPNQRY"}}},
        {hostra, "SELECT A FROM T", false, {{"PRPSQLSTT", "OPNQRY"}}},
        {midra, "SELECT A FROM T", false, {{"PRPSQLSTT", "OPNQRY"}}},
        {luw, "CALL LISTER", false, {{"PRPSQLSTT", "EXCSQLSTT"}}},
        {luw, "SELECT A FROM T WHERE A = ?", true, {{"PRPSQLSTT", "DSCSQLSTT"}, {"OPNQRY"}}},
        {hostra, "SELECT A FROM T WHERE A = ?", true, {{"PRPSQLSTT", "DSCSQLSTT"}, {"OPNQRY"}}},
        {midra, "SELECT A FROM T WHERE A = ?", true, {{"PRPSQLSTT", "OPNQRY"}}},
        {luw, "UPDATE T SET A = ?", true, {{"PRPSQLSTT", "DSCSQLSTT"}, {"EXCSQLSTT"}}},
        {midra, "UPDATE T SET A = ?", true, {{"PRPSQLSTT", "EXCSQLSTT"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + std::string(" on ") + c.settings.at("family"));
        server.configure(c.settings);
        Connection family(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(family.connect(server.connectionString("AutoCommit=0;")))) << family.messages();
        ASSERT_EQ(family.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        static_cast<void>(server.takeRequests());
        const bool query = std::string_view(c.sql).starts_with("SELECT");
        server.answer(DrdaAnswer{.sql = c.sql,
                                 .columns = query ? "A INTEGER" : "",
                                 .parameters = c.parameter ? "A INTEGER" : "",
                                 .rows = query ? "7" : "",
                                 .affected = query ? 0 : 1});
        Statement statement(family);
        SQLINTEGER key = 7;
        if (c.parameter) {
            statement.require(
                SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
        }
        ASSERT_EQ(statement.prepare(c.sql), SQL_SUCCESS) << statement.messages();
        for (int execution = 1; execution <= 2; ++execution) {
            SCOPED_TRACE(execution);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(statement))) << statement.messages();
            if (query) {
                EXPECT_EQ(statement.rows(), (Rows{{"7"}})) << statement.messages();
            }
            Chains chains;
            int chain = 0;
            for (const DrdaReceivedRequest& request : server.takeRequests()) {
                if (request.command == "CLSQRY") {
                    continue;
                }
                if (chains.empty() || request.chain != chain) {
                    chains.emplace_back();
                    chain = request.chain;
                }
                chains.back().push_back(request.command);
            }
            // Later executions are prepared already.
            EXPECT_EQ(chains, execution == 1 ? c.chains : Chains{{query ? "OPNQRY" : "EXCSQLSTT"}});
            static_cast<void>(SQLFreeStmt(statement, SQL_CLOSE));
        }
    }
}

// The open that follows a failed prepare in the same chain fails as well; only the prepare's error is reported, and
// the statement is prepared again when it runs again.
TEST_F(DriverStatementTest, AQueryWhosePrepareFailsInTheChainOfItsOpenReportsThePrepareAlone) {
    connect();
    server.answer(DrdaAnswer{
        .sql = "SELECT A FROM U", .sqlcode = -204, .sqlstate = "42704", .tokens = {"U"}, .sqlcodeAt = "prepare"});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("SELECT A FROM U"), SQL_SUCCESS) << statement.messages();
    for (int execution = 1; execution <= 2; ++execution) {
        SCOPED_TRACE(execution);
        EXPECT_EQ(SQLExecute(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), ElementsAre("42S02")) << statement.messages();
        EXPECT_THAT(statement.messages(), HasSubstr("U is an undefined name"));
        const auto requests = server.takeRequests();
        EXPECT_THAT(commandNames(requests), ElementsAre("PRPSQLSTT", "OPNQRY"));
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[0].chain, requests[1].chain);
    }
}

TEST_F(DriverStatementTest, TheServerFamilyDecidesHowAStatementGoesOut) {
    struct Case {
        DrdaServerSettings settings;
        const char* given;
        const char* sent;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {{{"family", "luw"}, {"version", "10"}}, "UPDATE T SET A = 1", "UPDATE T SET A = 1", {"EXCSQLIMM"}},
        // Hostra and Linux, UNIX and Windows at level 135 prepare every statement.
        {{{"family", "hostra"}, {"version", "10"}},
         "UPDATE T SET A = 1",
         "UPDATE T SET A = 1",
         {"PRPSQLSTT", "EXCSQLSTT"}},
        {{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}},
         "UPDATE T SET A = 1",
         "UPDATE T SET A = 1",
         {"PRPSQLSTT", "EXCSQLSTT"}},
        {{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}},
         "UPDATE T SET A = 1 WHERE B = 2",
         "UPDATE T SET A = 1 WHERE B = 2",
         {"PRPSQLSTT", "EXCSQLSTT"}},
        {{{"family", "hostra"}, {"version", "10"}},
         "UPDATE T SET A = 1 WHERE B = 2",
         "UPDATE T SET A = 1 WHERE B = 2",
         {"PRPSQLSTT", "EXCSQLSTT"}},
        // Midra at levels 12 and 13 (version 5, releases 20 to 39) always prepares with a description.
        {{{"family", "midra"}, {"version", "5"}, {"release", "20"}},
         "UPDATE T SET A = 1",
         "UPDATE T SET A = 1",
         {"PRPSQLSTT", "DSCSQLSTT", "EXCSQLSTT"}},
        {{{"family", "midra"}, {"version", "5"}, {"release", "30"}},
         "UPDATE T SET A = 1",
         "UPDATE T SET A = 1",
         {"PRPSQLSTT", "DSCSQLSTT", "EXCSQLSTT"}},
        {{{"family", "midra"}, {"version", "5"}, {"release", "40"}},
         "UPDATE T SET A = 1",
         "UPDATE T SET A = 1",
         {"EXCSQLIMM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given + std::string(" on ") + c.settings.at("family") + " " + c.settings.at("version") + "." +
                     (c.settings.contains("release") ? c.settings.at("release") : "5"));
        server.configure(c.settings);
        Connection family(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(family.connect(server.connectionString()))) << family.messages();
        static_cast<void>(server.takeRequests());
        server.answer(DrdaAnswer{.sql = c.sent, .affected = 1});
        Statement statement(family);
        ASSERT_EQ(statement.execDirect(c.given), SQL_SUCCESS) << statement.messages();
        const auto requests = server.takeRequests();
        EXPECT_EQ(commandNames(requests), c.commands);
        // The text as the server read it, in whichever form the level asks for.
        EXPECT_EQ(field(commandsOf(requests, c.commands.front()).front(), "sqlstt"), c.sent);
    }
}

/// An UPDATE of so many characters, its literal made of `filler`, one character in UTF-8.
std::string updateOfLength(std::size_t characters, std::string_view filler) {
    const std::string head = "UPDATE T SET A = '";
    std::string text = head;
    for (std::size_t count = head.size() + 1; count < characters; ++count) {
        text += filler;
    }
    return text + "'";
}

// Below SQLAM 7 the text travels as a mixed and a single-byte string with 2-byte lengths, in the CCSIDs that the
// logon announced. Its object needs the extended form from 32764 characters, or sooner for text of several bytes a
// character, and 32765 characters are the most that the server takes.
TEST_F(DriverStatementTest, StatementTextBelowLevelSevenArrivesWholeUpToTheLongestTheServerTakes) {
    struct Case {
        std::string text;
        const char* refusal; ///< the message of a text refused before anything is sent; null: it runs
    };
    const Case cases[] = {
        {"UPDATE T SET A = 'Grüße 日本 42'", nullptr},
        {updateOfLength(32763, "x"), nullptr},
        {updateOfLength(32764, "x"), nullptr},
        {updateOfLength(32765, "x"), nullptr},
        {updateOfLength(32766, "x"), "The statement is 32766 characters long, more than the server takes."},
        // 40000 bytes: more than one segment of the frame, fewer characters than the extended form asks for.
        {updateOfLength(20000, "é"), nullptr},
        // 66000 bytes do not fit a 2-byte length.
        {updateOfLength(22000, "日"), "a length is too large"},
        {"UPDATE T SET A = 'after'", nullptr},
    };
    server.configure({{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}});
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + "... of " + std::to_string(utf16(c.text).size()) + " characters");
        server.answer(DrdaAnswer{.sql = c.text, .affected = 1});
        Statement statement(connection);
        if (c.refusal != nullptr) {
            SQLRETURN result = statement.prepare(c.text);
            if (SQL_SUCCEEDED(result)) {
                result = SQLExecute(statement);
            }
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_THAT(statement.messages(), HasSubstr(c.refusal));
            EXPECT_TRUE(server.takeRequests().empty());
            continue;
        }
        ASSERT_EQ(statement.prepare(c.text), SQL_SUCCESS) << statement.messages();
        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
        SQLLEN count = 0;
        ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
        const auto requests = server.takeRequests();
        ASSERT_EQ(commandNames(requests), (std::vector<std::string>{"PRPSQLSTT", "EXCSQLSTT"}));
        EXPECT_EQ(field(requests[0], "sqlstt"), c.text);
    }

    // A statement run at once goes in the announced single-byte CCSID behind an empty mixed string.
    server.configure({{"family", "luw"}, {"version", "6"}, {"sqlam", "5"}});
    Connection older(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(older.connect(server.connectionString()))) << older.messages();
    static_cast<void>(server.takeRequests());
    const std::string text = "UPDATE T SET A = 'Grüße 日本 42'";
    server.answer(DrdaAnswer{.sql = text, .affected = 1});
    Statement statement(older);
    ASSERT_EQ(statement.execDirect(text), SQL_SUCCESS) << statement.messages();
    const auto requests = server.takeRequests();
    ASSERT_EQ(commandNames(requests), std::vector<std::string>{"EXCSQLIMM"});
    EXPECT_EQ(field(requests[0], "sqlstt"), text);
}

// A character that the single-byte CCSID lacks goes out as the CCSID's substitute, which the server reads as U+001A.
// ReportCodePageConversionErrors says whether that passes silently (0, the default), as a warning (2) or is refused
// before anything is sent (1); text that the CCSID holds passes without a word in every mode. CodePageOverride 2044
// is CCSID 500, the CCSID of the DDM names, and 2252 is CCSID 1252.
TEST_F(DriverStatementTest, ACharacterThatTheSingleByteCcsidLacksIsReportedAsTheConnectionAsks) {
    struct Case {
        const char* what;
        DrdaServerSettings settings;
        const char* codePage;
        bool parameter; ///< the text is a VARCHAR parameter's value, else a literal of the statement
        const char* command;
    };
    const DrdaServerSettings luw6{{"family", "luw"}, {"version", "6"}, {"sqlam", "6"}, {"ccsid_sbc", "37"}};
    const DrdaServerSettings midra520{{"family", "midra"}, {"version", "5"}, {"release", "20"}, {"sqlam", "6"}};
    const Case cases[] = {
        {"a statement run at once, CCSID 500", luw6, "2044", false, "EXCSQLIMM"},
        {"a statement prepared in the single-byte form, CCSID 500", midra520, "2044", false, "EXCSQLSTT"},
        {"a statement run at once, CCSID 1252", luw6, "2252", false, "EXCSQLIMM"},
        {"a parameter, CCSID 500", luw6, "2044", true, "EXCSQLSTT"},
        {"a parameter, CCSID 1252", luw6, "2252", true, "EXCSQLSTT"},
    };
    struct Mode {
        const char* option;
        SQLRETURN lacking;
        std::vector<std::string> states;
    };
    const Mode modes[] = {
        {"0", SQL_SUCCESS, {}},
        {"2", SQL_SUCCESS_WITH_INFO, {"01000"}},
        {"1", SQL_ERROR, {"HY000"}},
    };
    for (const Case& c : cases) {
        server.configure(c.settings);
        for (const Mode& mode : modes) {
            for (const bool held : {false, true}) {
                const std::string value = held ? "Grüße" : "Grüße 日本";
                const std::string arrives = held ? value : "Grüße \x1A\x1A";
                SCOPED_TRACE(std::string(c.what) + ", mode " + mode.option + ", " + value);
                Connection session(environment);
                ASSERT_TRUE(SQL_SUCCEEDED(session.connect(server.connectionString(
                    std::string("CodePageOverride=") + c.codePage + ";ReportCodePageConversionErrors=" + mode.option))))
                    << session.messages();
                static_cast<void>(server.takeRequests());
                const std::string text = c.parameter ? "UPDATE T SET A = ?" : "UPDATE T SET A = '" + value + "'";
                const std::string sent = c.parameter ? text : "UPDATE T SET A = '" + arrives + "'";
                server.answer(DrdaAnswer{.sql = sent, .affected = 1});
                Statement statement(session);
                const std::u16string wide = utf16(value);
                SQLLEN length = SQL_NTS;
                if (c.parameter) {
                    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 20,
                                                           0, const_cast<char16_t*>(wide.c_str()), 0, &length));
                }
                const SQLRETURN result = statement.execDirect(text);
                EXPECT_EQ(result, held ? SQL_SUCCESS : mode.lacking) << statement.messages();
                EXPECT_EQ(statement.states(), held ? std::vector<std::string>{} : mode.states);
                const auto executions = commandsOf(server.takeRequests(), c.command);
                if (result == SQL_ERROR) {
                    EXPECT_TRUE(executions.empty());
                    continue;
                }
                ASSERT_EQ(executions.size(), 1U);
                EXPECT_EQ(field(executions[0], "sqlstt"), sent);
                if (c.parameter) {
                    EXPECT_EQ(field(executions[0], "parameters"), arrives);
                }
            }
        }
    }
}

TEST_F(DriverStatementTest, ACallThatTheServerDoesNotPrepareNamesItsProcedure) {
    server.configure({{"family", "hostra"}, {"version", "8"}});
    connect();
    server.answer(DrdaAnswer{.sql = "CALL MYSCHEMA.PROC", .affected = 0});
    Statement statement(connection);
    EXPECT_TRUE(SQL_SUCCEEDED(statement.execDirect("call  myschema.proc()"))) << statement.messages();
    const auto executions = commandsOf(server.takeRequests(), "EXCSQLSTT");
    ASSERT_EQ(executions.size(), 1U);
    EXPECT_EQ(field(executions[0], "prcnam"), "MYSCHEMA.PROC");

    // A name that does not fit is refused before anything is sent.
    Statement tooLong(connection);
    EXPECT_EQ(tooLong.execDirect("CALL " + std::string(120, 'S') + "." + std::string(10, 'P') + "()"), SQL_ERROR);
    EXPECT_TRUE(hasState(tooLong, "HY090")) << tooLong.messages();
    EXPECT_TRUE(commandsOf(server.takeRequests(), "EXCSQLSTT").empty());
}

// A CALL that the server runs unprepared takes its literal arguments from the text and its markers from the
// application; the procedure's outputs go to the application's own parameter numbers, which count markers only.
TEST_F(DriverStatementTest, ACallWithLiteralArgumentsReturnsItsOutputs) {
    struct Family {
        const char* family;
        const char* version;
        const char* release;
        const char* sqlam = "10";
    };
    // The families that run a CALL without preparing it. The driver speaks SQLAM 5 to Linux/UNIX/Windows 6 and 7.
    const Family families[] = {{"hostra", "8", "1"}, {"hostra", "10", "1"},  {"midra", "4", "1"},
                               {"midra", "5", "10"}, {"luw", "6", "1", "5"}, {"luw", "7", "2", "5"}};
    for (const Family& f : families) {
        SCOPED_TRACE(std::string(f.family) + " " + f.version + " release " + f.release);
        server.configure({{"family", f.family}, {"version", f.version}, {"release", f.release}, {"sqlam", f.sqlam}});
        Connection caller(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(caller.connect(server.connectionString()))) << caller.messages();
        // The procedure's name is completed with the current catalog, which is the database the connection opened.
        char catalog[64] = {};
        SQLINTEGER catalogLength = 0;
        ASSERT_EQ(SQLGetConnectAttr(caller, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &catalogLength),
                  SQL_SUCCESS)
            << caller.messages();
        EXPECT_EQ(std::string(catalog, static_cast<std::size_t>(catalogLength)), caller.textInfo(SQL_DATABASE_NAME));
        server.declareCatalog(R"({"procedures": [{"schema": "MYSCHEMA", "name": "PROC", "kind": "P", "result_sets": 0,
            "parameters": [{"name": "A", "mode": "IN", "type": "VARCHAR", "length": 10, "scale": 0, "ccsid": 1208},
                           {"name": "B", "mode": "IN", "type": "INTEGER", "length": 4, "scale": 0},
                           {"name": "C", "mode": "OUT", "type": "INTEGER", "length": 4, "scale": 0}]}]})");
        server.answer(DrdaAnswer{
            .sql = "CALL MYSCHEMA.PROC", .parameters = "A VARCHAR(10); B INTEGER; C INTEGER", .outputs = "x|5|42"});
        static_cast<void>(server.takeRequests());
        Statement statement(caller);
        SQLINTEGER output = -1;
        SQLLEN outputLength = 0;
        statement.require(SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &output, 0,
                                           &outputLength));
        ASSERT_TRUE(SQL_SUCCEEDED(statement.execDirect("call myschema.proc('x', 5, ?)"))) << statement.messages();
        EXPECT_EQ(output, 42);
        const auto requests = server.takeRequests();
        // The only prepare is the catalog's look-up of the procedure's parameters.
        for (const DrdaReceivedRequest& prepare : commandsOf(requests, "PRPSQLSTT")) {
            EXPECT_THAT(field(prepare, "sqlstt"), AllOf(Not(HasSubstr("call ")), Not(HasSubstr("CALL "))));
        }
        const auto executions = commandsOf(requests, "EXCSQLSTT");
        ASSERT_EQ(executions.size(), 1U);
        EXPECT_EQ(field(executions[0], "prcnam"), "MYSCHEMA.PROC");
    }
}

// Each result set of a procedure comes with its own description and rows, whether the application read the one
// before it to its end or left it early; the large values of the later set stay in the reply for its rows.
TEST_F(DriverStatementTest, EveryResultSetOfAProcedureArrivesWithItsRows) {
    struct Case {
        const char* sqlam;
        const char* columns;
        bool readToEnd;
        int sets = 2;
    };
    const char* const plain = "N INTEGER; B VARCHAR(8)";
    const char* const lob = "N INTEGER; B BLOB(1K)";
    // A row with a large value ends its query block, so each set but the last asks for its later rows while the
    // reply still holds the next sets' first blocks and their values. Later sets are described as they are reached,
    // which every level takes.
    const Case cases[] = {
        {"10", plain, true},   {"10", plain, false},  {"9", plain, true},   {"9", plain, false}, {"8", plain, true},
        {"8", plain, false},   {"7", plain, true},    {"7", plain, false},  {"6", plain, true},  {"6", plain, false},
        {"10", lob, true},     {"10", lob, false},    {"9", lob, true},     {"9", lob, false},   {"8", lob, true},
        {"8", lob, false},     {"7", lob, true},      {"7", lob, false},    {"6", lob, true},    {"6", lob, false},
        {"9", plain, true, 3}, {"8", plain, true, 3}, {"10", lob, true, 3}, {"9", lob, true, 3}, {"8", lob, true, 3},
        {"7", lob, true, 3},   {"10", lob, false, 3},
    };
    const Rows all = {{"1", "ABCD"}, {"2", "0102"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SQLAM ") + c.sqlam + ", " + c.columns + ", " + std::to_string(c.sets) + " sets" +
                     (c.readToEnd ? ", each set read to its end" : ", each set left after one row"));
        server.configure({{"sqlam", c.sqlam}});
        Connection session(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(session.connect(server.connectionString()))) << session.messages();
        server.answer(
            DrdaAnswer{.sql = "CALL LISTER", .columns = c.columns, .rows = "1|ABCD\n2|0102", .resultSets = c.sets});
        Statement call(session);
        call.require(call.execDirect("{call LISTER}"));
        static_cast<void>(server.takeRequests());
        for (int set = 1; set < c.sets; ++set) {
            SCOPED_TRACE("set " + std::to_string(set));
            if (c.readToEnd) {
                EXPECT_EQ(call.rows(), all) << call.messages();
            } else {
                call.require(SQLFetch(call));
            }
            ASSERT_EQ(SQLMoreResults(call), SQL_SUCCESS) << call.messages();
            // The set left is closed on the server, and no commit goes with it, which would close the sets to come.
            const auto requests = server.takeRequests();
            EXPECT_EQ(commandsOf(requests, "CLSQRY").size(), 1U);
            EXPECT_TRUE(commandsOf(requests, "RDBCMM").empty());
        }
        EXPECT_EQ(call.rows(), all) << call.messages();
        EXPECT_EQ(SQLMoreResults(call), SQL_NO_DATA) << call.messages();
    }
}

TEST_F(DriverStatementTest, AConnectionLostWhileAProcedureSetAsksForMoreRowsEndsNoSetAsIfItWereComplete) {
    // The line goes while the first set asks for its later rows. What came with the call's reply is still
    // delivered, and whatever needs the server fails with the lost connection; no set ends as though it were whole.
    server.configure({{"sqlam", "10"}});
    Connection session(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(session.connect(server.connectionString()))) << session.messages();
    server.answer(DrdaAnswer{
        .sql = "CALL LISTER", .columns = "N INTEGER; B BLOB(1K)", .rows = "1|ABCD\n2|0102", .resultSets = 2});
    Statement call(session);
    call.require(call.execDirect("{call LISTER}"));
    server.script(DrdaScript{.match = "CNTQRY", .dropAfter = 0});
    call.require(SQLFetch(call));
    EXPECT_EQ(call.text(1), "1");
    EXPECT_EQ(SQLFetch(call), SQL_ERROR);
    EXPECT_TRUE(hasState(call, "08S01")) << call.messages();
    EXPECT_EQ(SQLFetch(call), SQL_ERROR);

    ASSERT_EQ(SQLMoreResults(call), SQL_SUCCESS) << call.messages();
    call.require(SQLFetch(call));
    EXPECT_EQ(call.text(1), "1");
    EXPECT_EQ(call.text(2), "ABCD");
    EXPECT_EQ(SQLFetch(call), SQL_ERROR);
    EXPECT_TRUE(hasState(call, "08S01")) << call.messages();
    // Closing the last set needs the server as well.
    EXPECT_EQ(SQLMoreResults(call), SQL_ERROR);
    EXPECT_TRUE(hasState(call, "08S01")) << call.messages();
}

TEST_F(DriverStatementTest, ABatchReportsEachStatementsResultInTurn) {
    connect();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (1)", .affected = 1});
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 2", .affected = 2});
    server.answer(DrdaAnswer{.sql = "DELETE FROM T WHERE A = 3", .affected = 3});
    Statement statement(connection);
    ASSERT_EQ(statement.execDirect("INSERT INTO T VALUES (1); UPDATE T SET A = 2;\n DELETE FROM T WHERE A = 3"),
              SQL_SUCCESS)
        << statement.messages();
    EXPECT_EQ(statement.results(), (std::vector<BatchResult>{{1, {}}, {2, {}}, {3, {}}}));
    const auto requests = server.takeRequests();
    const auto executions = commandsOf(requests, "EXCSQLSTT");
    ASSERT_EQ(executions.size(), 3U);
    // The three executions go out as one chain.
    EXPECT_EQ(executions[0].chain, executions[2].chain);
    EXPECT_EQ(commandsOf(requests, "PRPSQLSTT").size(), 3U);
}

/// `pattern` with each set's values in place of the markers: {1} and {2} the integers, {t} the text.
std::string withValues(std::string pattern, SQLINTEGER first, SQLINTEGER second, const char* text) {
    const std::pair<std::string, std::string> markers[] = {
        {"{1}", std::to_string(first)}, {"{2}", std::to_string(second)}, {"{t}", text}};
    for (const auto& [marker, value] : markers) {
        if (const std::size_t at = pattern.find(marker); at != std::string::npos) {
            pattern.replace(at, marker.size(), value);
        }
    }
    return pattern;
}

// A batch with parameters on each family, as one atomic chain and not, in each shape, for one set of parameters and
// for an array of two: every statement keeps its own parameters' description and gets its own values, and each
// set's executions go out in one chain whose correlation ids and flags the scripted server reads strictly. An
// INTEGER statement before a VARCHAR one once took the second's description for the first.
TEST_F(DriverStatementTest, ABatchWithParametersRunsEachStatementWithItsOwnOnEveryFamily) {
    struct Family {
        const char* family;
        const char* version;
        /// The server runs an array or a batch as one atomic chain.
        bool atomicArrays;
    };
    struct Shape {
        const char* name;
        const char* text;
        std::vector<SQLSMALLINT> types;
        /// The parameters that each EXCSQLSTT of a set carries, in order.
        std::vector<std::string> rows;
    };
    const Family families[] = {
        {"luw", "10", false}, {"midra", "5", false}, {"midra", "7", true}, {"hostra", "10", true}};
    const Shape shapes[] = {
        {"integer then text",
         "INSERT INTO B1 VALUES (?); INSERT INTO B2 VALUES (?, ?)",
         {SQL_INTEGER, SQL_VARCHAR, SQL_INTEGER},
         {"{1}", "{t}|{2}"}},
        {"text then integer",
         "INSERT INTO B2 VALUES (?, ?); INSERT INTO B1 VALUES (?)",
         {SQL_VARCHAR, SQL_INTEGER, SQL_INTEGER},
         {"{t}|{1}", "{2}"}},
        {"one without parameters between",
         "INSERT INTO B1 VALUES (?); DELETE FROM B3; INSERT INTO B2 VALUES (?, ?)",
         {SQL_INTEGER, SQL_VARCHAR, SQL_INTEGER},
         {"{1}", "", "{t}|{2}"}},
    };
    for (const Family& f : families) {
        for (const bool atomic : {true, false}) {
            for (const Shape& shape : shapes) {
                for (const SQLULEN sets : {SQLULEN{1}, SQLULEN{2}}) {
                    const std::string options = atomic ? "EnableAtomicParamArrays=1;" : "EnableAtomicParamArrays=0;";
                    SCOPED_TRACE(std::string(f.family) + " " + f.version + " " + options + " " + shape.name + " " +
                                 std::to_string(sets) + " sets");
                    ScriptedDrdaServer peer(DrdaServerSettings{{"family", f.family}, {"version", f.version}});
                    Connection each(environment);
                    ASSERT_TRUE(SQL_SUCCEEDED(each.connect(peer.connectionString(options)))) << each.messages();
                    peer.answer(
                        DrdaAnswer{.sql = "INSERT INTO B1 VALUES (?)", .parameters = "A INTEGER", .affected = 1});
                    peer.answer(DrdaAnswer{.sql = "INSERT INTO B2 VALUES (?, ?)",
                                           .parameters = "V VARCHAR(10); W INTEGER",
                                           .affected = 1});
                    peer.answer(DrdaAnswer{.sql = "DELETE FROM B3", .affected = 2});
                    Statement batch(each);
                    ASSERT_SQL(batch, batch.prepare(shape.text));
                    // A server that describes no input leaves the parameters to their bindings.
                    SQLUSMALLINT describes = SQL_FALSE;
                    ASSERT_SQL(each, SQLGetFunctions(each, SQL_API_SQLDESCRIBEPARAM, &describes));
                    for (SQLUSMALLINT number = 1; describes == SQL_TRUE && number <= 3; ++number) {
                        SQLSMALLINT type = 0;
                        SQLULEN size = 0;
                        SQLSMALLINT digits = 0;
                        SQLSMALLINT nullable = 0;
                        ASSERT_SQL(batch, SQLDescribeParam(batch, number, &type, &size, &digits, &nullable));
                        EXPECT_EQ(type, shape.types[number - 1]) << "parameter " << number;
                    }
                    SQLINTEGER first[] = {7, 8};
                    SQLINTEGER second[] = {9, 10};
                    char texts[2][11] = {"abc", "de"};
                    SQLLEN textLengths[] = {SQL_NTS, SQL_NTS};
                    SQLINTEGER* integers[] = {first, second};
                    std::size_t integer = 0;
                    ASSERT_SQL(batch,
                               SQLSetStmtAttr(batch, SQL_ATTR_PARAMSET_SIZE,
                                              reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(sets)), 0));
                    for (SQLUSMALLINT number = 1; number <= 3; ++number) {
                        if (shape.types[number - 1] == SQL_VARCHAR) {
                            ASSERT_SQL(batch, SQLBindParameter(batch, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                                               10, 0, texts, sizeof texts[0], textLengths));
                        } else {
                            ASSERT_SQL(batch, SQLBindParameter(batch, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                                               0, 0, integers[integer++], 0, nullptr));
                        }
                    }
                    static_cast<void>(peer.takeRequests());
                    ASSERT_EQ(SQLExecute(batch), SQL_SUCCESS) << batch.messages();
                    while (SQL_SUCCEEDED(SQLMoreResults(batch))) {
                    }
                    const auto requests = peer.takeRequests();
                    const auto executions = commandsOf(requests, "EXCSQLSTT");
                    const std::size_t statements = shape.rows.size();
                    ASSERT_EQ(executions.size(), sets * statements);
                    for (std::size_t index = 0; index < executions.size(); ++index) {
                        const std::size_t set = index / statements;
                        EXPECT_EQ(field(executions[index], "parameters"),
                                  withValues(shape.rows[index % statements], first[set], second[set], texts[set]))
                            << index;
                        EXPECT_EQ(executions[index].chain, executions[set * statements].chain) << index;
                    }
                    // An atomic batch is one atomic chain for each set: begun before its first execution, ended
                    // behind its last.
                    const std::size_t brackets = atomic && f.atomicArrays ? sets : 0;
                    EXPECT_EQ(commandsOf(requests, "BGNATMCHN").size(), brackets);
                    EXPECT_EQ(commandsOf(requests, "ENDATMCHN").size(), brackets);
                    EXPECT_TRUE(peer.takeViolations().empty());
                }
            }
        }
    }
}

TEST_F(DriverStatementTest, ABatchWithFailingAndSucceedingStatementsWarnsOfTheFailure) {
    connect();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (1)", .affected = 1});
    server.answer(DrdaAnswer{.sql = "INSERT INTO U VALUES (1)", .sqlcode = -204, .sqlstate = "42704", .tokens = {"U"}});
    Statement statement(connection);
    const SQLRETURN result = statement.execDirect("INSERT INTO T VALUES (1); INSERT INTO U VALUES (1)");
    EXPECT_EQ(result, SQL_SUCCESS_WITH_INFO) << statement.messages();
    EXPECT_TRUE(hasState(statement, "42S02")) << statement.messages();
}

TEST_F(DriverStatementTest, ABatchWhoseDescriptionFailsReportsItAndLeavesTheCallsThatFollowTheirOwnDiagnostics) {
    struct Case {
        const char* name;
        DrdaServerSettings settings;
        const char* options;
        SQLRETURN described;
    };
    // A batch that is one unit fails as one; in any other a failed statement is a warning while another stands.
    const Case cases[] = {
        {"atomic", {{"family", "hostra"}, {"version", "10"}}, "EnableAtomicParamArrays=1;", SQL_ERROR},
        {"not atomic", {{"family", "hostra"}, {"version", "10"}}, "EnableAtomicParamArrays=0;", SQL_SUCCESS_WITH_INFO},
        {"luw", {}, "", SQL_SUCCESS_WITH_INFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrdaServer peer(c.settings);
        Connection each(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(each.connect(peer.connectionString(c.options)))) << each.messages();
        peer.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (1)", .affected = 1});
        peer.answer(DrdaAnswer{.sql = "INSERT INTO U VALUES (1)",
                               .sqlcode = -204,
                               .sqlstate = "42704",
                               .tokens = {"U"},
                               .sqlcodeAt = "prepare"});
        peer.answer(DrdaAnswer{.sql = "DELETE FROM V", .sqlcode = -204, .sqlstate = "42704", .tokens = {"V"}});
        Statement batch(each);
        ASSERT_SQL(batch, batch.prepare("INSERT INTO T VALUES (1); INSERT INTO U VALUES (1)"));
        SQLSMALLINT columns = -1;
        EXPECT_EQ(SQLNumResultCols(batch, &columns), c.described) << batch.messages();
        EXPECT_THAT(batch.messages(), HasSubstr("U is an undefined name"));
        // The describes of a batch that is one unit form no atomic chain: only its executions do.
        EXPECT_TRUE(commandsOf(peer.takeRequests(), "BGNATMCHN").empty());
        // The next call's diagnostics are its own, on its own handle.
        Statement other(each);
        EXPECT_EQ(other.execDirect("DELETE FROM V"), SQL_ERROR);
        EXPECT_THAT(other.states(), ElementsAre("42S02")) << other.messages();
        EXPECT_THAT(other.messages(), HasSubstr("V is an undefined name"));
    }
}

TEST_F(DriverStatementTest, ACallInABatchFailsThePrepare) {
    connect();
    Statement statement(connection);
    EXPECT_EQ(statement.execDirect("INSERT INTO T VALUES (1); CALL P(1)"), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("cannot hold a CALL statement")) << statement.messages();
    EXPECT_TRUE(server.takeRequests().empty());
}

TEST_F(DriverStatementTest, ATrailingSeparatorMakesNoBatch) {
    connect();
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 1", .affected = 2});
    Statement statement(connection);
    // Neither a separator at the end nor one in a comment makes a batch.
    for (const char* text : {"UPDATE T SET A = 1;  \n", "UPDATE T SET A = 1 -- ; DELETE FROM T\n"}) {
        SCOPED_TRACE(text);
        const SQLRETURN result = statement.execDirect(text);
        ASSERT_TRUE(result == SQL_SUCCESS || result == SQL_NO_DATA) << statement.messages();
        const auto immediate = commandsOf(server.takeRequests(), "EXCSQLIMM");
        ASSERT_EQ(immediate.size(), 1U);
        EXPECT_EQ(field(immediate[0], "sqlstt").substr(0, 18), "UPDATE T SET A = 1");
    }
}

TEST_F(DriverStatementTest, TheAtomicArrayAttributeTakesOnlyZeroOrOne) {
    connect();
    constexpr SQLINTEGER atomicArrays = 1057;
    Statement statement(connection);
    EXPECT_EQ(statement.set(atomicArrays, 2), SQL_ERROR);
    EXPECT_EQ(statement.set(atomicArrays, 0), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.get(atomicArrays), 0U);
    EXPECT_EQ(statement.set(atomicArrays, 1), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.get(atomicArrays), 1U);

    Connection withoutAtomicArrays(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(withoutAtomicArrays.connect(server.connectionString("EnableAtomicParamArrays=0;"))));
    Statement refused(withoutAtomicArrays);
    EXPECT_EQ(refused.set(atomicArrays, 1), SQL_ERROR);
    EXPECT_TRUE(hasState(refused, "HYC00")) << refused.messages();

    // A server without atomic arrays refuses every value, whatever the data source asks for.
    ScriptedDrdaServer early(DrdaServerSettings{{"family", "midra"}, {"version", "5"}, {"release", "10"}});
    Connection onEarly(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(onEarly.connect(early.connectionString("EnableAtomicParamArrays=1;"))))
        << onEarly.messages();
    Statement unsupported(onEarly);
    for (const SQLULEN value : {SQLULEN{0}, SQLULEN{1}}) {
        EXPECT_EQ(unsupported.set(atomicArrays, value), SQL_ERROR);
        EXPECT_TRUE(hasState(unsupported, "HYC00")) << unsupported.messages();
    }
}

/// Binds one integer column of a three-row array and executes it with the given set statuses on the way in.
struct IntegerArray {
    std::array<SQLINTEGER, 4> values{10, 20, 30, 40};
    std::array<SQLLEN, 4> lengths{0, 0, 0, 0};
    std::array<SQLUSMALLINT, 4> operations{SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    std::array<SQLUSMALLINT, 4> statuses{99, 99, 99, 99};
    SQLULEN processed = 0;

    SQLRETURN run(Statement& statement, std::string_view text, std::size_t rows) {
        statement.set(SQL_ATTR_PARAMSET_SIZE, rows);
        statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data());
        statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations.data());
        statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values.data(), 0,
                         lengths.data());
        if (!SQL_SUCCEEDED(statement.prepare(text))) {
            return SQL_ERROR;
        }
        return SQLExecute(statement);
    }
};

TEST_F(DriverStatementTest, AnArrayGoesAsOneChainAndAFailingRowFailsAloneUnlessTheArrayIsAtomic) {
    struct Case {
        const char* family;
        const char* version;
        const char* options;
        std::size_t executions;
        SQLRETURN result;
        std::array<SQLUSMALLINT, 3> statuses;
    };
    // Without multi-row input (Hostra, Midra 5) and with atomic arrays off the rows go as commands of their own; a
    // multi-row command stands or falls as one. Where the server does not describe input (Midra 5 before release 20),
    // the statement is prepared in the chain, ahead of the first row.
    const Case cases[] = {
        {"hostra",
         "10",
         "EnableAtomicParamArrays=0;",
         3,
         SQL_SUCCESS_WITH_INFO,
         {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}},
        {"luw",
         "10",
         "EnableAtomicParamArrays=0;",
         3,
         SQL_SUCCESS_WITH_INFO,
         {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}},
        {"luw",
         "10",
         "",
         1,
         SQL_ERROR,
         {SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE}},
        {"midra", "5", "", 3, SQL_SUCCESS_WITH_INFO, {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.version + " " + c.options);
        server.configure({{"family", c.family}, {"version", c.version}});
        Connection arrays(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(arrays.connect(server.connectionString(c.options)))) << arrays.messages();
        static_cast<void>(server.takeRequests());
        server.answer(DrdaAnswer{
            .sql = "INSERT INTO T VALUES (?)", .parameters = "A INTEGER", .affected = 1, .rowErrors = "2,-803,23505,"});
        Statement statement(arrays);
        IntegerArray array;
        EXPECT_EQ(array.run(statement, "INSERT INTO T VALUES (?)", 3), c.result) << statement.messages();
        EXPECT_TRUE(hasState(statement, "23000")) << statement.messages();
        EXPECT_TRUE(std::equal(c.statuses.begin(), c.statuses.end(), array.statuses.begin()))
            << array.statuses[0] << array.statuses[1] << array.statuses[2];
        const auto requests = server.takeRequests();
        const auto executions = commandsOf(requests, "EXCSQLSTT");
        ASSERT_EQ(executions.size(), c.executions);
        EXPECT_EQ(executions.front().chain, executions.back().chain);
        const auto prepares = commandsOf(requests, "PRPSQLSTT");
        ASSERT_EQ(prepares.size(), 1U);
        EXPECT_EQ(prepares.front().chain == executions.front().chain, std::string_view(c.family) == "midra");
        std::string values;
        for (const DrdaReceivedRequest& execution : executions) {
            values += field(execution, "parameters");
        }
        EXPECT_EQ(values, c.executions == 3 ? "102030" : "10\n20\n30");
        if (c.result != SQL_ERROR) {
            SQLLEN count = 0;
            ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
            EXPECT_EQ(count, 2);
        }
    }
}

// Where the server does not describe input, an array's chain carries the statement's prepare ahead of the first
// row. When a later row's value is refused, that chain is given up unsent, and the next execution prepares the
// statement again: also where it ran before and the end of its unit of work let its prepared form go.
TEST_F(DriverStatementTest, AnArraysPrepareGivenUpWithItsUnsentChainIsMadeAgain) {
    server.configure({{"family", "midra"}, {"version", "5"}});
    Connection arrays(environment);
    ASSERT_TRUE(SQL_SUCCEEDED(arrays.connect(server.connectionString("")))) << arrays.messages();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A INTEGER", .affected = 1});
    Statement statement(arrays);
    constexpr std::size_t sets = 3;
    std::array<std::array<char, 8>, sets> values{{{"1"}, {"2"}, {"3"}}};
    std::array<SQLLEN, sets> lengths{SQL_NTS, SQL_NTS, SQL_NTS};
    statement.set(SQL_ATTR_PARAMSET_SIZE, sets);
    statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, values.data(),
                                       sizeof values[0], lengths.data()));
    statement.require(statement.prepare("INSERT INTO T VALUES (?)"));
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    // Under autocommit the unit of work ends with the statement's close, and this server forgets the prepare.
    statement.require(SQLFreeStmt(statement, SQL_CLOSE));
    static_cast<void>(server.takeRequests());

    values[1] = {"x"};
    EXPECT_EQ(SQLExecute(statement), SQL_ERROR);
    EXPECT_TRUE(hasState(statement, "22018")) << statement.messages();
    EXPECT_TRUE(commandsOf(server.takeRequests(), "EXCSQLSTT").empty());

    values[1] = {"5"};
    EXPECT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    const auto requests = server.takeRequests();
    const auto prepares = commandsOf(requests, "PRPSQLSTT");
    const auto executions = commandsOf(requests, "EXCSQLSTT");
    ASSERT_EQ(prepares.size(), 1U);
    ASSERT_EQ(executions.size(), sets);
    EXPECT_EQ(prepares.front().chain, executions.front().chain);
    std::string sent;
    for (const DrdaReceivedRequest& execution : executions) {
        sent += field(execution, "parameters") + "|";
    }
    EXPECT_EQ(sent, "1|5|3|");
}

TEST_F(DriverStatementTest, ARowThatTheDriverRefusesFailsAloneAndNoRowGoesOut) {
    // A multi-row atomic command, and rows of their own: the value is refused before the chain is sent, so that no
    // row of the array reaches the server, and the statement runs again with values it takes.
    struct Case {
        const char* options;
        std::size_t refused;
    };
    const Case cases[] = {{"", 0}, {"", 2}, {"EnableAtomicParamArrays=0;", 0}, {"EnableAtomicParamArrays=0;", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " row " + std::to_string(c.refused));
        server.configure({{"family", "luw"}, {"version", "10"}});
        Connection arrays(environment);
        ASSERT_TRUE(SQL_SUCCEEDED(arrays.connect(server.connectionString(c.options)))) << arrays.messages();
        server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A SMALLINT", .affected = 1});
        Statement statement(arrays);
        constexpr std::size_t sets = 3;
        std::array<std::array<char, 8>, sets> values{{{"1"}, {"2"}, {"3"}}};
        values[c.refused] = {"40000"};
        std::array<SQLLEN, sets> lengths{SQL_NTS, SQL_NTS, SQL_NTS};
        std::array<SQLUSMALLINT, sets> statuses{99, 99, 99};
        SQLULEN processed = 0;
        statement.set(SQL_ATTR_PARAMSET_SIZE, sets);
        statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data());
        statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
        statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, values.data(),
                                           sizeof values[0], lengths.data()));
        statement.require(statement.prepare("INSERT INTO T VALUES (?)"));
        static_cast<void>(server.takeRequests());
        EXPECT_EQ(SQLExecute(statement), SQL_ERROR);
        ASSERT_THAT(statement.states(), ElementsAre("22003")) << statement.messages();
        SQLLEN row = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        EXPECT_EQ(row, static_cast<SQLLEN>(c.refused + 1));
        std::array<SQLUSMALLINT, sets> expected{SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED};
        expected[c.refused] = SQL_PARAM_ERROR;
        EXPECT_EQ(statuses, expected);
        EXPECT_EQ(processed, c.refused + 1);
        EXPECT_EQ(commandsOf(server.takeRequests(), "EXCSQLSTT").size(), 0U);

        values[c.refused] = {"4"};
        EXPECT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
        std::string sent;
        for (const DrdaReceivedRequest& execution : commandsOf(server.takeRequests(), "EXCSQLSTT")) {
            sent += field(execution, "parameters") + "|";
        }
        std::string rows[] = {"1", "2", "3"};
        rows[c.refused] = "4";
        const bool multiRow = std::string_view(c.options).empty();
        EXPECT_EQ(sent, multiRow ? rows[0] + "\n" + rows[1] + "\n" + rows[2] + "|"
                                 : rows[0] + "|" + rows[1] + "|" + rows[2] + "|");
    }
}

// An array whose value is a large object runs one set at a time, as an execution of one row with its EXTDTA behind
// it, on every family and in both array modes. Announcing the whole array in the command of one set once made the
// server wait for rows that never came, or the driver refuse the array as one whose command promises too much.
TEST_F(DriverStatementTest, AnArrayOfLargeObjectsRunsWholeOnEveryFamily) {
    struct Family {
        const char* family;
        const char* version;
    };
    const Family families[] = {{"luw", "10"}, {"midra", "7"}, {"hostra", "10"}};
    for (const Family& f : families) {
        for (const char* options : {"", "EnableAtomicParamArrays=0;"}) {
            SCOPED_TRACE(std::string(f.family) + " " + f.version + " " + options);
            server.configure({{"family", f.family}, {"version", f.version}});
            Connection lobs(environment);
            ASSERT_TRUE(SQL_SUCCEEDED(lobs.connect(server.connectionString(options)))) << lobs.messages();
            server.answer(DrdaAnswer{.sql = "INSERT INTO L VALUES (?)", .parameters = "B BLOB(1K)", .affected = 1});
            Statement statement(lobs);
            constexpr std::size_t sets = 2;
            std::array<std::array<unsigned char, 4>, sets> values{{{0xAB, 0xCD, 0xEF, 0x01}, {0x02, 0x03}}};
            std::array<SQLLEN, sets> lengths{4, 2};
            std::array<SQLUSMALLINT, sets> statuses{99, 99};
            SQLULEN processed = 0;
            statement.set(SQL_ATTR_PARAMSET_SIZE, sets);
            statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data());
            statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
            statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 256, 0,
                                               values.data(), sizeof values[0], lengths.data()));
            statement.require(statement.prepare("INSERT INTO L VALUES (?)"));
            static_cast<void>(server.takeRequests());
            ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
            EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
            EXPECT_EQ(processed, sets);
            // Each set as the server read it. The server describes the column as a BLOB, so the first set's value
            // goes as a large object, in an EXTDTA behind its row.
            const auto executions = commandsOf(server.takeRequests(), "EXCSQLSTT");
            ASSERT_EQ(executions.size(), sets);
            EXPECT_EQ(field(executions[0], "parameters") + "|" + field(executions[1], "parameters"), "ABCDEF01|0203");
            EXPECT_EQ(field(executions[0], "extdta"), "4");
            EXPECT_TRUE(server.takeViolations().empty());
        }
    }
}

/// A server that takes no multi-row input runs each row of an array as a command of its own.
class DriverArrayTest : public DriverStatementTest {
protected:
    DriverArrayTest() { server.configure({{"family", "hostra"}, {"version", "10"}}); }
};

TEST_F(DriverStatementTest, AnIgnoredSetIsLeftOutOfAMultiRowCommand) {
    connect();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A INTEGER", .affected = 1});
    Statement statement(connection);
    IntegerArray array;
    array.operations[2] = SQL_PARAM_IGNORE;
    EXPECT_EQ(array.run(statement, "INSERT INTO T VALUES (?)", 4), SQL_SUCCESS) << statement.messages();
    EXPECT_THAT(array.statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS));
    const auto executions = commandsOf(server.takeRequests(), "EXCSQLSTT");
    ASSERT_EQ(executions.size(), 1U);
    EXPECT_EQ(field(executions[0], "nbrrow"), "3");
    EXPECT_EQ(field(executions[0], "parameters"), "10\n20\n40");
}

TEST_F(DriverStatementTest, AnArrayWhoseFirstParameterComesInPiecesWritesEachSetOnce) {
    connect();
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A VARCHAR(20)", .affected = 1});
    Statement statement(connection);
    constexpr SQLULEN sets = 4;
    std::array<SQLLEN, sets> lengths{};
    lengths.fill(SQL_LEN_DATA_AT_EXEC(0));
    std::array<char, sets> unused{};
    std::array<SQLUSMALLINT, sets> operations{SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                                              SQL_PARAM_PROCEED};
    std::array<SQLUSMALLINT, sets> statuses{99, 99, 99, 99};
    statement.set(SQL_ATTR_PARAMSET_SIZE, sets);
    statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data());
    statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations.data());
    statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, unused.data(), 1,
                                       lengths.data()));
    statement.require(statement.prepare("INSERT INTO T VALUES (?)"));
    SQLRETURN result = SQLExecute(statement);
    std::size_t asked = 0;
    while (result == SQL_NEED_DATA && asked < 10) {
        SQLPOINTER token = nullptr;
        result = SQLParamData(statement, &token);
        if (result != SQL_NEED_DATA) {
            break;
        }
        ++asked;
        // Three pieces a set; the ignored set is never asked for.
        for (const std::string& piece : {std::string("set"), std::string(" "), std::to_string(asked)}) {
            statement.require(
                SQLPutData(statement, const_cast<char*>(piece.data()), static_cast<SQLLEN>(piece.size())));
        }
    }
    EXPECT_EQ(result, SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(asked, 3U);
    EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
    std::string sent;
    for (const DrdaReceivedRequest& execution : commandsOf(server.takeRequests(), "EXCSQLSTT")) {
        sent += field(execution, "parameters") + "|";
    }
    EXPECT_EQ(sent, "set 1\nset 2\nset 3|");
}

TEST_F(DriverArrayTest, AnIgnoredSetIsNeitherSentNorReported) {
    connect("EnableAtomicParamArrays=0;");
    server.answer(DrdaAnswer{.sql = "INSERT INTO T VALUES (?)", .parameters = "A INTEGER", .affected = 1});
    Statement statement(connection);
    IntegerArray array;
    array.operations[1] = SQL_PARAM_IGNORE;
    EXPECT_EQ(array.run(statement, "INSERT INTO T VALUES (?)", 4), SQL_SUCCESS) << statement.messages();
    EXPECT_THAT(array.statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
    const auto executions = commandsOf(server.takeRequests(), "EXCSQLSTT");
    ASSERT_EQ(executions.size(), 3U);
    EXPECT_EQ(field(executions[0], "parameters") + field(executions[1], "parameters") +
                  field(executions[2], "parameters"),
              "103040");
}

/// The values of one column in each row of the statement's current result.
std::vector<std::string> columnOfRows(Statement& statement, std::size_t column) {
    std::vector<std::string> values;
    for (const auto& row : statement.rows()) {
        values.push_back(row.at(column));
    }
    return values;
}

TEST(DriverCatalogTest, ALocationNamedConnectionGivesEachIndexAndKeyColumnOnce) {
    // Names with signs and blanks, which a Database-named connection's one-row-per-index lists would count.
    constexpr const char* dictionary = R"({"tables": [
        {"schema": "TESTER", "name": "PARENT", "type": "T",
         "columns": [{"name": "P 1", "type": "INTEGER", "length": 4, "nullable": false},
                     {"name": "P-2", "type": "INTEGER", "length": 4, "nullable": false}],
         "primary_key": {"name": "PK P", "columns": ["P 1", "P-2"]}},
        {"schema": "TESTER", "name": "MY T", "type": "T",
         "columns": [{"name": "A-B-C", "type": "INTEGER", "length": 4, "nullable": false},
                     {"name": "MY COL", "type": "INTEGER", "length": 4, "nullable": false}],
         "indexes": [{"name": "IX 1", "schema": "TESTER", "unique": "U", "columns": ["+A-B-C", "-MY COL"],
                      "clustered": false, "cardinality": 7}],
         "foreign_keys": [{"name": "FK 1", "columns": ["MY COL", "A-B-C"], "table_schema": "TESTER",
                           "table": "PARENT", "update_rule": "A", "delete_rule": "C"}]}],
        "locations": ["TESTDB"]})";
    struct Family {
        const char* name;
        DrdaServerSettings settings;
    };
    const std::vector<Family> families = {
        {"hostra 10", {{"family", "hostra"}, {"version", "10"}}},
        {"midra 7", {{"family", "midra"}, {"version", "7"}, {"release", "10"}}},
    };
    OdbcSandbox sandbox;
    Environment environment;
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer server(family.settings);
        server.declareCatalog(dictionary);
        std::string text = server.connectionString();
        text.replace(text.find("Database=TESTDB;"), 16, "Location=TESTDB;");
        Connection connection(environment, text);
        Statement statement(connection);
        auto name = [](const char* value) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(value)); };
        statement.require(SQLStatistics(statement, nullptr, 0, name("TESTER"), SQL_NTS, name("MY T"), SQL_NTS,
                                        SQL_INDEX_ALL, SQL_QUICK));
        std::vector<std::string> indexColumns;
        for (const auto& row : statement.rows()) {
            if (row.at(5) != "NULL") {
                indexColumns.push_back(row.at(8));
            }
        }
        EXPECT_THAT(indexColumns, ElementsAre("A-B-C", "MY COL"));
        statement.require(SQLFreeStmt(statement, SQL_CLOSE));
        statement.require(SQLForeignKeys(statement, nullptr, 0, name("TESTER"), SQL_NTS, name("PARENT"), SQL_NTS,
                                         nullptr, 0, name("TESTER"), SQL_NTS, name("MY T"), SQL_NTS));
        EXPECT_THAT(columnOfRows(statement, 7), ElementsAre("MY COL", "A-B-C"));
    }
}

/// A statement that the server works on until an interrupt comes, and then answers as interrupted.
void scriptLongStatement(ScriptedDrdaServer& server) {
    DrdaScript script;
    script.match = "EXCSQLIMM";
    script.sqlcode = -952;
    script.sqlstate = "57014";
    script.delay = std::chrono::milliseconds(60000);
    server.script(script);
}

TEST_F(DriverStatementTest, SQLCancelFromAnotherThreadEndsTheCallAndTheConnectionStaysUsable) {
    connect();
    scriptLongStatement(server);
    Statement statement(connection);
    SQLRETURN result = SQL_SUCCESS;
    std::thread running([&] { result = statement.execDirect("UPDATE T SET A = 1"); });
    server.awaitRequest("EXCSQLIMM");
    EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
    running.join();
    EXPECT_EQ(result, SQL_ERROR);
    EXPECT_TRUE(hasState(statement, "HY008")) << statement.messages();
    const auto interrupts = commandsOf(server.takeRequests(), "INTRDBRQS");
    ASSERT_EQ(interrupts.size(), 1U);
    EXPECT_NE(field(interrupts[0], "interrupted"), "0");
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 2", .affected = 5});
    EXPECT_EQ(statement.execDirect("UPDATE T SET A = 2"), SQL_SUCCESS) << statement.messages();
}

TEST_F(DriverStatementTest, AnAsynchronousExecutionIsStillExecutingUntilItsReplyCame) {
    connect();
    DrdaScript slow;
    slow.match = "EXCSQLIMM";
    slow.delay = std::chrono::milliseconds(300);
    server.script(slow);
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 1", .affected = 3});
    Statement statement(connection);
    ASSERT_EQ(statement.set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS) << statement.messages();
    // The call returns while the server still holds the statement.
    ASSERT_EQ(statement.execDirect("UPDATE T SET A = 1"), SQL_STILL_EXECUTING) << statement.messages();
    server.awaitRequest("EXCSQLIMM");
    // Polling is the only completion signal that asynchronous execution has here (the notification attribute takes
    // an event handle that this platform does not have), so the calls are spaced out until the reply has come.
    SQLRETURN result = SQL_STILL_EXECUTING;
    for (int polls = 0; polls < 500 && result == SQL_STILL_EXECUTING; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = statement.execDirect("UPDATE T SET A = 1");
    }
    EXPECT_EQ(result, SQL_SUCCESS) << statement.messages();
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(commandsOf(server.takeRequests(), "EXCSQLIMM").size(), 1U);
}

TEST_F(DriverStatementTest, AQueryTimeOutInterruptsTheStatementAndTheConnectionStaysUsable) {
    connect();
    scriptLongStatement(server);
    Statement statement(connection);
    ASSERT_EQ(statement.set(SQL_ATTR_QUERY_TIMEOUT, 1), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.execDirect("UPDATE T SET A = 1"), SQL_ERROR);
    EXPECT_TRUE(hasState(statement, "HYT00")) << statement.messages();
    EXPECT_EQ(commandsOf(server.takeRequests(), "INTRDBRQS").size(), 1U);
    server.answer(DrdaAnswer{.sql = "UPDATE T SET A = 2", .affected = 5});
    EXPECT_EQ(statement.execDirect("UPDATE T SET A = 2"), SQL_SUCCESS) << statement.messages();
}

} // namespace
} // namespace vantorel::test
