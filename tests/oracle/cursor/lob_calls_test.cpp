#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/oracle/tns/loopback_line.h"
#include "tests/oracle/ttc/session_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantorel::test {
namespace {

constexpr std::size_t locatorBytes = 86;

/// A statement on a session whose server the test plays with literal bytes.
class LobCalls : public ErrorTest {
protected:
    void SetUp() override {
        session.serverVersion = 81700;
        session.sessionCodePage = 106;
        ASSERT_EQ(session.writeBuffer.attach(&converter, 106, 2048), TTCStatus::Ok);
        session.sdu = 2048;
        ASSERT_EQ(statement.attachBuffers(), TTCStatus::Ok);
        initLobLocator(locator);
        for (std::size_t at = 2; at < locatorBytes; ++at) {
            locator[at] = std::byte{static_cast<std::uint8_t>(at)};
        }
        lob.lobType = OracleType::Clob;
    }

    std::string locatorText() const { return {reinterpret_cast<const char*>(locator.data()), locatorBytes}; }

    /// The TTC bytes of the next request.
    std::string request() {
        const std::string header = line.peer().receive(tnsHeaderSize);
        return line.peer().receive(loadBigEndian<std::uint16_t>(header.data()) - tnsHeaderSize).substr(2);
    }

    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0};
    LoopbackLine line{session};
    TTCTimeouts timeouts;
    TTCStmt statement{session, &timeouts};
    TTCLob lob{&statement};
    LobLocator locator{};
};

TEST_F(LobCalls, TheLengthCallCarriesTheLocatorAndReturnsTheAmount) {
    line.peer().send(dataPacket("\x08" + locatorText() + fromHex("02 012c") + statusRecord(0)));
    std::uint64_t length = 99;
    ASSERT_EQ(statement.getLobLength(&lob, locator, length), TTCStatus::Ok);
    EXPECT_EQ(length, 300U);
    EXPECT_EQ(request(), fromHex("036000 01 0156 00 00 00 00 00 01 00 0101 010101") + locatorText() + fromHex("00 00"));
}

TEST_F(LobCalls, ALocatorLongerThanItsBufferIsRefusedBeforeAnythingIsSent) {
    locator[0] = std::byte{0x01}; // a length field of 256 and more
    std::uint64_t length = 0;
    EXPECT_EQ(statement.getLobLength(&lob, locator, length), TTCStatus::ProtocolError);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->messageNumber, 10695);
    EXPECT_TRUE(session.connected) << "the session goes on";

    initLobLocator(locator);
    line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 05") + statusRecord(0)));
    ASSERT_EQ(statement.getLobLength(&lob, locator, length), TTCStatus::Ok);
    EXPECT_EQ(request().substr(0, 6), fromHex("036000 01 0156")) << "the first request the server sees";
}

TEST_F(LobCalls, VaryingWidthDataKeepsCharactersAboveFfffAsSurrogatePairs) {
    lob.needsVaryingWidth = 1;
    struct Case {
        std::int32_t codePage;
        std::string data;
        std::string form;
    };
    for (const Case& sample :
         {Case{106, "A\xc3\xa9", fromHex("01 41 02 00e9")}, Case{1014, fromHex("4100 e900"), fromHex("01 41 01 e9")},
          Case{106, "A\xf0\x9f\x98\x80", fromHex("01 41 02 d83d 02 de00")},
          Case{1014, fromHex("4100 3dd8 00de"), fromHex("01 41 02 d83d 02 de00")}}) {
        SCOPED_TRACE(sample.form);
        lob.dataCodePage = sample.codePage;
        line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 02") + statusRecord(0)));
        ASSERT_EQ(statement.writeLob(&lob, locator, 1, bytesOf(sample.data.data(), sample.data.size())), TTCStatus::Ok);
        const std::string sent = request();
        const std::string tail = fromHex("0e fe") + static_cast<char>(sample.form.size()) + sample.form + fromHex("00");
        EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    }
}

TEST_F(LobCalls, AReadSurrogatePairBecomesOneUtf8Sequence) {
    lob.needsVaryingWidth = 1;
    lob.charsetId = 873;
    // A character's form crosses the chunks.
    line.peer().send(dataPacket(fromHex("0e fe 04 0141 02d8 04 3d02 de00 03 0200e9 00") + "\x08" + locatorText() +
                                fromHex("02 0369 01 04") + statusRecord(0)));
    std::array<std::byte, 16> buffer{};
    std::size_t bytes = buffer.size();
    std::uint64_t amount = 4;
    ASSERT_EQ(statement.readLob(&lob, locator, bytes, amount, 1, buffer.data(), 106), TTCStatus::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), bytes), "A\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(amount, 4U);
    const std::string sent = request();
    EXPECT_EQ(sent.substr(sent.size() - 6), fromHex("0203 69 0104 00")) << "the character set, then the amount";
}

