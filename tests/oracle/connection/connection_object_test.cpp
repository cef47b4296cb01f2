// An Oracle connection without a server: prompting, and the loads that end with the transaction.

#include "framework/connection/environment.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/login_prompt.h"
#include "oracle/connection/messages.h"
#include "oracle/directpath/direct_path_load.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"
#include "tests/oracle/directpath/test_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConnectionObject : public ErrorTest {
protected:
    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
};

struct PromptCase {
    const char* name;
    SQLUSMALLINT completion;
    std::u16string user;
    std::u16string password;
    bool withPort;
    bool prompts;
};

// The dialog double cancels, so a prompt fails with nothing posted; without a prompt the connect is attempted, and
// fails for want of a server.
TEST_F(ConnectionObject, PromptsOnlyWhereTheCompletionAllowsAndSomethingIsMissing) {
    static int dialogs = 0;
    const auto cancel = [](SQLHWND, BaseConnection&, OracleDialogFields& fields) {
        ++dialogs;
        EXPECT_STREQ(fields.host.data(), "db.example");
        return -1;
    };
    const PromptCase cases[] = {
        {"complete, no password", SQL_DRIVER_COMPLETE, u"scott", u"", true, true},
        {"complete, external user", SQL_DRIVER_COMPLETE, u"/", u"", true, false},
        {"complete required, user without password", SQL_DRIVER_COMPLETE_REQUIRED, u"scott", u"", true, true},
        // Without a user name the logon is external.
        {"complete required, no user", SQL_DRIVER_COMPLETE_REQUIRED, u"", u"", true, false},
        {"complete, no user, no port", SQL_DRIVER_COMPLETE, u"", u"", false, false},
        // A port that is not given is 1521: nothing is missing.
        {"complete, no port", SQL_DRIVER_COMPLETE, u"scott", u"tiger", false, false},
        {"prompt, all there", SQL_DRIVER_PROMPT, u"scott", u"tiger", true, true},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = 0;
        connection.ora.host.text = u"db.example";
        // Port 1 of a name that does not resolve: the attempt fails at once.
        connection.ora.port.text = c.withPort ? u"1" : u"";
        connection.ora.sid.text = u"ORCL";
        ASSERT_EQ(connection.setUserName(c.user), Status::Ok);
        ASSERT_EQ(connection.setPassword(c.password), Status::Ok);
        const ErrorMark mark;
        EXPECT_EQ(completeOracleConnectInfo(connection, {.window = nullptr, .completion = c.completion}, cancel),
                  Status::Failed);
        EXPECT_EQ(dialogs, c.prompts ? 1 : 0);
        if (c.prompts) {
            EXPECT_THAT(mark.since(), IsEmpty()) << "a cancelled dialog posts nothing";
        }
        mark.removeSince();
    }
}

// A dialog that the user cancelled is no failure: the connection stays unconnected, which SQLDriverConnect answers
// with SQL_NO_DATA. A dialog that could not be shown fails.
TEST_F(ConnectionObject, ACancelledDialogLeavesTheConnectionUnconnected) {
    connection.ora.host.text = u"db.example";
    connection.ora.port.text = u"1";
    connection.ora.sid.text = u"ORCL";
    ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
    const auto cancelled = [](SQLHWND, BaseConnection&, OracleDialogFields&) { return int{DialogCancelled}; };
    const auto notShown = [](SQLHWND, BaseConnection&, OracleDialogFields&) { return int{DialogNotShown}; };
    const ErrorMark mark;
    EXPECT_EQ(completeOracleConnectInfo(connection, {.completion = SQL_DRIVER_COMPLETE}, cancelled), Status::Ok);
    EXPECT_FALSE(connection.session.connected);
    EXPECT_EQ(completeOracleConnectInfo(connection, {.completion = SQL_DRIVER_PROMPT}, notShown), Status::Failed);
    EXPECT_THAT(mark.since(), IsEmpty());
}

