#include "drda/session/logon.h"
#include "drda/session/messages.h"
#include "drda/session/transaction_request.h"
#include "drda/statement/execute_request.h"
#include "drda/statement/query_request.h"
#include "drda/statement/statement_request.h"
#include "framework/diag/error_codes.h"
#include "tests/drda/derby_fixture.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/drda/statement/scripted_statement.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/derby_server.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace vantorel::test {
namespace {

/// The statement whose cancel can bring the reply that the time-out waited for.
class FakeStatement final : public ScriptedStatement {
public:
    FakeStatement() { suppressReadOnly = false; }

    bool cancelExecution() override {
        ++cancels;
        if (replyAfterCancel) {
            transport->reply(*replyAfterCancel);
        }
        return delivered;
    }

    ScriptedTransport* transport = nullptr;
    std::optional<std::string> replyAfterCancel;
    bool delivered = true;
};

/// An SQLCARD at SQLAM 7 with SQLCODE 0 and the row count.
std::string rowsCard(std::int32_t rows, std::uint16_t correlationId, bool chainedToNext) {
    return replyDss(object(0x2408, sqlcaGroup({.rows = rows, .database = ""})), correlationId, chainedToNext, 3);
}

std::u16string widen(std::string_view text) {
    return {text.begin(), text.end()};
}

class StatementTest : public ErrorTest {
protected:
    StatementTest() {
        session.loggedOnAt(7);
        session.communication.freeSections = {3, 2, 1};
        statement.transport = session.transport;
    }

    std::vector<SentObject> sent(std::size_t index = 0) { return objectsOf(session.transport->sends.at(index)); }

    ScriptedSession session;
    FakeStatement statement;
};

TEST_F(StatementTest, ExecuteImmediateChainsTheCommitAndKeepsTheRowCount) {
    DrdaStatementRequest request(session.communication);
    request.setOwner(&statement);
    ASSERT_EQ(request.writeExecuteImmediate(u"UPDATE T SET A = 1"), Status::Ok);
    // The statement's SQLCA counts 3 rows; the commit's, chained behind, none.
    session.transport->reply(rowsCard(3, 1, true) + rowsCard(0, 2, false));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok) << errors.describe();
    ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 3);
    const auto objects = sent();
    ASSERT_EQ(objects.size(), 3U);
    EXPECT_EQ(objects[0].codePoint, 0x200A);
    EXPECT_EQ(objects[0].format, 0x51);
    EXPECT_EQ(objects[1].codePoint, 0x2414);
    EXPECT_EQ(objects[1].format, 0x43);
    // A 0x00 byte, the UTF-8 text behind its 4-byte length, a 0xFF byte.
    EXPECT_EQ(hexFromBytes(objects[1].data),
              "00" + number(18) + hexFromBytes(bytesOf(std::string_view("UPDATE T SET A = 1"))) + "ff");
    EXPECT_EQ(objects[2].codePoint, 0x200E);
    EXPECT_EQ(objects[2].format, 0x01);
    // The query time-out is on the socket only while the reply is awaited.
    EXPECT_EQ(statement.timeouts, (std::vector<int>{0, 5, -1}));
}

// Correlation ids begin again with every chain: once a chain without RDBCMM is written, its SQLCARDs all answer the
// statement, also the one whose id the earlier commit had.
TEST_F(StatementTest, LaterChainForgetsTheEarlierCommit) {
    DrdaStatementRequest request(session.communication);
    request.setOwner(&statement);
    ASSERT_EQ(request.writeExecuteImmediate(u"UPDATE T SET A = 1"), Status::Ok);
    session.transport->reply(rowsCard(3, 1, true) + rowsCard(0, 2, false));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    ASSERT_EQ(request.rowCount, 3);
    // A prepare (correlation id 1) and a statement (2) in one chain, no commit.
    session.communication.autocommit = false;
    const DrdaPrepareChain prepare = request.prepareChain(false, true);
    ASSERT_EQ(request.writePrepareRequest(u"SELECT A FROM T", false, prepare, false), Status::Ok);
    ASSERT_EQ(request.writeExecuteImmediate(u"UPDATE T SET A = 2", request.immediateChain(prepare.nextCorrelationId())),
              Status::Ok);
    session.transport->reply(replyDss(object(0x2408, "ff"), 1, true, 3) + rowsCard(7, 2, false));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 7);
    EXPECT_EQ(objectsOf(session.transport->sends.back()).back().codePoint, 0x2414);
}

