/*
 * Checks how values handed to sendParameters become the requests that a statement sends, and what
 * is left behind when a value is refused. A test binds its parameters, hands the values over as a
 * bound array, set by set or in pieces, has the request written and ended, and compares the
 * hexadecimal text of sentRequests with the expected bytes. The array tests also follow the state
 * in params.arrayRequest and the status of each set. Tests that call useIntWriters work with a
 * double for int values, LongValueTest looks at long values before they are written, and
 * WrittenValueTest runs the driver's own writers.
 */
#include "tds/params/parameter_submission.h"
#include "tds/params/rpc_request.h"
#include "tests/tds/params/params_fixture.h"

#include <array>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

/// sp_execute of handle 1 with int arguments.
std::string executeCall(std::initializer_list<std::int32_t> values) {
    std::string call = "ffff0c000200"
                       "0000260404"
                       "01000000";
    // Each value is sent with its length in front and the low byte first: 10 becomes 0000 2604 04
    // 0a000000, nine bytes in all.
    for (const std::int32_t value : values) {
        std::byte bytes[4];
        storeLittleEndian<std::int32_t>(bytes, value);
        call += "0000"
                "2604"
                "04" +
                hexFromBytes(bytes);
    }
    return call;
}

// Reads the sink back piece by piece as hexadecimal text. The last piece arrives together with
// more set to false, so it is appended before the loop ends.
std::string contentOf(ZoTmpFileSink& sink) {
    ZoTmpFileSource source;
    EXPECT_EQ(sink.getDataSource(source), Status::Ok);
    std::string bytes;
    for (bool more = true; more;) {
        ByteView piece;
        EXPECT_EQ(source.getData(piece, more), Status::Ok);
        bytes += hexFromBytes(piece);
    }
    return bytes;
}

/// Two int parameters bound as arrays of five sets.
class ParameterArrayTest : public ParamsTest {
protected:
    static constexpr std::size_t sets = 5;

    // The expectations are EXPECT because a fatal ASSERT returns from its function and does not
    // compile in a constructor. The bindings hold the addresses of the members, so a test can
    // still change values, lengths or the array size before it calls sendArrays.
    ParameterArrayTest() {
        EXPECT_EQ(prepare(u"INSERT INTO t VALUES (?, ?)"), Status::Ok);
        for (SQLUSMALLINT number = 1; number <= 2; ++number) {
            bind(number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values[number - 1].data(), 4,
                 lengths[number - 1].data());
        }
        statement.apd().arraySize = sets;
        statement.ipd().arrayStatusPtr = statuses.data();
        statement.ipd().rowsProcessedPtr = &processed;
        useIntWriters();
    }

    // In BoundArray mode the data comes from the bindings, hence the null pointer and the length
    // 0. The parameters go in the order of their numbers, and the first failure ends the loop.
    Status sendArrays() {
        for (SQLUSMALLINT number = 1; number <= 2; ++number) {
            RETURN_IF_FAILED(statement.sendParameters(number, nullptr, 0, SendMode::BoundArray));
        }
        return Status::Ok;
    }

    // One row for each parameter, one column for each set: the first set is {1, 10}, the last one
    // {5, 50}.
    std::array<std::array<std::int32_t, sets>, 2> values{{{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}}};
    std::array<std::array<SQLLEN, sets>, 2> lengths{{{4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}}};
    std::array<SQLUSMALLINT, sets> statuses{};
    // Takes part only in tests that point the APD's arrayStatusPtr at it.
    std::array<SQLUSMALLINT, sets> operations{};
    SQLULEN processed = 0;
};

TEST_F(ParameterArrayTest, EverySetIsOneCallOfOneRequest) {
    ASSERT_EQ(sendArrays(), Status::Ok) << errors.describe();
    EXPECT_THAT(statuses, ElementsAreArray({0, 0, 0, 0, 0}));
    // Open means written but not ended: the message is still with the writer, and the endMessage
    // below completes it.
    EXPECT_EQ(statement.params.arrayRequest, TdsArrayRequest::Open);
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    EXPECT_THAT(sentRequests(),
                ElementsAre(executeCall({1, 10}) + "ff" + executeCall({2, 20}) + "ff" + executeCall({3, 30}) + "ff" +
                            executeCall({4, 40}) + "ff" + executeCall({5, 50})));
    // The request is the execution's: nothing more is written for it.
    EXPECT_EQ(writeExecutionRequest(statement), Status::Ok);
    // The message was ended above already, and ending once more must still succeed.
    EXPECT_EQ(connection.writer.endMessage(), Status::Ok);
}