TEST_F(ConnectionObject, WithoutPromptingMissingInformationFailsBeforeAnyTraffic) {
    static int dialogs = 0;
    const auto accept = [](SQLHWND, BaseConnection&, OracleDialogFields&) { return ++dialogs, 0; };
    connection.ora.host.text = u"db.example";
    connection.ora.sid.text = u"ORCL";
    ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
    EXPECT_EQ(completeOracleConnectInfo(connection, {.window = nullptr, .completion = SQL_DRIVER_NOPROMPT}, accept),
              Status::Failed);
    EXPECT_EQ(dialogs, 0);
    EXPECT_THAT(errors.describe(), ::testing::HasSubstr("incomplete"));
}

class FakeLoad : public PendingDirectPathLoad {
public:
    FakeLoad(std::vector<std::string>& log, std::string name, TTCStatus outcome = TTCStatus::Ok)
        : log_(log), name_(std::move(name)), outcome_(outcome) {}
    ~FakeLoad() override { log_.push_back(name_ + " gone"); }
    TTCStatus finish() override {
        log_.push_back(name_ + " finish");
        return outcome_;
    }
    TTCStatus abort() override {
        log_.push_back(name_ + " abort");
        return outcome_;
    }
    std::unique_ptr<TTCStmt>& cursor() override { return cursor_; }

private:
    std::vector<std::string>& log_;
    std::string name_;
    TTCStatus outcome_;
    std::unique_ptr<TTCStmt> cursor_;
};

class FakeStatement : public PendingLoadStatement {
public:
    FakeStatement(std::vector<std::string>& log, std::string name, TTCStatus outcome = TTCStatus::Ok)
        : log_(log), name_(std::move(name)), outcome_(outcome) {}
    TTCStatus finishLoad() override {
        log_.push_back(name_ + " finish");
        return outcome_;
    }
    TTCStatus abortLoad() override {
        log_.push_back(name_ + " abort");
        return outcome_;
    }
    void clearLoadStarted() override { loadStarted = false; }

    bool loadStarted = true;

private:
    std::vector<std::string>& log_;
    std::string name_;
    TTCStatus outcome_;
};

// The statements' loads end before those whose statement has gone, the latest first in each list; a statement is
// listed once.
TEST_F(ConnectionObject, StatementsLoadsEndFirstThenTheHandedOverOnes) {
    std::vector<std::string> log;
    FakeStatement first(log, "statement 1");
    FakeStatement second(log, "statement 2");
    connection.addPendingLoadStatement(first);
    connection.addPendingLoadStatement(second);
    connection.addPendingLoadStatement(first);
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "cursor 1"));
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "cursor 2"));
    // No session: the loads end, then the commit itself fails.
    EXPECT_EQ(connection.endTransaction(TransactionEnd::Commit), Status::Failed);
    EXPECT_THAT(log, ElementsAre("statement 2 finish", "statement 1 finish", "cursor 2 finish", "cursor 2 gone",
                                 "cursor 1 finish", "cursor 1 gone"));
    EXPECT_FALSE(first.loadStarted);
    EXPECT_FALSE(second.loadStarted);
    EXPECT_TRUE(connection.pendingLoadStatements.empty());
    EXPECT_TRUE(connection.pendingLoadCursors.empty());
    errors.clear();
}

// A failing finish stops the walk: that statement, though no longer started, and the ones not reached stay listed.
TEST_F(ConnectionObject, AFailingStatementLoadStopsTheTransactionsEnd) {
    std::vector<std::string> log;
    FakeStatement first(log, "statement 1");
    FakeStatement second(log, "statement 2", TTCStatus::Error);
    FakeStatement third(log, "statement 3");
    for (FakeStatement* statement : {&first, &second, &third}) {
        connection.addPendingLoadStatement(*statement);
    }
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "cursor"));
    EXPECT_EQ(connection.endTransaction(TransactionEnd::Commit), Status::Failed);
    EXPECT_THAT(log, ElementsAre("statement 3 finish", "statement 2 finish"));
    EXPECT_THAT(connection.pendingLoadStatements, ElementsAre(&first, &second));
    EXPECT_FALSE(second.loadStarted);
    EXPECT_TRUE(first.loadStarted);
    connection.removePendingLoadStatement(second);
    EXPECT_THAT(connection.pendingLoadStatements, ElementsAre(&first));
    log.clear();
    // Without a session nothing is sent; both lists are emptied before the session goes.
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
    EXPECT_TRUE(connection.pendingLoadStatements.empty());
    EXPECT_FALSE(first.loadStarted);
    EXPECT_THAT(log, ElementsAre("cursor gone"));
    errors.clear();
}

