#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/oracle/tns/capture_reader.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::test {

namespace {

// That session's client drew every integer of a message in a fixed width: its row header is 17 bytes after the
// type, and the indicator behind each value 2 bytes. The values themselves are in the form that this engine reads.
constexpr std::size_t fixedRowHeader = 17;
constexpr std::size_t fixedIndicator = 2;
// The rows of the recorded SELECTs, by frame.
constexpr std::size_t sessionIdRow = 27;
constexpr std::size_t userNameRows = 54;
constexpr std::size_t dualRow = 285;

/// The replies of the recorded 10g session, fed to a statement of the engine one packet at a time.
class RecordedRows : public ErrorTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(capturePath())) {
            GTEST_SKIP() << "the recorded 10g session is missing: " << capturePath();
        }
        frames = tcpPayloads(capturePath());
        ASSERT_EQ(session.readBuffer.attach(&converter, 4, negotiatedSdu), TTCStatus::Ok);
        ASSERT_EQ(session.writeBuffer.attach(&converter, 4, negotiatedSdu), TTCStatus::Ok);
        session.serverVersion = recordedServerVersion;
        ASSERT_EQ(statement.attachBuffers(), TTCStatus::Ok);
        // Values after a 0x5E call carry no trailer of their own on this server version.
        statement.callState = TTCCallState::ExecutedMode2;
    }

    /// Each value of column 1 of the rows in the frame, decoded by the engine as `type` into `element`.
    std::vector<std::string> rowsOf(std::size_t frame, OracleType type, std::size_t capacity) {
        line.peer().send(std::string(charsOf(ByteView(frames.at(frame)))));
        TTCNetReadBuffer& in = statement.readBuffer;
        EXPECT_EQ(in.readPacket(), TTCStatus::Ok);
        std::uint8_t messageType = 0;
        ignoreOutcome(in.skip(2));
        ignoreOutcome(in.getUb1(messageType));
        EXPECT_EQ(messageType, static_cast<std::uint8_t>(TTCMessageType::RowHeader));
        ignoreOutcome(in.skip(fixedRowHeader));
        std::vector<std::string> values;
        for (ignoreOutcome(in.getUb1(messageType)); messageType == static_cast<std::uint8_t>(TTCMessageType::RowData);
             ignoreOutcome(in.getUb1(messageType))) {
            std::vector<std::byte> element(capacity);
            std::uint16_t length = 0;
            std::int16_t indicator = 7;
            const TTCValueTarget target{element.data(), capacity, &length, &indicator};
            EXPECT_EQ(statement.readColumnValue(type, target), TTCStatus::Ok);
            EXPECT_EQ(indicator, 0);
            ignoreOutcome(in.skip(fixedIndicator));
            values.emplace_back(charsOf(ByteView(element).first(length)));
        }
        // The rows end in the return parameters or in the status record.
        EXPECT_TRUE(messageType == static_cast<std::uint8_t>(TTCMessageType::ReturnParameters) ||
                    messageType == static_cast<std::uint8_t>(TTCMessageType::Status))
            << static_cast<int>(messageType);
        EXPECT_EQ(in.status(), TTCStatus::Ok);
        return values;
    }

    std::vector<std::vector<std::byte>> frames;
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0};
    LoopbackLine line{session};
    TTCStmt statement{session, nullptr};
};

// The session's SELECT of its own SID gives the AUTH_SESSION_ID that its logon reported, 132.
TEST_F(RecordedRows, TheSessionIdDecodesAsTheLogonReportedIt) {
    const std::vector<std::string> rows = rowsOf(sessionIdRow, OracleType::Integer, sizeof(std::int32_t));
    ASSERT_EQ(rows.size(), 1U);
    std::int32_t sid = 0;
    std::memcpy(&sid, rows[0].data(), sizeof sid);
    EXPECT_EQ(sid, 132);
}

TEST_F(RecordedRows, TheUserNamesAndTheDualRowDecodeAsText) {
    EXPECT_EQ(rowsOf(userNameRows, OracleType::Varchar2, 30),
              (std::vector<std::string>{"DBSNMP", "DIP", "OUTLN", "SECURE", "SYS", "SYSTEM", "TSMSYS", "WMSYS"}));
    EXPECT_EQ(rowsOf(dualRow, OracleType::Varchar2, 1), std::vector<std::string>{"x"});
}

} // namespace

} // namespace vantorel::test
