/*
 * Runs statements against a played server and checks three things: what lands in the caller's
 * buffers, the state the statement is left in, and the requests the server received. A test writes
 * its table of answers, makes a statement, gives it defines or binds, and then executes and
 * fetches in one of two call forms, which the traces name 0x47 (executeMode1) and 0x5E
 * (executeMode2). The answers must be written before the call that needs them, and the buffers
 * must outlive the calls that fill them. Tests of failures end with a further call on the same
 * session, to show that the connection is still in step.
 */
#include "oracle/cursor/messages.h"
#include "oracle/ttc/messages.h"
#include "oracle/values/number_codec.h"
#include "support/stream/memory_stream.h"
#include "tests/harness/hex.h"
#include "tests/oracle/cursor/statement_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace vantorel::test {

namespace {

// The iteration count that the executes here pass; output rows beyond it are an error of the
// reply.
constexpr std::uint32_t oneIteration = 1;

// Logs on with the fixture's default limits: four cursors in the deferred close list and no
// describe cache. A test that needs other limits calls openSession again, which puts a new session
// in the place of this one while the server stays.
class Statements : public StatementTest {
protected:
    // A failed ASSERT here keeps the test's body from running, so the tests can use the session
    // without checking it.
    void SetUp() override {
        startWithAnswers();
        ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
    }

    /// Binds one VARCHAR2 input and one VARCHAR2 output, and runs the call in the form given.
    void runProcedure(TTCStmt& call, bool firstForm) {
        call.isPlsql = true;
        // These arrays live only as long as this helper, so the execute and the checks of the
        // output are made here and not by the caller.
        std::array<char, 2> input{'i', 'n'};
        std::array<char, 10> output{};
        std::array<std::int16_t, 1> inputIndicator{0};
        // The marker 7 must be overwritten: 0 afterwards says that a value which is not NULL
        // arrived.
        std::array<std::int16_t, 1> outputIndicator{7};
        std::array<std::uint16_t, 1> outputLength{};
        TTCBind* first = nullptr;
        TTCBind* second = nullptr;
        // A failed ASSERT leaves only this helper; the caller's loop still goes on to the other
        // form.
        ASSERT_EQ(call.bindParameter(first, 1, reinterpret_cast<std::byte*>(input.data()), input.size(),
                                     OracleType::Varchar2, inputIndicator.data(), nullptr, nullptr, nullptr),
                  TTCStatus::Ok);
        ASSERT_EQ(call.bindParameter(second, 2, reinterpret_cast<std::byte*>(output.data()), output.size(),
                                     OracleType::Varchar2, outputIndicator.data(), outputLength.data(), nullptr,
                                     nullptr),
                  TTCStatus::Ok);
        const TTCStatus status = firstForm ? call.executeMode1(oneIteration, ExecuteMode::Execute)
                                           : call.executeMode2(oneIteration, ExecuteMode::Execute, false);
        ASSERT_EQ(status, TTCStatus::Ok) << latest();
        // Both binds were made alike, with no direction given. The directions come from the reply:
        // in the caller's answer 32 marks the first bind as input and 16 the second as output.
        EXPECT_EQ(first->direction, TTCBind::directionInput);
        EXPECT_EQ(second->direction, TTCBind::directionOutput);
        EXPECT_EQ(outputIndicator[0], 0);
        // Checked before the text is read, as only the first four of the buffer's ten characters
        // are compared.
        ASSERT_EQ(outputLength[0], 4);
        EXPECT_EQ(std::string(output.data(), 4), "text");
        EXPECT_EQ(call.execState, TTCExecState::Executed);
    }
};

// Three rows with a prefetch of two: the execute fills elements 0 and 1, and the fetch of two
// brings the one row left, into element 0 again. As that call comes back short, it reports the end
// at once.
TEST_F(Statements, PrefetchedRowsArriveWithTheExecuteAndTheRestByFetch) {
    answer(R"({"SELECT ID, NAME FROM T": {"columns": [{"name": "ID", "type": 2}, {"name": "NAME", "type": 1,
        "size": 40}], "rows": [[1, "Ada"], [-2147483648, null], [3, "Cy"]]}})");
    auto query = statement(u"SELECT ID, NAME FROM T");
    ASSERT_TRUE(query);
    DefinedColumn& id = define(*query, 1, OracleType::Integer, 4);
    DefinedColumn& name = define(*query, 2, OracleType::Varchar2, 40);
    std::uint32_t prefetch = 2;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    EXPECT_EQ(prefetch, 2U);
    EXPECT_EQ(query->columnCount, 2);
    EXPECT_EQ(query->execState, TTCExecState::Executed);
    EXPECT_TRUE(query->resultOpen);
    EXPECT_NE(query->cursorId, 0);
    EXPECT_EQ(id.value<std::int32_t>(0), 1);
    // 2147483648 does not fit a 32-bit int, so the least value is written as a difference.
    EXPECT_EQ(id.value<std::int32_t>(1), -2147483647 - 1);
    EXPECT_EQ(name.indicators[0], 0);
    EXPECT_EQ(name.text(0), "Ada");
    // The NULL name of the second row: the indicator is -1 and the length 0, in place of the
    // markers that define wrote.
    EXPECT_EQ(name.indicators[1], -1);
    EXPECT_EQ(name.lengths[1], 0);
    ASSERT_NE(query->describeInfo, nullptr);
    // The description counts columns from 0, while define counts them from 1: index 1 is column 2.
    EXPECT_TRUE((*query->describeInfo)[1]->name == u"NAME");

    EXPECT_EQ(query->fetchMode2(2), TTCStatus::NoData) << latest();
    // Each call writes from element 0 on, so the third row replaces the first; values of the
    // execute must be read before the fetch.
    EXPECT_EQ(id.value<std::int32_t>(0), 3);
    EXPECT_EQ(name.text(0), "Cy");
    // The count runs over all calls of the result: 2 from the execute and 1 from the fetch.
    EXPECT_EQ(query->rowCount, 3U);
    EXPECT_FALSE(query->resultOpen);
}

// With "repeat" the server leaves out a column that equals the row before. Row 2 (7, "y") sends
// only B, row 3 (8, "y") sends only A, and row 4 (8, "y") sends neither. Row 4 opens the fetch, so
// the engine must copy element 2 down to element 0 instead of looking at the element before the
// current one.
TEST_F(Statements, AColumnMissingFromTheBitVectorRepeatsTheLastDeliveredRow) {
    answer(R"({"SELECT A, B FROM R": {"columns": [{"name": "A", "type": 2}, {"name": "B", "type": 1, "size": 10}],
        "rows": [[7, "x"], [7, "y"], [8, "y"], [8, "y"], [9, null]], "repeat": true}})");
    auto query = statement(u"SELECT A, B FROM R");
    ASSERT_TRUE(query);
    DefinedColumn& a = define(*query, 1, OracleType::Integer, 4);
    DefinedColumn& b = define(*query, 2, OracleType::Varchar2, 10);
    // More rows come with the execute than the fetch asks for, so that the fetch's own count names another element.
    std::uint32_t prefetch = 3;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, 3U);
    EXPECT_EQ(a.value<std::int32_t>(1), 7);
    EXPECT_EQ(b.text(1), "y") << "repeated within the execute's rows";
    EXPECT_EQ(a.value<std::int32_t>(2), 8);

    // The first row of this fetch repeats both columns of the execute's last row, element 2.
    const TTCStatus fetched = query->fetchMode2(2);
    // Three rows and two rows make up all five, so the last row exactly fills the call; the test
    // accepts the result with or without the end being reported.
    ASSERT_TRUE(fetched == TTCStatus::Ok || fetched == TTCStatus::NoData) << latest();
    EXPECT_EQ(a.value<std::int32_t>(0), 8);
    EXPECT_EQ(b.indicators[0], 0);
    EXPECT_EQ(b.text(0), "y");
    EXPECT_EQ(a.value<std::int32_t>(1), 9);
    EXPECT_EQ(b.indicators[1], -1);
}

