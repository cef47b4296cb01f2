#include "tests/tds/tokens/token_fixture.h"

#include "tds/packet/net_source.h"
#include "tds/packet/spooled_reply.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t more = 0x01;
constexpr std::uint16_t count = 0x10;
constexpr std::uint16_t attention = 0x20;
constexpr std::uint16_t insert = 195;

/// The message cut into packets of so many data bytes.
std::string packets(const std::string& data, std::size_t size) {
    std::string message;
    for (std::size_t start = 0; start < data.size(); start += 2 * size) {
        const bool last = start + 2 * size >= data.size();
        message += tdsPacket(last ? "01" : "04", data.substr(start, 2 * size));
    }
    return message;
}

class SpooledReply : public TokenTest {
protected:
    /// What the statement has learnt from the reply.
    struct Outcome {
        std::u16string database;
        std::int64_t rowCount = 0;
        std::vector<std::string> texts;
        bool done = false;

        bool operator==(const Outcome&) const = default;
    };

    void beginWith(const std::string& message, std::size_t cut, std::int32_t bufferSize) {
        errors.clear();
        connection.settings.driverReadBufferSize = bufferSize;
        connection.settings.socketReadSize = bufferSize;
        reader.~TdsNetReadBuffer();
        new (&reader) TdsNetReadBuffer();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        connection.wire.script.clear();
        if (cut == 0) {
            connection.wire.arrives(message);
        } else {
            connection.wire.arrivesCutAt(message, cut);
        }
        statement.reply = {};
        statement.reader = &reader;
        connection.server.currentDatabase.clear();
        ASSERT_EQ(tdsBeginReply(statement), Status::Ok) << errors.describe();
    }

    Outcome outcome() {
        return {connection.server.currentDatabase, statement.reply.rowCount, errors.texts(), statement.reply.replyDone};
    }

    TdsNetReadFileBuffer spool;
};

TEST_F(SpooledReply, ReplyCutAtEveryByteReadsTheSameLiveAndSpooled) {
    const std::string columns = "0200"
                                "00000000"
                                "0900"
                                "38" +
                                byteText(u"id") +
                                "00000000"
                                "0900"
                                "e7"
                                "1400" +
                                "0904d00034" + byteText(u"name");
    const std::string rows = "d1" + le(7, 4) + "0400" + utf16(u"ab") +
                             "d2"
                             "01"
                             "0200" +
                             utf16(u"c");
    const std::string data = withLength("e3", "01" + byteText(u"sales") + byteText(u"master")) +
                             errorToken("ab", 5701, u"Changed database context to 'sales'.") + "81" + columns + rows +
                             doneToken("fd", more | count, 193, 2) + doneToken("fd", more | count, insert, 3) +
                             doneToken("ff", more | count, insert, 4) + doneToken("fd", count, insert, 5);
    const std::string message = packets(data, 11);
    beginWith(message, 0, 32768);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    const Outcome expected = outcome();
    ASSERT_EQ(expected.rowCount, 12);

    for (const std::int32_t bufferSize : {9, 23, 32768}) {
        for (std::size_t cut = 1; cut < message.size() / 2; ++cut) {
            SCOPED_TRACE(testing::Message() << "buffer " << bufferSize << ", cut at " << cut);
            beginWith(message, cut, bufferSize);
            ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
            EXPECT_EQ(outcome(), expected);

            // The same, with the rest of the reply spooled behind the first token.
            beginWith(message, cut, bufferSize);
            std::uint8_t next = 0;
            ASSERT_EQ(tdsProcessToken(statement, next), Status::Ok) << errors.describe();
            ASSERT_EQ(spool.spoolReply(reader, statement.pools()), Status::Ok) << errors.describe();
            EXPECT_THAT(connection.wire.script, IsEmpty());
            statement.reader = &spool;
            ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
            EXPECT_EQ(outcome(), expected);
            spool.release();
        }
    }
}

TEST_F(SpooledReply, SpoolingAwaitsTheAcknowledgementOfACancel) {
    const std::string data = doneToken("fd", more | count, insert, 3) + doneToken("fd", count, insert, 4);
    connection.wire.arrives(tdsPacket("04", data.substr(0, 20)));
    connection.wire.arrives(tdsPacket("01", data.substr(20)));
    connection.wire.arrives(tdsPacket("01", doneToken("fd", attention, 0, 0)));
    statement.reply = {};
    ASSERT_EQ(tdsBeginReply(statement), Status::Ok);
    ASSERT_EQ(connection.sendAttention(), Status::Ok);
    ASSERT_EQ(spool.spoolReply(reader, statement.pools()), Status::Ok) << errors.describe();
    EXPECT_FALSE(reader.attentionPending());
    statement.reader = &spool;
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(statement.reply.rowCount, 7);

    // The connection is free for the next request, whose reply is its own.
    statement.reader = &reader;
    reply(doneToken("fd", count, insert, 9));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(statement.reply.rowCount, 9);
}

