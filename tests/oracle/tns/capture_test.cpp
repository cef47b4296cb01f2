#include "oracle/tns/net_buffer.h"
#include "oracle/tns/reply_start.h"
#include "oracle/ttc/message_types.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/oracle/tns/capture_reader.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

constexpr std::uint16_t listenerPort = 1521;

const std::filesystem::path capture = capturePath();

/// What tshark's TNS dissector says of one packet.
struct Dissected {
    std::size_t frame = 0;
    std::uint16_t sourcePort = 0;
    int type = 0;
    std::size_t length = 0;
    std::string dataFlags;
    std::string markerBytes;
    /// Such as "Response, Data (6), Set Protocol".
    std::string summary;
    bool malformed = false;
};

std::vector<Dissected> dissect() {
    const std::string command =
        "tshark -r '" + capture.string() +
        "' -d tcp.port==1521,tns -Y tns -T fields -E separator=';' -e frame.number -e tcp.srcport -e tns.type "
        "-e tns.length -e tns.data_flag -e tns.marker.databyte -e _ws.malformed -e _ws.col.Info 2>/dev/null";
    std::vector<Dissected> packets;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        return packets;
    }
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), output) != nullptr) {
        std::stringstream fields(line.data());
        std::string frame, port, type, length, flags, marker, malformed, summary;
        std::getline(fields, frame, ';');
        std::getline(fields, port, ';');
        std::getline(fields, type, ';');
        std::getline(fields, length, ';');
        std::getline(fields, flags, ';');
        std::getline(fields, marker, ';');
        std::getline(fields, malformed, ';');
        std::getline(fields, summary);
        if (!summary.empty() && summary.back() == '\n') {
            summary.pop_back();
        }
        packets.push_back({std::stoul(frame), static_cast<std::uint16_t>(std::stoi(port)), std::stoi(type),
                           static_cast<std::size_t>(std::stoul(length)), flags, marker, summary, !malformed.empty()});
    }
    pclose(output);
    return packets;
}

/// Wireshark's name of a TTC message type, as its summary of a DATA packet gives it.
std::string tsharkName(std::uint8_t type) {
    // A call with another one piggybacked ahead of it, which this engine does not send.
    constexpr std::uint8_t piggybackedCall = 17;
    if (type == piggybackedCall) {
        return "Piggy back function follow";
    }
    switch (static_cast<TTCMessageType>(type)) {
    case TTCMessageType::ProtocolNegotiation:
        return "Set Protocol";
    case TTCMessageType::DataTypeNegotiation:
        return "Set Datatypes";
    case TTCMessageType::FunctionCall:
        return "User OCI Functions";
    case TTCMessageType::Status:
        return "Return Status";
    case TTCMessageType::RowHeader:
        return "Row Transfer Header";
    case TTCMessageType::ReturnParameters:
        return "Return OPI Parameter";
    case TTCMessageType::EndOfCall:
        return "Function Complete";
    case TTCMessageType::NativeServices:
        return "Secure Network Services";
    default:
        return "type " + std::to_string(type);
    }
}

/// The TTC message that tshark names in a DATA packet's summary, or nothing.
std::string namedMessage(const std::string& summary) {
    const std::string data = "Data (6), ";
    const std::size_t at = summary.find(data);
    return at == std::string::npos ? std::string() : summary.substr(at + data.size());
}

std::string markerBytesOf(const TTCNetReadBuffer& reader) {
    const ByteView packet = reader.packet();
    return "0x" + hexFromBytes(packet.subspan(9, 1)) + ",0x" + hexFromBytes(packet.subspan(10, 1));
}

class RealServerSession : public ErrorTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(capture)) {
            GTEST_SKIP() << "the recorded 10g session is missing: " << capture;
        }
        dissected = dissect();
        if (dissected.empty()) {
            GTEST_SKIP() << "tshark is not installed, so there is nothing to hold the packet layer against";
        }
        frames = tcpPayloads(capture);
        // The client's CONNECT went out twice and its segment carries a stray byte, which the session recorded
        // around it; the packets after it are whole.
        for (const Dissected& packet : dissected) {
            if (packet.type != static_cast<int>(TnsPacketType::Connect)) {
                streams[packet.sourcePort] += charsOf(ByteView(frames.at(packet.frame)));
                whole.push_back(packet);
            }
        }
    }

    /// The packets that one side sent, as tshark sees them.
    std::vector<Dissected> sentBy(std::uint16_t port) const {
        std::vector<Dissected> sent;
        for (const Dissected& packet : whole) {
            if (packet.sourcePort == port) {
                sent.push_back(packet);
            }
        }
        return sent;
    }

    std::vector<std::vector<std::byte>> frames;
    std::vector<Dissected> dissected;
    std::vector<Dissected> whole;
    std::map<std::uint16_t, std::string> streams;
};

