#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/oracle/cursor/sealed_peer.h"
#include "tests/oracle/ttc/session_line.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantorel::test {

namespace {

// A 9.2 server: values without their old trailers, calls without the end-of-call number.
constexpr std::int32_t playedServerVersion = 92000;

/// A statement whose server the test plays byte by byte, under a query time-out of one second.
class PlayedServer : public ErrorTest {
protected:
    void SetUp() override {
        ASSERT_EQ(session.readBuffer.attach(&converter, 4, sdu), TTCStatus::Ok);
        ASSERT_EQ(session.writeBuffer.attach(&converter, 4, sdu), TTCStatus::Ok);
        session.serverVersion = playedServerVersion;
        session.socket->setTimeout(1);
        statement = std::make_unique<TTCStmt>(session, &timeouts);
        ASSERT_EQ(statement->attachBuffers(), TTCStatus::Ok);
        ASSERT_EQ(statement->setSqlText(u"DELETE FROM T", false), TTCStatus::Ok);
    }
    void TearDown() override {
        if (peer.joinable()) {
            peer.join();
        }
    }

    /// One whole TNS packet from the client, header included.
    std::string receivePacket() const {
        std::string packet = line.peer().receive(2);
        const std::size_t length = static_cast<std::uint8_t>(packet[0]) << 8 | static_cast<std::uint8_t>(packet[1]);
        return packet + line.peer().receive(length - 2);
    }

    std::int32_t latestStatus() const {
        const TTCError* latest = handler.getLatestError();
        return latest != nullptr ? latest->status : 0;
    }

    static constexpr std::uint16_t sdu = 2048;
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0, {true, true, true, true}};
    LoopbackLine line{session};
    TTCTimeouts timeouts{1, 1};
    std::unique_ptr<TTCStmt> statement;
    std::thread peer;
    std::vector<std::string> seen;
};

TEST_F(PlayedServer, ASecondTimeOutProbesTheSessionAndStillEndsThePendingCall) {
    peer = std::thread([this] {
        seen.push_back(receivePacket()); // the execute, never answered
        seen.push_back(receivePacket()); // the break, never answered either
        seen.push_back(receivePacket()); // the probe's open call
        line.peer().send(dataPacket(fromHex("08 0105 09")));
        seen.push_back(receivePacket()); // the probe's close of cursor 5
        line.peer().send(dataPacket(fromHex("09")));
    });
    EXPECT_EQ(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::TimedOut);
    peer.join();
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[1]))), "000b00000c000000010001");
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[2]))), "000f00000600000000000302000100");
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[3]))), "00100000060000000000030800020005");
    EXPECT_THAT(errors.states(), ::testing::Contains("HYT00")) << errors.describe();
    EXPECT_EQ(latestStatus(), static_cast<std::int32_t>(TTCStatus::TimedOut));
    EXPECT_TRUE(session.connected);
    EXPECT_EQ(statement->execState, TTCExecState::MustParse);
}

/// The same on a session whose DATA packets carry an integrity digest: the played server checks each one.
class SealedPlayedServer : public PlayedServer {
protected:
    void SetUp() override {
        PlayedServer::SetUp();
        ASSERT_EQ(sealing.seal(session, statement->writeBuffer), Status::Ok);
    }

    /// The client's next DATA packet, checked; its payload after the data flags.
    std::string receiveSealed() { return sealing.check(receivePacket()).value_or("(refused)"); }
    void sendSealed(const std::string& payload) { line.peer().send(sealing.sealed(payload)); }

    SealedPeer sealing;
};

TEST_F(SealedPlayedServer, TheProbeAfterASecondTimeOutGoesSealed) {
    peer = std::thread([this] {
        seen.push_back(receiveSealed()); // the execute, never answered
        seen.push_back(receivePacket()); // the break, a MARKER, never answered either
        seen.push_back(receiveSealed()); // the probe's open call
        sendSealed(fromHex("08 0105 09"));
        seen.push_back(receiveSealed()); // the probe's close of cursor 5
        sendSealed(fromHex("09"));
    });
    EXPECT_EQ(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::TimedOut);
    peer.join();
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].substr(0, 2), fromHex("035e"));
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[1]))), "000b00000c000000010001");
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[2]))), "0302000100") << "with a digest the server accepts";
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[3]))), "030800020005");
    EXPECT_THAT(errors.states(), ::testing::Contains("HYT00")) << errors.describe();
    EXPECT_TRUE(session.connected);
}