// ServerName and the files of TNSNamesFile are taken in the application's code page, and a name that is too long is
// refused by its message.
TEST_F(ConnectionObject, NamesAndPathsAreConvertedInTheApplicationsCodePage) {
    const TemporaryDirectory folder;
    const std::filesystem::path directory = folder.path() / u8"tns-\u00fc";
    std::filesystem::create_directories(directory);
    const std::filesystem::path file = directory / "tnsnames.ora";
    std::ofstream(file) << "\xc3\x84LIAS = (DESCRIPTION = (ADDRESS = (HOST = 127.0.0.1)(PORT = 1))"
                           "(CONNECT_DATA = (SID = ORCL)))\n";
    connection.conversion.applicationCodePage = 106;
    // As a data source gives it; the next attempt, as the framework's retries make it, starts from it again.
    connection.ora.serverName = {u"\u00c4LIAS", OptionSource::DataSource};
    connection.ora.tnsFiles = {file.u16string()};
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(connection.connectSession(), Status::Failed);
        // Found: the attempt went to the entry's port, which refuses.
        EXPECT_THAT(errors.describe(), ::testing::HasSubstr("08001"));
        errors.clear();
    }
    connection.ora.serverName.text = std::u16string(300, u'N');
    EXPECT_EQ(connection.connectSession(), Status::Failed);
    EXPECT_THAT(errors.numbers(), ::testing::Contains(MessageId(OracleConnectionMessage::NameTooLong)));
    errors.clear();
}

// The latest load ends first; one that fails stays with those not reached, and nothing else is ended.
TEST_F(ConnectionObject, OpenLoadsEndBeforeTheTransactionLatestFirst) {
    std::vector<std::string> log;
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "first"));
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "second", TTCStatus::Error));
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "third"));
    EXPECT_EQ(connection.endTransaction(TransactionEnd::Rollback), Status::Failed);
    EXPECT_THAT(log, ElementsAre("third abort", "third gone", "second abort"));
    EXPECT_EQ(connection.pendingLoadCursors.size(), 2U);
    // A disconnect leaves no load behind the session that it used.
    log.clear();
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
    EXPECT_TRUE(connection.pendingLoadCursors.empty());
    EXPECT_THAT(log, ElementsAre("second gone", "first gone"));
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// The rotation that a backup connection continues is brought into the range of a description with fewer addresses:
// the walk reads no address past the end, and ends when it has come round.
TEST_F(ConnectionObject, AnAddressRotationFromALongerEntryStaysInRange) {
    const TemporaryDirectory folder;
    const std::string file = folder.file("tnsnames.ora");
    // Port 1 on loopback refuses at once.
    std::ofstream(file) << "SHORT = (DESCRIPTION = (ADDRESS_LIST = (ADDRESS = (HOST = 127.0.0.1)(PORT = 1))"
                           "(ADDRESS = (HOST = 127.0.0.1)(PORT = 1)))(CONNECT_DATA = (SID = ORCL)))\n";
    connection.ora.serverName.text = u"SHORT";
    connection.ora.tnsFiles = {std::u16string(file.begin(), file.end())};
    handle.failover.addressRotation = 7;
    handle.failover.active = true;
    EXPECT_EQ(connection.connectSession(), Status::Failed);
    EXPECT_EQ(handle.failover.addressRotation, 1U);
    EXPECT_THAT(errors.describe(), ::testing::HasSubstr("08001"));
    errors.clear();
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

class ConnectedObject : public ConnectionObject {
protected:
    void connect(const std::string& answers, OracleServerSettings settings = {}) {
        std::ofstream(answersFile) << answers;
        settings.emplace("answers", answersFile);
        server.emplace(settings);
        connection.ora.host = {std::u16string(server->host().begin(), server->host().end()),
                               OptionSource::ConnectionString};
        const std::string port = std::to_string(server->port());
        connection.ora.port = {std::u16string(port.begin(), port.end()), OptionSource::ConnectionString};
        connection.ora.serviceName = {u"ORCL", OptionSource::ConnectionString};
        ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
        ASSERT_EQ(connection.setPassword(u"tiger"), Status::Ok);
        ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
        // As the framework marks a session that it has connected.
        connection.session.connected = true;
    }

    const TemporaryDirectory folder;
    const std::string answersFile = folder.file("answers.json");
    std::optional<OracleServer> server;
};

constexpr const char* sessionAnswers = R"({
 "alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ": {"rowCount": 0},
 "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL": {"columns": [{"name": "E", "type": 1, "size": 128}, {"name": "D", "type": 1, "size": 6}, {"name": "S", "type": 1, "size": 6}], "rows": [["A_VERY_LONG_EDITION_NAME_OF_THIRTY", "-05:00", "+05:30"]]},
 "SELECT DUMP(TO_TIMESTAMP_TZ('1999-12-0111:00:00','YYYY-MM-DDHH:MI:SSTZR')) FROM DUAL": {"columns": [{"name": "D", "type": 1, "size": 512}], "rows": [["Typ=181 Len=13: 120,199,12,1,12,1,1,0,0,0,0,0,0,0,0,0,4,1"]]}
})";