// Rows over many packets: values that end a packet, start the next or lie across both, chunked text between short
// values, NULLs, and columns that the bit vector repeats from the row before, all read as they were sent.
TEST_F(Statements, RowsAcrossPacketsReadEveryValueAsSent) {
    // Every seventh row carries 600 characters. That is 43 of the 300 rows and 25,800 bytes of
    // long text, mixed with short values so that packet ends fall at many different places.
    constexpr std::size_t rowCount = 300;
    const std::string longText(600, 'w');
    // By the remainder of row / 7: 0 gives the long text, 3 gives NULL, and the others give "v"
    // and half the row number. Rows 4 and 5 both give "v2", so the second of them is left out of
    // the reply as a repeat. The checks below call this again, so it must depend on the row alone.
    const auto textOf = [&](std::size_t row) -> std::optional<std::string> {
        if (row % 7 == 3) {
            return std::nullopt;
        }
        return row % 7 == 0 ? longText : "v" + std::to_string(row / 2);
    };
    std::string rows;
    for (std::size_t row = 0; row < rowCount; ++row) {
        const std::optional<std::string> text = textOf(row);
        // Column A is row / 3 and so stays the same for three rows at a time, while C changes with
        // every row. The seconds get a leading zero below 10: row 65 gives "05".
        rows += (row == 0 ? "[" : ", [") + std::to_string(row / 3) + ", " + (text ? "\"" + *text + "\"" : "null") +
                ", " + std::to_string(static_cast<double>(row) / 2) +
                ", \"2024-01-02T03:04:" + (row % 60 < 10 ? "0" : "") + std::to_string(row % 60) + ".123456\"]";
    }
    answer(R"({"SELECT A, B, C, D FROM P": {"columns": [{"name": "A", "type": 2}, {"name": "B", "type": 1,
        "size": 600}, {"name": "C", "type": 101}, {"name": "D", "type": 180, "scale": 6}], "repeat": true,
        "rows": [)" +
           rows + "]}}");
    auto query = statement(u"SELECT A, B, C, D FROM P");
    ASSERT_TRUE(query);
    // The row count is given to each define, because the default of 4 elements would be far too
    // few for a prefetch of 300.
    DefinedColumn& a = define(*query, 1, OracleType::Number, 22, rowCount);
    DefinedColumn& b = define(*query, 2, OracleType::Varchar2, 600, rowCount);
    DefinedColumn& c = define(*query, 3, OracleType::BinaryDouble, 8, rowCount);
    DefinedColumn& d = define(*query, 4, OracleType::Timestamp, 11, rowCount);
    std::uint32_t prefetch = rowCount;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, rowCount);
    for (std::size_t row = 0; row < rowCount; ++row) {
        SCOPED_TRACE(row);
        std::uint64_t number = 0;
        ASSERT_EQ(a.indicators[row], 0);
        // The bytes are decoded instead of compared, with the length that the engine stored; the
        // element itself has room for 22.
        ASSERT_EQ(oraNumberToInt64(ByteView(a.element(row), a.lengths[row]), number, false), TTCStatus::Ok);
        EXPECT_EQ(number, row / 3);
        const std::optional<std::string> text = textOf(row);
        EXPECT_EQ(b.indicators[row], text ? 0 : -1);
        // A NULL has length 0, so text() gives an empty string for it and both cases can share
        // this line.
        EXPECT_EQ(b.text(row), text.value_or(""));
        // Halves are exact in binary, so the values can be compared without a tolerance.
        EXPECT_EQ(c.value<double>(row), static_cast<double>(row) / 2);
        // 2024-01-02 03:04, the second + 1, and 123456000 nanoseconds.
        const std::array<std::byte, 1> second{static_cast<std::byte>(row % 60 + 1)};
        // The DATE part stores century and year plus 100 and the time fields plus 1: 2024 is 78
        // 7c, and 03:04 is 04 05. The fraction follows as four big-endian bytes.
        EXPECT_EQ(hexFromBytes(ByteView(d.element(row), 11)), "787c01020405" + hexFromBytes(second) + "075bca00");
    }
}

// Without columns no define is needed, and the count comes from the end of the reply. The two
// failing calls show that a server error is an answer like any other: it is reported, and the
// session stays connected.
TEST_F(Statements, StatementsWithoutColumnsGiveTheirRowCountAndServerErrors) {
    answer(R"({"DELETE FROM T": {"rowCount": 2}, "SELECT * FROM GONE": {"error": 942}})");
    auto change = statement(u"DELETE FROM T");
    ASSERT_TRUE(change);
    ASSERT_EQ(change->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok)
        << hexFromBytes(change->readBuffer.packet()) << latest();
    EXPECT_EQ(change->rowCount, 2U);
    EXPECT_EQ(change->execState, TTCExecState::Executed);

    auto gone = statement(u"SELECT * FROM GONE");
    ASSERT_TRUE(gone);
    // The refused text never became a usable cursor, so the statement falls back to MustParse and
    // the fetch below is refused with the engine's own message instead of the server's.
    EXPECT_EQ(gone->executeMode2(oneIteration, ExecuteMode::Execute, true), TTCStatus::Error);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->nativeError, 942) << latest();
    EXPECT_EQ(gone->execState, TTCExecState::MustParse);
    EXPECT_EQ(gone->fetchMode2(1), TTCStatus::Error);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::FetchBeforeExecute));

    // This table takes the place of the first one, so the DELETE is listed again for the last
    // call.
    answer(R"({"BEGIN FAIL; END;": {"error": 942}, "DELETE FROM T": {"rowCount": 2}})");
    auto block = statement(u"BEGIN FAIL; END;");
    ASSERT_TRUE(block);
    block->isPlsql = true;
    // Without this the error of the fetch above could be taken for the block's.
    handler.clear();
    EXPECT_EQ(block->executeMode2(oneIteration, ExecuteMode::ExecuteAndCommit, false), TTCStatus::Error);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->nativeError, 942) << latest();
    EXPECT_TRUE(session->connected);
    // The statement that ran at the start takes its text anew and runs again, after two failures
    // of other statements on its session.
    ASSERT_EQ(change->setSqlText(u"DELETE FROM T", false), TTCStatus::Ok);
    EXPECT_EQ(change->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
}

// The list has room for one. The first release puts its cursor there and sends nothing; the second
// finds the list full, so its cursor is closed by a request of its own.
TEST_F(Statements, ReleasedCursorsWaitInTheDeferredCloseListUpToItsLimit) {
    handler.clear();
    ASSERT_EQ(openSession(1), TTCStatus::Ok) << latest();
    answer(R"({"DELETE FROM T": {"rowCount": 1}})");
    auto first = statement(u"DELETE FROM T");
    auto second = statement(u"DELETE FROM T");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
    ASSERT_EQ(second->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
    const std::int16_t firstCursor = first->cursorId;
    const std::int16_t secondCursor = second->cursorId;
    // The checks below tell the two cursors apart by number, so equal numbers would make them
    // meaningless.
    ASSERT_NE(firstCursor, secondCursor);
    // Drops the requests of the executes, so that a close found below comes from the releases.
    server->takeRequests();

    EXPECT_EQ(first->releaseCursor(), TTCStatus::Ok);
    ASSERT_EQ(session->deferredCloses.size(), 1U);
    EXPECT_EQ(second->releaseCursor(), TTCStatus::Ok) << latest();
    ASSERT_EQ(session->deferredCloses.size(), 1U) << "beyond the limit the cursor is closed at once";
    const std::optional<OracleRequest> close = findRequest("close");
    ASSERT_TRUE(close) << latest();
    // The request holds its fields as text, hence the conversion. It must name the second cursor;
    // the first is still waiting in the list.
    EXPECT_EQ(close->fields.at("cursor"), std::to_string(secondCursor));

    // The next cursor of the session reuses the one in the list, with the text parsed again.
    ASSERT_EQ(second->setSqlText(u"DELETE FROM T", false), TTCStatus::Ok);
    ASSERT_EQ(second->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
    EXPECT_EQ(second->cursorId, firstCursor);
    EXPECT_TRUE(session->deferredCloses.empty());
}

// Unlike the second form, this one opens its cursor by a call of its own. The prefetch of one
// takes the first row, and each fetch of one writes element 0 again.
TEST_F(Statements, TheFirstCallFormOpensItsCursorAndSendsItsDefines) {
    answer(R"({"SELECT TS, N FROM Z": {"columns": [{"name": "TS", "type": 181, "scale": 3},
        {"name": "N", "type": 2}], "rows": [["2004-02-29T13:05:06.123+05:30", "0.1"],
        ["2004-02-29T07:35:06+00:00", "-1"]]}})");
    auto query = statement(u"SELECT TS, N FROM Z");
    ASSERT_TRUE(query);
    DefinedColumn& zoned = define(*query, 1, OracleType::TimestampTz, 57);
    DefinedColumn& number = define(*query, 2, OracleType::Number, 22);
    std::uint32_t prefetch = 1;
    ASSERT_EQ(query->executeMode1(oneIteration, ExecuteMode::Execute, &prefetch), TTCStatus::Ok) << latest();
    EXPECT_EQ(query->callState, TTCCallState::ExecutedMode1);
    ASSERT_TRUE(findRequest("open")) << "the first form opens its cursor first";
    // The time is that of the row's own zone, with three decimals as the column's scale is 3, and
    // the offset follows as text.
    EXPECT_EQ(zoned.text(0), "2004-02-29 13:05:06.123 +05:30");
    ASSERT_EQ(number.lengths[0], 2);
    // 0.1 is 10 times 100 to the power -1. The exponent byte is C1 for units and so C0 here, and
    // the digit pair is stored plus 1: 10 becomes 0B.
    EXPECT_EQ(number.element(0)[0], std::byte{0xC0});
    EXPECT_EQ(number.element(0)[1], std::byte{0x0B});

    ASSERT_EQ(query->fetchMode1(1), TTCStatus::Ok) << latest();
    EXPECT_EQ(query->rowCount, 2U);
    ASSERT_EQ(number.lengths[0], 3);
    // A negative NUMBER complements its bytes: the exponent C1 becomes 3E, the pair 1 is stored as
    // 101 - 1 = 64 hex, and 66 hex ends it.
    EXPECT_EQ(number.element(0)[0], std::byte{0x3E});
    EXPECT_EQ(number.element(0)[1], std::byte{0x64});
    EXPECT_EQ(number.element(0)[2], std::byte{0x66});

    // The last row filled its call, so only the next one learns that the result has ended.
    ASSERT_EQ(query->fetchMode1(1), TTCStatus::NoData) << latest();
    EXPECT_EQ(query->rowCount, 2U);
}

// One row of two is prefetched, so the result is still open when it is closed. Closing it gives up
// the rows but keeps the cursor: the state goes back to Parsed and not to MustParse, and the next
// execute can leave out the text.
TEST_F(Statements, AClosedResultLeavesTheCursorParsedForAnotherExecute) {
    answer(R"({"SELECT A FROM T2": {"columns": [{"name": "A", "type": 1, "size": 4}], "rows": [["a"], ["b"]]}})");
    auto query = statement(u"SELECT A FROM T2");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->closeResultSet(), TTCStatus::Ok) << "nothing is open before the execute";
    DefinedColumn& column = define(*query, 1, OracleType::Varchar2, 4);
    std::uint32_t prefetch = 1;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_TRUE(query->resultOpen);
    // The first execute did carry the text. Its request is dropped so that the search further down
    // finds the second one.
    server->takeRequests();
    ASSERT_EQ(query->closeResultSet(), TTCStatus::Ok) << latest();
    EXPECT_EQ(query->execState, TTCExecState::Parsed);
    EXPECT_FALSE(query->resultOpen);
    ASSERT_TRUE(findRequest("closeResult"));

    // The count is passed by pointer and read back after the call in other tests, so it is set
    // again before each use.
    prefetch = 1;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, false, &prefetch), TTCStatus::Ok) << latest();
    const std::optional<OracleRequest> again = findRequest("execute");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fields.count("sql"), 0U) << "a parsed cursor runs again without its text";
    EXPECT_EQ(column.text(0), "a");
}

