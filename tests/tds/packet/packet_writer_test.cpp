/*
 * Sends messages through TdsNetWriteBuffer and compares the recorded sends digit by digit with the
 * expected TDS packets. The tests follow a message from beginMessage through the append calls to
 * endMessage, covering packet boundaries, header fields and the grouping of packets into sends.
 * The others cover failed sends and cancels, where writer, reader and channel share the state of
 * one connection.
 */
#include "tests/tds/packet/scripted_channel.h"

#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::testing::StartsWith;

class PacketWriter : public PacketTest {
protected:
    Status sendZeros(TdsPacketType type, std::size_t count) {
        RETURN_IF_FAILED(writer.beginMessage(type));
        RETURN_IF_FAILED(writer.appendBytes(std::vector<std::byte>(count)));
        return writer.endMessage();
    }

    static std::string zeros(std::size_t count) { return std::string(2 * count, '0'); }
};

// With packets of 4096 bytes, 4088 bytes of data fill one exactly, and it must still go out marked
// as last. A writer that flushed as soon as the packet was full would need an empty packet to end
// the message.
TEST_F(PacketWriter, FullPacketIsTheLastUntilAnotherByteComes) {
    ASSERT_EQ(sendZeros(TdsPacketType::Login7, 4088), Status::Ok);
    EXPECT_TRUE(wire.lastOptions.secret);

    ASSERT_EQ(writer.beginMessage(TdsPacketType::BulkLoad), Status::Ok);
    ASSERT_EQ(writer.appendBytes(std::vector<std::byte>(4087)), Status::Ok);
    // The euro sign is ac 20 in UTF-16LE. After 4087 bytes one place is free, so ac ends the first
    // packet and 20 opens the second, which holds 4 bytes and has length 000c. Its status 03 joins
    // the last-packet bit with the ignore bit 02, and the next message is back at 01.
    ASSERT_EQ(writer.appendUtf16(u"\u20ac"), Status::Ok);
    ASSERT_EQ(writer.appendBytesReversed(bytesFromHex("010203")), Status::Ok);
    writer.requestIgnore();
    ASSERT_EQ(writer.endMessage(), Status::Ok);

    ASSERT_EQ(sendZeros(TdsPacketType::BulkLoad, 0), Status::Ok);
    EXPECT_FALSE(wire.lastOptions.secret);
    EXPECT_THAT(wire.sent, ElementsAre("1001100000000100" + zeros(4088), "0704100000000100" + zeros(4087) + "ac",
                                       "0703000c0000020020030201", "0701000800000100"));
}

TEST_F(PacketWriter, AllHeadersGoWhereVersionAndTypeCallForThem) {
    const struct {
        std::uint32_t version;
        TdsPacketType type;
        bool legacy, expected;
    } cases[] = {
        {tds74, TdsPacketType::SqlBatch, false, true},
        {0x72090002, TdsPacketType::Rpc, true, true},
        {tds74, TdsPacketType::TransactionManager, false, true},
        {tds74, TdsPacketType::TransactionManager, true, false},
        {tds74, TdsPacketType::Prelogin, false, false},
        {tds71, TdsPacketType::SqlBatch, false, false},
    };
    writer.setTransactionDescriptor(0x0807060504030201);
    // Dropping 16 digits removes the packet header. What remains is 22 bytes (16 hex): the total
    // length, a header length of 18, the type 2, the descriptor in little-endian order and a
    // request count of 1. The legacy setting matters for TransactionManager but not for Rpc.
    for (const auto& [version, type, legacy, expected] : cases) {
        channel.settings.tdsVersion = version;
        channel.settings.useLegacyTransactionManager = legacy;
        ASSERT_EQ(sendZeros(type, 0), Status::Ok);
        EXPECT_EQ(wire.sent.back().substr(16), expected ? "16000000120000000200010203040506070801000000" : "");
    }
    reconnect();
    channel.settings.tdsVersion = tds74;
    ASSERT_EQ(sendZeros(TdsPacketType::Rpc, 0), Status::Ok);
    // Attaching again resets the descriptor. It starts at digit 36, after 8 bytes of packet header
    // and 10 of lengths and type.
    EXPECT_EQ(wire.sent.back().substr(36, 16), zeros(8));
}