TEST_F(LobCalls, ACharacterCutBetweenTwoAppendsGoesWholeWithTheSecond) {
    lob.needsVaryingWidth = 1;
    lob.dataCodePage = 106;
    struct Piece {
        const char* name;
        std::string data;
        std::string form; ///< the varying-width form sent, empty when nothing goes
        std::uint32_t amount;
    };
    // U+1F600 is F0 9F 98 80, U+00E9 is C3 A9.
    const Piece pieces[] = {
        {"cut after its first byte", "A\xf0", fromHex("01 41"), 1},
        {"still not whole", "\x9f", "", 0},
        {"completed, then cut again",
         "\x98\x80"
         "B\xc3",
         fromHex("02 d83d 02 de00 01 42"), 3},
        {"completed", "\xa9", fromHex("02 00e9"), 1},
    };
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        if (!piece.form.empty()) {
            line.peer().send(
                dataPacket("\x08" + locatorText() + fromHex("01") + static_cast<char>(piece.amount) + statusRecord(0)));
        }
        ASSERT_EQ(statement.appendLob(&lob, locator, bytesOf(piece.data.data(), piece.data.size())), TTCStatus::Ok);
        if (piece.form.empty()) {
            continue;
        }
        const std::string sent = request();
        const std::string tail = fromHex("0e fe") + static_cast<char>(piece.form.size()) + piece.form + fromHex("00");
        EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
        const std::string amount = fromHex("01") + static_cast<char>(piece.amount) + fromHex("00");
        EXPECT_EQ(sent.substr(sent.size() - tail.size() - amount.size(), amount.size()), amount)
            << "the amount counts the characters that go";
    }
    EXPECT_EQ(statement.endLobWrites(&lob), TTCStatus::Ok) << "nothing is left over";
}

TEST_F(LobCalls, ACharacterCutBetweenTwoWritesGoesWholeAtTheOffsetWhereTheWholeOnesEnd) {
    lob.needsVaryingWidth = 1;
    lob.dataCodePage = 106;
    struct Piece {
        const char* name;
        std::uint8_t offset; ///< in UTF-16 units, as the caller counts the whole characters written
        std::string data;
        std::string form; ///< the varying-width form sent, empty when nothing goes
        std::uint8_t amount;
    };
    const Piece pieces[] = {
        {"cut after its first byte", 1, "A\xf0", fromHex("01 41"), 1},
        {"still not whole", 2, "\x9f", "", 0},
        {"completed at the offset after A, then cut again", 2,
         "\x98\x80"
         "B\xc3",
         fromHex("02 d83d 02 de00 01 42"), 5},
        {"U+1F600 counted twice", 5, "\xa9", fromHex("02 00e9"), 2},
    };
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        if (!piece.form.empty()) {
            line.peer().send(
                dataPacket("\x08" + locatorText() + fromHex("01") + static_cast<char>(piece.amount) + statusRecord(0)));
        }
        ASSERT_EQ(statement.writeLob(&lob, locator, piece.offset, bytesOf(piece.data.data(), piece.data.size())),
                  TTCStatus::Ok)
            << handler.getLatestError()->messageNumber;
        if (piece.form.empty()) {
            continue;
        }
        const std::string sent = request();
        EXPECT_EQ(sent.substr(8, 2), fromHex("01") + static_cast<char>(piece.offset)) << "the source offset";
        const std::string tail = fromHex("0e fe") + static_cast<char>(piece.form.size()) + piece.form + fromHex("00");
        EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
        const std::string amount = fromHex("01") + static_cast<char>(piece.amount) + fromHex("00");
        EXPECT_EQ(sent.substr(sent.size() - tail.size() - amount.size(), amount.size()), amount)
            << "a write's amount is the byte count sent";
    }
    EXPECT_EQ(statement.endLobWrites(&lob), TTCStatus::Ok);
}

TEST_F(LobCalls, ACutCharacterThatNoCallCompletesFailsInsteadOfVanishing) {
    lob.needsVaryingWidth = 1;
    lob.dataCodePage = 106;
    const std::string cut = "A\xe2\x82"; // A, then two of the euro sign's three bytes
    struct Case {
        const char* name;
        bool append;                     ///< the cut comes from an append, else a write at 1
        std::function<TTCStatus()> next; ///< the call that finds the bytes held
    };
    const Case cases[] = {
        {"the data end after an append", true, [this] { return statement.endLobWrites(&lob); }},
        {"the data end after a write", false, [this] { return statement.endLobWrites(&lob); }},
        {"a write elsewhere", false, [this] { return statement.writeLob(&lob, locator, 9, bytesOf("\xac", 1)); }},
        {"an append after a write", false, [this] { return statement.appendLob(&lob, locator, bytesOf("\xac", 1)); }},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 01") + statusRecord(0)));
        const ByteView data = bytesOf(cut.data(), cut.size());
        ASSERT_EQ(sample.append ? statement.appendLob(&lob, locator, data) : statement.writeLob(&lob, locator, 1, data),
                  TTCStatus::Ok);
        ignoreOutcome(request());
        EXPECT_EQ(sample.next(), TTCStatus::Error);
        ASSERT_NE(handler.getLatestError(), nullptr);
        EXPECT_EQ(handler.getLatestError()->messageNumber, 10729);
        EXPECT_EQ(statement.endLobWrites(&lob), TTCStatus::Ok) << "reported once";
        // Nothing went for the refused call: the next request the server sees is this one.
        line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 01") + statusRecord(0)));
        ASSERT_EQ(statement.writeLob(&lob, locator, 7, bytesOf("Z", 1)), TTCStatus::Ok);
        EXPECT_EQ(request().substr(8, 2), fromHex("01 07"));
    }
    EXPECT_EQ(statement.endLobWrites(nullptr), TTCStatus::Error);
}