// The stand-in refuses this call as malformed (it takes every execute to run or fetch), so only the request is
// held here, and the refusal is taken.
TEST_F(Statements, AParseOnlyExecuteOfTheFirstFormLeavesTheCursorParsed) {
    answer(R"({"SELECT A FROM T3": {"columns": [{"name": "A", "type": 1, "size": 4}], "rows": [["a"]]}})");
    auto query = statement(u"SELECT A FROM T3");
    ASSERT_TRUE(query);
    // The bad mode must leave the statement as it was, since the same one is parsed just below.
    EXPECT_EQ(query->executeMode1(oneIteration, static_cast<ExecuteMode>(7)), TTCStatus::BadArgument);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::BadCallMode));
    ASSERT_EQ(query->executeMode1(oneIteration, ExecuteMode::ParseOnly), TTCStatus::Ok) << latest();
    EXPECT_EQ(query->execState, TTCExecState::Parsed);
    const std::optional<OracleRequest> parse = findRequest("execute");
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->fields.at("options"), "8001") << "the parse bit alone, for a statement that is no block";
}

// The same answer serves both forms, and each pass makes a statement of its own, so that no bind
// or parsed cursor carries over from one form to the other.
TEST_F(Statements, ThePlsqlIoVectorDecidesWhichBindsReturnValues) {
    answer(R"({"BEGIN P(:1, :2); END;": {"outputs": {"2": {"type": 1, "value": "text"}}, "directions": [32, 16]}})");
    for (const bool firstForm : {false, true}) {
        SCOPED_TRACE(firstForm ? "call 0x47" : "call 0x5E");
        auto call = statement(u"BEGIN P(:1, :2); END;");
        ASSERT_TRUE(call);
        runProcedure(*call, firstForm);
    }
    EXPECT_TRUE(findRequest("bindValues")) << "the first form sends the inputs after the I/O vector";
}

// The binds have neither indicator nor length array. The value is then not NULL and has the
// element's whole size: all three characters of "abc" go out, and the integer as -7.
TEST_F(Statements, BindDescriptionsAndValuesGoWithBothForms) {
    // The text holds a parenthesis followed by a quote, which would end a plain raw string; the
    // delimiter json prevents that.
    answer(R"json({"INSERT INTO T VALUES (:1, :2)": {"rowCount": 1}})json");
    for (const bool firstForm : {false, true}) {
        SCOPED_TRACE(firstForm ? "call 0x47" : "call 0x5E");
        auto insert = statement(u"INSERT INTO T VALUES (:1, :2)");
        ASSERT_TRUE(insert);
        std::array<char, 3> text{'a', 'b', 'c'};
        std::int32_t number = -7;
        TTCBind* first = nullptr;
        TTCBind* second = nullptr;
        ASSERT_EQ(insert->bindParameter(first, 1, reinterpret_cast<std::byte*>(text.data()), text.size(),
                                        OracleType::Varchar2, nullptr, nullptr, nullptr, nullptr),
                  TTCStatus::Ok);
        ASSERT_EQ(insert->bindParameter(second, 2, reinterpret_cast<std::byte*>(&number), sizeof number,
                                        OracleType::Integer, nullptr, nullptr, nullptr, nullptr),
                  TTCStatus::Ok);
        const TTCStatus status = firstForm ? insert->executeMode1(oneIteration, ExecuteMode::Execute)
                                           : insert->executeMode2(oneIteration, ExecuteMode::Execute, false);
        ASSERT_EQ(status, TTCStatus::Ok) << latest();
        EXPECT_EQ(insert->rowCount, 1U);
        const std::optional<OracleRequest> execute = findRequest("execute");
        ASSERT_TRUE(execute);
        // A request without values gives an empty text here, so the two checks fail with a message
        // instead of at() throwing.
        const std::string values = execute->fields.count("values") != 0 ? execute->fields.at("values") : "";
        EXPECT_NE(values.find("abc"), std::string::npos) << values;
        EXPECT_NE(values.find("-7"), std::string::npos) << values;
        // Otherwise the second pass could find the execute of the first and pass without having
        // sent its own.
        requests.clear();
    }
}

// Each element holds a pointer to a source, and the engine appends the LONG to it piece by piece.
// With "repeat" the third row is not sent at all, so its source must get its text from the second
// row's.
TEST_F(Statements, LongValuesStreamIntoTheirRowsSources) {
    const std::string big(5000, 'L');
    answer(std::string(R"({"SELECT L FROM LONGS": {"columns": [{"name": "L", "type": 8}], "rows": [[")") + big +
           R"("], ["short"], ["short"]], "repeat": true}})");
    auto query = statement(u"SELECT L FROM LONGS");
    ASSERT_TRUE(query);
    // Set before define, which works out the stride of the column from it: with pointer elements
    // the rows lie a pointer apart.
    query->longsToSinks = true;
    DefinedColumn& column = define(*query, 1, OracleType::Long, sizeof(ZoMultiMemorySource*));
    // Each source stays at its address until the contents are read, since the elements point into
    // this array.
    std::array<ZoMultiMemorySource, 3> sources;
    for (std::size_t row = 0; row < sources.size(); ++row) {
        ZoMultiMemorySource* const source = &sources[row];
        // The buffer is plain bytes, so the pointer is copied in instead of being stored through a
        // cast.
        std::memcpy(column.element(row), &source, sizeof source);
    }
    std::uint32_t prefetch = 3;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, 3U);
    // Rewinds the source and joins its pieces until it says that no more follow. A failed read
    // ends the loop with the text so far, which then fails the comparison.
    const auto contents = [](ZoMultiMemorySource& source) {
        std::string text;
        ignoreOutcome(source.reset());
        for (bool more = true; more;) {
            ByteView piece;
            if (failed(source.getData(piece, more))) {
                break;
            }
            text += charsOf(piece);
        }
        return text;
    };
    EXPECT_EQ(contents(sources[0]), big);
    EXPECT_EQ(contents(sources[1]), "short");
    EXPECT_EQ(contents(sources[2]), "short") << "an unchanged LONG is copied from the row before";
}

/// A reply that the engine must refuse, and the failure it ends in.
struct MalformedCase {
    const char* name;
    // Only the answer's own object; the test puts it behind the statement's text in the table.
    const char* answer;
    OracleType type;
    std::uint32_t length;
    // What the execute returns; the message below is the number that the error handler must hold
    // as its latest.
    TTCStatus status;
    std::int32_t message;
};

// Each bad reply is followed by a good query on the same session. If the engine stopped in the
// middle of the bad reply, its remaining bytes would be taken for the start of the next one and
// "fine" would not arrive.
TEST_F(Statements, MalformedRepliesEndInTheEnginesErrorAndTheNextReplyIsReadInStep) {
    // Each case oversteps one limit: 4294967296 is 2 to the power 32, past any 32-bit integer; the
    // byte ff lies outside the 1 to 100 that a positive NUMBER's digit pairs may take; a
    // BINARY_DOUBLE needs 8 bytes; a locator of 200 bytes meets an element of 112.
    const MalformedCase cases[] = {
        {"a row beyond those asked for",
         R"({"columns": [{"name": "A", "type": 2}], "rows": [[1], [2]], "extraRows": 2})", OracleType::Integer, 4,
         TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError)},
        {"a NUMBER of 22 bytes",
         R"({"columns": [{"name": "A", "type": 2}], "rows": [[{"raw": "c3020202020202020202020202020202020202020202"}]]})",
         OracleType::Integer, 4, TTCStatus::ValueOutOfRange,
         static_cast<std::int32_t>(CursorMessage::NumberOutOfRange)},
        {"a NUMBER beyond 32 bits", R"({"columns": [{"name": "A", "type": 2}], "rows": [[4294967296]]})",
         OracleType::Integer, 4, TTCStatus::ValueOutOfRange,
         static_cast<std::int32_t>(CursorMessage::NumberOutOfRange)},
        {"a mantissa byte outside its range", R"({"columns": [{"name": "A", "type": 2}], "rows": [[{"raw": "c1ff"}]]})",
         OracleType::Number, 22, TTCStatus::ValueOutOfRange,
         static_cast<std::int32_t>(CursorMessage::NumberOutOfRange)},
        {"a BINARY_DOUBLE of 7 bytes",
         R"({"columns": [{"name": "A", "type": 101}], "rows": [[{"raw": "c0000000000000"}]]})",
         OracleType::BinaryDouble, 8, TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError)},
        {"a locator longer than its buffer",
         R"({"columns": [{"name": "A", "type": 112, "locatorSize": 200}], "rows": [["text"]]})", OracleType::Clob, 112,
         TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError)},
        {"a type name of 40 bytes",
         R"({"columns": [{"name": "A", "type": 109, "typeId": "4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e"}], "rows": [[null]]})",
         OracleType::Object, 4000, TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError)},
        {"a zoned timestamp of fractional precision 12",
         R"({"columns": [{"name": "A", "type": 181, "scale": 12}], "rows": [[null]]})", OracleType::TimestampTz, 66,
         TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError)},
    };
    for (const MalformedCase& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        answer(std::string(R"({"SELECT A FROM BAD": )") + malformed.answer +
               R"(, "SELECT A FROM GOOD": {"columns": [{"name": "A", "type": 1, "size": 8}], "rows": [["fine"]]}})");
        auto bad = statement(u"SELECT A FROM BAD");
        ASSERT_TRUE(bad);
        // The define has the default of four rows and the execute asks for one, so elements 1 to 3
        // keep their markers unless the engine writes too far.
        DefinedColumn& column = define(*bad, 1, malformed.type, malformed.length);
        std::uint32_t prefetch = 1;
        // Clears the error of the case before, which may have the very same number.
        handler.clear();
        EXPECT_EQ(bad->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), malformed.status) << latest();
        ASSERT_NE(handler.getLatestError(), nullptr);
        EXPECT_EQ(handler.getLatestError()->messageNumber, malformed.message) << latest();
        EXPECT_EQ(column.indicators[1], 7) << "nothing is written beyond the rows asked for";
        EXPECT_TRUE(session->connected);

        auto good = statement(u"SELECT A FROM GOOD");
        ASSERT_TRUE(good);
        DefinedColumn& text = define(*good, 1, OracleType::Varchar2, 8);
        prefetch = 1;
        ASSERT_EQ(good->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
        EXPECT_EQ(text.text(0), "fine");
    }
    // Looked at once for all cases: the server saw no malformed request from the client, even
    // right after the failures.
    EXPECT_TRUE(server->takeViolations().empty());
}

