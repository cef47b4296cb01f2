/*
 * Feeds hand-built TDS packets through a scripted transport into TdsNetReadBuffer and checks the
 * data it hands out, the errors it posts and whether the connection survives. Replies are composed
 * in hexadecimal, queued in wire and consumed by beginReply, the read calls or drainReply. Many
 * tests cut the stream at successive bytes, since a receive may end inside a header or token. Once
 * channel.sendAttention has sent a cancel, the reader must also find its acknowledgement.
 */
#include "support/stream/memory_stream.h"
#include "tds/packet/messages.h"
#include "tds/packet/prelogin_reply.h"
#include "tests/tds/packet/scripted_channel.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// The length counts the 8 header bytes too, and two digits make one byte: data "8101" gives 8 + 2
// = 10, stored big-endian as 000a.
std::string packet(std::string_view status, const std::string& data) {
    std::byte length[2];
    storeBigEndian<std::uint16_t>(length, static_cast<std::uint16_t>(8 + data.size() / 2));
    return "04" + std::string(status) + hexFromBytes(length) + "00330100" + data;
}

std::string more(const std::string& data) {
    return packet("00", data);
}

std::string last(const std::string& data) {
    return packet("01", data);
}

// Both are 13-byte DONE tokens with an 8-byte row count; ack has the attention bit 0x0020 in its
// little-endian status. Their first 18 digits serve as the 9-byte form of TDS 7.1.
const std::string done = "fd0000c1000000000000000000";
const std::string ack = "fd2000fd000000000000000000";

std::string readHex(TdsNetReadBuffer& reader, std::size_t count) {
    std::vector<std::byte> bytes(count);
    return failed(reader.readBytes(bytes)) ? "failed" : hexFromBytes(bytes);
}

class PacketReader : public PacketTest {
protected:
    // Anything left from an earlier exchange would show up here as a pending cancel, an unread
    // receive or a token other than 77.
    void expectNextReplyIsItsOwn() {
        EXPECT_FALSE(reader.attentionPending());
        EXPECT_TRUE(wire.script.empty());
        wire.arrives(last("77"));
        EXPECT_EQ(reader.beginReply(), Status::Ok);
        EXPECT_EQ(reader.currentToken, 0x77);
    }

    // Draining a broken reader succeeds because nothing is left to wait for, while reads fail even
    // though the 77 is queued.
    void expectBrokenAndClosed() {
        EXPECT_TRUE(reader.broken());
        EXPECT_TRUE(wire.closed);
        EXPECT_EQ(reader.drainReply(), Status::Ok);
        wire.arrives(last("77"));
        EXPECT_EQ(reader.skipBytes(1), Status::Failed);
        EXPECT_EQ(reader.beginReply(), Status::Failed);
    }
};

TEST_F(PacketReader, ReplyCutAtEveryByteReadsTheSameWithEveryBufferSize) {
    // The number 04030201 is little-endian and spread over three packets with an empty one in
    // between. Status 09 has the lowest bit set too, yet the reply goes on after it.
    const std::string reply =
        more("") + more("810102") + packet("09", "03") + more("") + packet("11", "0405060708090a0b0c0d0e") + last("");
    // A header plus one byte, 9, is the smallest size kept as asked; 8, 0 and -1 fall back to
    // 32768.
    for (const std::int32_t size : {9, 13, 32768, 8, 0, -1}) {
        for (std::size_t cut = 1; cut < reply.size() / 2; ++cut) {
            SCOPED_TRACE(testing::Message() << size << " cut at " << cut);
            errors.clear();
            channel.settings.driverReadBufferSize = size;
            channel.settings.socketReadSize = size == 8 ? 1 : size;
            TdsNetReadBuffer sized;
            ASSERT_EQ(sized.attach(channel), Status::Ok);
            EXPECT_EQ(sized.capacity(), size < 9 ? 32768U : static_cast<std::size_t>(size));
            wire.arrivesCutAt(reply, cut);

            std::uint32_t number = 0;
            bool usedUp = true;
            ASSERT_EQ(sized.beginReply(), Status::Ok);
            EXPECT_EQ(sized.currentToken, 0x81);
            ASSERT_EQ(sized.readNumber(number), Status::Ok);
            EXPECT_EQ(number, 0x04030201U);
            ASSERT_EQ(sized.skipBytes(3), Status::Ok);
            ASSERT_EQ(sized.checkReplyUsedUp(usedUp), Status::Ok);
            EXPECT_FALSE(usedUp);
            EXPECT_EQ(readHex(sized, 7), "08090a0b0c0d0e");
            ASSERT_EQ(sized.checkReplyUsedUp(usedUp), Status::Ok);
            EXPECT_TRUE(usedUp);

            // Reading past the end posts an error and zeroes the output but does not break the
            // connection.
            std::uint8_t byte = 1;
            EXPECT_EQ(sized.readByte(byte), Status::Failed);
            EXPECT_EQ(byte, 0);
            EXPECT_THAT(errors.states(), ElementsAre("HY000"));
            EXPECT_THAT(errors.texts(), ElementsAre(EndsWith(" Unexpected end to TDS protocol stream.")));
            ASSERT_FALSE(sized.broken());
        }
    }
}