TEST_F(ConnectedObject, TheSessionsZonesEditionAndRegionIdAreAskedOfTheServer) {
    connect(sessionAnswers);
    // The edition column is wide enough for a name longer than 16 bytes.
    EXPECT_EQ(connection.currentEdition, u"A_VERY_LONG_EDITION_NAME_OF_THIRTY");
    EXPECT_EQ(connection.timeZones.databaseHours, -5);
    EXPECT_EQ(connection.timeZones.sessionHours, 5);
    EXPECT_EQ(connection.timeZones.sessionMinutes, 30);
    // AL32UTF8 and AL16UTF16, as the server's character sets, from their converters.
    EXPECT_EQ(connection.dbCharMinBytes, 1U);
    EXPECT_EQ(connection.dbCharMaxBytes, 3U);
    EXPECT_EQ(connection.nationalCharMinBytes, 2U);
    EXPECT_EQ(connection.nationalCharMaxBytes, 2U);
    std::uint16_t region = 0;
    bool found = false;
    ASSERT_EQ(connection.getSessionTimeZoneRegionId(region, found), Status::Ok) << errors.describe();
    EXPECT_TRUE(found);
    EXPECT_EQ(region, 0x0104);
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// The engine keeps the session's zone less the database's, from the logon on; a statement that sets the session's
// zone has the server report the new one, and the difference follows.
TEST_F(ConnectedObject, TheEngineKeepsTheSessionsZoneLessTheDatabases) {
    connect(sessionAnswers);
    const TTCTimeZone& zone = connection.serverValues.timeZone;
    const auto offset = [](int hours, int minutes) { return std::pair(hours, minutes); };
    EXPECT_EQ(offset(zone.clientHours, zone.clientMinutes), offset(-5, 0));
    EXPECT_EQ(offset(zone.serverHours, zone.serverMinutes), offset(5, 30));
    EXPECT_EQ(offset(zone.deltaHours, zone.deltaMinutes), offset(10, 30));
    ASSERT_EQ(connection.runInternalSql(u"alter session set TIME_ZONE = '-08:45'"), Status::Ok) << errors.describe();
    EXPECT_EQ(offset(zone.serverHours, zone.serverMinutes), offset(-8, -45));
    EXPECT_EQ(offset(zone.deltaHours, zone.deltaMinutes), offset(-3, -45));
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// A direct-path load takes the zones that the connection found: a time without a zone is the session's (+05:30), and
// a TIMESTAMP WITH LOCAL TIME ZONE is kept in the database's (-05:00).
TEST_F(ConnectedObject, ADirectPathLoadTakesItsZonesFromTheConnection) {
    std::ofstream(folder.file("tables.json"))
        << R"({"Z": {"columns": [{"name": "TZ", "type": 181}, {"name": "LTZ", "type": 231}]}})";
    connect(sessionAnswers, {{"tables", folder.file("tables.json")}});
    std::unique_ptr<TTCStmt> loader;
    ASSERT_EQ(connection.newTtcCursor(loader), Status::Ok) << errors.describe();
    const std::u16string_view names[] = {u"TZ", u"LTZ"};
    ASSERT_EQ(loader->prepareBulkLoad(std::nullopt, u"Z", names, 0), TTCStatus::Ok) << errors.describe();
    TestRows source({TestRows::Row{"2004-02-29 10:00:00", "2004-02-29 10:00:00"}});
    ConversionSettings settings;
    BaseErrorList diagnostics;
    ASSERT_EQ(loader->sendBulkLoadRows(source, diagnostics, {}, {&settings, nullptr}), TTCStatus::Ok)
        << errors.describe();
    ASSERT_EQ(loader->finishBulkLoad(), TTCStatus::Ok) << errors.describe();
    const std::vector<OracleTableRow> rows = server->tableRows("Z");
    ASSERT_EQ(rows.size(), 1U);
    // 10:00 at +05:30 is 23:30 of the day before at -05:00.
    EXPECT_EQ(rows[0].values,
              (std::vector<std::optional<std::string>>{"2004-02-29T10:00:00+05:30", "2004-02-28T23:30:00"}));
    ASSERT_EQ(connection.freeTtcCursor(loader), Status::Ok);
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// Commit sends function 14 and rollback 15; the framework calls this only for an open transaction.
TEST_F(ConnectedObject, CommitAndRollbackSendTheirCalls) {
    connect(sessionAnswers);
    server->takeRequests();
    connection.atTransactionStart = false;
    ASSERT_EQ(connection.endTransaction(TransactionEnd::Commit), Status::Ok) << errors.describe();
    EXPECT_TRUE(connection.atTransactionStart);
    ASSERT_EQ(connection.endTransaction(TransactionEnd::Rollback), Status::Ok) << errors.describe();
    std::vector<std::string> calls;
    for (const OracleRequest& request : server->takeRequests()) {
        calls.push_back(request.text + " " + request.fields.at("function"));
    }
    EXPECT_THAT(calls, ElementsAre("commit 14", "rollback 15"));
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// With AutoCommitSelect a query commits only while the statements do: in manual-commit mode it must not end the
// transaction that the application keeps open.
TEST_F(ConnectedObject, AQueryCommitsOnlyWhileTheStatementsDo) {
    std::string answers = sessionAnswers;
    answers.insert(answers.find('{') + 1,
                   R"( "SELECT TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL": {"columns": [{"name": "S",)"
                   R"( "type": 1, "size": 6}], "rows": [["+01:00"]]},)"
                   R"( "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET)"
                   R"( (SESSIONTIMEZONE) FROM DUAL": {"columns": [{"name": "E", "type": 1,)"
                   R"( "size": 128}, {"name": "S", "type": 1, "size": 6}], "rows": [["E",)"
                   R"( "+01:00"]]},)");
    connect(answers);
    connection.ora.queryAutoCommitOption = commitOnExecute;
    const auto queryOptions = [this](SQLULEN autocommit) {
        EXPECT_EQ(connection.setDriverConnectAttr(SQL_ATTR_AUTOCOMMIT, AttributeValue::ofInteger(autocommit)),
                  Status::Ok);
        connection.markTimeZonesStale();
        server->takeRequests();
        std::int8_t hours = 0;
        std::int8_t minutes = 0;
        EXPECT_EQ(connection.getSessionTimeZone(hours, minutes), Status::Ok) << errors.describe();
        EXPECT_EQ(hours, 1);
        for (const OracleRequest& request : server->takeRequests()) {
            if (request.text == "execute") {
                return std::stoul(request.fields.at("options"), nullptr, 16);
            }
        }
        ADD_FAILURE() << "no execute";
        return 0UL;
    };
    // The execute call carries commit-on-execute as this bit of its options word.
    constexpr unsigned long commitBit = 0x100;
    EXPECT_EQ(queryOptions(SQL_AUTOCOMMIT_OFF) & commitBit, 0U);
    EXPECT_EQ(queryOptions(SQL_AUTOCOMMIT_ON) & commitBit, commitBit);
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// A region's transitions are loaded once for the connection, with the offsets' signs kept.
TEST_F(ConnectedObject, ARegionsTransitionsAreLoadedOnce) {
    connect(sessionAnswers, {{"tz_transitions", "02"
                                                "786b0319020000153c01"
                                                "786b0a1c0300000f1e00"}});
    server->takeRequests();
    const TimeZoneRegion* region = nullptr;
    ASSERT_EQ(connection.getTimeZoneRegion(1234, region), Status::Ok) << errors.describe();
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->transitions.size(), 2U);
    const TimeZoneTransition& spring = region->transitions[0];
    EXPECT_EQ(spring.year, 2007);
    EXPECT_EQ(spring.month, 3);
    EXPECT_EQ(spring.day, 25);
    EXPECT_EQ(spring.hour, 2);
    EXPECT_EQ(spring.offsetHours, 1);
    EXPECT_EQ(spring.offsetMinutes, 0);
    EXPECT_EQ(spring.flag, 1);
    const TimeZoneTransition& autumn = region->transitions[1];
    EXPECT_EQ(autumn.month, 10);
    EXPECT_EQ(autumn.offsetHours, -5);
    EXPECT_EQ(autumn.offsetMinutes, -30);
    const TimeZoneRegion* again = nullptr;
    ASSERT_EQ(connection.getTimeZoneRegion(1234, again), Status::Ok);
    EXPECT_EQ(again, region);
    int executes = 0;
    for (const OracleRequest& request : server->takeRequests()) {
        executes += request.text == "execute" ? 1 : 0;
    }
    EXPECT_EQ(executes, 1);
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

// A disconnect aborts the loads that are still open while their session is there, and logs off after them.
TEST_F(ConnectedObject, ADisconnectAbortsTheOpenLoadsBeforeTheSessionGoes) {
    connect(sessionAnswers);
    std::vector<std::string> log;
    FakeStatement statement(log, "statement");
    connection.addPendingLoadStatement(statement);
    connection.pendingLoadCursors.push_back(std::make_unique<FakeLoad>(log, "cursor"));
    server->takeRequests();
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
    EXPECT_THAT(log, ElementsAre("statement abort", "cursor abort", "cursor gone"));
    EXPECT_FALSE(statement.loadStarted);
    EXPECT_TRUE(connection.pendingLoadStatements.empty());
    std::vector<std::string> calls;
    for (const OracleRequest& request : server->takeRequests()) {
        calls.push_back(request.text);
    }
    EXPECT_THAT(calls, ::testing::Contains("logoff"));
}

// A driver manager makes a new connection object for each connect, and so does failover; an application that calls
// the driver itself reconnects the same object, whose next session starts with the server's default isolation.
TEST_F(ConnectedObject, TheNextSessionOfTheSameObjectGetsItsIsolationLevelAgain) {
    std::string answers = sessionAnswers;
    answers.insert(answers.find('{') + 1, R"( "ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE": {"rowCount": 0},)");
    const auto serializableSent = [this] {
        server->takeRequests();
        connection.session.connected = true;
        EXPECT_EQ(
            connection.setDriverConnectAttr(SQL_ATTR_TXN_ISOLATION, AttributeValue::ofInteger(SQL_TXN_SERIALIZABLE)),
            Status::Ok)
            << errors.describe();
        for (const OracleRequest& request : server->takeRequests()) {
            const auto sql = request.fields.find("sql");
            if (sql != request.fields.end() && sql->second.find("SERIALIZABLE") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    connect(answers);
    EXPECT_TRUE(serializableSent());
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
    ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
    EXPECT_TRUE(serializableSent());
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

} // namespace
} // namespace vantorel::test