// Hex of one element, as many bytes as its length slot says, from `skip` on. LONG elements start
// with a count of 4 bytes which the slot does not include, so they pass 4: a LONG RAW of 3 bytes
// gives the bytes 4 to 6.
std::string hexOf(DefinedColumn& column, std::size_t row, std::size_t skip = 0) {
    return hexFromBytes(ByteView(column.element(row) + skip, column.lengths[row]));
}

// One row holds a value of each column type and the second holds only NULLs. The expected bytes
// are written out, so that a change of any stored form shows, even if the engine's own decoder
// would still understand it.
TEST_F(Statements, EveryTypeReadsBackExactly) {
    const std::string longText(600, 'q');
    answer(std::string(R"({"SELECT * FROM TYPES": {"columns": [
        {"name": "N", "type": 2}, {"name": "D", "type": 2}, {"name": "DT", "type": 12},
        {"name": "TS", "type": 180, "scale": 3}, {"name": "TZ", "type": 181, "scale": 3},
        {"name": "LT", "type": 231, "scale": 3}, {"name": "BF", "type": 100}, {"name": "BD", "type": 101},
        {"name": "R", "type": 23, "size": 8}, {"name": "V", "type": 1, "size": 20}, {"name": "W", "type": 1,
        "size": 600}, {"name": "L", "type": 8}, {"name": "LR", "type": 24}, {"name": "RI", "type": 11},
        {"name": "U", "type": 208}, {"name": "YM", "type": 182}, {"name": "C", "type": 112},
        {"name": "NC", "type": 112, "form": 2}, {"name": "B", "type": 113}, {"name": "CI", "type": 112, "inline": true},
        {"name": "BI", "type": 113, "inline": true}, {"name": "DS", "type": 183}, {"name": "MC", "type": 96,
        "size": 7}],
        "rows": [["-2147483648", 1.5e100, "2004-02-29T07:35:06", "2004-02-29T07:35:06.123",
                  "2004-02-29T13:05:06.123+05:30", "2004-02-29T07:35:06.123", 2.5, -2.0, "00ff10",
                  "Gr\u00fc\u00dfe", ")") +
           longText + R"(", "long text", "0a0b0c", [1, 2, 3, 4, 5], "0102030405", 14, "clob text",
                  "nclob \u20ac", "00ff10", "inline clob", "0a0b", 93784.5, "Gr\u00fc\u00dfe"],
                 [null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,
                  null, null, null, null, null, null, null, null]]}})");
    auto query = statement(u"SELECT * FROM TYPES");
    ASSERT_TRUE(query);
    DefinedColumn& number = define(*query, 1, OracleType::Number, 22);
    DefinedColumn& real = define(*query, 2, OracleType::Float, 8);
    DefinedColumn& date = define(*query, 3, OracleType::Date, 7);
    DefinedColumn& stamp = define(*query, 4, OracleType::Timestamp, 11);
    DefinedColumn& zoned = define(*query, 5, OracleType::TimestampTz, 57);
    DefinedColumn& local = define(*query, 6, OracleType::TimestampLtz, 11);
    DefinedColumn& single = define(*query, 7, OracleType::BinaryFloat, 4);
    DefinedColumn& twice = define(*query, 8, OracleType::BinaryDouble, 8);
    DefinedColumn& raw = define(*query, 9, OracleType::Raw, 8);
    DefinedColumn& text = define(*query, 10, OracleType::Varchar2, 20);
    DefinedColumn& chunked = define(*query, 11, OracleType::Varchar2, 600);
    // The LONG forms need room for their 4-byte count besides the text: up to 60 bytes of value
    // fit here.
    DefinedColumn& longText8 = define(*query, 12, OracleType::Long, 64);
    DefinedColumn& longRaw = define(*query, 13, OracleType::LongRaw, 64);
    DefinedColumn& rowid = define(*query, 14, OracleType::Rowid, 20);
    DefinedColumn& urowid = define(*query, 15, OracleType::Urowid, 20);
    // The interval columns are defined as RAW, which brings their 5 and 11 bytes unchanged.
    DefinedColumn& interval = define(*query, 16, OracleType::Raw, 5);
    DefinedColumn& clob = define(*query, 17, OracleType::Clob, 112);
    DefinedColumn& nclob = define(*query, 18, OracleType::Clob, 112);
    DefinedColumn& blob = define(*query, 19, OracleType::Blob, 112);
    // An inline LOB comes as a value and not as a locator, so it is defined as LONG and checked
    // like one.
    DefinedColumn& inlineClob = define(*query, 20, OracleType::Long, 64);
    DefinedColumn& inlineBlob = define(*query, 21, OracleType::LongRaw, 64);
    DefinedColumn& daySecond = define(*query, 22, OracleType::Raw, 11);
    DefinedColumn& wideChar = define(*query, 23, OracleType::Char, 7);
    std::uint32_t prefetch = 2;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, 2U);

    // -2147483648 has the pairs 21 47 48 36 48. Each is stored as 101 minus the pair, so 21
    // becomes 80, or 50 hex; 66 ends the negative number, and 3a is the complement of the exponent
    // byte c5.
    EXPECT_EQ(hexOf(number, 0), "3a503635413566");
    EXPECT_EQ(real.value<double>(0), 1.5e100);
    // 2004 is 78 68 (20 + 100 and 4 + 100), month and day are plain, and 07:35:06 is stored plus 1
    // as 08 24 07.
    EXPECT_EQ(hexOf(date, 0), "7868021d082407");
    // The same seven bytes as the DATE, then 123,000,000 nanoseconds as four big-endian bytes.
    EXPECT_EQ(hexOf(stamp, 0), "7868021d0824070754d4c0");
    EXPECT_EQ(zoned.text(0), "2004-02-29 13:05:06.123 +05:30");
    EXPECT_EQ(local.lengths[0], 11);
    EXPECT_EQ(single.value<float>(0), 2.5F);
    EXPECT_EQ(twice.value<double>(0), -2.0);
    EXPECT_EQ(hexOf(raw, 0), "00ff10");
    // The literal is split because a hex escape takes every hex digit that follows: the "e" would
    // become part of the last byte.
    EXPECT_EQ(text.text(0), "Gr\xc3\xbc\xc3\x9f"
                            "e");
    EXPECT_EQ(chunked.text(0), longText);
    std::uint32_t prefix = 0;
    // Copied out, as the element need not be aligned for a 32-bit read. The count is in host order
    // and leaves itself out: "long text" has 9 characters.
    std::memcpy(&prefix, longText8.element(0), sizeof prefix);
    EXPECT_EQ(prefix, 9U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(longText8.element(0) + 4), 9), "long text");
    EXPECT_EQ(hexOf(longRaw, 0, 4), "0a0b0c");
    // Only the form is held here: a value is there and fills its 20 bytes.
    EXPECT_EQ(rowid.indicators[0], 0);
    EXPECT_EQ(rowid.lengths[0], 20);
    EXPECT_EQ(hexOf(urowid, 0), "0102030405");
    // 14 months are 1 year and 2 months. The year is stored with 80000000 hex added, and the month
    // plus 60: 62 is 3e.
    EXPECT_EQ(hexOf(interval, 0), "800000013e");
    EXPECT_EQ(clob.indicators[0], 0);
    ASSERT_GE(clob.lengths[0], 2);
    // A locator starts with its own length in two big-endian bytes that do not count themselves,
    // hence the 2.
    EXPECT_EQ(loadBigEndian<std::uint16_t>(clob.element(0)) + 2U, clob.lengths[0]);
    EXPECT_EQ(hexOf(inlineClob, 0, 4), hexFromBytes(bytesOf(std::string_view("inline clob"))));
    EXPECT_EQ(hexOf(inlineBlob, 0, 4), "0a0b");
    // 93784.5 seconds. Days and nanoseconds have 80000000 hex added, and hours, minutes and
    // seconds have 60 added: 2, 3 and 4 become 3e, 3f and 40.
    EXPECT_EQ(hexOf(daySecond, 0), "800000013e3f409dcd6500") << "1 day 02:03:04.5";
    // The text is 7 bytes in UTF-8 and the CHAR has size 7, so no blank is left at its end.
    EXPECT_EQ(wideChar.text(0), "Gr\xc3\xbc\xc3\x9f"
                                "e");

    // The LOBs held behind their locators read back through the LOB calls.
    const auto contents = [&query](DefinedColumn& column, OracleType type) {
        TTCLob lob(query.get());
        lob.lobType = type;
        LobLocator locator{};
        // Takes at most what the locator type holds, whatever length the column reports; the rest
        // stays zero.
        std::memcpy(locator.data(), column.element(0), std::min<std::size_t>(column.lengths[0], locator.size()));
        std::array<std::byte, 64> buffer{};
        // Goes in as the room of the buffer and comes back as the number of bytes read, which sets
        // the length of the result.
        std::size_t bytes = buffer.size();
        // 32 units of UTF-16 take 64 bytes, so a full read of a character LOB would just fill the
        // buffer.
        std::uint64_t amount = 32;
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can only leave a
        // function that returns nothing.
        EXPECT_EQ(query->readLob(&lob, locator, bytes, amount, 1, buffer.data(), 0), TTCStatus::Ok);
        return std::string(reinterpret_cast<const char*>(buffer.data()), bytes);
    };
    // Character LOBs of these character sets travel as UTF-16, in the order that the locator names.
    const auto hex = [](const std::string& bytes) { return hexFromBytes(bytesOf(std::string_view(bytes))); };
    // Writes each unit as two bytes in the order asked for: the euro sign, 20AC, gives 20 ac or ac
    // 20.
    const auto utf16 = [](std::u16string_view units, bool bigEndian) {
        std::string bytes;
        for (const char16_t unit : units) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    for (const auto& [column, expected] :
         {std::pair<DefinedColumn*, std::u16string_view>{&clob, u"clob text"}, {&nclob, u"nclob \u20ac"}}) {
        const std::string back = contents(*column, OracleType::Clob);
        // Either order is accepted, as the test does not read the locator to learn which one
        // holds. A mix of both within one text still fails.
        EXPECT_TRUE(back == utf16(expected, true) || back == utf16(expected, false)) << hex(back);
    }
    EXPECT_EQ(hex(contents(blob, OracleType::Blob)), "00ff10");

    // Every column of the second row must be NULL with length 0, also those whose first value was
    // a pointer-like locator or had a count in front. The type is printed on failure, since the
    // loop has no names.
    for (DefinedColumn* column : {&number, &real,  &date,    &stamp,      &zoned,      &local,     &single,  &twice,
                                  &raw,    &text,  &chunked, &longText8,  &longRaw,    &rowid,     &urowid,  &interval,
                                  &clob,   &nclob, &blob,    &inlineClob, &inlineBlob, &daySecond, &wideChar}) {
        EXPECT_EQ(column->indicators[1], -1) << static_cast<int>(column->entry->oracleType);
        EXPECT_EQ(column->lengths[1], 0);
    }
}