TEST_F(ParameterArrayTest, ARefusedValueDiscardsTheWholeRequest) {
    // The third set of parameter 2, so two whole sets and the first value of the third come before
    // the refusal.
    values[1][2] = IntWriterDouble::refused;
    EXPECT_EQ(sendArrays(), Status::Failed);
    // None of the sets takes effect: the request, which had not left yet, is dropped.
    EXPECT_THAT(statuses, ElementsAreArray({7, 7, 5, 7, 7}));
    // The refused set counts as processed: two sets before it and the set itself make 3, although
    // none was executed. In the statuses 5 is SQL_PARAM_ERROR and 7 is SQL_PARAM_UNUSED.
    EXPECT_EQ(processed, 3U);
    EXPECT_THAT(sentRequests(), IsEmpty());
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("(parameter 2)")));
    // Back to None, so that the next execution does not take the dropped request for its own.
    EXPECT_EQ(statement.params.arrayRequest, TdsArrayRequest::None);
}

// Has a fixture of its own because five sets are too few here: with two parameters they come to
// 169 bytes, which fit into one packet.
class SmallPacketArrayTest : public ParamsTest {};

TEST_F(SmallPacketArrayTest, ARefusedValueAfterPacketsWentOutEndsTheRequestAsIgnored) {
    constexpr std::size_t sets = 40;
    constexpr std::size_t refusedSet = 30;
    std::array<std::int32_t, sets> values{};
    std::array<SQLLEN, sets> lengths{};
    std::array<SQLUSMALLINT, sets> statuses{};
    values.fill(1);
    lengths.fill(4);
    values[refusedSet] = IntWriterDouble::refused;
    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values.data(), 4, lengths.data());
    statement.apd().arraySize = sets;
    statement.ipd().arrayStatusPtr = statuses.data();
    useIntWriters();
    // The smallest packets: the first sets are on the wire before the refused value is reached.
    constexpr std::uint32_t smallestPacket = 512;
    // A call with one int takes 24 bytes and its separator one more, so the 30 sets before the
    // refused one make 750 bytes. That is more than one packet of 512 holds, so part of the
    // request can no longer be taken back.
    ASSERT_EQ(connection.writer.setPacketSize(smallestPacket, 0), Status::Ok);
    // The reply has to be in place before sendParameters, which ends the half-sent message itself
    // instead of leaving that to the caller.
    scriptDoneReply();
    EXPECT_EQ(statement.sendParameters(1, nullptr, 0, SendMode::BoundArray), Status::Failed);
    for (std::size_t set = 0; set < sets; ++set) {
        // The sets in front of the refused one may have reached the server, yet they count as
        // unused, since a request that ends as ignored is not executed.
        EXPECT_EQ(statuses[set], set == refusedSet ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED) << set;
    }
    const std::vector<std::string> requests = sentRequests();
    ASSERT_EQ(requests.size(), 1U);
    // Only the beginning is compared, so the test does not depend on how many sets were written
    // before the refusal.
    EXPECT_THAT(requests[0], ::testing::StartsWith("ignored " + executeCall({1})));
    EXPECT_FALSE(connection.writer.messageOpen());
}

TEST_F(ParameterArrayTest, ARefusedValueOfTheFirstSetSendsNothing) {
    // The edge case in which no set has been completed when the refusal comes.
    values[0][0] = IntWriterDouble::refused;
    EXPECT_EQ(sendArrays(), Status::Failed);
    EXPECT_THAT(statuses, ElementsAreArray({5, 7, 7, 7, 7}));
    EXPECT_THAT(sentRequests(), IsEmpty());
}