// SQLATTR names a read-only cursor unless the statement says otherwise, and the concurrent-access clause that the
// connection asked for; without either nothing is written.
TEST_F(StatementTest, CursorAttributesNameTheConcurrentAccess) {
    struct Case {
        bool owned;
        bool suppressReadOnly;
        ConcurrentAccess access;
        std::string text; ///< empty: no SQLATTR
    };
    const Case cases[] = {
        {false, false, ConcurrentAccess::ServerDefault, ""},
        {true, true, ConcurrentAccess::ServerDefault, ""},
        {true, false, ConcurrentAccess::ServerDefault, "FOR READ ONLY "},
        {true, false, ConcurrentAccess::UseCurrentlyCommitted, "FOR READ ONLY USE CURRENTLY COMMITTED "},
        {false, false, ConcurrentAccess::WaitForOutcome, "WAIT FOR OUTCOME "},
        {true, true, ConcurrentAccess::UseCurrentlyCommitted, "USE CURRENTLY COMMITTED "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        session.writeBuffer.clear();
        session.communication.concurrentAccessMode = c.access;
        statement.suppressReadOnly = c.suppressReadOnly;
        DrdaStatementRequest request(session.communication);
        request.setOwner(c.owned ? &statement : nullptr);
        ASSERT_EQ(request.writePrepareRequest(u"SELECT A FROM T", true, request.prepareChain(false, false), true),
                  Status::Ok);
        const auto objects = objectsOf(session.writeBuffer.frameChain());
        const SentObject* attributes = find(objects, 0x2450);
        ASSERT_EQ(attributes != nullptr, !c.text.empty());
        if (attributes != nullptr) {
            EXPECT_EQ(hexFromBytes(attributes->data),
                      "00" + number(static_cast<std::int32_t>(c.text.size())) + ascii(c.text) + "ff");
        }
    }
}

// A batch's replies follow its elements: each element's diagnostics land on its own list (the finished one's row
// diagnostics flushed before the next begins), its row count is the one its execution reported, and the columns
// that its prepare described belong to its own request.
TEST_F(StatementTest, BatchRepliesLandOnTheirElements) {
    session.communication.autocommit = false;
    DrdaStatementRequest batch(session.communication);
    batch.setOwner(&statement);
    DrdaStatementRequest first(session.communication);
    DrdaStatementRequest second(session.communication);
    ZoErrorList firstErrors;
    ZoErrorList secondErrors;
    DrdaBatchElement elements[2];
    elements[0] = {.progress = DrdaBatchProgress::AwaitingExecution,
                   .errors = &firstErrors,
                   .request = &first,
                   .firstCorrelationId = 1,
                   .next = &elements[1]};
    elements[1] = {.errors = &secondErrors, .request = &second, .firstCorrelationId = 2};
    statement.element = &elements[0];
    batch.requestMode = 2;
    ASSERT_EQ(batch.writeExecuteImmediate(u"UPDATE T SET A = 1; SELECT A FROM T"), Status::Ok);
    // Element 1: its execution's warning with 3 rows. Element 2: its prepare's columns (one INTEGER), its describe's
    // parameters (none), then its execution's error.
    const std::string columns =
        "ffff" + word(1) + word(0) + word(0) + number(0) + number(4) + word(497) + word(0) + "ff";
    session.transport->reply(
        replyDss(object(0x2408, sqlcaGroup({.sqlcode = 12, .state = "01545", .rows = 3})), 1, true, 3) +
        replyDss(object(0x2411, columns), 2, true, 3) + replyDss(object(0x2411, "ffff" + word(0)), 3, true, 3) +
        replyDss(object(0x2408, sqlcaGroup({.sqlcode = -204, .state = "42704", .tokens = "T"})), 4, false, 3));
    ASSERT_EQ(batch.sendAndReceive(), Status::Ok);
    ZoErrorKeeper::setErrorList(firstErrors);
    EXPECT_EQ(batch.processReply(), Status::Failed);
    ASSERT_EQ(ZoErrorKeeper::giveUpErrorList(), &secondErrors);

    EXPECT_EQ(statement.element, &elements[1]);
    EXPECT_EQ(statement.flushed, std::vector<DrdaBatchElement*>{&elements[0]});
    EXPECT_EQ(elements[0].rowCount, 3);
    EXPECT_EQ(elements[0].progress, DrdaBatchProgress::Executed);
    EXPECT_EQ(elements[1].rowCount, 0);
    EXPECT_EQ(elements[1].progress, DrdaBatchProgress::Executed);
    ASSERT_EQ(firstErrors.size(), 1U);
    EXPECT_EQ(firstErrors.records()[0]->nativeError(), 12);
    EXPECT_TRUE(firstErrors.records()[0]->isWarning());
    ASSERT_EQ(secondErrors.size(), 1U);
    EXPECT_EQ(secondErrors.records()[0]->nativeError(), -204);
    EXPECT_TRUE(errors.empty()) << errors.describe();
    // The described columns are the second element's; the batch's own request holds none.
    ASSERT_NE(second.firstResultSet, nullptr);
    EXPECT_EQ(second.currentResultSet, second.firstResultSet.get());
    EXPECT_EQ(second.firstResultSet->columns.size(), 1U);
    EXPECT_EQ(first.firstResultSet, nullptr);
    EXPECT_EQ(batch.firstResultSet, nullptr);
}

// The replies to a batch's prepares and describes, as each of the two requests that can read them books them on
// the element: a prepare's columns and a describe's parameters land on the element's own request, and an SQLCARD in
// the place of a description answers the step that it stands for.
TEST_F(StatementTest, BatchDescribeRepliesAnswerTheElementsStepsInOrder) {
    enum class Reader { Query, Execute };
    struct Case {
        const char* name;
        Reader reader;
        std::string replies;
        bool fails;
        DrdaBatchProgress progress;
        /// The columns of the element's result set and the element's parameters.
        std::size_t columns;
        std::size_t parameters;
    };
    const std::string integer =
        "ffff" + word(1) + word(0) + word(0) + number(0) + number(4) + word(497) + word(0) + "ff";
    const auto card = [](int sqlcode, const char* state, std::uint16_t correlationId, bool chained) {
        return replyDss(object(0x2408, sqlcaGroup({.sqlcode = sqlcode, .state = state})), correlationId, chained, 3);
    };
    const std::string described =
        replyDss(object(0x2411, integer), 1, true, 3) + replyDss(object(0x2411, integer), 2, false, 3);
    const std::string withoutParameters = replyDss(object(0x2411, integer), 1, true, 3) + card(0, "00000", 2, false);
    const std::string failedPrepare = card(-204, "42704", 1, true) + card(-514, "26501", 2, false);
    const Case cases[] = {
        {"described, read by a query", Reader::Query, described, false, DrdaBatchProgress::AwaitingExecution, 1, 1},
        {"described, read by an execution", Reader::Execute, described, false, DrdaBatchProgress::AwaitingExecution, 1,
         1},
        {"without parameters, read by a query", Reader::Query, withoutParameters, false,
         DrdaBatchProgress::AwaitingExecution, 1, 0},
        // The execute request's SQLCA stands for the step awaited and the one behind it.
        {"without parameters, read by an execution", Reader::Execute, withoutParameters, false,
         DrdaBatchProgress::Executed, 1, 0},
        {"a failed prepare, read by a query", Reader::Query, failedPrepare, true, DrdaBatchProgress::AwaitingExecution,
         0, 0},
        {"a failed prepare, read by an execution", Reader::Execute, failedPrepare, true, DrdaBatchProgress::Executed, 0,
         0},
    };
    session.communication.autocommit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DrdaStatementRequest> reader;
        if (c.reader == Reader::Query) {
            reader = std::make_unique<DrdaQueryStatementRequest>(session.communication);
        } else {
            reader = std::make_unique<DrdaExecuteStatementRequest>(session.communication);
        }
        reader->setOwner(&statement);
        DrdaStatementRequest own(session.communication);
        ZoErrorList ownErrors;
        DrdaBatchElement element{.errors = &ownErrors, .request = &own, .firstCorrelationId = 1};
        statement.element = &element;
        ASSERT_EQ(reader->writeExecuteImmediate(u"SELECT A FROM T WHERE A = ?"), Status::Ok);
        session.transport->reply(c.replies);
        ASSERT_EQ(reader->sendAndReceive(), Status::Ok);
        ZoErrorKeeper::setErrorList(ownErrors);
        EXPECT_EQ(reader->processReply(), c.fails ? Status::Failed : Status::Ok);
        ASSERT_EQ(ZoErrorKeeper::giveUpErrorList(), &ownErrors);
        EXPECT_EQ(element.progress, c.progress);
        EXPECT_EQ(own.firstResultSet != nullptr ? own.firstResultSet->columns.size() : 0U, c.columns);
        EXPECT_EQ(own.descriptors.size(), c.parameters);
        EXPECT_EQ(reader->firstResultSet, nullptr);
        EXPECT_TRUE(reader->descriptors.empty());
        EXPECT_EQ(!ownErrors.empty() ? ownErrors.records()[0]->nativeError() : 0, c.fails ? -204 : 0);
        statement.element = nullptr;
    }
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// The replies to a batch query's execution answer it before any SQLCA can: its rows, or, where a server holds the rows
// of LOB columns back until they are asked for, the description of those columns.
TEST_F(StatementTest, BatchQueryRepliesAnswerTheElementsExecution) {
    struct Case {
        const char* name;
        std::string described;
        std::string opened;
    };
    const auto column = [](std::uint16_t sqlType, std::int32_t length, std::uint16_t ccsid) {
        return word(0) + word(0) + number(0) + number(length) + word(sqlType) + word(ccsid) + "ff";
    };
    const std::string open = replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2);
    const std::string row = "ff00" + std::string("00") + number(7) + "00" + word(1) + ascii("x");
    const Case cases[] = {
        {"rows", "ffff" + word(2) + column(497, 4, 0) + column(449, 20, 1208),
         open +
             replyDss(object(0x241A, "0976d0030004330014" + std::string("0671e4d00001") + "0671f0e00000"), 1, true, 3) +
             replyDss(object(0x241B, row), 1, false, 3)},
        {"LOB columns, their rows held back", "ffff" + word(2) + column(496, 4, 0) + column(404, 1048576, 0),
         open + replyDss(object(0x241A, "0976d0020004c880040671f0e00000"), 1, false, 3)},
    };
    session.communication.autocommit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrdaQueryStatementRequest reader(session.communication);
        reader.setOwner(&statement);
        DrdaStatementRequest own(session.communication);
        DrdaBatchElement element{.request = &own, .firstCorrelationId = 1};
        statement.element = &element;
        // The describes: the columns, and no parameters.
        ASSERT_EQ(reader.writeExecuteImmediate(u"SELECT A, B FROM T"), Status::Ok);
        session.transport->reply(replyDss(object(0x2411, c.described), 1, true, 3) +
                                 replyDss(object(0x2408, sqlcaGroup({})), 2, false, 3));
        ASSERT_EQ(reader.sendAndReceive(), Status::Ok);
        ASSERT_EQ(reader.processReply(), Status::Ok);
        ASSERT_EQ(element.progress, DrdaBatchProgress::AwaitingExecution);
        ASSERT_NE(own.firstResultSet, nullptr);
        // The execution.
        ASSERT_EQ(reader.writeExecuteImmediate(u"SELECT A, B FROM T"), Status::Ok);
        session.transport->reply(c.opened);
        ASSERT_EQ(reader.sendAndReceive(), Status::Ok);
        EXPECT_EQ(reader.processReply(), Status::Ok);
        EXPECT_EQ(element.progress, DrdaBatchProgress::Executed);
        statement.element = nullptr;
    }
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(StatementTest, WithoutAutocommitNoCommitFollows) {
    session.communication.autocommit = false;
    DrdaStatementRequest request(session.communication);
    ASSERT_EQ(request.writeExecuteSet(u"SET SCHEMA S"), Status::Ok);
    session.transport->reply(rowsCard(0, 1, false));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    ASSERT_EQ(request.processReply(), Status::Ok);
    const auto objects = sent();
    ASSERT_EQ(objects.size(), 2U);
    EXPECT_EQ(objects[0].codePoint, 0x2014);
    EXPECT_EQ(objects[1].format, 0x03);
}