TEST_F(LobCalls, ASurrogatePairSplitBetweenTwoReadsBecomesOneSequence) {
    lob.needsVaryingWidth = 1;
    lob.charsetId = 873;
    std::array<std::byte, 16> buffer{};
    // The first read ends with the high half of U+1F600, the read that continues it starts with the low half.
    line.peer().send(dataPacket(fromHex("0e fe 05 0141 02d83d 00") + "\x08" + locatorText() + fromHex("02 0369 01 02") +
                                statusRecord(0)));
    std::size_t bytes = buffer.size();
    std::uint64_t amount = 2;
    ASSERT_EQ(statement.readLob(&lob, locator, bytes, amount, 1, buffer.data(), 106), TTCStatus::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), bytes), "A");
    EXPECT_EQ(amount, 2U);
    ignoreOutcome(request());

    line.peer().send(dataPacket(fromHex("0e fe 05 02de00 0142 00") + "\x08" + locatorText() + fromHex("02 0369 01 02") +
                                statusRecord(0)));
    bytes = buffer.size();
    amount = 2;
    ASSERT_EQ(statement.readLob(&lob, locator, bytes, amount, 3, buffer.data(), 106), TTCStatus::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), bytes), "\xf0\x9f\x98\x80"
                                                                                "B");
    ignoreOutcome(request());
}

TEST_F(LobCalls, AReadStoresUpToItsCapacityAndReadsTheRest) {
    lob.lobType = OracleType::Blob;
    line.peer().send(dataPacket(fromHex("0e 0a 00010203040506070809") + "\x08" + locatorText() + fromHex("01 0a") +
                                statusRecord(0)));
    std::array<std::byte, 5> buffer{};
    std::size_t bytes = buffer.size();
    std::uint64_t amount = 10;
    ASSERT_EQ(statement.readLob(&lob, locator, bytes, amount, 1, buffer.data(), 0), TTCStatus::Ok);
    EXPECT_EQ(bytes, 5U);
    EXPECT_EQ(amount, 10U);
    EXPECT_EQ(buffer[4], std::byte{4});
    // The reply was read to its end: the next call is answered in step.
    line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 07") + statusRecord(0)));
    std::uint64_t length = 0;
    EXPECT_EQ(statement.getLobLength(&lob, locator, length), TTCStatus::Ok);
    EXPECT_EQ(length, 7U);
}

TEST_F(LobCalls, AmountsCountCharactersOfTheDataForm) {
    struct Case {
        std::int32_t codePage;
        bool append;
        std::string data;
        std::uint8_t amount;
    };
    for (const Case& sample : {Case{1014, false, std::string(10, 'a'), 5}, Case{106, true, "a\xc3\xa9\xe2\x82", 2},
                               Case{106, false, "a\xc3\xa9", 3}, Case{4, true, "abc", 3}}) {
        SCOPED_TRACE(sample.data);
        lob.dataCodePage = sample.codePage;
        lob.needsVaryingWidth = 0;
        line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 01") + statusRecord(0)));
        const ByteView data = bytesOf(sample.data.data(), sample.data.size());
        ASSERT_EQ(sample.append ? statement.appendLob(&lob, locator, data) : statement.writeLob(&lob, locator, 1, data),
                  TTCStatus::Ok);
        const std::string sent = request();
        const std::string amount = locatorText() + fromHex("01") + static_cast<char>(sample.amount);
        EXPECT_NE(sent.find(amount), std::string::npos);
    }
    EXPECT_EQ(statement.appendLob(&lob, locator, {}), TTCStatus::Ok) << "nothing to send";
    EXPECT_EQ(statement.appendLob(nullptr, locator, bytesOf("x", 1)), TTCStatus::Error);
    EXPECT_EQ(handler.getLatestError()->messageNumber, 11602);
}

TEST_F(LobCalls, OpeningAFileAsksTheAmountFromVersion90000) {
    for (const std::int32_t version : {81700, 92000}) {
        session.serverVersion = version;
        line.peer().send(dataPacket("\x08" + locatorText() + fromHex("01 0b 00") + statusRecord(0)));
        ASSERT_EQ(statement.openFileLob(&lob, locator), TTCStatus::Ok);
        const std::string sent = request();
        EXPECT_EQ(sent.substr(sent.size() - 2), version < 90000 ? fromHex("00 00") : fromHex("0b 00"));
        EXPECT_EQ(sent.substr(10, 3), fromHex("00 01 01")) << "no character set; amount and flag wanted";
    }
}

} // namespace
} // namespace vantorel::test
