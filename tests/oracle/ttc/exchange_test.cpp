/*
 * Feeds a client call with replies put together byte by byte, and checks the status it ends with,
 * the records it leaves and the state of the line. The reply is queued at the peer before the call
 * starts, so one thread can play both sides. The Exchange fixture keeps one session through all
 * calls of a test, which shows whether the line is still usable after a reply; tests that need
 * another packet size or a fresh line for each sample build their own SessionLine and handler.
 */
#include "oracle/ttc/buffer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/oracle/ttc/session_line.h"

#include "support/codepage/character_converter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// Takes the low byte of each code unit, which is enough for the ASCII texts compared in these
// tests.
std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

class Exchange : public ErrorTest {
protected:
    /// Sends a call, and answers it with the given bytes.
    TTCStatus call(std::string_view reply, TTCExpectation expect = expectEndOfCall,
                   const TTCReplyOutputs& outputs = {}) {
        // The reply has to be waiting before exchange runs, because nothing else would send it
        // while exchange reads.
        line.line.peer().send(std::string(reply));
        EXPECT_EQ(line.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
        const TTCStatus result = line.call.exchange(expect, outputs);
        // A Commit request is 13 bytes: 8 of packet header, 2 of data flags and 3 of call. They
        // are taken off the line here so that a test which receives again, as the break tests do,
        // gets what the client sent afterwards.
        request = line.line.peer().receive(13);
        return result;
    }

    // Null while the handler holds no record, which the no-data test uses to show that nothing was
    // recorded.
    const TTCError* latest() const { return handler.getLatestError(); }

    TTCErrorHandler handler;
    // Declared after handler because it takes it on construction.
    SessionLine line{handler};
    std::string request;
};

TEST_F(Exchange, TheCallEndsWithEndOfCallOrItsStatus) {
    // The reply opens with a message 0x17, which the call has to read past to reach the end of
    // call, 09.
    EXPECT_EQ(call(dataPacket(fromHex("17 02 0102 00 abcd 09"))), TTCStatus::Ok);
    EXPECT_EQ(request, fromHex("000d 0000 0600 0000 0000 030e00")) << "data flags 0, then 3, the code and 0";
    EXPECT_EQ(call(dataPacket(fromHex("17 02 0102 00 abcd") + statusRecord(942, "ORA-00942: no such table"))),
              TTCStatus::Error);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 942);
    EXPECT_EQ(utf8(latest()->getText()), "ORA-00942: no such table");
    // From this version on a value follows the 09, hence the 09 00 in the packets below. Two such
    // replies are queued and the call may take just the first, which leaves bytes for the skip.
    line.session.serverVersion = TTCSession::versionWithCallEndValue;
    EXPECT_EQ(call(dataPacket(fromHex("09 00")) + dataPacket(fromHex("09 00"))), TTCStatus::Ok);
    ASSERT_EQ(line.call.readBuffer.skip(2), TTCStatus::Ok) << "the end of call was read exactly";
}

TEST_F(Exchange, NoDataIsAnErrorOnlyWhenTheCallSaysSo) {
    EXPECT_EQ(call(dataPacket(statusRecord(1403, "ORA-01403: no data found"))), TTCStatus::NoData);
    EXPECT_EQ(latest(), nullptr);
    // The same reply now fails the call and leaves a record; without the flag it gave NoData and
    // no record.
    line.call.noDataIsError = true;
    EXPECT_EQ(call(dataPacket(statusRecord(1403, "ORA-01403: no data found"))), TTCStatus::Error);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 1403);
}

TEST_F(Exchange, AServerErrorNumberStaysAsTheServerSentIt) {
    // 40000 does not fit a signed 16-bit number, where it would turn into -25536.
    EXPECT_EQ(call(dataPacket(statusRecord(40000, "ORA-40000: text"))), TTCStatus::Error);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 40000);
    EXPECT_EQ(latest()->nativeError, 40000);
}

TEST_F(Exchange, CompilationErrorsOfAProcedureAreAnError) {
    // The return code is 0 in both calls, so the failure comes from the last argument: 0x21 and
    // 0x20 differ in the bit 0x01, and with it set the call fails with 24344.
    EXPECT_EQ(call(dataPacket(statusRecord(0, {}, 91, 0x21))), TTCStatus::Error);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 24344);
    EXPECT_EQ(call(dataPacket(statusRecord(0, {}, 91, 0x20))), TTCStatus::Ok);
}

TEST_F(Exchange, TheStatusRecordGivesTheRowCount) {
    std::uint32_t rows = 0;
    std::int16_t cursor = 0;
    EXPECT_EQ(
        call(dataPacket(statusRecord(0, {}, 3, 0, 70000)), expectEndOfCall, {.rowCount = &rows, .cursor = &cursor}),
        TTCStatus::Ok);
    // The count is above 65535 on purpose: cut to 16 bits, 70000 would read as 4464.
    EXPECT_EQ(rows, 70000U);
    EXPECT_EQ(cursor, 7);
}

