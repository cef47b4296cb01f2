// A connection that loses its server and goes on at an alternate one, through the driver manager, against two
// stand-in servers of which one is really stopped.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test names a primary and an alternate server in one connection string, stops a server at a
// chosen moment, and then checks what the next ODBC call returns and what the alternate received.
// ServerPair fills both servers alike, and open() builds a new pair with a new connection and
// statement, so a server stopped in one case of a loop does not reach the next.
// readTenRowsAndStopThePrimary() leaves a result half read, and next() turns the following fetch
// into a short string that a table of cases can compare. The accessors dereference pointers that
// are null until open() has run.
constexpr int rowCount = 20;
constexpr const char* query = "SELECT n, word FROM t ORDER BY n";

/// A primary and an alternate server that hold the same table t of 20 rows.
class ServerPair {
public:
    ServerPair() {
        for (SqlServer* server : {&primary, &alternate}) {
            server->execute("CREATE TABLE t (n int, word varchar(30))");
            for (int row = 1; row <= rowCount; ++row) {
                const std::string number = std::to_string(row);
                server->execute("INSERT INTO t VALUES (" + number + ", 'word " + number + "')");
            }
            // Empties the record of requests, so that what a test takes later came in after this
            // setup.
            server->takeRequests();
        }
    }

    std::string connectionString(std::string_view options) const {
        // The primary has a keyword each for host and port, while the alternate packs both into
        // one quoted value, joined by a comma. The options follow the last semicolon and need none
        // of their own in front.
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + primary.host() +
               ";PortNumber=" + std::to_string(primary.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
               ";AlternateServers=(HostName=\"" + alternate.host() + "," + std::to_string(alternate.port()) + "\");" +
               std::string(options);
    }

    /// The texts of the batches and calls that the server received since the last look.
    static std::vector<std::string> texts(SqlServer& server) {
        std::vector<std::string> texts;
        for (const ReceivedRequest& request : server.takeRequests()) {
            texts.push_back(request.text);
        }
        return texts;
    }

    SqlServer primary;
    SqlServer alternate;
};

class DriverFailover : public testing::Test {
protected:
    void open(std::string_view options) {
        // The statement belongs to the connection, so it goes first. Both go while their old
        // servers still exist, because the assignment below destroys that pair.
        statement_.reset();
        connection_.reset();
        servers_ = std::make_unique<ServerPair>();
        connection_ = std::make_unique<Connection>(environment_, servers_->connectionString(options));
        statement_ = std::make_unique<Statement>(*connection_);
    }

    /// Executes the query, reads 10 rows of it, and stops the primary server while the rest is still on its way.
    void readTenRowsAndStopThePrimary() {
        // The driver reads a token ahead: the fetch of row 10 needs the beginning of row 11, and the fetch of row 11 is
        // the first that misses the server.
        primary().script({.match = "FROM t", .pauseAfterRows = 11});
        statement().require(statement().execDirect(query));
        for (int row = 1; row <= 10; ++row) {
            // A failed ASSERT leaves only this helper: the primary would keep running and the
            // calling test would go on, with the failure recorded.
            ASSERT_EQ(next(), std::to_string(row));
        }
        primary().stop();
    }

    /// The first column of the next row, "end", or the SQLSTATEs of a fetch that is no plain success.
    std::string next() {
        // SQL_SUCCESS_WITH_INFO also ends in the states, so a row that comes with a warning does
        // not pass for a plain one. A failover that the application need not notice therefore
        // reads as "11", and a refused one as "40003".
        const SQLRETURN result = SQLFetch(statement());
        return result == SQL_SUCCESS ? statement().text(1) : result == SQL_NO_DATA ? "end" : statesOf(statement());
    }

    static std::string statesOf(const OdbcHandle& handle) {
        std::string states;
        for (const std::string& state : handle.states()) {
            // States are joined by a space, so comparing the whole with a single state such as
            // "08S01" also proves that there was just one diagnostic.
            states += (states.empty() ? "" : " ") + state;
        }
        return states;
    }