TEST_F(StatementTest, PrepareAndDescribeWriteTheirCommands) {
    session.communication.profile.extendedSqlda = true;
    DrdaStatementRequest request(session.communication);
    request.setOwner(&statement);
    ASSERT_EQ(request.writePrepareRequest(u"SELECT 1 FROM T", true, request.prepareChain(true, false), true),
              Status::Ok);
    const auto objects = objectsOf(session.writeBuffer.frameChain());
    ASSERT_EQ(objects.size(), 4U);
    EXPECT_EQ(objects[0].codePoint, 0x200D);
    // PKGNAMCSN, RTNSQLDA 0xF1 and TYPSQLDA 4.
    EXPECT_EQ(hexFromBytes(objects[0].data).substr(2 * 68), "00052116f1"
                                                            "000521460"
                                                            "4");
    EXPECT_EQ(objects[1].codePoint, 0x2450);
    EXPECT_NE(hexFromBytes(objects[1].data).find(hexFromBytes(bytesOf(std::string_view("FOR READ ONLY ")))),
              std::string::npos);
    EXPECT_EQ(objects[2].codePoint, 0x2414);
    EXPECT_EQ(objects[2].format, 0x43);
    EXPECT_EQ(objects[3].codePoint, 0x2008);
    EXPECT_EQ(objects[3].format, 0x01);
    EXPECT_EQ(request.inputDescribeCorrelationId, 2);
}