// Each row holds a cursor of its own. The first row's element points to a statement, which takes
// that cursor over as already executed and can be fetched from without an execute. The second
// row's element is null, so its cursor has no taker.
TEST_F(Statements, ARefCursorOpensAsACursorOfItsOwn) {
    answer(R"({"SELECT C FROM RC": {"columns": [{"name": "C", "type": 102}], "rows": [
        [{"answer": {"columns": [{"name": "X", "type": 1, "size": 5}], "rows": [["a"], ["b"]]}}],
        [{"answer": {"columns": [{"name": "Y", "type": 2}], "rows": [[1]]}}]]}})");
    auto query = statement(u"SELECT C FROM RC");
    // No text is set: the statement gets its cursor, state and columns from the row.
    auto child = statement(u"");
    ASSERT_TRUE(query && child);
    DefinedColumn& cursor = define(*query, 1, OracleType::Cursor, sizeof(TTCStmt*));
    TTCStmt* const target = child.get();
    std::memcpy(cursor.element(0), &target, sizeof target);
    // Needed because define fills the buffer with a marker byte, which the engine would otherwise
    // take for the address of a statement.
    std::memset(cursor.element(1), 0, sizeof target);
    std::uint32_t prefetch = 2;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, 2U);
    EXPECT_NE(child->cursorId, 0);
    EXPECT_NE(child->cursorId, query->cursorId);
    EXPECT_EQ(child->execState, TTCExecState::Executed);
    EXPECT_EQ(child->columnCount, 1);
    // The second row's cursor has no statement: it is closed with the next batch, never inside the reply.
    ASSERT_EQ(session->deferredCloses.size(), 1U);
    EXPECT_NE(session->deferredCloses[0], child->cursorId);
    EXPECT_FALSE(findRequest("close"));

    // The child's columns can be defined only now, as the reply above opened it; no row of its own
    // has been read yet.
    DefinedColumn& x = define(*child, 1, OracleType::Varchar2, 5);
    EXPECT_EQ(child->fetchMode2(2), TTCStatus::Ok) << latest();
    EXPECT_EQ(x.text(0), "a");
    EXPECT_EQ(x.text(1), "b");
    EXPECT_EQ(child->fetchMode2(2), TTCStatus::NoData) << "two rows filled the call; the next one ends the result";
}

// Two things meet here: a cursor that nobody took, and a call that fails later in the same row.
// The unwanted cursor must neither be lost nor closed by a request sent while the reply is still
// being read.
TEST_F(Statements, AnUnwantedRefCursorOfAFailedCallWaitsForTheNextBatchWithoutACache) {
    // Without a cursor cache a released cursor closes at once; a REF CURSOR that nobody took still waits, so that
    // nothing is sent while the reply that named it is read.
    handler.clear();
    ASSERT_EQ(openSession(0), TTCStatus::Ok) << latest();
    answer(R"({"SELECT C, N FROM RC": {"columns": [{"name": "C", "type": 102}, {"name": "N", "type": 2}], "rows": [
        [{"answer": {"columns": [{"name": "X", "type": 1, "size": 5}], "rows": [["a"]]}}, 4294967296]]},
        "DELETE FROM T": {"rowCount": 1}})");
    auto query = statement(u"SELECT C, N FROM RC");
    ASSERT_TRUE(query);
    DefinedColumn& cursor = define(*query, 1, OracleType::Cursor, sizeof(TTCStmt*));
    define(*query, 2, OracleType::Integer, 4);
    // Null elements: no statement waits for the cursor. All rows are cleared, not just the one
    // asked for.
    std::memset(cursor.buffer.data(), 0, cursor.buffer.size());
    std::uint32_t prefetch = 1;
    server->takeRequests();
    // The row's number does not fit its define: the call fails after the cursor was read.
    EXPECT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::ValueOutOfRange);
    EXPECT_EQ(handler.getLatestError()->messageNumber, static_cast<std::int32_t>(CursorMessage::NumberOutOfRange));
    EXPECT_FALSE(findRequest("close"));
    ASSERT_EQ(session->deferredCloses.size(), 1U) << "beyond the limit of 0";
    // Kept to be compared at the end, since the next statement empties the list.
    const std::int16_t unwanted = session->deferredCloses[0];
    EXPECT_NE(unwanted, query->cursorId);

    // The statement goes in the middle of its result: its own cursor closes at once, the unwanted one stays listed.
    const std::int16_t own = query->cursorId;
    // Destroying the statement releases its cursor. With a limit of 0 that means a close request
    // straight away, while the entry that waits above the limit is left alone.
    query.reset();
    const std::optional<OracleRequest> close = findRequest("close");
    ASSERT_TRUE(close) << latest();
    EXPECT_EQ(close->fields.at("cursor"), std::to_string(own));
    ASSERT_EQ(session->deferredCloses.size(), 1U);

    // The next statement's call takes the listed number.
    auto next = statement(u"DELETE FROM T");
    ASSERT_TRUE(next);
    ASSERT_EQ(next->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
    // The number is used again instead of being closed, so the server's cursor is not left over
    // and the list is empty.
    EXPECT_EQ(next->cursorId, unwanted);
    EXPECT_TRUE(session->deferredCloses.empty());
    EXPECT_TRUE(server->takeViolations().empty());
}

// The first statement asks the server and puts the description in the cache; the second, which
// differs only behind WHERE, gets the same one without a request.
TEST_F(Statements, DescriptionsAreSharedBySelectListsThatDifferOnlyFromTheirWhereClause) {
    handler.clear();
    ASSERT_EQ(openSession(4, 4), TTCStatus::Ok) << latest();
    answer(R"({"SELECT A, B FROM T WHERE A = 1": {"columns": [{"name": "A", "type": 2},
        {"name": "B", "type": 181, "scale": 6}], "rows": []},
        "SELECT A, B FROM T WHERE A = 2": {"columns": [{"name": "A", "type": 2},
        {"name": "B", "type": 181, "scale": 6}], "rows": []}})");
    // The counters are static and go on across tests, so only the difference from here on means
    // something.
    const std::int32_t hits = TTCDescribeCacheCounters::hits;
    auto first = statement(u"SELECT A, B FROM T WHERE A = 1");
    auto second = statement(u"SELECT A, B FROM T WHERE A = 2");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->getColumnCount(DescribeMode::CacheThenServer), 2) << latest();
    ASSERT_TRUE(findRequest("describe")) << latest();
    const TTCDesc* zoned = nullptr;
    ASSERT_EQ(first->getColumnDesc(zoned, 2), TTCStatus::Ok);
    EXPECT_EQ(zoned->maxLength, 60U) << "the text form of a zoned timestamp of precision 6";
    EXPECT_TRUE(first->describeShared);
    // Both the server's list and the requests that the fixture has gathered are emptied; otherwise
    // the first statement's describe would be found again below.
    server->takeRequests();
    requests.clear();

    ASSERT_EQ(second->getColumnCount(DescribeMode::CacheOnly), 2);
    EXPECT_TRUE(second->describeShared);
    // Pointers are compared: both statements use one description and not two equal ones.
    EXPECT_EQ(second->describeInfo, first->describeInfo);
    EXPECT_EQ(TTCDescribeCacheCounters::hits, hits + 1);
    EXPECT_FALSE(findRequest("describe")) << "a cache hit sends nothing";
    const TTCDesc* none = nullptr;
    // Columns are counted from 1, so 3 is one past the end of a list of two.
    EXPECT_EQ(second->getColumnDesc(none, 3), TTCStatus::BadArgument);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::BadColumnNumber));
}