    /// Whether a new statement still gets its rows.
    bool connectionServes() {
        // A statement of its own leaves the result and the diagnostics of the fixture's statement
        // as they are.
        Statement other(connection());
        return other.execDirect("SELECT COUNT(*) FROM t") == SQL_SUCCESS;
    }

    SqlServer& primary() { return servers_->primary; }
    SqlServer& alternate() { return servers_->alternate; }
    Connection& connection() { return *connection_; }
    Statement& statement() { return *statement_; }

    // Members are destroyed in reverse order: the statement before its connection, the connection
    // before the servers and the environment, and the sandbox last.
    OdbcSandbox sandbox_;
    Environment environment_;
    std::unique_ptr<ServerPair> servers_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Statement> statement_;
};

TEST_F(DriverFailover, ConnectGoesToTheAlternateWhenThePrimaryIsDown) {
    // The test needs a pair of its own, because open() connects at once and the primary has to be
    // down before that.
    ServerPair pair;
    pair.primary.stop();
    // The alternate is tried while connecting even under FailoverMode=0, the mode in which a later
    // loss is only reported.
    Connection connection(environment_, pair.connectionString("FailoverMode=0"));
    EXPECT_EQ(Statement(connection).run("SELECT COUNT(*) FROM t"), Rows{{std::to_string(rowCount)}});
    EXPECT_EQ(pair.alternate.openConnections(), 1);
}

TEST_F(DriverFailover, WithoutAFailoverModeTheLossIsTheCallsError) {
    open("FailoverMode=0");
    readTenRowsAndStopThePrimary();
    EXPECT_EQ(next(), "08S01");
    EXPECT_EQ(alternate().openConnections(), 0);
}

TEST_F(DriverFailover, PooledConnectionWithoutAModeIsReplacedOnlyBeforeItsFirstUse) {
    for (const bool isUsed : {false, true}) {
        SCOPED_TRACE(isUsed ? "used" : "fresh from the pool");
        ServerPair servers;
        const std::string options = servers.connectionString("Pooling=1;FailoverMode=0");
        Connection pooled(environment_);
        pooled.require(pooled.connect(options));
        // With Pooling=1 the disconnect parks the session, and the next connect takes it up again,
        // so the handle starts on a session that it has not yet used.
        ASSERT_SQL(pooled, SQLDisconnect(pooled));
        pooled.require(pooled.connect(options));
        Statement statement(pooled);
        if (isUsed) {
            // Reading the whole result counts as the first use. From then on the same loss gives
            // 08S01 and no connection to the alternate, whereas an unused session is replaced
            // without the application noticing.
            ASSERT_EQ(statement.run(query).size(), static_cast<std::size_t>(rowCount));
        }
        servers.primary.stop();
        if (isUsed) {
            EXPECT_EQ(statement.execDirect(query), SQL_ERROR);
            EXPECT_THAT(statement.states(), Contains("08S01"));
            EXPECT_EQ(servers.alternate.openConnections(), 0);
        } else {
            EXPECT_EQ(statement.run(query).size(), static_cast<std::size_t>(rowCount));
            EXPECT_EQ(servers.alternate.openConnections(), 1);
        }
    }
}

TEST_F(DriverFailover, QueryGoesOnAtTheAlternateWithTheNextRowUnderEveryGranularity) {
    for (const int granularity : {0, 1, 2, 3}) {
        SCOPED_TRACE(granularity);
        open("FailoverMode=2;FailoverGranularity=" + std::to_string(granularity));
        // The word of row 11 differs at the alternate, so column 2 tells which server the row came
        // from. The application has not seen row 11 yet, so the change conflicts with nothing that
        // it has read.
        alternate().execute("UPDATE t SET word = 'alternate 11' WHERE n = 11");
        readTenRowsAndStopThePrimary();
        // Rows 1 to 10 are not delivered a second time: the fetch after row 10 gives row 11,
        // although the alternate got the query from its start.
        EXPECT_EQ(next(), "11");
        EXPECT_EQ(statement().text(2), "alternate 11");
        EXPECT_THAT(ServerPair::texts(alternate()), Contains(HasSubstr("FROM t")));
        for (int row = 12; row <= rowCount; ++row) {
            ASSERT_EQ(next(), std::to_string(row));
        }
        EXPECT_EQ(next(), "end");
        EXPECT_TRUE(connectionServes());
    }
}

TEST_F(DriverFailover, SpareConnectionTakesOverWithoutALogin) {
    open("FailoverMode=2;FailoverPreconnect=1");
    // Waits for the spare connection to be open at the alternate, since the primary must not be
    // stopped before there is something to take over.
    alternate().awaitOpenConnections(1);
    // Forgets the login of the spare connection itself, so that a login found below could only be
    // a new one.
    alternate().takeRequests();
    readTenRowsAndStopThePrimary();
    EXPECT_EQ(next(), "11");
    std::vector<std::string> kinds;
    for (const ReceivedRequest& request : alternate().takeRequests()) {
        kinds.push_back(request.kind);
    }
    EXPECT_THAT(kinds, Not(Contains("login")));
    EXPECT_EQ(alternate().openConnections(), 1);
}

TEST_F(DriverFailover, RowsThatChangedMeanWhatTheGranularitySays) {
    // Row 4 is among the ten rows read before the loss, so reading them again at the alternate
    // meets the change.
    const char* const changeSeenRow = "UPDATE t SET word = 'other' WHERE n = 4";
    // A changed row that was already read closes the result under granularity 0 and 1, the
    // connection too under 2, and is accepted under 3. Deleting n > 5 leaves five rows where ten
    // had been read, so there is no place to go on from, and even 3 gives 40003. A change to row
    // 11, not yet read, does no harm even under 0.
    const struct {
        int granularity;
        const char* change;
        const char* outcome;
        // An empty text is part of any string, so the cases that go on with row 11 check no
        // message.
        const char* message;
        bool connectionServes;
    } cases[] = {
        {0, changeSeenRow, "40003", "could not be read again unchanged. The result has been closed", true},
        {1, changeSeenRow, "40003", "could not be read again unchanged. The result has been closed", true},
        {2, changeSeenRow, "08S01", "the new one has been closed", false},
        {3, changeSeenRow, "11", "", true},
        {3, "DELETE FROM t WHERE n > 5", "40003", "could not be read again unchanged", true},
        {0, "UPDATE t SET word = 'other' WHERE n = 11", "11", "", true},
    };
    // The last binding has a shorter name than its field because connectionServes would hide the
    // method of the fixture that is called in the loop.
    for (const auto& [granularity, change, outcome, message, serves] : cases) {
        SCOPED_TRACE(std::to_string(granularity) + ": " + change);
        open("FailoverMode=2;FailoverGranularity=" + std::to_string(granularity));
        // The change is made before the primary stops, so it is there when the driver reads the
        // rows again.
        alternate().execute(change);
        readTenRowsAndStopThePrimary();
        EXPECT_EQ(next(), outcome);
        EXPECT_THAT(statement().messages(), HasSubstr(message));
        EXPECT_EQ(connectionServes(), serves);
    }
}

TEST_F(DriverFailover, WithNoServerLeftTheCallSaysSo) {
    open("FailoverMode=2");
    // The connection already stands at the primary, so stopping the alternate goes unnoticed until
    // the failover looks for it.
    alternate().stop();
    readTenRowsAndStopThePrimary();
    EXPECT_THAT(next(), testing::StartsWith("08S01"));
    const std::vector<Diagnostic> diagnostics = statement().diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_THAT(diagnostics.front().message, HasSubstr("no server could take its place"));
    // The message has to name the port of the alternate, which shows that this server was tried
    // and not only the lost one.
    EXPECT_THAT(diagnostics.front().message, HasSubstr(std::to_string(alternate().port())));
    EXPECT_FALSE(connectionServes());
}

TEST_F(DriverFailover, OpenTransactionIsReportedAsLost) {
    for (const bool atCommit : {false, true}) {
        SCOPED_TRACE(atCommit ? "at the commit" : "at the next statement");
        open("FailoverMode=2");
        // With autocommit off the INSERT opens a transaction, which is lost with the primary and
        // cannot be continued elsewhere.
        ASSERT_SQL(connection(), connection().set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        statement().require(statement().execDirect("INSERT INTO t VALUES (21, 'new')"));
        primary().stop();
        if (atCommit) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection(), SQL_COMMIT), SQL_ERROR);
            // SQLEndTran was called on the connection handle, so the diagnostic is found there and
            // not at the statement.
            EXPECT_EQ(statesOf(connection()), "40001");
            EXPECT_THAT(connection().messages(), HasSubstr("and any transaction in progress with it"));
        } else {
            EXPECT_EQ(statement().execDirect(query), SQL_ERROR);
            EXPECT_EQ(statesOf(statement()), "40001");
            EXPECT_THAT(statement().messages(), HasSubstr("and any transaction in progress with it"));
        }
        // The INSERT must not be repeated at the alternate, as the application is told to redo the
        // whole transaction. The count there stays at 20.
        EXPECT_THAT(ServerPair::texts(alternate()), Not(Contains(HasSubstr("INSERT"))));
        EXPECT_THAT(alternate().query("SELECT COUNT(*) FROM t"), testing::ElementsAre(std::to_string(rowCount)));
    }
}