TEST_F(ParameterArrayTest, IgnoredSetsAreUnusedAndTheFirstSetWrittenStartsTheRequest) {
    // The two status arrays run in opposite directions: the APD's tells the driver which sets to
    // skip, the IPD's reports what became of each set.
    statement.apd().arrayStatusPtr = operations.data();
    operations = {SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    ASSERT_EQ(sendArrays(), Status::Ok) << errors.describe();
    EXPECT_THAT(statuses, ElementsAreArray({7, 0, 7, 0, 0}));
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    // The separator ff stands between written calls only. The first set is skipped, so the request
    // must begin with the call of {2, 20} and not with a separator.
    EXPECT_THAT(sentRequests(),
                ElementsAre(executeCall({2, 20}) + "ff" + executeCall({4, 40}) + "ff" + executeCall({5, 50})));
}

TEST_F(ParameterArrayTest, ARefusedValueAfterAnIgnoredFirstSet) {
    statement.apd().arrayStatusPtr = operations.data();
    operations = {SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    values[0][3] = IntWriterDouble::refused;
    EXPECT_EQ(sendArrays(), Status::Failed);
    // A skipped set and a set that was written and then dropped look the same to the application:
    // both are 7.
    EXPECT_THAT(statuses, ElementsAreArray({7, 7, 7, 5, 7}));
    EXPECT_THAT(sentRequests(), IsEmpty());
    EXPECT_FALSE(connection.writer.messageOpen());
}

TEST_F(ParameterArrayTest, AnArrayOfIgnoredSetsHasNoRequest) {
    statement.apd().arrayStatusPtr = operations.data();
    operations.fill(SQL_PARAM_IGNORE);
    ASSERT_EQ(sendArrays(), Status::Ok);
    EXPECT_THAT(statuses, ElementsAreArray({7, 7, 7, 7, 7}));
    // Empty is a state apart from None, which a refused array leaves: this array was handled
    // successfully, there is just nothing to send.
    EXPECT_EQ(statement.params.arrayRequest, TdsArrayRequest::Empty);
    EXPECT_THAT(sentRequests(), IsEmpty());
}

TEST_F(ParameterArrayTest, NullValuesAndTheRowCountLimitPrecedeTheRequest) {
    // Makes the first value of the second set NULL. The bound number 2 must not show up in the
    // request.
    lengths[0][1] = SQL_NULL_DATA;
    statement.apd().arraySize = 2;
    statement.maxRows = 10;
    ASSERT_EQ(sendArrays(), Status::Ok);
    // The row count limit is a batch of its own, so it has to go out before the message with the
    // calls is opened.
    EXPECT_THAT(statement.notes, ElementsAre("batch SET ROWCOUNT 10"));
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    // The NULL is sent with length 00 and no data bytes behind it. The 20 of the other parameter
    // follows at once, as 14000000.
    const std::string nullSecondSet = "ffff0c000200"
                                      "0000260404"
                                      "01000000"
                                      "0000260400"
                                      "0000260404"
                                      "14000000";
    EXPECT_THAT(sentRequests(), ElementsAre(executeCall({1, 10}) + "ff" + nullSecondSet));
}

TEST_F(ParameterArrayTest, ResettingTheParametersDiscardsAnUnsentRequest) {
    ASSERT_EQ(sendArrays(), Status::Ok);
    EXPECT_EQ(statement.resetParameters(false), Status::Ok);
    EXPECT_EQ(statement.params.arrayRequest, TdsArrayRequest::None);
    EXPECT_FALSE(statement.handles.serverHandleHeld);
    // The handle is given up but not released on the spot: it is queued in handlesToRelease.
    EXPECT_THAT(statement.params.handlesToRelease, ElementsAre(1));
    EXPECT_THAT(sentRequests(), IsEmpty());
    EXPECT_FALSE(connection.writer.messageOpen());
    // Twice is harmless.
    EXPECT_EQ(statement.resetParameters(true), Status::Ok);
    EXPECT_THAT(sentRequests(), IsEmpty());
    // The second reset must not queue the handle again, or it would be released twice.
    EXPECT_THAT(statement.params.handlesToRelease, ElementsAre(1));
}

TEST_F(ParameterArrayTest, SetsHandedOverOneByOneBecomeCallsOfOneRequest) {
    statement.apd().arraySize = 2;
    statement.maxRows = 5;
    for (std::size_t set = 0; set < 2; ++set) {
        // The calls for both sets look alike apart from their data, so setIndex has to be moved on
        // before the values of a set are handed over.
        statement.execution.setIndex = set;
        for (SQLUSMALLINT number = 1; number <= 2; ++number) {
            ASSERT_EQ(statement.sendParameters(number, &values[number - 1][set], 4, SendMode::WholeValue), Status::Ok)
                << errors.describe();
        }
    }
    // One batch for the whole execution, not one for each set.
    EXPECT_THAT(statement.notes, ElementsAre("batch SET ROWCOUNT 5"));
    EXPECT_EQ(statement.params.setsProcessed, 2U);
    ASSERT_EQ(writeExecutionRequest(statement), Status::Ok);
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    EXPECT_THAT(sentRequests(), ElementsAre(executeCall({1, 10}) + "ff" + executeCall({2, 20})));
}

TEST_F(ParameterArrayTest, ARefusedValueHandedOverOneByOneDiscardsTheSetsWritten) {
    statement.apd().arraySize = 2;
    // Hands both sets over but writes and ends nothing, so a successful run leaves an open request
    // behind.
    const auto execute = [&] {
        for (std::size_t set = 0; set < 2; ++set) {
            statement.execution.setIndex = set;
            for (SQLUSMALLINT number = 1; number <= 2; ++number) {
                RETURN_IF_FAILED(statement.sendParameters(number, &values[number - 1][set], 4, SendMode::WholeValue));
            }
        }
        return Status::Ok;
    };
    // The first value of the second set: the call for {1, 10} is complete by then and has to be
    // dropped with the rest.
    values[0][1] = IntWriterDouble::refused;
    EXPECT_EQ(execute(), Status::Failed);
    EXPECT_EQ(statement.params.arrayRequest, TdsArrayRequest::None);
    EXPECT_THAT(sentRequests(), IsEmpty());

    // Sets of an execution that was left before it ran do not join the next one either.
    values[0][1] = 2;
    ASSERT_EQ(execute(), Status::Ok) << errors.describe();

    // The next execution has a request of its own.
    values[0][1] = 2;
    // Begins again with set 0 while the request of the run before is still unsent. The final
    // request holds two calls and not four, which shows that the older sets were dropped.
    ASSERT_EQ(execute(), Status::Ok) << errors.describe();
    ASSERT_EQ(writeExecutionRequest(statement), Status::Ok);
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    EXPECT_THAT(sentRequests(), ElementsAre(executeCall({1, 10}) + "ff" + executeCall({2, 20})));
}

class SubmissionTest : public ParamsTest {};

TEST_F(SubmissionTest, AnOutputOnlyParameterGoesAsNullWhateverIsBound) {
    ASSERT_EQ(prepare(u"EXEC p ?"), Status::Ok);
    std::int32_t value = 7;
    SQLLEN length = 4;
    bind(1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 4, &length);
    useIntWriters();
    ASSERT_EQ(statement.sendParameters(1, &value, 4, SendMode::WholeValue), Status::Ok);
    ASSERT_EQ(writeExecutionRequest(statement), Status::Ok);
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    // Differs from an input in two places: 0001 marks the argument as output, and the length 00
    // makes it NULL. The bound 7 appears nowhere.
    EXPECT_THAT(sentRequests(), ElementsAre("ffff0c000200"
                                            "0000260404"
                                            "01000000"
                                            "0001"
                                            "260400"));
    EXPECT_THAT(statement.handles.outputParameters, ElementsAre(1));
}

TEST_F(SubmissionTest, AnArgumentThatTurnsDefaultIsPreparedAgain) {
    ASSERT_EQ(prepare(u"EXEC p ?, ?"), Status::Ok);
    statement.origin = StatementOrigin::Prepared;
    std::int32_t values[2] = {1, 2};
    SQLLEN lengths[2] = {4, 4};
    for (SQLUSMALLINT number = 1; number <= 2; ++number) {
        bind(number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &values[number - 1], 0, &lengths[number - 1]);
    }
    useIntWriters();
    const auto execute = [&] {
        for (SQLUSMALLINT number = 1; number <= 2; ++number) {
            RETURN_IF_FAILED(
                statement.sendParameters(number, &values[number - 1], lengths[number - 1], SendMode::WholeValue));
        }
        RETURN_IF_FAILED(writeExecutionRequest(statement));
        return connection.writer.endMessage();
    };
    ASSERT_EQ(execute(), Status::Ok) << errors.describe();
    EXPECT_THAT(sentRequests(), ElementsAre(executeCall({1, 2})));

    // The handle was prepared for two arguments: with one left out the statement is prepared anew.
    lengths[1] = SQL_DEFAULT_PARAM;
    ASSERT_EQ(execute(), Status::Ok) << errors.describe();
    // The old handle belongs to the text with two markers and cannot serve the new one, so it is
    // queued for release.
    EXPECT_THAT(statement.params.handlesToRelease, ElementsAre(1));
    const std::vector<std::string> requests = sentRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_THAT(requests[0], ::testing::StartsWith("ffff0d000000"));
    // The default is written into the text in place of its marker, so the request ends with the
    // value of the first argument and has none for the second.
    EXPECT_THAT(requests[0], HasSubstr(utf16Hex(u"EXEC p @P1, DEFAULT")));
    EXPECT_THAT(requests[0], ::testing::EndsWith("0000"
                                                 "260404"
                                                 "01000000"));
}

class LongValueTest : public ParamsTest {
protected:
    // The member length is bound by address, so it has to outlive the binding. The record returned
    // is the statement's own, not a copy.
    BaseIPDRecord& bindLong(SQLSMALLINT cType, SQLSMALLINT sqlType) {
        EXPECT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
        bind(1, SQL_PARAM_INPUT, cType, sqlType, 1000, 0, buffer, sizeof buffer, &length);
        return statement.getParamRecord(1);
    }

    // May be called only after a value has gone into the sink: a value left as default creates
    // none, and the pointer is then null.
    ZoTmpFileSink& sinkOf(BaseIPDRecord& record) { return *valueFieldsOf(record)->longDataSink; }

    char buffer[64] = {};
    SQLLEN length = 0;
};

TEST_F(LongValueTest, PiecesGivenAtExecutionAreOneValue) {
    BaseIPDRecord& record = bindLong(SQL_C_BINARY, SQL_LONGVARBINARY);
    // The structure goes in with a piece and comes back with the outcome, so the test fills it
    // anew before each call.
    LongParamValue value{.data = "AB", .length = 2};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::FirstPiece, value), Status::Ok);
    EXPECT_TRUE(value.pending);
    value = {.data = "C", .length = 1};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::NextPiece, value), Status::Ok);
    value = {.data = "DE", .length = 2};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::NextPiece, value), Status::Ok);
    value = {.data = nullptr, .length = 0};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::EndOfValue, value), Status::Ok) << errors.describe();
    EXPECT_FALSE(value.pending);
    // The finished value lies in the sink, so data is null and length is the sum of the pieces: 2
    // + 1 + 2 = 5.
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(value.length, 5);
    EXPECT_EQ(contentOf(sinkOf(record)), "4142434445");
}