// The cache holds one entry. The first statement takes it; the second still gets its description
// from the server but keeps it to itself and counts as "full"; after the first lets go, the third
// may replace the entry.
TEST_F(Statements, AFullDescribeCacheReplacesOnlyEntriesThatNoStatementUses) {
    handler.clear();
    ASSERT_EQ(openSession(4, 1), TTCStatus::Ok) << latest();
    answer(R"({"SELECT A FROM T": {"columns": [{"name": "A", "type": 2}], "rows": []},
        "SELECT B FROM U": {"columns": [{"name": "B", "type": 2}], "rows": []},
        "SELECT C FROM V": {"columns": [{"name": "C", "type": 2}], "rows": []}})");
    // Taken before the calls, as this counter too is shared by all sessions of the process.
    const std::int32_t full = TTCDescribeCacheCounters::full;
    auto first = statement(u"SELECT A FROM T");
    auto second = statement(u"SELECT B FROM U");
    auto third = statement(u"SELECT C FROM V");
    ASSERT_TRUE(first && second && third);
    ASSERT_EQ(first->getColumnCount(DescribeMode::CacheThenServer), 1) << latest();
    EXPECT_TRUE(first->describeShared);
    ASSERT_EQ(second->getColumnCount(DescribeMode::CacheThenServer), 1) << latest();
    EXPECT_FALSE(second->describeShared) << "the one entry is in use";
    EXPECT_EQ(TTCDescribeCacheCounters::full, full + 1);

    // Releasing the cursor also ends the statement's use of the cached description, though the
    // statement itself lives on.
    EXPECT_EQ(first->releaseCursor(), TTCStatus::Ok);
    ASSERT_EQ(third->getColumnCount(DescribeMode::CacheThenServer), 1) << latest();
    EXPECT_TRUE(third->describeShared) << "an entry that nobody uses is replaced";
    // Replaced and not added: the size stays at the limit and the key is the third text.
    ASSERT_EQ(session->describeCache.size(), 1U);
    EXPECT_TRUE(session->describeCache[0].key == u"SELECT C FROM V");
}

// The value is 70,000 bytes, and its low 16 bits are only 4,464. A repeat that took its size from
// the length slot would copy just that much.
TEST_F(Statements, AnUnchangedLongAbove64KiBRepeatsWhole) {
    // The length slot holds 16 bits; the element's 32-bit prefix holds the whole count.
    std::string big;
    // Each pass adds one byte as two hex digits: 00, 10, 20 and, from the seventeenth on, 01, 11.
    // The pattern repeats only after 256 bytes, so a copy that is shifted or stops early is
    // noticed.
    for (std::size_t at = 0; big.size() < 2 * 70000; ++at) {
        static constexpr char digits[] = "0123456789abcdef";
        big += digits[at % 16];
        big += digits[(at / 16) % 16];
    }
    answer(std::string(R"({"SELECT L FROM BIG": {"columns": [{"name": "L", "type": 24}], "rows": [[")") + big +
           R"("], [")" + big + R"("]], "repeat": true}})");
    auto query = statement(u"SELECT L FROM BIG");
    ASSERT_TRUE(query);
    // The value and its 4-byte count, so the element is exactly large enough and nothing is cut.
    constexpr std::uint32_t element = 70000 + 4;
    DefinedColumn& column = define(*query, 1, OracleType::LongRaw, element, 2);
    std::uint32_t prefetch = 2;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, 2U);
    // Read from the second element, which the reply left out and the engine copied.
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, column.element(1), sizeof prefix);
    EXPECT_EQ(prefix, 70000U);
    EXPECT_EQ(std::memcmp(column.element(0), column.element(1), element), 0) << "every byte of the row before";
}

/// The digits of a NUMBER as the codec gives them: ".digits" and the exponent, with its sign.
std::string decimalOf(ByteView number) {
    DecimalDigitRecord record;
    std::uint32_t length = 0;
    if (oraNumberToDecimalDigits(number, 0, record, length) != TTCStatus::Ok) {
        return "(not a NUMBER)";
    }
    return std::string(record.negative ? "-" : "") + "." + std::string(record.digits, record.digitCount) + "E" +
           std::to_string(record.exponent);
}

/// Decimal text ("-1.5E+100", "0.001", "12300") in the form of `decimalOf`.
std::string decimalOfText(const std::string& text) {
    std::size_t at = 0;
    const bool negative = text.starts_with('-');
    at += negative || text.starts_with('+') ? 1 : 0;
    std::string digits;
    int pointAt = -1;
    // The cast matters, because isdigit is undefined for a negative char.
    for (; at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) != 0 || text[at] == '.'); ++at) {
        if (text[at] == '.') {
            pointAt = static_cast<int>(digits.size());
        } else {
            digits += text[at];
        }
    }
    // Without a point the number ends after its last digit: "12300" starts with exponent 5 and
    // ends as ".123E5".
    int exponent = pointAt < 0 ? static_cast<int>(digits.size()) : pointAt;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        exponent += std::stoi(text.substr(at + 1));
    }
    // All zeros, or no digits at all, give one form without a sign, so "0", "-0" and "0.00"
    // compare equal.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return ".0E0";
    }
    // Each leading zero dropped moves the point by one; dropping zeros at the end changes nothing.
    exponent -= static_cast<int>(first);
    digits = digits.substr(first, digits.find_last_not_of('0') - first + 1);
    return std::string(negative ? "-" : "") + "." + digits + "E" + std::to_string(exponent);
}

// Runs in two directions. First the server sends edge values and the stored bytes are decoded;
// then the engine sends doubles and NUMBERs and the server's reading of them is checked.
TEST_F(Statements, NumbersAtTheEdgesOfTheRangeSurviveBothCodecs) {
    // Each text, and its digits as `decimalOf` gives them.
    const std::string nines(38, '9');
    // The fortieth digit is a zero. In the trimmed form this leaves 39 digits while the exponent
    // stays 40, which is why the case below cuts the text.
    const std::string digits40 = "1234567890123456789012345678901234567890";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1E-130", ".1E-129"},
        {"-1E-130", "-.1E-129"},
        {"9." + nines.substr(1) + "E125", "." + nines + "E126"},
        {"-9." + nines.substr(1) + "E125", "-." + nines + "E126"},
        {digits40.substr(0, 38), "." + digits40.substr(0, 38) + "E38"},
        {digits40, "." + digits40.substr(0, 39) + "E40"},
        {"0.1", ".1E0"},
        {"0.3333333333333333", ".3333333333333333E0"},
        {"-2.5", "-.25E1"},
        {"1.5E100", ".15E101"},
    };
    std::string rows;
    for (const auto& [text, expected] : cases) {
        rows += std::string(rows.empty() ? "" : ", ") + "[\"" + text + "\"]";
    }
    answer(R"({"SELECT N FROM EDGES": {"columns": [{"name": "N", "type": 2}], "rows": [["0"], )" + rows + "]}}");
    auto query = statement(u"SELECT N FROM EDGES");
    ASSERT_TRUE(query);
    // A zero is sent in front of the listed cases, so row n belongs to case n - 1.
    const std::size_t count = cases.size() + 1;
    DefinedColumn& number = define(*query, 1, OracleType::Number, 22, count);
    auto prefetch = static_cast<std::uint32_t>(count);
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    ASSERT_EQ(prefetch, count);
    EXPECT_EQ(hexOf(number, 0), "80") << "zero";
    for (std::size_t row = 1; row < count; ++row) {
        SCOPED_TRACE(cases[row - 1].first);
        EXPECT_EQ(decimalOf(ByteView(number.element(row), number.lengths[row])), cases[row - 1].second);
    }

    // The other way: the engine's NUMBERs, as the server's codec reads them.
    answer(R"json({"INSERT INTO EDGES VALUES (:1)": {"rowCount": 1}})json");
    // Sends one value by an INSERT and returns it as the server read it. Failures come back as
    // text, because a lambda with a result cannot use ASSERT; the caller's comparison then fails
    // and prints the reason.
    const auto sentValue = [&](const void* value, std::uint32_t length, OracleType type) -> std::string {
        auto insert = statement(u"INSERT INTO EDGES VALUES (:1)");
        if (!insert) {
            return "no statement";
        }
        std::int16_t indicator = 0;
        // The bind's element is 22 bytes wide, and this gives the part of it in use: 8 for a
        // double, fewer or more for a NUMBER.
        auto size = static_cast<std::uint16_t>(length);
        TTCBind* bind = nullptr;
        std::array<std::byte, 22> element{};
        // The length must not exceed the 22 bytes of the element.
        std::memcpy(element.data(), value, length);
        if (insert->bindParameter(bind, 1, element.data(), element.size(), type, &indicator, &size, nullptr, nullptr) !=
                TTCStatus::Ok ||
            insert->executeMode2(oneIteration, ExecuteMode::Execute, false) != TTCStatus::Ok) {
            return "failed: " + latest();
        }
        const std::optional<OracleRequest> request = findRequest("execute");
        if (!request) {
            return "no execute";
        }
        // One row of one value, as decimal text.
        const std::string values = request->fields.at("values");
        // A value x arrives as [["x"]], three characters on either side: for -2.5 that is 10
        // characters, and the 4 from position 3 on are kept. Another shape is returned whole, so
        // that it shows in the failure.
        if (!values.starts_with("[[\"") || !values.ends_with("\"]]")) {
            return values;
        }
        return values.substr(3, values.size() - 6);
    };
    // Far below the least magnitude of a NUMBER, 1E-130, so it is sent as zero.
    const double smallest = std::numeric_limits<double>::denorm_min();
    for (const double value :
         {0.1, -2.5, 1.5e100, 1e-130, -1e-130, 0.3333333333333333, 9.9999999999999e125, -1e125, -9.9999999999999e125,
          0.0, -1.0, -2147483648.0, 1e18, smallest, -smallest, std::numeric_limits<double>::max() / 1e183}) {
        SCOPED_TRACE(value);
        const std::string text = sentValue(&value, sizeof value, OracleType::Float);
        // Strictly between -1E-130 and 1E-130 the result is zero; the two bounds themselves must
        // survive. The largest double divided by 1e183 is about 1.8E125 and still fits.
        EXPECT_EQ(std::stod(text), value < 1e-130 && value > -1e-130 ? 0.0 : value) << text;
    }

    // Decimal digits beyond what a double holds go as NUMBER bytes. The text is what the server reads: its digits
    // and exponent, as `decimalOf` writes them.
    const std::string digits41 = digits40.substr(0, 39) + "55";
    struct DecimalCase {
        std::string digits;
        // The point stands before the first digit: "1" with -129 is 1E-130, the least magnitude,
        // and with -130 it is already zero.
        int exponent;
        bool negative;
        std::string read; ///< the value as the server reads it
        std::string form; ///< the NUMBER bytes sent, for values of more digits than the server's reading keeps
    };
    // A digit pair is stored plus 1, or as 101 minus the pair for a negative value: 99 becomes 64
    // or 02. The 41 digits start with the pair 01; the twentieth pair, 89, rounds up to 90 and
    // ends as 5b, or as 0b when negative. A negative value of 20 pairs has no closing 66. The 41
    // nines carry all the way up to .1E42.
    const DecimalCase decimals[] = {
        {"0", 1, false, ".0E0", ""},
        {"1", -129, false, ".1E-129", ""},
        {"1", -129, true, "-.1E-129", ""},
        {"1", -130, false, ".0E0", ""},
        {"5", 126, false, ".5E126", ""},
        {std::string(41, '9'), 41, false, ".1E42", ""},
        {nines, 126, false, "", "ff64646464646464646464646464646464646464"},
        {nines, 126, true, "", "000202020202020202020202020202020202020266"},
        {digits40.substr(0, 38), 38, false, "", "d30d23394f5b0d23394f5b0d23394f5b0d23394f"},
        {digits40.substr(0, 38), 38, true, "", "2c59432d170b59432d170b59432d170b59432d1766"},
        {digits40, 40, false, "", "d40d23394f5b0d23394f5b0d23394f5b0d23394f5b"},
        // 41 digits, 21 pairs: rounded half up to the 20 pairs that a NUMBER carries.
        {digits41, 41, false, "", "d502182e445a02182e445a02182e445a02182e445b"},
        {digits41, 41, true, "", "2a644e38220c644e38220c644e38220c644e38220b"},
    };
    for (const DecimalCase& sample : decimals) {
        SCOPED_TRACE(sample.digits + "E" + std::to_string(sample.exponent));
        std::array<std::byte, oraNumberMaxBytes> bytes{};
        std::uint8_t length = 0;
        ASSERT_EQ(oraNumberFromDecimalParts(DecimalNumber::normalised(sample.digits, sample.exponent, sample.negative),
                                            bytes, length),
                  TTCStatus::Ok);
        const std::string text = sentValue(bytes.data(), length, OracleType::Number);
        // Either the server's text or the exact bytes are compared. The bytes serve where the text
        // would have lost digits.
        if (!sample.read.empty()) {
            EXPECT_EQ(decimalOfText(text), sample.read) << text;
            continue;
        }
        const std::optional<OracleRequest> request = findRequest("execute");
        ASSERT_TRUE(request);
        std::string forms = request->fields.at("forms");
        // Lower case, so that the search does not depend on how the request writes its hex digits.
        std::transform(forms.begin(), forms.end(), forms.begin(), [](char c) { return std::tolower(c); });
        // Two separate checks: first what the codec made of the digits, then that the same bytes
        // went out unchanged.
        EXPECT_EQ(hexFromBytes(ByteView(bytes).first(length)), sample.form);
        EXPECT_NE(forms.find(sample.form), std::string::npos) << "as sent: " << forms;
    }
}