// Each way a statement's commands go out, with every DSS's format (its type, chained 0x40, same correlation 0x10)
// and correlation id: the prepare's objects share its id, and the describe, the execution and the commit each take
// the next.
TEST_F(StatementTest, EveryStatementChainFlagsAndNumbersItsCommands) {
    using Written = std::tuple<int, int, int>;
    struct Case {
        const char* what;
        bool autocommit;
        std::function<Status(DrdaExecuteStatementRequest&, DrdaQueryStatementRequest&)> write;
        std::vector<Written> expected;
    };
    const Case cases[] = {
        {"prepare alone",
         false,
         [](auto& request, auto&) {
             return request.writePrepareRequest(u"SELECT 1 FROM T", true, request.prepareChain(false, false), true);
         },
         {{0x200D, 0x51, 1}, {0x2450, 0x53, 1}, {0x2414, 0x03, 1}}},
        {"prepare and describe",
         false,
         [](auto& request, auto&) {
             return request.writePrepareRequest(u"SELECT 1 FROM T", true, request.prepareChain(true, false), true);
         },
         {{0x200D, 0x51, 1}, {0x2450, 0x53, 1}, {0x2414, 0x43, 1}, {0x2008, 0x01, 2}}},
        {"describe alone",
         false,
         [](auto& request, auto&) { return request.writeDescribeRequest(request.parameterDescribeChain()); },
         {{0x2008, 0x01, 1}}},
        {"prepare and execution",
         false,
         [](auto& request, auto&) { return request.writePrepareAndExecution(u"DELETE FROM T", false); },
         {{0x200D, 0x51, 1}, {0x2414, 0x43, 1}, {0x200B, 0x01, 2}}},
        {"prepare and execution with its commit",
         true,
         [](auto& request, auto&) { return request.writePrepareAndExecution(u"DELETE FROM T", false); },
         {{0x200D, 0x51, 1}, {0x2414, 0x43, 1}, {0x200B, 0x41, 2}, {0x200E, 0x01, 3}}},
        {"prepare and open",
         true,
         [](auto&, auto& query) { return query.writePrepareAndExecution(u"SELECT A FROM T", true); },
         {{0x200D, 0x51, 1}, {0x2450, 0x53, 1}, {0x2414, 0x43, 1}, {0x200C, 0x01, 2}}},
        {"immediate",
         false,
         [](auto& request, auto&) { return request.writeExecuteImmediate(u"DELETE FROM T"); },
         {{0x200A, 0x51, 1}, {0x2414, 0x03, 1}}},
        {"immediate with its commit",
         true,
         [](auto& request, auto&) { return request.writeExecuteImmediate(u"DELETE FROM T"); },
         {{0x200A, 0x51, 1}, {0x2414, 0x43, 1}, {0x200E, 0x01, 2}}},
        {"set behind a prepare, with its commit",
         true,
         [](auto& request, auto&) {
             const DrdaPrepareChain prepare = request.prepareChain(false, true);
             RETURN_IF_FAILED(request.writePrepareRequest(u"SELECT 1 FROM T", true, prepare, false));
             return request.writeExecuteSet(u"SET SCHEMA S", request.immediateChain(prepare.nextCorrelationId()));
         },
         {{0x200D, 0x51, 1}, {0x2414, 0x43, 1}, {0x2014, 0x51, 2}, {0x2414, 0x43, 2}, {0x200E, 0x01, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.writeBuffer.clear();
        session.communication.autocommit = c.autocommit;
        DrdaExecuteStatementRequest request(session.communication);
        request.setOwner(&statement);
        DrdaQueryStatementRequest query(session.communication);
        query.setOwner(&statement);
        ASSERT_EQ(c.write(request, query), Status::Ok) << errors.describe();
        std::vector<Written> written;
        for (const SentObject& object : objectsOf(session.writeBuffer.frameChain())) {
            written.emplace_back(object.codePoint, object.format, object.correlationId);
        }
        EXPECT_EQ(written, c.expected);
    }
}

TEST_F(StatementTest, LongTextTakesTheExtendedForm) {
    for (const std::size_t length : {std::size_t{1000}, std::size_t{32764}}) {
        SCOPED_TRACE(length);
        session.writeBuffer.clear();
        DrdaStatementRequest request(session.communication);
        ASSERT_EQ(request.writeExecuteImmediate(std::u16string(length, u'x')), Status::Ok);
        const auto chain = session.writeBuffer.frameChain();
        // The SQLSTT object follows the 6-byte DSS header of the second DSS.
        const std::size_t second = loadBigEndian<std::uint16_t>(chain.data());
        const auto ll = loadBigEndian<std::uint16_t>(chain.data() + second + 6);
        EXPECT_EQ(ll == 0x8008, length == 32764) << std::hex << ll;
    }
}

TEST_F(StatementTest, TimeOutCancelsOnceAndThenDropsTheConnection) {
    struct Case {
        bool delivered;
        std::string afterCancel; ///< the reply that the cancel brings; empty for none
        Status result;
        int aborts;
        std::string lastState;
    };
    const Case cases[] = {
        {true, rowsCard(0, 1, false), Status::Ok, 0, ""},
        // A reply that cannot be read after the cancel is reported as such (message 1202), not as a lost reply.
        {true, "0005d0020001", Status::Failed, 0, "08S01"},
        {true, "", Status::Failed, 1, "08S01"},
        {false, "", Status::Failed, 1, "08S01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivered * 10 + c.afterCancel.size());
        errors.clear();
        FakeStatement owner;
        owner.transport = session.transport;
        owner.delivered = c.delivered;
        if (!c.afterCancel.empty()) {
            owner.replyAfterCancel = c.afterCancel;
        }
        DrdaStatementRequest request(session.communication);
        request.setOwner(&owner);
        session.writeBuffer.clear();
        ASSERT_EQ(request.writeExecuteImmediate(u"DELETE FROM T"), Status::Ok);
        // No reply comes: the scripted transport times out.
        EXPECT_EQ(request.sendAndReceive(), c.result) << errors.describe();
        EXPECT_EQ(owner.cancels, 1);
        EXPECT_TRUE(owner.timedOut);
        EXPECT_EQ(owner.aborts, c.aborts);
        if (c.result == Status::Ok) {
            EXPECT_TRUE(errors.empty()) << errors.describe();
            continue;
        }
        ASSERT_FALSE(errors.states().empty());
        EXPECT_EQ(errors.states().back(), c.lastState) << errors.describe();
        // A connection dropped after its time-out is reported as the lost link (framework error 27) with the reason,
        // that the server did not end the statement; a reply that came but cannot be read is not.
        const auto linkLost = [&] {
            const ZoError& last = *errors.records().back();
            return last.sqlStateId() == sqlStateIdOf(Error::LinkFailure) &&
                   last.messageNumber() == MessageId(DrdaSessionMessage::InterruptIgnored);
        };
        EXPECT_EQ(linkLost(), c.aborts == 1) << errors.describe();
        if (c.aborts == 1) {
            // A request that was cancelled already is not cancelled again: its next time-out drops the connection.
            errors.clear();
            EXPECT_EQ(request.awaitReply(ReplyWait::Full, nullptr), Status::Failed);
            EXPECT_EQ(owner.cancels, 1);
            ASSERT_FALSE(errors.empty());
            EXPECT_TRUE(linkLost()) << errors.describe();
        }
        session.socket.close();
        ignoreOutcome(session.socket.connect(u"localhost", u"50000"));
    }
}

// A parameter type error runs the statement once more, prepared and described anew; a second one is reported.
TEST_F(StatementTest, TypeErrorRunsTheStatementAgainOnce) {
    session.communication.profile.reexecuteOnTypeError = true;
    const auto card = [](std::int32_t sqlcode) {
        const std::string group =
            "00" + number(sqlcode) + hexFromBytes(bytesOf(std::string_view("42895SQLPROC1"))) + "ff" + "ff";
        return replyDss(object(0x2408, group), 1, false, 3);
    };
    for (const bool failsAgain : {false, true}) {
        SCOPED_TRACE(failsAgain);
        errors.clear();
        session.transport->sends.clear();
        DrdaExecuteStatementRequest request(session.communication);
        request.commitFollows = false;
        ASSERT_EQ(request.writePrepareRequest(u"UPDATE T SET A = ?", true, request.prepareChain(false, false), false),
                  Status::Ok);
        session.transport->reply(rowsCard(0, 1, false));
        ASSERT_EQ(request.sendAndReceive(), Status::Ok);
        ASSERT_EQ(request.processReply(), Status::Ok);
        ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok);
        session.transport->reply(card(-301));
        // The prepare and describe run again, then the execution.
        session.transport->reply(rowsCard(0, 1, true) + rowsCard(0, 2, false));
        session.transport->reply(failsAgain ? card(-301) : rowsCard(4, 1, false));
        ASSERT_EQ(request.sendAndReceive(), Status::Ok);
        EXPECT_EQ(request.processReply(), failsAgain ? Status::Failed : Status::Ok) << errors.describe();
        EXPECT_EQ(session.transport->sends.size(), 4U);
        if (failsAgain) {
            EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1326)});
        } else {
            EXPECT_EQ(request.rowCount, 4);
            EXPECT_TRUE(errors.empty()) << errors.describe();
        }
        EXPECT_FALSE(request.redescribing);
    }
}