TEST_F(LongValueTest, ANullGivenAtExecutionIsNull) {
    BaseIPDRecord& record = bindLong(SQL_C_CHAR, SQL_LONGVARCHAR);
    LongParamValue value{.data = nullptr, .length = SQL_NULL_DATA};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::FirstPiece, value), Status::Ok);
    value = {.data = nullptr, .length = 0};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::EndOfValue, value), Status::Ok);
    // Only the first piece says that the value is NULL. The end of the value comes with length 0
    // and must not turn it into an empty one.
    EXPECT_EQ(value.length, SQL_NULL_DATA);
}

TEST_F(LongValueTest, HexadecimalTextBecomesBytes) {
    BaseIPDRecord& record = bindLong(SQL_C_CHAR, SQL_LONGVARBINARY);
    LongParamValue value{.data = "4142", .length = 4};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::WholeValue, value), Status::Ok) << errors.describe();
    // Four characters are two bytes, 0x41 and 0x42. contentOf prints bytes as hexadecimal text,
    // which is why the expected content reads like the input.
    EXPECT_EQ(value.length, 2);
    EXPECT_EQ(contentOf(sinkOf(record)), "4142");
}

TEST_F(LongValueTest, DefaultIsNotStreamed) {
    BaseIPDRecord& record = bindLong(SQL_C_CHAR, SQL_LONGVARCHAR);
    LongParamValue value{.data = buffer, .length = SQL_DEFAULT_PARAM};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::WholeValue, value), Status::Ok);
    // The value comes back as it went in, so that the code behind still sees the default marker,
    // and no sink is created.
    EXPECT_EQ(value.length, SQL_DEFAULT_PARAM);
    EXPECT_EQ(value.data, buffer);
    EXPECT_EQ(valueFieldsOf(record)->longDataSink.get(), nullptr);
}

