/*
 * Plays scripted SQLCAs to a request and checks what becomes of them: posted errors and warnings,
 * SQLSTATEs, row counts, row states and the outcome of the reply. Each test fills a Probe and
 * passes it to the fixture's play function, which wraps the groups in reply DSSs, queues them,
 * sends a commit and runs the reply loop. That loop hands every SQLCARD to the Probe's override,
 * which leaves its results in the Probe's fields and in the error fixture. Fields that steer the
 * processing must be set before play is called.
 */
#include "drda/session/transaction_request.h"
#include "drda/types/sqlcode_map.h"
#include "framework/diag/error_codes.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

/// A request whose reply is scripted: each SQLCARD goes through the SQLCA processing, end of data remembered.
class Probe : public DrdaTransactionRequest {
public:
    using DrdaTransactionRequest::DrdaTransactionRequest;
    bool endOfData = false;

protected:
    // The correlation id decides the scope: an SQLCARD with the id of the chained commit is read
    // as the commit's answer, the others as the statement's.
    Status processSqlcard(const DrdaObjectHeader& header) override {
        return readSqlcard(&errorSeen, &endOfData,
                           commitCorrelationId == header.correlationId ? SqlcaScope::Commit : SqlcaScope::Statement);
    }
};

class SqlcaTest : public ErrorTest {
protected:
    // Level 7 is also the default layout of sqlcaGroup. A test that changes one has to change the
    // other.
    SqlcaTest() { session.loggedOnAt(7); }

    /// Plays the SQLCARDs, one reply DSS each with correlation ids from 1, and runs the reply loop.
    Status play(Probe& probe, const std::vector<std::string>& groups) {
        std::string chain;
        for (std::size_t index = 0; index < groups.size(); ++index) {
            // Three groups get the correlation ids 1, 2 and 3. The first two DSSs carry the chain
            // flag (d043) and the last one does not (d003), which ends the chain.
            chain += replyDss(object(0x2408, groups[index]), static_cast<std::uint16_t>(index + 1),
                              index + 1 < groups.size(), 3);
        }
        // The reply is queued before the request is sent. The transport does not look at the
        // request, so the commit serves only to start an exchange.
        session.transport->reply(chain);
        if (failed(probe.sendEndUnitOfWork(UnitOfWorkEnd::Commit))) {
            return Status::Failed;
        }
        return probe.processReply();
    }

    // Callers assert the number of records first, so that the index is known to exist.
    const ZoError& record(std::size_t index) const { return *errors.records()[index]; }

    ScriptedSession session;
};

// Gives the SQLSTATE of the driver's own table. Cases that use it expect the table to win over the
// state the server sent.
std::string stateOf(std::int32_t sqlcode) {
    const std::u16string_view state = sqlStateOf(drdaSqlcodeToSqlStateId(sqlcode));
    return std::string(state.begin(), state.end());
}