TEST_F(StatementTest, QueryDataWithoutAQueryFails) {
    DrdaStatementRequest request(session.communication);
    ASSERT_EQ(request.writeExecuteImmediate(u"VALUES 1"), Status::Ok);
    session.transport->reply(replyDss(object(0x241B, "00ff"), 1, false, 3));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    EXPECT_EQ(request.processReply(), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)});
}

class DerbyStatementTest : public DerbySessionFixture {
protected:
    /// Runs what was written and reads its reply.
    Status run(DrdaStatementRequest& request) {
        RETURN_IF_FAILED(request.sendAndReceive());
        return request.processReply();
    }
};

/// An SQLCARD that a server written apart from the engine lays out, for each family, SQLAM level and byte order.
TEST(ScriptedServerStatementTest, ServerSqlcardsOfEveryLayoutAreRead) {
    const CapturedErrors errors;
    const DrdaServerSettings shapes[] = {
        {{"family", "luw"}, {"sqlam", "10"}},
        {{"family", "luw"}, {"sqlam", "6"}},
        {{"family", "luw"}, {"sqlam", "7"}, {"byte_order", "big"}},
        {{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}},
        {{"family", "midra"}, {"version", "7"}, {"sqlam", "7"}, {"ccsid_sbc", "500"}},
    };
    for (const DrdaServerSettings& shape : shapes) {
        SCOPED_TRACE(shape.at("family") + " " + shape.at("sqlam"));
        ScriptedDrdaServer server(shape);
        DrdaSocket socket;
        DrdaNetReadBuffer readBuffer;
        DrdaNetWriteBuffer writeBuffer;
        DrdaCommunication communication{socket, readBuffer, writeBuffer};
        readBuffer.setLine(&socket);
        writeBuffer.setLine(&socket);
        communication.host = widen(server.host());
        communication.port = widen(std::to_string(server.port()));
        communication.databaseName = widen(ScriptedDrdaServer::database);
        communication.freeSections = {1, 2};
        ignoreOutcome(communication.setUserId(widen(ScriptedDrdaServer::user)));
        ignoreOutcome(communication.setPassword(widen(ScriptedDrdaServer::password)));
        ASSERT_EQ(socket.openPlain(), Status::Ok);
        ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
        // A commit has no text of its own, so that only the server's SQLCARD is at stake.
        server.script(DrdaScript{.match = "RDBCMM", .sqlcode = -302, .sqlstate = "22001", .tokens = {"7", "X"}});
        DrdaTransactionRequest commit(communication);
        ASSERT_EQ(commit.sendEndUnitOfWork(UnitOfWorkEnd::Commit), Status::Ok) << errors.describe();
        EXPECT_EQ(commit.processReply(), Status::Failed);
        ASSERT_EQ(errors.size(), 1U) << errors.describe();
        EXPECT_EQ(errors.records()[0]->nativeError(), -302);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"22001"});
        EXPECT_NE(errors.texts()[0].find("parameter 7 is"), std::string::npos) << errors.texts()[0];
        server.script(DrdaScript{.match = "RDBCMM", .sqlcode = 0, .rows = 12});
        DrdaTransactionRequest counted(communication);
        ASSERT_EQ(counted.sendEndUnitOfWork(UnitOfWorkEnd::Commit), Status::Ok) << errors.describe();
        EXPECT_EQ(counted.processReply(), Status::Ok) << errors.describe();
        EXPECT_EQ(counted.rowCount, 12);
        const_cast<CapturedErrors&>(errors).clear();
    }
}