TEST_F(LongValueTest, WideTextForALongVarCharGoesAsUtf16FromTds72) {
    BaseIPDRecord& record = bindLong(SQL_C_WCHAR, SQL_LONGVARCHAR);
    const std::u16string text = u"\u00e9t\u00e9";
    // The length is in bytes: three UTF-16 units are 6.
    LongParamValue value{.data = text.data(), .length = static_cast<SQLLEN>(2 * text.size())};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::WholeValue, value), Status::Ok);
    // Already in the server's form: nothing is copied.
    EXPECT_EQ(value.data, text.data());
    EXPECT_EQ(record.codePage, tdsUtf16CodePage);

    // The older protocol version takes the other path: the text is converted to one byte for each
    // character, e9 74 e9, and kept in the sink, so data is null this time.
    connection.settings.tdsVersion = tds71;
    value = {.data = text.data(), .length = static_cast<SQLLEN>(2 * text.size())};
    ASSERT_EQ(sendLongParamData(statement, 1, record, SendMode::WholeValue, value), Status::Ok) << errors.describe();
    EXPECT_EQ(record.codePage, 2252);
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(contentOf(sinkOf(record)), "e974e9");
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

/// With the writers of the driver: the values as the server receives them.
class WrittenValueTest : public ParamsTest {
protected:
    // For tests that expect exactly one request. The check for an empty list keeps front() from
    // being called on it when nothing was sent.
    std::string executed() {
        EXPECT_EQ(writeExecutionRequest(statement), Status::Ok) << errors.describe();
        EXPECT_EQ(connection.writer.endMessage(), Status::Ok);
        const std::vector<std::string> requests = sentRequests();
        EXPECT_EQ(requests.size(), 1U);
        return requests.empty() ? "" : requests.front();
    }
};