TEST_F(Exchange, EmptyDataPacketsAheadOfTheReplyArePassedOver) {
    // An empty packet holds a header and data flags but no message. It is accepted between
    // messages; inside a value it is a protocol error, as the table of malformed replies shows.
    EXPECT_EQ(call(dataPacket("") + dataPacket("") + dataPacket(statusRecord(0))), TTCStatus::Ok);
}

TEST_F(Exchange, AReplySplitByASmallSduReadsWhole) {
    TTCErrorHandler own;
    SessionLine small(own, 512);
    const std::string text = "ORA-20001: " + std::string(1200, 't');
    // The text alone has 1211 bytes, so at 512 to a packet the reply needs at least three, and the
    // text has to be joined across their boundaries.
    small.line.peer().send(small.packets(statusRecord(20001, text), 512));
    ASSERT_EQ(small.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
    EXPECT_EQ(small.call.exchange(expectEndOfCall), TTCStatus::Error);
    ASSERT_NE(own.getLatestError(), nullptr);
    EXPECT_EQ(utf8(own.getLatestError()->getText()), text);
}

/// A status record of a server from version 10 on, which opens with one number more.
std::string statusRecordFrom10(std::uint16_t returnCode) {
    // The extra number is a single zero byte, placed directly behind the message type.
    const std::string record = statusRecord(returnCode);
    return record.substr(0, 1) + std::string(1, '\0') + record.substr(1);
}

// A 10.2 server's return parameters hold two numbers and nothing more, after a change and between the rows and the
// status of an execute; the cursor comes with the status record.
TEST_F(Exchange, ReturnParametersOfA102ServerHoldTheirNumbersAlone) {
    line.session.serverVersion = 102000;
    line.call.returnTrailer = true;
    // Message 08, a count written as length 1 and value 2, then the two numbers: one of three
    // bytes, 15 27 15, and a zero of length 0. The status record follows at once, so reading
    // anything more here would eat into it.
    const std::string parameters = fromHex("08 0102 03152715 00");
    std::int16_t cursor = 0;
    std::uint32_t rows = 0;
    EXPECT_EQ(call(dataPacket(parameters + statusRecordFrom10(0)), expectReturnParametersThenStatus,
                   {.rowCount = &rows, .cursor = &cursor}),
              TTCStatus::Ok);
    // The cursor can be right only if the status record was read from its first byte.
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(line.call.readBuffer.status(), TTCStatus::Ok);
}

TEST_F(Exchange, ServerTimeZoneComesWithTheReturnParameters) {
    line.session.serverVersion = 112000;
    TTCServerValues values;
    // Set before the call, because the delta is worked out from the client's offset when the
    // server's arrives.
    values.timeZone.clientHours = 2;
    line.call.serverValues = &values;
    std::int16_t cursor = 0;
    // A length of 11 and as many bytes. The fifth, 3d, is 61 and the sixth, 5a, is 90; each lies
    // 60 above the value expected below, hour 1 and minute 30.
    const std::string zone = fromHex("0b 00000000 3d5a 0000000000");
    const std::string parameters = fromHex("08 0103 00 00 0105 00 0101 00 010b") + zone + fromHex("02 00a3");
    EXPECT_EQ(
        call(dataPacket(parameters + statusRecordFrom10(0)), expectReturnParametersThenStatus, {.cursor = &cursor}),
        TTCStatus::Ok);
    EXPECT_EQ(cursor, 7) << "the status record, which comes last, gives it too";
    EXPECT_EQ(values.timeZone.serverHours, 1);
    EXPECT_EQ(values.timeZone.serverMinutes, 30);
    EXPECT_EQ(values.timeZone.deltaHours, 0);
    // 1:30 at the server less 2:00 at the client is minus 30 minutes, with no full hour.
    EXPECT_EQ(values.timeZone.deltaMinutes, -30);
}

// The edition that the server names keeps every character, the last one too, and also when it is not ASCII.
TEST_F(Exchange, TheEditionNameComesWhole) {
    CharacterConverter converter;
    constexpr std::int32_t latin1 = 4;
    // The converter must be in place before the reply is read, since the byte c4 becomes U+00C4
    // only through the code page.
    line.call.readBuffer.setCodePage(&converter, latin1);
    line.session.serverVersion = 112000;
    // A reader that drops the last byte as a terminator would turn "X" into an empty name and lose
    // the non-ASCII letter of the second sample.
    for (const auto& [name, expected] :
         {std::pair<std::string, std::u16string>{"ORA$BASE", u"ORA$BASE"}, {"E\xc4", u"E\u00c4"}, {"X", u"X"}}) {
        // New in each round, so that a name left from the round before cannot satisfy the check.
        TTCServerValues values;
        line.call.serverValues = &values;
        const std::string size(1, static_cast<char>(name.size()));
        // The size goes in twice, as the length of the value and again as the length byte directly
        // ahead of its text. One byte is enough for these short names.
        const std::string parameters =
            fromHex("08 0103 00 00 0105 00 0101 01") + size + size + name + fromHex("00 01ac");
        std::int16_t cursor = 0;
        EXPECT_EQ(
            call(dataPacket(parameters + statusRecordFrom10(0)), expectReturnParametersThenStatus, {.cursor = &cursor}),
            TTCStatus::Ok);
        EXPECT_EQ(values.editionName, expected);
    }
}

TEST_F(Exchange, ABreakAheadOfTheReplyIsAnsweredWithAReset) {
    const std::string reply =
        markerPacket(1, 1) + markerPacket(1, 2) + dataPacket(statusRecord(1013, "ORA-01013: user requested cancel"));
    // Puts the session in the state of a client that has sent its break and still waits for the
    // answer.
    line.session.breakPending = true;
    line.call.readBuffer.breakSent = true;
    EXPECT_EQ(call(reply), TTCStatus::Error);
    // The client's reset: a marker packet of 8 header bytes and 3 of content, whose last byte is 2
    // as in the server's second marker.
    EXPECT_EQ(line.line.peer().receive(11), fromHex("000b 0000 0c00 0000 010002"));
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 1013);
    EXPECT_EQ(line.session.streamResets, 1);
    // Both break flags must be down again after the reset, and the session stays connected: a
    // cancelled call does not cost the line.
    EXPECT_FALSE(line.session.breakPending);
    EXPECT_FALSE(line.call.readBuffer.breakSent);
    EXPECT_TRUE(line.session.connected);
}