TEST_F(SqlcaTest, SqlcodesPostTheirMessageAndSqlState) {
    struct Case {
        Sqlca sqlca;
        std::int32_t message;
        std::string state;
        bool warning;
        std::string text; ///< a part of the posted text
    };
    // The byte 0xff separates the tokens. The literals are split after an escape wherever the next
    // character is a hex digit, since "\xffb" would be read as one longer escape. Some states are
    // replaced on the way: -802 with 22023 is posted as 22018, and -803 with 23505 as 23000, while
    // -302 keeps 22001 and 22003.
    const Case cases[] = {
        {{-302, "22001", "1"}, 1327, "22001", false, "parameter 1 is"},
        {{-302, "22003", "2"}, 1327, "22003", false, ""},
        {{-302, "42000", "2"}, 1327, stateOf(-302), false, ""},
        {{-802, "22023"}, 8201, "22018", false, ""},
        {{-802, "22003"}, 8201, "22003", false, ""},
        {{-545, "23513"}, 0, "23513", false, ""},
        // An SQLCODE that the driver does not know takes the server's SQLSTATE, unless it names no error.
        {{-9999, "58000", "ignored"}, 8307, "58000", false, "-9999"},
        {{-9999, "01000"}, 8307, stateOf(-9999), false, "-9999"},
        // The arithmetic warning takes its third and fourth tokens.
        {{802, "01519",
          "a\xff"
          "b\xff"
          "INTEGER\xff"
          "7"},
         8310,
         stateOf(802),
         true,
         "on INTEGER data occurred at position 7"},
        {{-803, "23505", "IX1\xffT1"}, 8202, "23000", false, ""},
        // Derby's way: every error -20001, its tokens split by 0x14, which is no separator.
        {{-20001, "42X05",
          "NO_SUCH_TABLE\x14"
          "42X05\x14"
          "XJ001"},
         8307,
         "42X05",
         false,
         "The server reported SQLCODE -20001 and SQLSTATE 42X05, with the message tokens: NO_SUCH_TABLE|42X05|XJ001"},
        {{-20001, "23505"},
         8307,
         "23505",
         false,
         "The server reported SQLCODE -20001 and SQLSTATE 23505, with the message tokens: (none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlca.sqlcode);
        // Errors and probe start afresh for each case, so the count of one below belongs to this
        // SQLCA alone.
        errors.clear();
        Probe probe(session.communication);
        EXPECT_EQ(play(probe, {sqlcaGroup(c.sqlca)}), c.warning ? Status::Ok : Status::Failed);
        ASSERT_EQ(errors.size(), 1U) << errors.describe();
        // A message of 0 in the table leaves the number unchecked.
        if (c.message != 0) {
            EXPECT_EQ(record(0).messageNumber(), MessageId(c.message));
        }
        EXPECT_EQ(errors.states(), std::vector<std::string>{c.state});
        EXPECT_EQ(record(0).nativeError(), c.sqlca.sqlcode);
        EXPECT_EQ(record(0).isWarning(), c.warning);
        // An empty text is found in any string, so those cases check nothing here.
        EXPECT_NE(errors.texts()[0].find(c.text), std::string::npos) << errors.texts()[0];
    }
}

TEST_F(SqlcaTest, EngineAnswersSomeSqlcodesItself) {
    struct Case {
        std::int32_t sqlcode;
        std::string state;
        std::string tokens;
        bool connected;
        bool cancelled;
        std::string posted;
    };
    // The same SQLCODE can give different states: -30081 is 08001 before the connect has completed
    // and 08S01 after it, and -952 is HY008, or HYT00 when the probe is marked as cancelled.
    const Case cases[] = {
        {-30081, "08001", "", false, false, "08001"}, {-30081, "08001", "", true, false, "08S01"},
        {-1224, "55032", "", true, false, "08S01"},   {-952, "57014", "", true, false, "HY008"},
        {-952, "57014", "", true, true, "HYT00"},     {-7, "42601", "\n", true, false, "HY000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlcode);
        errors.clear();
        // The fixture has already marked the session as connected, so each case sets its own value
        // before playing.
        session.communication.connectCompleted = c.connected;
        Probe probe(session.communication);
        probe.cancelled = c.cancelled;
        EXPECT_EQ(play(probe, {sqlcaGroup({c.sqlcode, c.state, c.tokens})}), Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{c.posted}) << errors.describe();
        if (c.sqlcode == -7) {
            EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8306)});
        }
    }
}