TEST_F(PacketReader, LengthBelowTheHeaderBreaksTheConnection) {
    for (const std::string length : {"0000", "0001", "0007"}) {
        for (const bool draining : {false, true}) {
            reconnect();
            // The first packet is well formed, so beginReply succeeds and the next call meets the
            // bad header. A length of 7 is the largest that cannot cover the header; 8 is a valid
            // empty packet.
            wire.arrives(more("81") + "0401" + length + "00000000" + last("0102"));
            ASSERT_EQ(reader.beginReply(), Status::Ok);
            EXPECT_EQ(draining ? reader.drainReply() : reader.skipBytes(1), Status::Failed);
            EXPECT_THAT(errors.states(), ElementsAre("HY000"));
            expectBrokenAndClosed();
        }
    }
}

TEST_F(PacketReader, LossOrConnectionTimeoutInMidReplyBreaksTheConnection) {
    for (const ZoNetStatus status : {ZoNetStatus::ConnectionLost, ZoNetStatus::TimedOut}) {
        reconnect();
        const bool lost = status == ZoNetStatus::ConnectionLost;
        // One byte follows the token and two are asked for, so the read fails halfway. Outside
        // query timeout mode no attention is sent, and a time-out closes the connection just as a
        // loss does.
        wire.arrives(more("8101"));
        wire.fails(status);
        ASSERT_EQ(reader.beginReply(), Status::Ok);
        EXPECT_EQ(readHex(reader, 2), "failed");
        EXPECT_THAT(errors.states(), ElementsAre(lost ? "08S01" : "HYT00"));
        EXPECT_EQ(channel.internalStatementDropped, lost);
        EXPECT_TRUE(wire.sent.empty());
        expectBrokenAndClosed();
    }
}

TEST_F(PacketReader, LeftoversNeverAnswerTheNextRequest) {
    // Both messages come in one receive, so 66 is already buffered when the next beginReply has to
    // discard it with the unread 01.
    wire.arrives(last("8101") + last("66"));
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    expectNextReplyIsItsOwn();

    // Here the first reply is unfinished. Ending it takes another receive, and the 82 that comes
    // with it must be kept as the new reply.
    wire.arrives(more("81"));
    wire.arrives(last("") + last("82"));
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    EXPECT_EQ(reader.currentToken, 0x82);
}

TEST_F(PacketReader, DrainingEndsAtTheRealAcknowledgementWhereverItIsCut) {
    // An acknowledgement counts at the end of a message. In the second case one in mid-message is
    // followed by a plain DONE, so draining goes on. The last case depends on the 9-byte token of
    // TDS 7.1: measured as 13 bytes, fd200000 plus the plain DONE would pass for an
    // acknowledgement.
    const struct {
        std::uint32_t version;
        std::string stream;
    } cases[] = {
        {tds74, last(ack)},
        {tds74, more("d101") + more(ack) + last(done) + last(ack)},
        {tds74, last("d10102" + ack)},
        {tds74, more("d1" + ack.substr(0, 2)) + more(ack.substr(2, 6)) + more(ack.substr(8)) + last("")},
        {tds74, last("fd20") + last(ack)},
        {tds71, last("fd200000" + done.substr(0, 18)) + last("d1" + ack.substr(0, 18))},
    };
    for (const auto& [version, stream] : cases) {
        channel.settings.tdsVersion = version;
        for (std::size_t cut = 1; cut < stream.size() / 2; ++cut) {
            for (const bool begun : {false, true}) {
                SCOPED_TRACE(testing::Message() << stream << " cut at " << cut << " begun " << begun);
                wire.arrivesCutAt(stream, cut);
                // beginReply takes the first byte as the token, in the first case the fd of the
                // acknowledgement itself, which draining must still recognise.
                if (begun) {
                    ASSERT_EQ(reader.beginReply(), Status::Ok);
                }
                ASSERT_EQ(channel.sendAttention(), Status::Ok);
                ASSERT_EQ(reader.drainReply(), Status::Ok);
                bool usedUp = false;
                ASSERT_EQ(reader.checkReplyUsedUp(usedUp), Status::Ok);
                ASSERT_TRUE(usedUp && wire.script.empty() && !reader.attentionPending());
            }
        }
    }
}

