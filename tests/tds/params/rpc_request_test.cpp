/*
 * Compares, byte for byte, the remote procedure calls that the parameter code writes. `written()`
 * runs the writing calls, ends the message and fetches the one request that results;
 * `argumentsWritten()` puts a call in front for tests of single arguments and cuts it off again.
 * `RpcRequestTest` covers call headers, handles, text arguments and the numbering of parameters.
 * `ExecutionRequestTest` starts from a prepared and bound statement and checks which procedure an
 * execution goes through, depending on the held handle and the statement's origin.
 */
#include "tds/packet/packet_writer.h"
#include "tds/params/rpc_request.h"
#include "tests/tds/params/params_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

// The same five bytes that the fixture's constructor gives the connection as its collation; the
// two have to change together.
constexpr std::string_view latin1 = "0904d00034";

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += unit;
    }
    return text;
}

/// An input argument of short UTF-16 text.
std::string nvarchar(std::u16string_view text) {
    // Lengths on the wire count bytes: "@P1 int" has 7 characters and gets 0e00. In front stand an
    // empty name, the flags of an input, the type and its maximum 401f, which is 8000 bytes or
    // 4000 characters.
    std::byte length[2];
    storeLittleEndian<std::uint16_t>(length, static_cast<std::uint16_t>(2 * text.size()));
    return "0000e7401f" + std::string(latin1) + hexFromBytes(length) + utf16Hex(text);
}

class RpcRequestTest : public ParamsTest {
protected:
    /// The arguments that the calls write, in a request of their own.
    std::string argumentsWritten(const std::function<Status()>& calls) {
        const std::string call = "ffff0a000000";
        // An argument needs a call to belong to, so one without a handle argument is begun first;
        // its fixed prefix is checked and then removed.
        const std::string request = written([&] {
            RETURN_IF_FAILED(tdsBeginRpcById(statement, TdsProcId::ExecuteSql, RpcCallPlace::First));
            return calls();
        });
        EXPECT_EQ(request.substr(0, call.size()), call);
        return request.substr(call.size());
    }

    /// The request that the calls write; they begin it themselves.
    std::string written(const std::function<Status()>& calls) {
        EXPECT_EQ(calls(), Status::Ok) << errors.describe();
        // The calls leave the message open, so it is ended here before the packets are collected.
        // Any number of requests other than one gives an empty string, which fails the caller's
        // comparison.
        EXPECT_EQ(connection.writer.endMessage(), Status::Ok);
        const std::vector<std::string> requests = sentRequests();
        return requests.size() == 1 ? requests.front() : "";
    }
};