TEST_F(SqlcaTest, EndOfDataAndNullSqlcaPostNothing) {
    Probe probe(session.communication);
    // A group of the single byte ff is a null SQLCA. The SQLCODE 100 behind it sets the flag
    // without failing the reply.
    EXPECT_EQ(play(probe, {"ff", sqlcaGroup({100, "02000"})}), Status::Ok);
    EXPECT_TRUE(probe.endOfData);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(SqlcaTest, FollowOnErrorOfAFailedPrepareIsNotReportedTwice) {
    Probe probe(session.communication);
    EXPECT_EQ(play(probe, {sqlcaGroup({-204, "42704", "T1"}), sqlcaGroup({-516, "26501"})}), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{drdaSqlcodeToMessageNumber(-204)});
    errors.clear();
    // With a new probe no error came before, so the same -516 is now reported.
    Probe alone(session.communication);
    EXPECT_EQ(play(alone, {sqlcaGroup({-516, "26501"})}), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{drdaSqlcodeToMessageNumber(-516)});
}

// Each SQLCA of a statement run once gives its row count anew; at SQLAM 6 the fixed database name comes first.
TEST_F(SqlcaTest, BothLayoutsGiveTheRowCount) {
    for (const std::uint16_t sqlam : {6, 7}) {
        SCOPED_TRACE(sqlam);
        session.communication.sqlamLevel = sqlam;
        Probe probe(session.communication);
        // The second count replaces the first: 3 and then 4 give 4, not 7.
        ASSERT_EQ(play(probe, {sqlcaGroup({0, "00000", "", 3}, sqlam), sqlcaGroup({0, "00000", "", 4}, sqlam)}),
                  Status::Ok)
            << errors.describe();
        EXPECT_EQ(probe.rowCount, 4);
        EXPECT_TRUE(probe.rowCountReported);
    }
}

TEST_F(SqlcaTest, HostraLogsTheIncompleteUnitOfWorkWarning) {
    session.communication.profile.serverType = ServerProfile::hostraType;
    session.communication.profile.version = 10;
    Probe probe(session.communication);
    Sqlca sqlca{0, "01504"};
    // The field has a fixed width of 11 characters, so the blanks must be kept when the flags are
    // changed.
    sqlca.warnings = "W   W      ";
    ASSERT_EQ(play(probe, {sqlcaGroup(sqlca)}), Status::Ok);
    ASSERT_EQ(errors.size(), 1U);
    // The record carries 513 although the SQLCA itself has SQLCODE 0.
    EXPECT_EQ(record(0).nativeError(), 513);
    EXPECT_TRUE(record(0).isWarning());
    EXPECT_EQ(errors.states(), std::vector<std::string>{"01504"});
}

// A parameter array of three rows: -803 on row 3 is a warning of that row with status 5, and an SQLCA beyond the
// last row is posted for the statement without writing behind the row states: an error of the statement, which
// fails it.
TEST_F(SqlcaTest, ParameterRowsKeepTheirOwnStateAndCount) {
    Probe probe(session.communication);
    probe.perRowErrors = true;
    probe.rowTotal = 3;
    // The presets differ from what a successful row leaves, so the check below shows that rows 1
    // and 2 were written: status 1 becomes 0, and the results -1 become 1 and 0. The null SQLCA of
    // row 2 counts as success with no rows.
    probe.rowStatus.assign(3, 1);
    probe.rowResults.assign(3, -1);
    EXPECT_EQ(play(probe, {sqlcaGroup({0, "00000", "", 1}), "ff", sqlcaGroup({-803, "23505", "IX1"}),
                           sqlcaGroup({-204, "42704", "T9"})}),
              Status::Failed);
    EXPECT_EQ(probe.rowStatus, (std::vector<std::uint16_t>{0, 0, 5}));
    EXPECT_EQ(probe.rowResults, (std::vector<std::int64_t>{1, 0, -1}));
    ASSERT_EQ(errors.size(), 2U) << errors.describe();
    EXPECT_EQ(record(0).nativeError(), -803);
    EXPECT_TRUE(record(0).isWarning());
    EXPECT_EQ(record(0).rowNumber(), 3);
    EXPECT_EQ(record(1).nativeError(), -204);
    EXPECT_FALSE(record(1).isWarning());
    EXPECT_EQ(record(1).rowNumber(), ZoError::noRow);
}

// The SQLCA that answers a chained commit leaves the statement's row count alone, and its failure fails the reply
// even when the rows keep their errors.
TEST_F(SqlcaTest, CommitSqlcaLeavesTheRowCountAlone) {
    {
        Probe probe(session.communication);
        // The fixture numbers the SQLCARDs from 1, so id 2 makes the second one the commit's
        // answer.
        probe.commitCorrelationId = 2;
        ASSERT_EQ(play(probe, {sqlcaGroup({0, "00000", "", 5}), sqlcaGroup({0, "00000", "", 0})}), Status::Ok);
        EXPECT_EQ(probe.rowCount, 5);
    }
    Probe probe(session.communication);
    probe.perRowErrors = true;
    probe.rowTotal = 1;
    probe.rowStatus.assign(1, 1);
    probe.rowResults.assign(1, 0);
    probe.commitCorrelationId = 2;
    // The row keeps its status 0 and its count 2, while -911 is posted as an error without a row
    // number.
    EXPECT_EQ(play(probe, {sqlcaGroup({0, "00000", "", 2}), sqlcaGroup({-911, "40001", "2"})}), Status::Failed);
    EXPECT_EQ(probe.rowStatus, std::vector<std::uint16_t>{0});
    EXPECT_EQ(probe.rowResults, std::vector<std::int64_t>{2});
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_FALSE(record(0).isWarning());
    EXPECT_EQ(record(0).rowNumber(), ZoError::noRow);
}

TEST_F(SqlcaTest, ProcedureCallKeepsItsReturnStatus) {
    Probe probe(session.communication);
    probe.isCall = true;
    Sqlca sqlca;
    // For a call, the first number behind the fixed texts of the SQLCA is the procedure's return
    // status.
    sqlca.first = 42;
    ASSERT_EQ(play(probe, {sqlcaGroup(sqlca)}), Status::Ok);
    EXPECT_EQ(probe.returnStatus, 42);
}

TEST_F(SqlcaTest, TruncatedSqlcaFailsTheReply) {
    Probe probe(session.communication);
    const std::string whole = sqlcaGroup({-204, "42704", "T1"});
    // The cuts count hex digits and are even, so whole bytes remain: 1 byte, then 6 bytes ending
    // inside the SQLSTATE, then all but the last 3, which loses the token text that its length
    // still announces. The DSS and object lengths are computed from the shortened data, so only
    // the SQLCA itself is incomplete.
    for (const std::size_t cut : {std::size_t{2}, std::size_t{12}, whole.size() - 6}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(play(probe, {whole.substr(0, cut)}), Status::Failed);
    }
}

} // namespace
} // namespace vantorel::test