TEST_F(PacketWriter, SeveralPacketsShareASendOnlyWithoutTls) {
    const struct {
        bool plain;
        std::uint32_t transportBuffer;
        std::size_t driverBuffer, packetsInASend;
    } cases[] = {{true, 65536, 1100, 3},
                 {true, 1024, 65536, 2},
                 {true, 0, 65536, 1},
                 {true, 65536, 0, 1},
                 {false, 65536, 65536, 1}};
    // The smaller buffer decides, and a started packet counts as whole: 1100 bytes give 3 packets
    // of 512, 1024 give 2, and 0 still gives 1.
    for (const auto& [plain, transportBuffer, driverBuffer, packetsInASend] : cases) {
        reconnect();
        channel.settings.plainTransport = plain;
        wire.tcpSettings().sendBufferSize = transportBuffer;
        ASSERT_EQ(writer.setPacketSize(512, driverBuffer), Status::Ok);
        // An Rpc starts with 22 bytes of headers, so this fills 258 packets of 504 data bytes and
        // leaves one byte over. 258 divides by 1, 2 and 3, so the last packet travels alone. It is
        // number 259, and its one-byte id wraps to 03.
        ASSERT_EQ(sendZeros(TdsPacketType::Rpc, 258 * 504 - 22 + 1), Status::Ok);
        EXPECT_THAT(wire.sent, SizeIs(258 / packetsInASend + 1));
        EXPECT_EQ(wire.sent.back(), "030100090000030000");
    }
}

TEST_F(PacketWriter, UnusablePacketSizeIsRefused) {
    // 511 is just below the 512 used above, and 65536 no longer fits the 16-bit length field. A
    // refused size leaves the current one in force.
    for (const std::uint32_t size : {0U, 8U, 511U, 65536U}) {
        errors.clear();
        EXPECT_EQ(writer.setPacketSize(size, 65536), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("HY000"));
        EXPECT_EQ(writer.packetSize(), 4096U);
    }
}

TEST_F(PacketWriter, FailedSendBreaksTheConnectionUntilItIsAttachedAgain) {
    for (const ZoNetStatus status : {ZoNetStatus::TimedOut, ZoNetStatus::ConnectionLost}) {
        postErrorText(Error::IntegrityViolation, 547, u"from the server");
        wire.sendStatus = status;
        EXPECT_EQ(sendZeros(TdsPacketType::Rpc, 5000), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("23000", status == ZoNetStatus::TimedOut ? "HYT00" : "08S01"));
        EXPECT_TRUE(writer.broken() && wire.closed && channel.internalStatementDropped);
        EXPECT_EQ(sendZeros(TdsPacketType::Rpc, 1), Status::Failed);
        // The transport records a send before it reports the failure, so the one entry is the
        // failed packet; the second message never reached the wire.
        EXPECT_THAT(wire.sent, SizeIs(1));
        reconnect();
    }
    // A cancel still unanswered belongs to the old connection and must be forgotten on attaching,
    // or the reader would wait for an acknowledgement that cannot come.
    ASSERT_EQ(channel.sendAttention(), Status::Ok);
    reconnect();
    EXPECT_FALSE(reader.attentionPending());

    wire.sendStatus = ZoNetStatus::TimedOut;
    EXPECT_EQ(channel.sendAttention(), Status::Failed);
    EXPECT_EQ(reader.beginReply(), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("HYT00", "08S01"));
    EXPECT_TRUE(wire.closed);
}

TEST_F(PacketWriter, CancelFromAnotherThreadFollowsTheLastPacketOnce) {
    ASSERT_EQ(writer.beginMessage(TdsPacketType::BulkLoad), Status::Ok);
    // The message is open, so the cancel has to wait: an attention packet between two packets of a
    // message would break it up. The second call races with the appending, and both requests
    // together must lead to a single attention.
    std::thread([this] { EXPECT_EQ(channel.sendAttention(), Status::Ok); }).join();
    std::thread racing([this] { EXPECT_EQ(channel.sendAttention(), Status::Ok); });
    EXPECT_EQ(writer.appendBytes(std::vector<std::byte>(9000)), Status::Ok);
    EXPECT_EQ(writer.endMessage(), Status::Ok);
    racing.join();
    // 9000 bytes make three packets, 4088 + 4088 + 824. The join above comes first because sent is
    // read here without its lock.
    EXPECT_THAT(wire.sent, ElementsAre(StartsWith("0704"), StartsWith("0704"), StartsWith("0701"), attentionPacket));
    EXPECT_TRUE(reader.attentionPending());
}

} // namespace
} // namespace vantorel::test