/// A value whose element or wire form is short of what it needs.
struct ShortValueCase {
    const char* name;
    // The column's JSON object; `value` is likewise JSON and is put into the row as it stands, so
    // texts bring their own quotes.
    const char* column;
    std::string value;
    OracleType type;
    std::uint32_t length;
    // Asks for the 13 bytes of the zoned value instead of its text.
    bool zonedAsTimestamp;
    TTCStatus status;
    std::string stored; ///< hex of what the element holds, when the value is stored
    /// A value of bytes cut to its element has its whole length as its indicator.
    std::int16_t indicator = 0;
};

// Cutting is no error: the call returns Ok, the length slot holds what was stored, and for text
// the indicator gives the full length. 600 characters in 100 bytes give length 100 and indicator
// 600. A wire value that is too short for its type is refused instead.
TEST_F(Statements, ValuesAreCutToTheirElementAndShortWireFormsAreRefused) {
    const std::string text600(600, 'q');
    // The zoned text cut to 20 bytes ends in a blank after the seconds, and its indicator stays 0.
    // The 13 bytes hold the time in UTC, 07:35:06, and end in the zone: 5 + 20 is 19 hex and 30 +
    // 60 is 5a.
    const ShortValueCase cases[] = {
        {"chunked text cut to its define, and read whole", R"({"name": "A", "type": 1, "size": 600})",
         "\"" + text600 + "\"", OracleType::Varchar2, 100, false, TTCStatus::Ok,
         hexFromBytes(bytesOf(std::string_view(text600).substr(0, 100))), 600},
        {"short text cut to its define", R"({"name": "A", "type": 1, "size": 10})", "\"abcdefghij\"",
         OracleType::Varchar2, 4, false, TTCStatus::Ok, hexFromBytes(bytesOf(std::string_view("abcd"))), 10},
        {"zoned text cut to a short element", R"({"name": "A", "type": 181, "scale": 3})",
         R"("2004-02-29T13:05:06.123+05:30")", OracleType::TimestampTz, 20, false, TTCStatus::Ok,
         hexFromBytes(bytesOf("2004-02-29 13:05:06 ", 20))},
        {"zoned bytes whole", R"({"name": "A", "type": 181, "scale": 3})", R"("2004-02-29T13:05:06.123+05:30")",
         OracleType::TimestampTz, 13, true, TTCStatus::Ok, "7868021d0824070754d4c0195a"},
        {"zoned bytes of a DATE's length", R"({"name": "A", "type": 181, "scale": 3})", R"({"raw": "7868021d082407"})",
         OracleType::TimestampTz, 13, true, TTCStatus::ProtocolError, ""},
    };
    for (const ShortValueCase& sample : cases) {
        SCOPED_TRACE(sample.name);
        answer(std::string(R"({"SELECT A FROM S": {"columns": [)") + sample.column + R"(], "rows": [[)" + sample.value +
               "]]}}");
        auto query = statement(u"SELECT A FROM S");
        ASSERT_TRUE(query);
        // Set before the define and the execute, so that both see the form that is wanted.
        query->fetchZonedAsTimestamp = sample.zonedAsTimestamp;
        DefinedColumn& column = define(*query, 1, sample.type, sample.length);
        std::uint32_t prefetch = 1;
        handler.clear();
        EXPECT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), sample.status) << latest();
        EXPECT_TRUE(session->connected);
        if (sample.status != TTCStatus::Ok) {
            EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(TTCMessage::ProtocolError));
            // The refused value leaves its element marked as NULL and not with the marker 7, so
            // old bytes are not taken for a value.
            EXPECT_EQ(column.indicators[0], -1);
            continue;
        }
        EXPECT_EQ(column.indicators[0], sample.indicator);
        EXPECT_EQ(hexOf(column, 0), sample.stored);
    }
}

// NaN has no NUMBER form. The engine must find that out before it sends the block, since a call
// that stopped halfway would leave the server waiting for its inputs.
TEST_F(Statements, ABlocksValueThatCannotBeSentIsRefusedBeforeTheCallGoesOut) {
    answer(R"({"BEGIN P(:1); END;": {"rowCount": 1, "directions": [32]}})");
    auto call = statement(u"BEGIN P(:1); END;");
    ASSERT_TRUE(call);
    call->isPlsql = true;
    double value = std::numeric_limits<double>::quiet_NaN();
    std::int16_t indicator = 0;
    TTCBind* bind = nullptr;
    ASSERT_EQ(call->bindParameter(bind, 1, reinterpret_cast<std::byte*>(&value), sizeof value, OracleType::Float,
                                  &indicator, nullptr, nullptr, nullptr),
              TTCStatus::Ok);
    // The result does not matter; together with the next line this sets aside the requests made so
    // far.
    static_cast<void>(findRequest("open"));
    requests.clear();
    handler.clear();
    EXPECT_EQ(call->executeMode1(oneIteration, ExecuteMode::Execute), TTCStatus::ValueOutOfRange);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::NumberOutOfRange));
    EXPECT_FALSE(findRequest("execute")) << "nothing of the call has gone";

    // The bind keeps the address of the variable and reads it at the execute, so the same
    // statement sends the new value without another bind.
    value = 2.5;
    EXPECT_EQ(call->executeMode1(oneIteration, ExecuteMode::Execute), TTCStatus::Ok) << latest();
    const std::optional<OracleRequest> inputs = findRequest("bindValues");
    ASSERT_TRUE(inputs);
    // The refused attempt left nothing behind that the server would have seen as a malformed call.
    EXPECT_TRUE(server->takeViolations().empty());
}