// Every packet of each side is delimited as tshark delimits it, and a DATA packet's flags and message type are as
// tshark reads them; tshark finds nothing malformed in the session.
TEST_F(RealServerSession, EveryPacketIsFramedAsTsharkFramesIt) {
    ASSERT_EQ(streams.size(), 2U);
    for (const Dissected& packet : dissected) {
        EXPECT_FALSE(packet.malformed) << packet.frame;
    }
    for (const auto& [port, stream] : streams) {
        SCOPED_TRACE(port);
        RecordingLink link;
        LoopbackLine line(link);
        TTCNetReadBuffer reader(link);
        ASSERT_EQ(reader.attach(nullptr, 4, negotiatedSdu), TTCStatus::Ok);
        std::thread peer([&line, &stream = stream] {
            line.peer().send(stream);
            line.closePeer();
        });
        const std::vector<Dissected> expected = sentBy(port);
        std::size_t index = 0;
        for (; reader.readPacket() == TTCStatus::Ok; ++index) {
            ASSERT_LT(index, expected.size());
            EXPECT_EQ(static_cast<int>(reader.packetType()), expected[index].type) << index;
            EXPECT_EQ(reader.length(), expected[index].length) << index;
            if (reader.packetType() == TnsPacketType::Data) {
                std::uint16_t flags = 0;
                ASSERT_EQ(reader.getUb2(flags), TTCStatus::Ok);
                EXPECT_EQ(std::stoul(expected[index].dataFlags, nullptr, 16), flags) << index;
                // The message type that the engine reads is the one that tshark names.
                if (const std::string name = namedMessage(expected[index].summary); !name.empty()) {
                    std::uint8_t type = 0;
                    ASSERT_EQ(reader.getUb1(type), TTCStatus::Ok);
                    EXPECT_EQ(tsharkName(type), name) << index;
                }
            } else if (reader.packetType() == TnsPacketType::Marker) {
                EXPECT_EQ(markerBytesOf(reader), expected[index].markerBytes) << index;
            }
        }
        EXPECT_EQ(index, expected.size()) << "every packet was read";
        peer.join();
    }
}

// The server's break is answered as the real client answered it, and the reply after the server's reset follows.
TEST_F(RealServerSession, TheServersBreakIsAnsweredAsTheRealClientAnsweredIt) {
    const std::string& server = streams.at(listenerPort);
    const std::string& client =
        streams.begin()->first == listenerPort ? streams.rbegin()->second : streams.begin()->second;
    const std::string breakMarker = fromHex("000b 0000 0c00 0000 010001");
    const std::size_t breakAt = server.find(breakMarker);
    ASSERT_NE(breakAt, std::string::npos);
    const std::string clientReset = fromHex("000b 0000 0c00 0000 010002");
    ASSERT_NE(client.find(clientReset), std::string::npos) << "the real client sent a reset";

    RecordingLink link;
    LoopbackLine line(link);
    TTCNetReadBuffer reader(link);
    TTCNetWriteBuffer writer(link);
    ASSERT_EQ(reader.attach(nullptr, 4, negotiatedSdu), TTCStatus::Ok);
    ASSERT_EQ(writer.attach(nullptr, 4, negotiatedSdu), TTCStatus::Ok);
    line.peer().send(server.substr(breakAt, 11 + 11 + 256));
    ASSERT_EQ(reader.readPacket(), TTCStatus::Ok);
    ASSERT_EQ(reader.packetType(), TnsPacketType::Marker);
    ASSERT_EQ(TnsReplyStart(reader, writer).answerMarker(), TTCStatus::Ok);
    EXPECT_EQ(line.peer().receive(11), clientReset);
    EXPECT_EQ(link.streamResets, 1);
    EXPECT_EQ(reader.packetType(), TnsPacketType::Data) << "the reply that follows the reset";
    const std::string reply = server.substr(breakAt + 22, reader.length());
    EXPECT_EQ(charsOf(reader.packet()), reply);
    // That reply carries the error of the interrupted call as a length-prefixed text. Its status record is in the
    // fixed-width form that this client asked for (see below), so the text is found rather than walked to.
    const std::size_t text = reply.find("ORA-");
    ASSERT_NE(text, std::string::npos);
    ASSERT_EQ(reader.setPosition(text - 1), TTCStatus::Ok);
    std::array<std::byte, 64> kept{};
    std::size_t stored = 0;
    ASSERT_EQ(reader.getChunked(kept, stored), TTCStatus::Ok);
    EXPECT_EQ(charsOf(ByteView(kept).first(stored)), reply.substr(text, stored));
    EXPECT_EQ(charsOf(ByteView(kept).first(9)), "ORA-00942");
}

/// One DATA packet of the session, read from its first message's type byte on.
class CapturedPacket {
public:
    explicit CapturedPacket(const std::vector<std::byte>& payload) : line_(link_), reader_(link_) {
        ignoreOutcome(reader_.attach(nullptr, 4, negotiatedSdu));
        line_.peer().send(std::string(charsOf(ByteView(payload))));
        ignoreOutcome(reader_.readPacket());
        ignoreOutcome(reader_.skip(2));
    }

