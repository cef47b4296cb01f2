#include "oracle/tns/attach.h"
#include "oracle/ttc/buffer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"
#include "tests/oracle/ttc/session_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

using ::testing::IsEmpty;

/// A session attached to the stand-in server, before any logon.
class StandInSession : public ErrorTest {
protected:
    // A failed attach is reported with EXPECT, since the ASSERT macros return from the function
    // and cannot be used in a constructor.
    StandInSession() {
        host.assign(server.host().begin(), server.host().end());
        const std::string portText = std::to_string(server.port());
        port.assign(portText.begin(), portText.end());
        TnsConnectSettings settings;
        settings.host = host;
        settings.port = port;
        settings.sid = u"ORCL";
        settings.userName = u"scott";
        settings.clientUser = u"tester";
        EXPECT_EQ(tnsAttach(call.readBuffer, call.writeBuffer, settings), TTCStatus::Ok);
    }

    /// The first request that the stand-in takes after ACCEPT, whose reply the tests script.
    TTCStatus negotiate() {
        // The reply state is cleared before the exchange, and only the last write is checked. Both
        // literals contain a zero byte that belongs to the message, so their lengths are given
        // explicitly: 7, and 14 characters plus the zero for 15.
        call.writeBuffer.startMessage(TnsPacketType::Data);
        call.readBuffer.resetForReply();
        ignoreOutcome(call.writeBuffer.putUb1(static_cast<std::uint8_t>(TTCMessageType::ProtocolNegotiation)));
        ignoreOutcome(call.writeBuffer.putBytes(bytesOf(std::string_view("\x06\x05\x04\x03\x02\x01\x00", 7))));
        EXPECT_EQ(call.writeBuffer.putBytes(bytesOf(std::string_view("Java_TTC-8.2.0\0", 15))), TTCStatus::Ok);
        return call.exchange(expectEndOfCall);
    }

    // Members are built in this order and destroyed in reverse: the session needs the handler's
    // address, call needs the session, and the server outlives them all.
    OracleServer server;
    std::u16string host;
    std::u16string port;
    TTCErrorHandler handler;
    CountingSession session{&handler};
    TTCBuffer call{session};
};

// The cancel error must arrive as an ordinary error: exactly one reset marker goes out, the cipher
// streams are reset once, and the session stays connected.
TEST_F(StandInSession, ABreakInFrontOfTheReplyIsAnsweredWithAReset) {
    server.script({.match = "protocol",
                   .payload = statusRecord(1013, "ORA-01013: user requested cancel of current operation"),
                   .marker = 1});
    EXPECT_EQ(negotiate(), TTCStatus::Error);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->status, 1013);
    std::vector<std::string> markers;
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "marker") {
            markers.push_back(request.text);
        }
    }
    EXPECT_EQ(markers, std::vector<std::string>{"reset"});
    EXPECT_EQ(session.streamResets, 1);
    EXPECT_TRUE(session.connected);
    EXPECT_THAT(server.takeViolations(), IsEmpty());
}

// The expected text has no line end, although statusRecord appends a newline to it, so the newline
// must be gone by the time the handler holds the message.
TEST_F(StandInSession, AReplyCutAtEveryByteReadsWhole) {
    const std::string text = "ORA-00942: table or view does not exist";
    server.script(
        {.match = "protocol", .payload = fromHex("17 02 0102 00 abcd") + statusRecord(942, text), .packetData = 1});
    EXPECT_EQ(negotiate(), TTCStatus::Error);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->status, 942);
    const std::u16string got = handler.getLatestError()->getText();
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
}

TEST_F(StandInSession, AConnectionDroppedInsideTheReplyIsLost) {
    // With return code 0 the record has no text and is 28 bytes long, so a limit of 14 falls
    // inside it. The error found afterwards therefore comes from the lost connection and not from
    // the record.
    server.script({.match = "protocol", .payload = statusRecord(0), .dropAfter = 14});
    EXPECT_EQ(negotiate(), TTCStatus::ConnectionLost);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->messageNumber, 10703);
    EXPECT_FALSE(session.connected);
}

} // namespace
} // namespace vantorel::test
