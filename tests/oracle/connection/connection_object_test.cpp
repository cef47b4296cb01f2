// An Oracle connection without a server: prompting, and the loads that end with the transaction.

#include "framework/connection/environment.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/login_prompt.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
        {"complete required, no user", SQL_DRIVER_COMPLETE_REQUIRED, u"", u"", true, true},
        {"complete, no port", SQL_DRIVER_COMPLETE, u"scott", u"tiger", false, true},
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
    void connect(const std::string& answers) {
        std::ofstream(answersFile) << answers;
        server.emplace(OracleServerSettings{{"answers", answersFile}});
        connection.ora.host = {std::u16string(server->host().begin(), server->host().end()),
                               OptionSource::ConnectionString};
        const std::string port = std::to_string(server->port());
        connection.ora.port = {std::u16string(port.begin(), port.end()), OptionSource::ConnectionString};
        connection.ora.serviceName = {u"ORCL", OptionSource::ConnectionString};
        ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
        ASSERT_EQ(connection.setPassword(u"tiger"), Status::Ok);
        ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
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
    std::uint16_t region = 0;
    bool found = false;
    ASSERT_EQ(connection.getSessionTimeZoneRegionId(region, found), Status::Ok) << errors.describe();
    EXPECT_TRUE(found);
    EXPECT_EQ(region, 0x0104);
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
    const auto queryOptions = [this](std::uint32_t statementOption) {
        connection.autoCommitOption = statementOption;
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
    EXPECT_EQ(queryOptions(0) & commitBit, 0U);
    EXPECT_EQ(queryOptions(commitOnExecute) & commitBit, commitBit);
    EXPECT_EQ(connection.disconnectSession(), Status::Ok);
}

} // namespace
} // namespace vantorel::test