TEST_F(PlayedServer, AReplyThatOvertakesTheBreakIsTheCallsOwnResult) {
    peer = std::thread([this] {
        seen.push_back(receivePacket());
        seen.push_back(receivePacket()); // the break: the reply was already on its way
        line.peer().send(dataPacket(fromHex("08 0103 00 00 0107") + statusRecord(0, {}, 3, 0, 2)));
    });
    EXPECT_EQ(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::Ok) << errors.describe();
    peer.join();
    EXPECT_TRUE(errors.states().empty()) << errors.describe();
    EXPECT_EQ(statement->rowCount, 2U);
    EXPECT_EQ(statement->cursorId, 7);
    EXPECT_EQ(statement->execState, TTCExecState::Executed);
}

// The server read the break while its reply was on its way, and answered it inside that reply: nothing more is owed,
// so the next call goes out at once and reads its own reply.
TEST_F(PlayedServer, ABreakAnsweredInsideTheLateReplyLeavesNothingForTheNextCall) {
    peer = std::thread([this] {
        seen.push_back(receivePacket()); // the execute, answered late
        seen.push_back(receivePacket()); // the break
        line.peer().send(dataPacket(statusRecord(0).substr(0, 5)) + markerPacket(1, 1) + markerPacket(1, 2));
        seen.push_back(receivePacket()); // the reset
        line.peer().send(dataPacket(statusRecord(1013, "ORA-01013: user requested cancel")));
        seen.push_back(receivePacket()); // the next execute
        line.peer().send(dataPacket(fromHex("08 0103 00 00 0107") + statusRecord(0, {}, 3, 0, 2)));
    });
    EXPECT_NE(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::Ok);
    EXPECT_TRUE(session.connected) << errors.describe();
    EXPECT_EQ(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::Ok) << errors.describe();
    peer.join();
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[2]))), "000b00000c000000010002");
    EXPECT_EQ(seen[3].substr(10, 2), seen[0].substr(10, 2)) << "the next call is the execute, not a probe";
    EXPECT_EQ(statement->rowCount, 2U);
    EXPECT_TRUE(session.connected);
}

TEST_F(PlayedServer, AServerThatAnswersNothingLosesTheSession) {
    peer = std::thread([this] {
        seen.push_back(receivePacket());
        seen.push_back(receivePacket());
        seen.push_back(receivePacket()); // the probe, unanswered
    });
    EXPECT_EQ(statement->executeMode2(1, ExecuteMode::Execute, false), TTCStatus::ConnectionLost);
    peer.join();
    EXPECT_FALSE(session.connected);
    EXPECT_EQ(latestStatus(), static_cast<std::int32_t>(TTCStatus::ConnectionLost));
}

TEST_F(PlayedServer, AnUnchangedColumnWithoutADeliveredRowBeforeItFails) {
    std::array<std::byte, 32> buffer{};
    std::array<std::int16_t, 2> indicators{7, 7};
    std::array<std::uint16_t, 2> lengths{};
    TTCDefine* entry = nullptr;
    ASSERT_EQ(statement->defineColumn(entry, 1, buffer.data(), 16, OracleType::Varchar2, 0, 1, indicators.data(),
                                      lengths.data(), nullptr, nullptr, {}),
              TTCStatus::Ok);
    statement->execState = TTCExecState::Executed;
    statement->cursorId = 3;
    peer = std::thread([this] {
        seen.push_back(receivePacket());
        // A row header, a bit vector that leaves column 1 out, that row, and the status.
        line.peer().send(dataPacket(fromHex("06 00 00 00 00 00 00 00  15 00 00  07") + statusRecord(0, {}, 3, 0, 1)));
    });
    EXPECT_EQ(statement->fetchMode2(2), TTCStatus::ProtocolError);
    peer.join();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(seen[0]))), "0011000006000000000003050001030102");
    EXPECT_EQ(indicators[0], -1);
    EXPECT_EQ(indicators[1], 7);
    EXPECT_TRUE(session.connected) << "the reply was read to its end";
    EXPECT_EQ(statement->rowCount, 1U);
}
} // namespace

} // namespace vantorel::test