TEST_F(PacketReader, ReadingGoesOnIntoTheAcknowledgementWhichCountsOnce) {
    wire.arrives(last(done) + last(ack));
    ASSERT_EQ(channel.sendAttention(), Status::Ok);
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    // The 25 bytes are the 12 left of the plain DONE and the 13 of the acknowledgement. With a
    // cancel outstanding, reading crosses the end of the message, where it would otherwise fail.
    EXPECT_EQ(readHex(reader, 25), done.substr(2) + ack);
    reader.acknowledgeAttention();

    wire.arrives(last(ack));
    ASSERT_EQ(channel.sendAttention(), Status::Ok);
    ASSERT_EQ(reader.drainReply(), Status::Ok);
    expectNextReplyIsItsOwn();
}

TEST_F(PacketReader, CancelJustAheadOfARequestDoesNotTakeItsReply) {
    ASSERT_EQ(channel.sendAttention(), Status::Ok);
    ASSERT_EQ(writer.beginMessage(TdsPacketType::SqlBatch), Status::Ok);
    ASSERT_EQ(writer.endMessage(), Status::Ok);
    // The cancel went out before the request, so its acknowledgement comes ahead of the reply, and
    // beginReply has to pass over it.
    wire.arrives(last(ack) + last("81"));
    ASSERT_EQ(reader.beginReply(), Status::Ok);
    EXPECT_EQ(reader.currentToken, 0x81);
    EXPECT_FALSE(reader.attentionPending());
}

TEST_F(PacketReader, QueryTimeoutAtAnyByteCancelsAndKeepsConnectionAndMessages) {
    const std::string reply = more("8101") + last(done);
    channel.settings.urgentAttention = true;
    for (std::size_t cut = 0; cut < reply.size() / 2; ++cut) {
        SCOPED_TRACE(cut);
        reconnect();
        postErrorText(Error::IntegrityViolation, 547, u"from the server");
        channel.useQueryTimeout(1);
        // An empty receive would report Ok with zero bytes, so at cut 0 the time-out has to come
        // first.
        if (cut != 0) {
            wire.arrives(reply.substr(0, 2 * cut));
        }
        wire.fails(ZoNetStatus::TimedOut);
        wire.arrives(reply.substr(2 * cut));
        wire.arrives(last(ack));
        // After the token the reply holds 1 + 13 = 14 bytes, so one of the two calls meets the
        // time-out wherever the cut lies. Before that call returns, the cancel is sent and the
        // rest is drained up to the acknowledgement.
        EXPECT_TRUE(failed(reader.beginReply()) || failed(reader.skipBytes(14)));
        EXPECT_THAT(errors.states(), ElementsAre("23000", "HYT00"));
        EXPECT_THAT(wire.sent, ElementsAre(attentionPacket));
        EXPECT_TRUE(wire.lastOptions.urgent);
        EXPECT_FALSE(channel.queryMode);
        expectNextReplyIsItsOwn();
    }
}