TEST_F(RpcRequestTest, EachProcedurePassesItsHandleAsInputOrAsOutput) {
    struct Case {
        TdsProcId procedure;
        std::string bytes;
        bool returnsHandle;
    };
    // The statement holds handle 7 and prepared-cursor handle 9.
    const Case cases[] = {
        {TdsProcId::Execute,
         "ffff0c000200"
         "0000260404"
         "07000000",
         false},
        {TdsProcId::Unprepare,
         "ffff0f000000"
         "0000260404"
         "07000000",
         false},
        {TdsProcId::CursorFetch,
         "ffff07000200"
         "0000260404"
         "07000000",
         false},
        {TdsProcId::Prepare,
         "ffff0b000000"
         "0001260404"
         "07000000",
         true},
        {TdsProcId::PrepExec,
         "ffff0d000000"
         "0001260404"
         "07000000",
         true},
        {TdsProcId::CursorOpen,
         "ffff02000000"
         "0001260404"
         "07000000",
         true},
        {TdsProcId::CursorPrepare,
         "ffff03000000"
         "0001260400",
         true},
        {TdsProcId::CursorPrepExec,
         "ffff05000000"
         "0001260400"
         "0001260404"
         "00000000",
         true},
        {TdsProcId::CursorExecute,
         "ffff04000000"
         "0000260404"
         "09000000"
         "0001260404"
         "00000000",
         true},
        {TdsProcId::ExecuteSql, "ffff0a000000", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(static_cast<int>(each.procedure));
        // Set anew for each case, because a call that returns a handle leaves `serverHandle` at -1
        // and `handleExpected` set.
        statement.handles = {.serverHandle = 7, .serverHandleHeld = true, .preparedHandle = 9};
        EXPECT_EQ(written([&] { return tdsBeginRpcById(statement, each.procedure, RpcCallPlace::First); }), each.bytes);
        EXPECT_EQ(statement.handles.handleExpected, each.returnsHandle);
        // Until the reply hands the new handle back, the statement holds none.
        EXPECT_EQ(statement.handles.serverHandle, each.returnsHandle ? -1 : 7);
    }
}

TEST_F(RpcRequestTest, CursorPrepareCallsStartFillingAtThePreparedHandle) {
    // Neither of the expected values, so the 0 and the 1 below must come from the calls.
    // CursorPrepExec has a prepared-handle argument to be filled first and starts at 0;
    // CursorFetch has none and starts at 1.
    statement.handles.cursorValueIndex = 4;
    ignoreOutcome(written([&] { return tdsBeginRpcById(statement, TdsProcId::CursorPrepExec, RpcCallPlace::First); }));
    EXPECT_EQ(statement.handles.cursorValueIndex, 0U);
    ignoreOutcome(written([&] { return tdsBeginRpcById(statement, TdsProcId::CursorFetch, RpcCallPlace::First); }));
    EXPECT_EQ(statement.handles.cursorValueIndex, 1U);
}

TEST_F(RpcRequestTest, FurtherCallsOfARequestFollowABatchSeparatorOfTheVersion) {
    statement.handles = {.serverHandle = 1, .serverHandleHeld = true};
    // Both calls go into one message, since the second is Appended. Execute takes its handle as
    // input and leaves it held, so both name handle 1.
    const auto twoCalls = [&] {
        RETURN_IF_FAILED(tdsBeginRpcById(statement, TdsProcId::Execute, RpcCallPlace::First));
        return tdsBeginRpcById(statement, TdsProcId::Execute, RpcCallPlace::Appended);
    };
    const std::string call = "ffff0c000200"
                             "0000260404"
                             "01000000";
    EXPECT_EQ(written(twoCalls), call + "ff" + call);

    // This also stops `sentRequests()` from cutting off ALL_HEADERS, which requests before TDS 7.2
    // do not carry.
    connection.settings.tdsVersion = tds71;
    EXPECT_EQ(written(twoCalls), call + "80" + call);
}

TEST_F(RpcRequestTest, TextsUpTo4000CharactersGoAsNVarCharAndLongerOnesAsNText) {
    const std::u16string longest(4000, u'x');
    const std::u16string tooLong(4001, u'x');
    const std::string shortForm = argumentsWritten([&] { return tdsWriteStringParam(statement, longest); });
    // 4000 characters are 8000 bytes, 0x1f40, so 401f stands both as the maximum and as the
    // length. The 24 digits are 10 for name, flags, type and maximum, 10 for the collation and 4
    // for the length.
    EXPECT_EQ(shortForm.substr(0, 24), "0000e7401f" + std::string(latin1) + "401f");
    EXPECT_EQ(shortForm.substr(24), repeated("7800", 4000));
    const std::string longForm = argumentsWritten([&] { return tdsWriteStringParam(statement, tooLong); });
    // One character more makes 8002 bytes, 0x1f42. The length now takes four bytes and the maximum
    // is 0x7fffffff, so the text begins after 32 digits.
    EXPECT_EQ(longForm.substr(0, 32), "000063ffffff7f" + std::string(latin1) + "421f0000");
    EXPECT_EQ(longForm.substr(32), repeated("7800", 4001));
}

TEST_F(RpcRequestTest, EmptyTextIsNoNull) {
    EXPECT_EQ(argumentsWritten([&] { return tdsWriteStringParam(statement, u""); }),
              "0000e7401f" + std::string(latin1) + "0000");
    // An absent text has the length ffff and no data, where an empty one has the length 0000.
    EXPECT_EQ(argumentsWritten([&] { return tdsWriteStringParam(statement, std::nullopt); }),
              "0000e7401f" + std::string(latin1) + "ffff");
}

TEST_F(RpcRequestTest, ServerCursorPrepareSendsEveryTextAsNText) {
    // The mode decides, not the procedure being called: `argumentsWritten()` still begins an
    // ExecuteSql call, yet two characters go as NText with a four-byte length. A null then has the
    // length ffffffff.
    statement.params.serverCursorMode = TdsProcId::CursorPrepare;
    EXPECT_EQ(argumentsWritten([&] { return tdsWriteStringParam(statement, u"ab"); }),
              "000063ffffff7f" + std::string(latin1) + "04000000" + "61006200");
    EXPECT_EQ(argumentsWritten([&] { return tdsWriteStringParam(statement, std::nullopt); }),
              "000063ffffff7f" + std::string(latin1) + "ffffffff");
}

TEST_F(RpcRequestTest, ProcedureByNameAndIntegerArguments) {
    const auto call = [&] {
        RETURN_IF_FAILED(tdsBeginRpcByName(statement, u"sp_x"));
        RETURN_IF_FAILED(tdsWriteIntParam(connection.writer, -2));
        return tdsWriteTinyIntParam(connection.writer, 3);
    };
    // A call by name starts with the count of characters, 4, where a numbered one has ffff; the
    // option flags follow the name. The integers differ in size alone: -2 takes four bytes,
    // feffffff, and 3 takes one.
    EXPECT_EQ(written(call), "0400" + utf16Hex(u"sp_x") + "0000" + "0000260404feffffff" + "0000260101" + "03");
}

TEST_F(RpcRequestTest, ArgumentsLeftAsDefaultAreAbsentAndTheOthersKeepTheirOrder) {
    ASSERT_EQ(prepare(u"EXEC p ?, ?, ?"), Status::Ok);
    std::int32_t values[3] = {1, 2, 3};
    // Used both as the bound indicators and as the lengths handed to `sendParameters()`, so the
    // two agree that the second argument is left as default.
    SQLLEN lengths[3] = {4, SQL_DEFAULT_PARAM, 4};
    for (SQLUSMALLINT number = 1; number <= 3; ++number) {
        bind(number, number == 3 ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
             &values[number - 1], 0, &lengths[number - 1]);
    }
    // Before the values are sent, so that they land in the doubles, whose bytes the expectation
    // spells out.
    useIntWriters();
    for (SQLUSMALLINT number = 1; number <= 3; ++number) {
        ASSERT_EQ(statement.sendParameters(number, &values[number - 1], lengths[number - 1], SendMode::WholeValue),
                  Status::Ok)
            << errors.describe();
    }
    // The left-out parameter appears as DEFAULT in the text and has neither a declaration nor a
    // value. The third one keeps the name @P3 instead of moving up to @P2.
    EXPECT_EQ(written([&] { return writeExecuteSql(statement); }),
              "ffff0a000000" + nvarchar(u"EXEC p @P1, DEFAULT, @P3 OUTPUT") + nvarchar(u"@P1 int,@P3 int OUTPUT") +
                  "0000"
                  "260404"
                  "01000000" +
                  "0001"
                  "260404"
                  "03000000");
    EXPECT_THAT(statement.handles.outputParameters, ElementsAre(3));
    // A returned value names its argument by position behind the statement and the declarations.
    EXPECT_THAT(statement.handles.sentParameters, ElementsAre(1, 3));
    // The text and the declarations come first, which makes @P3 the fourth argument: less these
    // two it is the second entry of `sentParameters`, and that entry is 3.
    EXPECT_EQ(statement.handles.leadingArguments, 2);
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// Starts each test with "SELECT ?" prepared, its int parameter set to 9, and handle 1 held. The
// tests then change the handle and the origin to choose between the ways of executing.
class ExecutionRequestTest : public RpcRequestTest {
protected:
    ExecutionRequestTest() {
        EXPECT_EQ(prepare(u"SELECT ?"), Status::Ok);
        bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value_, 0, &length_);
        useIntWriters();
        EXPECT_EQ(statement.sendParameters(1, &value_, 4, SendMode::WholeValue), Status::Ok);
    }

    // Members rather than locals of the constructor, because the binding keeps their addresses for
    // as long as the test runs.
    std::int32_t value_ = 9;
    SQLLEN length_ = 4;
    const std::string argument_ = "0000"
                                  "260404"
                                  "09000000";
};

TEST_F(ExecutionRequestTest, AHeldHandleIsExecuted) {
    EXPECT_EQ(written([&] { return writeExecutionRequest(statement); }), "ffff0c000200"
                                                                         "0000260404"
                                                                         "01000000" +
                                                                             argument_);
    // Only the handle precedes the parameters; the server already has the text and the
    // declarations.
    EXPECT_EQ(statement.handles.leadingArguments, 1);
}

TEST_F(ExecutionRequestTest, AStatementThatTheApplicationPreparedIsPreparedWithItsFirstExecution) {
    // Clears the flag but not the number, so the output argument below still carries the 1 set by
    // `useIntWriters()`.
    statement.handles.serverHandleHeld = false;
    statement.origin = StatementOrigin::Prepared;
    // Here the declarations come before the text, the reverse of ExecuteSql. With the handle in
    // front, three arguments lead.
    EXPECT_EQ(written([&] { return writeExecutionRequest(statement); }), "ffff0d000000"
                                                                         "0001260404"
                                                                         "01000000" +
                                                                             nvarchar(u"@P1 int") +
                                                                             nvarchar(u"SELECT @P1") + argument_);
    EXPECT_TRUE(statement.handles.handleExpected);
    EXPECT_EQ(statement.handles.leadingArguments, 3);
}

TEST_F(ExecutionRequestTest, AnyOtherStatementGoesThroughExecuteSql) {
    statement.handles.serverHandleHeld = false;
    statement.origin = StatementOrigin::ExecutedDirectly;
    EXPECT_EQ(written([&] { return writeExecutionRequest(statement); }),
              "ffff0a000000" + nvarchar(u"SELECT @P1") + nvarchar(u"@P1 int") + argument_);
    // ExecuteSql returns no handle, so a later reply must not be searched for one.
    EXPECT_FALSE(statement.handles.handleExpected);
    EXPECT_EQ(statement.handles.leadingArguments, 2);
}

TEST_F(ExecutionRequestTest, UnprepareNamesTheHandle) {
    // Differs from the held handle 1, which shows that the argument is what gets sent; four
    // distinct bytes make the little-endian order visible.
    EXPECT_EQ(written([&] { return writeUnprepare(statement, 0x01020304); }), "ffff0f000000"
                                                                              "0000260404"
                                                                              "04030201");
}

} // namespace
} // namespace vantorel::test