TEST_F(DerbyStatementTest, ExecuteImmediateCountsRowsUnderAutocommit) {
    derby->execute("CREATE TABLE imm (a INT); INSERT INTO imm VALUES (1), (2), (3);");
    DrdaStatementRequest request(communication);
    ASSERT_EQ(request.writeExecuteImmediate(u"UPDATE imm SET a = a + 1"), Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 3);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// Derby reports every error as SQLCODE -20001, its tokens split by 0x14 rather than 0xFF: an SQLCODE that the
// driver does not list, posted once with its number, the server's SQLSTATE and its tokens, and the connection stays in
// step for the next statement.
TEST_F(DerbyStatementTest, ServerErrorIsPostedWithItsSqlcode) {
    DrdaStatementRequest request(communication);
    ASSERT_EQ(request.writeExecuteImmediate(u"DELETE FROM no_such_schema.no_such_table"), Status::Ok);
    EXPECT_EQ(run(request), Status::Failed);
    ASSERT_EQ(errors.size(), 1U) << errors.describe();
    EXPECT_EQ(errors.records()[0]->messageNumber(), MessageId(8307));
    EXPECT_EQ(errors.records()[0]->nativeError(), -20001);
    EXPECT_FALSE(errors.records()[0]->isWarning());
    // Derby checks the schema first. A schema that no test makes keeps the answer the same in any order of the tests.
    EXPECT_EQ(errors.texts()[0],
              "The server reported SQLCODE -20001 and SQLSTATE 42Y07, with the message tokens: NO_SUCH_SCHEMA|42Y07");
    errors.clear();
    DrdaStatementRequest next(communication);
    ASSERT_EQ(next.writeExecuteImmediate(u"CREATE TABLE after_error (a INT)"), Status::Ok);
    EXPECT_EQ(run(next), Status::Ok) << errors.describe();
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// EXCSQLSET changes the session's special register: an unqualified name then resolves in the schema it set.
TEST_F(DerbyStatementTest, ExecuteSetChangesTheSession) {
    derby->execute("CREATE SCHEMA other; CREATE TABLE other.marker (a INT);");
    DrdaStatementRequest set(communication);
    ASSERT_EQ(set.writeExecuteSet(u"SET SCHEMA OTHER"), Status::Ok);
    ASSERT_EQ(run(set), Status::Ok) << errors.describe() << set.messageText;
    DrdaStatementRequest insert(communication);
    ASSERT_EQ(insert.writeExecuteImmediate(u"INSERT INTO marker VALUES (1)"), Status::Ok);
    ASSERT_EQ(run(insert), Status::Ok) << errors.describe() << insert.messageText;
    EXPECT_EQ(insert.rowCount, 1);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(DerbyStatementTest, PreparedStatementRunsWithoutParameters) {
    derby->execute("CREATE TABLE prep (a INT); INSERT INTO prep VALUES (1), (2);");
    DrdaExecuteStatementRequest request(communication);
    ASSERT_EQ(
        request.writePrepareRequest(u"DELETE FROM prep WHERE a > 0", true, request.prepareChain(false, false), false),
        Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    ASSERT_EQ(request.writeDescribeRequest(request.parameterDescribeChain()), Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 2);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(DerbyStatementTest, FortyKilobytesOfTextGoInTheExtendedForm) {
    derby->execute("CREATE TABLE big (a INT); INSERT INTO big VALUES (1), (2);");
    std::u16string text = u"UPDATE big SET a = a + 1 WHERE a IN (0";
    while (text.size() < 40000) {
        text += u", 1";
    }
    text += u")";
    DrdaStatementRequest request(communication);
    ASSERT_EQ(request.writeExecuteImmediate(text), Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 1);
}

TEST_F(DerbyStatementTest, QueryIsPreparedWithItsCursorAttributes) {
    derby->execute("CREATE TABLE attr (a INT);");
    ignoreOutcome(derby->takeRewrites());
    FakeStatement owner;
    DrdaStatementRequest request(communication);
    request.setOwner(&owner);
    ASSERT_EQ(request.writePrepareRequest(u"SELECT a FROM attr", true, request.prepareChain(false, false), true),
              Status::Ok);
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    // Derby refuses the attributes that a DB2-family server takes; the relay leaves them out.
    const auto rewrites = derby->takeRewrites();
    EXPECT_NE(std::find(rewrites.begin(), rewrites.end(), "SQLATTR"), rewrites.end());
}

// The SQLCA at the head of the prepare's SQLDARD fails the prepare with one diagnostic; the request describes
// nothing, and prepares again once the table is there.
TEST_F(DerbyStatementTest, FailedPrepareIsPosted) {
    DrdaExecuteStatementRequest request(communication);
    ASSERT_EQ(
        request.writePrepareRequest(u"DELETE FROM missing_table", true, request.prepareChain(false, false), false),
        Status::Ok);
    EXPECT_EQ(run(request), Status::Failed);
    ASSERT_EQ(errors.size(), 1U) << errors.describe();
    EXPECT_EQ(errors.records()[0]->nativeError(), -20001);
    EXPECT_TRUE(request.descriptors.empty());
    errors.clear();
    derby->execute("CREATE TABLE missing_table (a INT);");
    communication.writeBuffer.clear();
    ASSERT_EQ(
        request.writePrepareRequest(u"DELETE FROM missing_table", true, request.prepareChain(false, false), false),
        Status::Ok);
    EXPECT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