TEST_F(Exchange, ABreakInsideTheReplyHandsOverToTheReplyAfterTheReset) {
    // Five bytes of a status record and then the markers, so the break arrives while the record is
    // being read. What was read so far is given up, and the status comes from the reply behind the
    // reset.
    const std::string interrupted = dataPacket(statusRecord(0).substr(0, 5)) + markerPacket(1, 1) + markerPacket(1, 2);
    EXPECT_EQ(call(interrupted + dataPacket(statusRecord(1013, "ORA-01013: user requested cancel"))), TTCStatus::Error);
    EXPECT_EQ(line.line.peer().receive(11), fromHex("000b 0000 0c00 0000 010002"));
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->status, 1013);

    // A reply after the reset that holds no status record leaves the interrupted call failed.
    EXPECT_EQ(call(interrupted + dataPacket(fromHex("09"))), TTCStatus::ProtocolError);
    // The reset went out in this case too; the failure comes from the reply that followed it.
    EXPECT_EQ(line.line.peer().receive(11), fromHex("000b 0000 0c00 0000 010002"));
    EXPECT_EQ(latest()->messageNumber, 10695);
    EXPECT_TRUE(line.closed());
}

TEST_F(Exchange, MalformedRepliesEndInAnErrorWithTheLineClosed) {
    struct Case {
        std::string name;
        std::string reply;
        TTCStatus status;
        std::int32_t message;
    };
    const std::string status = statusRecord(0);
    // Examples of the limits: 0005 is shorter than the 8-byte header, 1000 claims 4096 bytes, and
    // 04 05 announces a number of five bytes where four are the most. The cut at 14 leaves header,
    // data flags and four bytes of the record.
    const std::vector<Case> cases{
        {"length below the header", fromHex("0005 0000 06"), TTCStatus::ProtocolError, 10695},
        {"length above the buffer", fromHex("1000 0000 0600 0000 0000"), TTCStatus::ProtocolError, 10695},
        {"unknown message", dataPacket(fromHex("63 00")), TTCStatus::ProtocolError, 10695},
        {"var length out of range", dataPacket(fromHex("04 05 0000000000")), TTCStatus::ValueOutOfRange, 11600},
        {"empty packet inside a value", dataPacket(status.substr(0, 3)) + dataPacket(""), TTCStatus::ProtocolError,
         10695},
        {"forbidden notification", dataPacket(fromHex("17 05 00 00") + status), TTCStatus::ProtocolError, 10695},
        {"accept where data belongs", tnsPacket(TnsPacketType::Accept, std::string(24, '\0')), TTCStatus::ProtocolError,
         10695},
        {"cut short", dataPacket(status).substr(0, 14), TTCStatus::ConnectionLost, 10703},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        TTCErrorHandler own;
        SessionLine broken(own);
        broken.line.peer().send(sample.reply);
        // The peer closes just for the reply that is cut short. The other replies must be rejected
        // from their bytes, with the line still open at the far end.
        if (sample.status == TTCStatus::ConnectionLost) {
            broken.line.closePeer();
        }
        ASSERT_EQ(broken.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
        EXPECT_EQ(broken.call.exchange(expectEndOfCall), sample.status);
        ASSERT_NE(own.getLatestError(), nullptr);
        EXPECT_EQ(own.getLatestError()->messageNumber, sample.message);
        EXPECT_TRUE(broken.closed());
        // On a closed line startCall still succeeds; it is exchange that reports NotConnected and
        // leaves a record of its own.
        EXPECT_EQ(broken.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
        EXPECT_EQ(broken.call.exchange(expectEndOfCall), TTCStatus::NotConnected);
        EXPECT_EQ(own.getLatestError()->messageNumber, 11605);
    }
}

// Whatever a reply holds, the call ends with a status, and a failure leaves a record.
TEST_F(Exchange, ArbitraryRepliesEndInAStatus) {
    // A fixed seed, so that a round that fails can be run again with the same bytes.
    std::mt19937 generator(20261229);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string status = fromHex("17 02 0102 00 abcd") + statusRecord(942, "ORA-00942: text");
    for (int round = 0; round < 200; ++round) {
        std::string reply = status;
        // Changes one to four bytes, though two changes may fall on the same place.
        for (int change = 0; change < 1 + round % 4; ++change) {
            reply[static_cast<std::size_t>(byte(generator)) % reply.size()] = static_cast<char>(byte(generator));
        }
        TTCErrorHandler own;
        SessionLine random(own, 512);
        // Splits the altered reply at sizes from 64 to 319, below the 512 of the session, so that
        // packet boundaries move as well.
        random.line.peer().send(random.packets(reply, 64 + static_cast<std::size_t>(byte(generator))));
        // Altered lengths can ask for more bytes than were sent. With the peer closed, such a read
        // ends instead of waiting.
        random.line.closePeer();
        ASSERT_EQ(random.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
        const TTCStatus result = random.call.exchange(expectEndOfCall);
        // An altered reply may still be valid, so no particular status is expected, just a record
        // whenever the call failed.
        if (failed(result)) {
            EXPECT_NE(own.getLatestError(), nullptr) << round;
        }
    }
}

TEST_F(Exchange, AReplyCutAtEveryByteReadsTheSame) {
    const std::string reply =
        fromHex("17 02 0102 00 abcd") + statusRecord(942, "ORA-00942: table or view does not exist");
    // Runs from 1 to one less than the size, so that both packets hold at least a byte; an empty
    // one inside a value would be an error.
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Without this, a record from the round before could satisfy the checks below.
        handler.clear();
        EXPECT_EQ(call(dataPacket(reply.substr(0, cut)) + dataPacket(reply.substr(cut))), TTCStatus::Error);
        ASSERT_NE(latest(), nullptr);
        EXPECT_EQ(latest()->status, 942);
        EXPECT_EQ(utf8(latest()->getText()), "ORA-00942: table or view does not exist");
        // Fatal, because the next round makes its call on the same line.
        ASSERT_TRUE(line.session.connected);
    }
}

TEST_F(Exchange, ASilentServerTimesOutAndTheLineIsGivenUp) {
    line.session.socket->setTimeout(1);
    ASSERT_EQ(line.call.startCall(TTCFunction::Commit), TTCStatus::Ok);
    EXPECT_EQ(line.call.exchange(expectEndOfCall), TTCStatus::TimedOut);
    EXPECT_THAT(errors.states(), ::testing::Contains("HYT00"));
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->messageNumber, 10703) << "the socket was closed";
    // Two records are left, in the order of events: first the time-out, then the loss of the
    // connection when the socket is closed. The cause is therefore the oldest record, not the
    // latest.
    EXPECT_EQ(handler.getOldestError()->messageNumber, 10708);
    EXPECT_FALSE(line.session.connected);
}

TEST_F(Exchange, ARefusalDuringACallCarriesItsText) {
    const std::string data = "(ERR=12514)";
    // 000b is 11, the length of the text that follows.
    std::string payload = fromHex("0101 000b") + data;
    EXPECT_EQ(call(tnsPacket(TnsPacketType::Refuse, payload)), TTCStatus::Error);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(latest()->messageNumber, 13114);
    // The text belongs to message 13114, chosen by the 12514 in the refusal; the listener's raw
    // data is not what the user reads.
    EXPECT_EQ(utf8(latest()->getText()),
              "The Oracle listener does not know the service named in the connect descriptor.");
}

} // namespace
} // namespace vantorel::test