// The server sends more output rows than the single iteration asked for. The first is stored, the
// next is refused because the output has one element, and the rest of the reply is still read, as
// the DELETE afterwards shows.
TEST_F(Statements, OutputRowsBeyondTheIterationsAreRefusedAndTheReplyReadInStep) {
    answer(R"({"BEGIN P(:1, :2); END;": {"outputs": {"2": {"type": 1, "value": "text"}}, "directions": [32, 16],
        "extraRows": 2}, "DELETE FROM T": {"rowCount": 2}})");
    for (const bool firstForm : {false, true}) {
        SCOPED_TRACE(firstForm ? "call 0x47" : "call 0x5E");
        auto call = statement(u"BEGIN P(:1, :2); END;");
        ASSERT_TRUE(call);
        call->isPlsql = true;
        std::array<char, 2> input{'i', 'n'};
        std::array<char, 10> output{};
        // Both binds share the arrays and each gets the address of its own element; the 7 marks
        // the output as not yet written.
        std::array<std::int16_t, 2> indicators{0, 7};
        std::array<std::uint16_t, 2> lengths{2, 0};
        TTCBind* first = nullptr;
        TTCBind* second = nullptr;
        ASSERT_EQ(call->bindParameter(first, 1, reinterpret_cast<std::byte*>(input.data()), input.size(),
                                      OracleType::Varchar2, &indicators[0], &lengths[0], nullptr, nullptr),
                  TTCStatus::Ok);
        ASSERT_EQ(call->bindParameter(second, 2, reinterpret_cast<std::byte*>(output.data()), output.size(),
                                      OracleType::Varchar2, &indicators[1], &lengths[1], nullptr, nullptr),
                  TTCStatus::Ok);
        handler.clear();
        const TTCStatus status = firstForm ? call->executeMode1(oneIteration, ExecuteMode::Execute)
                                           : call->executeMode2(oneIteration, ExecuteMode::Execute, false);
        EXPECT_EQ(status, TTCStatus::ProtocolError) << latest();
        EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(TTCMessage::ProtocolError));
        EXPECT_EQ(std::string(output.data(), 4), "text") << "the one iteration's row";
        EXPECT_TRUE(session->connected);
        auto change = statement(u"DELETE FROM T");
        ASSERT_TRUE(change);
        EXPECT_EQ(change->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
    }
}

// The second bind takes a LONG RAW with its count in front, and the third a ROWID that is longer
// than its element of 8 bytes.
TEST_F(Statements, OutputBindsTakeTheFormsOfTheirTypes) {
    answer(R"({"BEGIN T(:1, :2, :3); END;": {"outputs": {"2": {"type": 24, "value": "01786b0203"},
        "3": {"type": 11, "value": [1, 2, 3, 4, 5]}}, "directions": [32, 16, 16]}})");
    for (const bool firstForm : {false, true}) {
        SCOPED_TRACE(firstForm ? "call 0x47" : "call 0x5E");
        auto call = statement(u"BEGIN T(:1, :2, :3); END;");
        ASSERT_TRUE(call);
        call->isPlsql = true;
        std::int32_t id = 7;
        std::array<std::byte, 64> block{};
        std::array<std::byte, 8> rowid{};
        std::array<std::int16_t, 3> indicators{0, 0, 0};
        // The input's length is set; the outputs start at 0, so a length found later was written
        // by the call.
        std::array<std::uint16_t, 3> lengths{sizeof id, 0, 0};
        TTCBind* input = nullptr;
        TTCBind* output = nullptr;
        TTCBind* shortRowid = nullptr;
        ASSERT_EQ(call->bindParameter(input, 1, reinterpret_cast<std::byte*>(&id), sizeof id, OracleType::Integer,
                                      &indicators[0], &lengths[0], nullptr, nullptr),
                  TTCStatus::Ok);
        ASSERT_EQ(call->bindParameter(output, 2, block.data(), block.size(), OracleType::LongRaw, &indicators[1],
                                      &lengths[1], nullptr, nullptr),
                  TTCStatus::Ok);
        ASSERT_EQ(call->bindParameter(shortRowid, 3, rowid.data(), rowid.size(), OracleType::Rowid, &indicators[2],
                                      &lengths[2], nullptr, nullptr),
                  TTCStatus::Ok);
        const TTCStatus status = firstForm ? call->executeMode1(oneIteration, ExecuteMode::Execute)
                                           : call->executeMode2(oneIteration, ExecuteMode::Execute, false);
        ASSERT_EQ(status, TTCStatus::Ok) << latest();
        // The value's 5 bytes without the 4 of the count in front of it, as for a defined LONG
        // RAW.
        EXPECT_EQ(lengths[1], 5);
        std::uint32_t prefix = 0;
        std::memcpy(&prefix, block.data(), sizeof prefix);
        EXPECT_EQ(prefix, 5U) << "a 32-bit length in host order";
        EXPECT_EQ(hexFromBytes(ByteView(block).subspan(4, 5)), "01786b0203");
        // Not the full length, as a cut text would give here: a cut ROWID reports plain success.
        EXPECT_EQ(indicators[2], 0);
        EXPECT_EQ(lengths[2], rowid.size()) << "a ROWID cut to its element reports what it holds";
    }
}

// Four runs: both forms, each with and without a commit. A failed block must end its call in the
// same way in all of them, and the DELETE on the same session proves that nothing of the reply is
// left unread.
TEST_F(Statements, AFailingBlockGivesTheServersErrorInBothForms) {
    answer(R"({"BEGIN FAIL; END;": {"error": 942}, "DELETE FROM T": {"rowCount": 2}})");
    for (const bool firstForm : {false, true}) {
        for (const ExecuteMode mode : {ExecuteMode::Execute, ExecuteMode::ExecuteAndCommit}) {
            SCOPED_TRACE(std::string(firstForm ? "call 0x47" : "call 0x5E") +
                         (mode == ExecuteMode::Execute ? "" : ", committing"));
            auto block = statement(u"BEGIN FAIL; END;");
            ASSERT_TRUE(block);
            block->isPlsql = true;
            // The cases expect the same number, so an error left over from the run before would
            // hide a missing one.
            handler.clear();
            const TTCStatus status =
                firstForm ? block->executeMode1(oneIteration, mode) : block->executeMode2(oneIteration, mode, false);
            EXPECT_EQ(status, TTCStatus::Error);
            ASSERT_NE(handler.getLatestError(), nullptr);
            EXPECT_EQ(handler.getLatestError()->nativeError, 942) << latest();
            EXPECT_TRUE(session->connected);
            auto change = statement(u"DELETE FROM T");
            ASSERT_TRUE(change);
            EXPECT_EQ(change->executeMode2(oneIteration, ExecuteMode::Execute, false), TTCStatus::Ok) << latest();
        }
    }
}

// A session whose server announces another character set. The setting must be given at the
// server's start, so the server is started here, and openSession then finds it running and keeps
// it.
class SingleByteSession : public StatementTest {
protected:
    void SetUp() override {
        startWithAnswers({{"charset", "31"}});
        ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
    }
};

// The engine stores the bytes as they come and does not turn them into UTF-8: each accented letter
// is one byte, fc and df, where UTF-8 would take two.
TEST_F(SingleByteSession, TextArrivesInTheDatabaseCharacterSet) {
    answer(R"({"SELECT V, C FROM L1": {"columns": [{"name": "V", "type": 1, "size": 10},
        {"name": "C", "type": 96, "size": 6}], "rows": [["Gr\u00fc\u00dfe", "\u00e0b"]]}})");
    auto query = statement(u"SELECT V, C FROM L1");
    ASSERT_TRUE(query);
    DefinedColumn& text = define(*query, 1, OracleType::Varchar2, 10);
    DefinedColumn& fixed = define(*query, 2, OracleType::Char, 6);
    std::uint32_t prefetch = 1;
    ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
    EXPECT_EQ(hexOf(text, 0), "4772fcdf65");
    // Four hex digits are the two characters of the value; what fills the rest of the CHAR is left
    // open.
    EXPECT_EQ(hexOf(fixed, 0).substr(0, 4), "e062");
}

// One-second limits for the connection and the statements, so that a call which gets no answer
// ends soon.
class TimeOuts : public StatementTest {
protected:
    void SetUp() override {
        startWithAnswers();
        // Must come before openSession, which fills in 60 only where it finds zero.
        data.connect.socketTimeoutSeconds = 1;
        // statement() passes the address of this member, so statements made afterwards run with
        // these limits.
        timeouts = {1, 1};
        ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
        answer(R"({"SELECT A FROM SLOW": {"columns": [{"name": "A", "type": 1, "size": 4}], "rows": [["ok"]]}})");
    }

    // Runs the query that timed out once more on the same session, with a new statement. A late or
    // half-read reply would show here as a failed call or a wrong text.
    void expectUsable() {
        auto query = statement(u"SELECT A FROM SLOW");
        ASSERT_TRUE(query);
        DefinedColumn& column = define(*query, 1, OracleType::Varchar2, 4);
        std::uint32_t prefetch = 1;
        ASSERT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::Ok) << latest();
        EXPECT_EQ(column.text(0), "ok");
    }
};

// The time-out is not just a return value: the client sends a break to stop the call and a reset
// to bring both sides back in step, and keeps the connection.
TEST_F(TimeOuts, AQueryTimeOutBreaksResetsAndLeavesTheSessionUsable) {
    server->script({.match = "execute", .wire = std::string()});
    auto query = statement(u"SELECT A FROM SLOW");
    ASSERT_TRUE(query);
    define(*query, 1, OracleType::Varchar2, 4);
    std::uint32_t prefetch = 1;
    EXPECT_EQ(query->executeMode2(oneIteration, ExecuteMode::Execute, true, &prefetch), TTCStatus::TimedOut)
        << latest();
    // HYT00 is the ODBC state for an expired time-out, which is how the caller learns the cause.
    EXPECT_THAT(errors.states(), ::testing::Contains("HYT00")) << errors.describe();
    EXPECT_TRUE(session->connected);
    const std::optional<OracleRequest> reset = findRequest("reset");
    EXPECT_TRUE(findRequest("break"));
    EXPECT_TRUE(reset);
    expectUsable();
}

} // namespace

} // namespace vantorel::test