TEST_F(PacketReader, MissingAcknowledgementClosesTheConnection) {
    // The last value given to useQueryTimeout is compared with wait. Without enableCancelTimeout
    // the query's own 1 second stays; with it, a queryTimeout of 0 gives 15 and -1 gives 0.
    // Nothing is scripted, so reply and acknowledgement both time out.
    const struct {
        bool enableCancelTimeout;
        std::int32_t queryTimeout;
        std::uint64_t wait;
    } cases[] = {{false, 0, 1}, {true, 0, 15}, {true, 7, 7}, {true, -1, 0}};
    for (const auto& [enableCancelTimeout, queryTimeout, wait] : cases) {
        reconnect();
        channel.settings.enableCancelTimeout = enableCancelTimeout;
        channel.settings.queryTimeout = queryTimeout;
        channel.useQueryTimeout(1);
        EXPECT_EQ(reader.beginReply(), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("HYT00", "08S01"));
        EXPECT_EQ(errors.numbers().back(), MessageId(TdsPacketMessage::CancelNotAcknowledged));
        EXPECT_EQ(channel.querySeconds, wait);
        EXPECT_TRUE(channel.internalStatementDropped);
        EXPECT_FALSE(reader.attentionPending());
        expectBrokenAndClosed();
    }
}

class ReplayingReader : public TdsNetReadBuffer {
public:
    ReplayingReader(const Framing& start, ByteView spool) : spool_(spool) { resume(start); }

private:
    // Handing out at most 3 bytes splits the 8-byte headers over several calls. The views point
    // into the caller's array, which must outlive the reader.
    Status fill(ByteView& bytes) override {
        bytes = spool_.first(std::min<std::size_t>(3, spool_.size()));
        spool_ = spool_.subspan(bytes.size());
        return bytes.empty() ? Status::Failed : Status::Ok;
    }

    ByteView spool_;
};

TEST_F(PacketReader, CopiedRestReplaysWithoutTheAcknowledgement) {
    const std::string data = "0102030405060708";
    const std::string stream = more("81010203") + more("0405") + last("060708") + last(ack);
    for (std::size_t cut = 1; cut < stream.size() / 2; ++cut) {
        for (std::size_t read = 0; read <= 8; ++read) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << " read " << read);
            wire.arrivesCutAt(stream, cut);
            ASSERT_EQ(reader.beginReply(), Status::Ok);
            ASSERT_EQ(reader.skipBytes(read), Status::Ok);
            ASSERT_EQ(channel.sendAttention(), Status::Ok);
            std::byte spool[64];
            ZoMemorySink sink(spool);
            // Taken before the copy moves the reader on, because the copied bytes may start inside
            // a packet. With read at 3 the replay gives 0405060708; with 8 it gives an empty
            // string.
            const TdsNetReadBuffer::Framing start = reader.framing();
            ASSERT_EQ(reader.copyRestToSink(sink), Status::Ok);
            expectNextReplyIsItsOwn();

            ReplayingReader replay(start, ByteView(spool).first(sink.written()));
            EXPECT_EQ(readHex(replay, 8 - read), data.substr(2 * read));
            EXPECT_EQ(readHex(replay, 1), "failed");
        }
    }
}

TEST_F(PacketReader, PreloginReplyGivesVersionAndEncryption) {
    // Values are found by their lengths: the second answer gives both although its offsets are
    // ffff. A zero length leaves the optional empty. In the last answer an option claims 256
    // bytes, so reading fails, but the version found before it is kept.
    const struct {
        std::string answer;
        Status status;
        std::optional<std::uint8_t> version, encryption;
        std::uint8_t token;
    } cases[] = {
        {"00001a0006010020000102002100010600220000ff0b00083400000200", Status::Ok, 11, 2, 0xFF},
        {"01ffff000100ffff0002ff100003", Status::Ok, 16, 3, 0xFF},
        {"00000b000101000c0000ff0f", Status::Ok, 15, {}, 0xFF},
        {"ff", Status::Ok, {}, {}, 0xFF},
        {"000006000601", Status::Failed, {}, {}, 0},
        {"00000000010500000100ff0c00", Status::Failed, 12, {}, 0xFF},
    };
    for (const auto& [answer, status, version, encryption, token] : cases) {
        SCOPED_TRACE(answer);
        wire.arrives(last(answer));
        TdsPreloginReply reply;
        EXPECT_EQ(tdsReadPreloginReply(reader, reply), status);
        EXPECT_EQ(reply.serverMajorVersion, version);
        EXPECT_EQ(reply.encryption, encryption);
        EXPECT_EQ(reader.currentToken, token);
    }
}

} // namespace
} // namespace vantorel::test