TEST_F(WrittenValueTest, AnArrayIsPreparedOnceAndExecutedByTheReturnedHandle) {
    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
    std::array<std::int32_t, 2> values = {7, -1};
    std::array<SQLLEN, 2> lengths = {4, 4};
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values.data(), 4, lengths.data());
    statement.apd().arraySize = 2;
    // The handle that the server's answer to the prepare carries. It has to come back as 05000000
    // in both calls.
    statement.returnedHandles = {5};
    ASSERT_EQ(statement.sendParameters(1, nullptr, 0, SendMode::BoundArray), Status::Ok) << errors.describe();
    ASSERT_EQ(connection.writer.endMessage(), Status::Ok);
    const std::vector<std::string> requests = sentRequests();
    // The prepare is a message of its own, because the calls cannot be written before its handle
    // is known.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_THAT(requests[0], ::testing::StartsWith("ffff0b000000"
                                                   "0001260404"));
    EXPECT_THAT(requests[0], HasSubstr(utf16Hex(u"@P1 int")));
    EXPECT_THAT(requests[0], HasSubstr(utf16Hex(u"INSERT INTO t VALUES (@P1)")));
    const std::string call = "ffff0c000200"
                             "0000260404"
                             "05000000";
    // Here ff has two meanings: the single one separates the calls, while the last four bytes are
    // -1 as an int.
    EXPECT_EQ(requests[1], call +
                               "0000"
                               "260404"
                               "07000000"
                               "ff" +
                               call +
                               "0000"
                               "260404"
                               "ffffffff");
}