    TTCNetReadBuffer& reader() { return reader_; }

    // That client's integers: fixed width, least significant byte first.
    std::uint16_t little16() {
        std::uint16_t wire = 0;
        ignoreOutcome(reader_.getUb2(wire));
        return static_cast<std::uint16_t>(wire >> 8 | wire << 8);
    }
    std::uint32_t little32() {
        std::uint32_t wire = 0;
        ignoreOutcome(reader_.getUb4(wire));
        return (wire >> 24) | ((wire >> 8) & 0xFF00U) | ((wire << 8) & 0xFF0000U) | (wire << 24);
    }
    std::string chunked() {
        std::array<std::byte, 4096> kept{};
        std::size_t stored = 0;
        ignoreOutcome(reader_.getChunked(kept, stored));
        return std::string(charsOf(ByteView(kept).first(stored)));
    }
    /// A key/value pair of the logon replies: lengths, then each text as a chunked string when its length is not 0.
    std::pair<std::string, std::string> pair() {
        std::pair<std::string, std::string> result;
        if (little32() != 0) {
            result.first = chunked();
        }
        if (little32() != 0) {
            result.second = chunked();
        }
        ignoreOutcome(little32());
        return result;
    }

private:
    RecordingLink link_;
    LoopbackLine line_;
    TTCNetReadBuffer reader_;
};

// The client of this session sent a capability block of its own, which made the server send every integer of a TTC
// message in a fixed width, least significant byte first. This engine sends its own block, which draws the
// variable-length big-endian forms, and reads no other: the fixed-width form is not among its wire forms. What both
// forms share, the message types, the chunked keys and values and the server's texts, is read here with the engine's
// own readers, the integers between them taken at the widths that this session negotiated.
TEST_F(RealServerSession, TheLogonRepliesOfThatFormCarryTextsThatTheEngineReads) {
    {
        SCOPED_TRACE("the session key");
        CapturedPacket reply(frames.at(15));
        std::uint8_t type = 0;
        ASSERT_EQ(reply.reader().getUb1(type), TTCStatus::Ok);
        EXPECT_EQ(type, static_cast<std::uint8_t>(TTCMessageType::ReturnParameters));
        EXPECT_EQ(reply.little16(), 1U);
        const auto [key, value] = reply.pair();
        EXPECT_EQ(key, "AUTH_SESSKEY");
        // 32 hexadecimal digits: the session key of the DES logon of level 10.
        EXPECT_EQ(value.size(), 32U);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos) << value;
        ASSERT_EQ(reply.reader().getUb1(type), TTCStatus::Ok);
        EXPECT_EQ(type, static_cast<std::uint8_t>(TTCMessageType::Status));
    }
    {
        SCOPED_TRACE("the final reply");
        CapturedPacket reply(frames.at(17));
        std::uint8_t type = 0;
        ASSERT_EQ(reply.reader().getUb1(type), TTCStatus::Ok);
        EXPECT_EQ(type, static_cast<std::uint8_t>(TTCMessageType::ReturnParameters));
        const std::uint16_t count = reply.little16();
        std::map<std::string, std::string> pairs;
        for (std::uint16_t index = 0; index < count; ++index) {
            pairs.insert(reply.pair());
        }
        EXPECT_EQ(pairs.size(), 10U);
        EXPECT_EQ(pairs["AUTH_SESSION_ID"], "132");
        EXPECT_EQ(pairs["AUTH_SERIAL_NUM"], "51126");
        EXPECT_EQ(pairs["AUTH_VERSION_NO"], "169869568");
        EXPECT_EQ(pairs["AUTH_VERSION_STRING"], "- Production");
        ASSERT_EQ(reply.reader().getUb1(type), TTCStatus::Ok);
        EXPECT_EQ(type, static_cast<std::uint8_t>(TTCMessageType::Status));
        EXPECT_EQ(reply.reader().status(), TTCStatus::Ok);
    }
    {
        SCOPED_TRACE("a status record with an error");
        // The fields of the status record in that form: the call-end value and the row count in four bytes each,
        // then the return code in two.
        CapturedPacket reply(frames.at(35));
        std::uint8_t type = 0;
        ASSERT_EQ(reply.reader().getUb1(type), TTCStatus::Ok);
        EXPECT_EQ(type, static_cast<std::uint8_t>(TTCMessageType::Status));
        ignoreOutcome(reply.little32());
        EXPECT_EQ(reply.little32(), 0U);
        EXPECT_EQ(reply.little16(), 1403U);
        const ByteView packet = reply.reader().packet();
        const std::string bytes(charsOf(packet));
        const std::size_t text = bytes.find("ORA-01403");
        ASSERT_NE(text, std::string::npos);
        ASSERT_EQ(reply.reader().setPosition(text - 1), TTCStatus::Ok);
        EXPECT_EQ(reply.chunked(), "ORA-01403: no data found\n");
    }
}

} // namespace
} // namespace vantorel::test