class LongValue : public TokenTest {
protected:
    /// Begins a reply whose first token is followed by the value's bytes and then by a DONE.
    void valueReply(const std::string& value, std::size_t packetSize = 4096) {
        connection.wire.arrives(packets("79" + value + finalDone, packetSize));
        statement.reply = {};
        ASSERT_EQ(tdsBeginReply(statement), Status::Ok);
    }

    /// Reads the whole value in pieces of at most `size` bytes.
    std::string readAll(std::size_t size) {
        std::string hex;
        std::vector<std::byte> buffer(size);
        for (bool pieceFollows = true; pieceFollows;) {
            std::size_t length = 0;
            if (failed(source.getData(buffer, length, pieceFollows))) {
                return "failed";
            }
            hex += hexFromBytes(ByteView(buffer).first(length)) + "|";
        }
        return hex;
    }

    /// The reply stands behind the value.
    void expectDoneNext() {
        ASSERT_EQ(tdsReadNextToken(statement), Status::Ok) << errors.describe();
        EXPECT_EQ(statement.reader->currentToken, 0xFD);
        ASSERT_EQ(processAll(), Status::Ok);
        EXPECT_TRUE(statement.reply.replyDone);
    }

    const std::string finalDone = doneToken("fd", 0, 0, 0);
    TdsNetSource source;
};

TEST_F(LongValue, EmptyChunkedValueConsumesItsTerminator) {
    valueReply("00000000");
    ASSERT_EQ(source.setValue(statement.reader, 0, /*wide=*/true, /*chunked=*/true), Status::Ok);
    EXPECT_EQ(readAll(16), "|");
    expectDoneNext();
}

TEST_F(LongValue, UnitsSplitAcrossChunksAndPacketsArriveWhole) {
    struct Case {
        const char* name;
        std::string value;
        std::uint64_t total;
        bool chunked;
        const char* pieces;
    };
    const Case cases[] = {
        {"known length",
         "03000000410042"
         "03000000004300"
         "00000000",
         6, true, "41004200|4300|"},
        {"unknown length",
         "03000000410042"
         "03000000004300"
         "00000000",
         TdsNetSource::unknownLength, true, "41004200|4300|"},
        {"odd last byte dropped", "4100420043", 5, false, "41004200||"},
        {"odd chunked value", "0300000041004200000000", 3, true, "4100|"},
    };
    for (const Case& test : cases) {
        for (const std::size_t packetSize : {3, 5, 4096}) {
            SCOPED_TRACE(testing::Message() << test.name << " in packets of " << packetSize);
            valueReply(test.value, packetSize);
            ASSERT_EQ(source.setValue(statement.reader, test.total, /*wide=*/true, test.chunked), Status::Ok);
            EXPECT_EQ(readAll(5), test.pieces);
            expectDoneNext();
        }
    }
}

TEST_F(LongValue, PiecesInPlaceOfTheReplyAreCopies) {
    valueReply("0400000041424344"
               "00000000");
    ASSERT_EQ(source.setValue(statement.reader, TdsNetSource::unknownLength, false, true), Status::Ok);
    ByteView piece;
    bool pieceFollows = false;
    ASSERT_EQ(source.getData(piece, pieceFollows), Status::Ok);
    const std::string first = hexFromBytes(piece);
    EXPECT_EQ(first, "41424344");

    // Another statement's request: the rest of this reply is spooled, and the new reply fills the buffer.
    TdsNetReadFileBuffer spool;
    ASSERT_EQ(spool.spoolReply(reader, statement.pools()), Status::Ok);
    statement.reader = &spool;
    connection.wire.arrives(tdsPacket("01", "ffffffffffffffffffffffffffffff"));
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    EXPECT_EQ(hexFromBytes(piece), first);

    ASSERT_EQ(source.getData(piece, pieceFollows), Status::Ok);
    EXPECT_TRUE(piece.empty());
    EXPECT_FALSE(pieceFollows);
    expectDoneNext();
}

TEST_F(LongValue, ReleasingTheSourceInTheMiddleSkipsTheRestOfTheValue) {
    valueReply("0400000041424344"
               "0200000045460000"
               "0000");
    ASSERT_EQ(source.setValue(statement.reader, 6, false, true), Status::Ok);
    std::vector<std::byte> buffer(3);
    std::size_t length = 0;
    bool pieceFollows = false;
    ASSERT_EQ(source.getData(buffer, length, pieceFollows), Status::Ok);
    EXPECT_EQ(length, 3U);
    ASSERT_EQ(source.prepareToCache(), Status::Ok);
    expectDoneNext();
    EXPECT_THAT(errors.texts(), IsEmpty());
}

} // namespace
} // namespace vantorel::test