TEST_F(DriverFailover, OnlyAQueryWhoseReplyWasLostIsSentAgain) {
    const struct {
        const char* sql;
        bool isPrepared;
    } cases[] = {
        {"INSERT INTO t VALUES (21, 'new')", false},
        {"INSERT INTO t VALUES (21, 'new')", true},
        {"DELETE FROM t WHERE n = 1", false},
        {query, false},
        {query, true},
    };
    for (const auto& [sql, isPrepared] : cases) {
        SCOPED_TRACE(std::string(sql) + (isPrepared ? ", prepared" : ""));
        open("FailoverMode=2");
        const bool isQuery = std::string_view(sql) == query;
        // Thirteen characters give "INSERT INTO t", "DELETE FROM t" or "SELECT n, wor". The one
        // prefix serves to script the primary, to await the request and to search what the
        // alternate received.
        const std::string match = std::string(sql).substr(0, 13);
        if (isPrepared) {
            ASSERT_SQL(statement(), statement().prepare(sql));
        }
        primary().script({.match = match, .pauseAfter = 0});
        // The call blocks while the primary holds back its reply, so it runs on a thread of its
        // own and leaves this one free to stop the server.
        std::future<SQLRETURN> result = std::async(
            std::launch::async, [&] { return isPrepared ? SQLExecute(statement()) : statement().execDirect(sql); });
        // Without this wait the primary could be gone before the statement reached it, which would
        // be a different case from a lost reply.
        primary().awaitRequest(match);
        primary().stop();
        if (isQuery) {
            ASSERT_EQ(result.get(), SQL_SUCCESS) << statement().messages();
            EXPECT_EQ(statement().rows().size(), static_cast<std::size_t>(rowCount));
        } else {
            // The driver cannot know whether the lost statement took effect. It makes the new
            // connection but leaves the repetition to the application, as a second INSERT might
            // add the row twice.
            EXPECT_EQ(result.get(), SQL_ERROR);
            EXPECT_EQ(statesOf(statement()), "40001");
            EXPECT_THAT(statement().messages(), HasSubstr("A new connection has been made in its place"));
            EXPECT_THAT(ServerPair::texts(alternate()), Not(Contains(HasSubstr(match))));
        }
        // The statement did not run there, nor a second time.
        EXPECT_THAT(alternate().query("SELECT COUNT(*) FROM t"), testing::ElementsAre(std::to_string(rowCount)));
        EXPECT_TRUE(connectionServes());
    }
}

} // namespace
} // namespace vantorel::test