TEST_F(WrittenValueTest, HexadecimalTextForALongBinaryArrivesAsItsBytes) {
    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
    char text[] = "4142";
    SQLLEN length = SQL_NTS;
    bind(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARBINARY, 100000, 0, text, sizeof text, &length);
    ASSERT_EQ(statement.sendParameters(1, text, 4, SendMode::WholeValue), Status::Ok) << errors.describe();
    // varbinary(max), as one chunk of the two bytes and the terminator.
    const std::string plpOfUnknownLength = "0000"
                                           "a5ffff"
                                           "feffffffffffffff";
    // The chunk length is 2 and not 4: it counts the converted bytes, not the characters of the
    // text.
    EXPECT_THAT(executed(), ::testing::EndsWith(plpOfUnknownLength + "02000000"
                                                                     "4142"
                                                                     "00000000"));
}

TEST_F(WrittenValueTest, ALongValueThatCannotBeConvertedDiscardsTheArray) {
    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
    // The second text begins as valid hexadecimal and breaks off at zz, so the refusal comes from
    // the conversion in the middle of the array.
    char texts[3][8] = {"4142", "41zz", "4344"};
    std::array<SQLLEN, 3> lengths = {SQL_NTS, SQL_NTS, SQL_NTS};
    std::array<SQLUSMALLINT, 3> statuses{};
    // The size of 8 is the step from one text to the next and matches the rows of texts.
    bind(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARBINARY, 100000, 0, texts, 8, lengths.data());
    statement.apd().arraySize = 3;
    statement.ipd().arrayStatusPtr = statuses.data();
    statement.returnedHandles = {5};
    EXPECT_EQ(statement.sendParameters(1, nullptr, 0, SendMode::BoundArray), Status::Failed);
    EXPECT_THAT(statuses, ElementsAreArray({7, 5, 7}));
    // The prepare; the request of the first set never left.
    const std::vector<std::string> requests = sentRequests();
    // A single request shows that the prepare alone went out: its handle is obtained before the
    // values are converted.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_THAT(requests[0], ::testing::StartsWith("ffff0b000000"));
    EXPECT_FALSE(connection.writer.messageOpen());
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("(parameter 1)")));
}

TEST_F(WrittenValueTest, PiecesGivenAtExecutionGoAsOneValue) {
    ASSERT_EQ(prepare(u"INSERT INTO t VALUES (?)"), Status::Ok);
    // Announces that the data comes at execution, so no buffer is bound and the pieces below
    // supply the value.
    SQLLEN length = SQL_DATA_AT_EXEC;
    bind(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, nullptr, 0, &length);
    ASSERT_EQ(statement.sendParameters(1, "ab", 2, SendMode::FirstPiece), Status::Ok);
    ASSERT_EQ(statement.sendParameters(1, "c", 1, SendMode::NextPiece), Status::Ok);
    ASSERT_EQ(statement.sendParameters(1, "de", 2, SendMode::NextPiece), Status::Ok);
    ASSERT_EQ(statement.sendParameters(1, nullptr, 0, SendMode::EndOfValue), Status::Ok) << errors.describe();
    // One chunk of five bytes: the borders between ab, c and de do not reach the server.
    EXPECT_THAT(executed(), ::testing::EndsWith("05000000"
                                                "6162636465"
                                                "00000000"));
}

TEST_F(WrittenValueTest, ALongValueLeftAsDefaultIsNotSent) {
    ASSERT_EQ(prepare(u"EXEC p ?"), Status::Ok);
    SQLLEN length = SQL_DEFAULT_PARAM;
    char text[] = "x";
    bind(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, text, sizeof text, &length);
    ASSERT_EQ(statement.sendParameters(1, text, SQL_DEFAULT_PARAM, SendMode::WholeValue), Status::Ok)
        << errors.describe();
    // No marker is left in the text, so neither declarations nor values follow it. Its length 1c00
    // is 28 bytes, the 14 characters of EXEC p DEFAULT in UTF-16.
    EXPECT_EQ(executed(), "ffff0a000000"
                          "0000e7401f0904d00034"
                          "1c00" +
                              utf16Hex(u"EXEC p DEFAULT"));
}

} // namespace
} // namespace vantorel::test
