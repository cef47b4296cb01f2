#include "oracle/tns/net_buffer.h"
#include "oracle/tns/reply_start.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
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
// The SDU that the server's ACCEPT gave in this session.
constexpr std::uint16_t negotiatedSdu = 2048;

const std::filesystem::path capture = std::filesystem::path(VANTOREL_CAPTURES) / "oracle-10g-session.pcap";

/// What tshark's TNS dissector says of one packet.
struct Dissected {
    std::size_t frame = 0;
    std::uint16_t sourcePort = 0;
    int type = 0;
    std::size_t length = 0;
    std::string dataFlags;
    std::string markerBytes;
};

std::vector<Dissected> dissect() {
    const std::string command =
        "tshark -r '" + capture.string() +
        "' -d tcp.port==1521,tns -Y tns -T fields -E separator=';' -e frame.number -e tcp.srcport -e tns.type "
        "-e tns.length -e tns.data_flag -e tns.marker.databyte 2>/dev/null";
    std::vector<Dissected> packets;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        return packets;
    }
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), output) != nullptr) {
        std::stringstream fields(line.data());
        std::string frame, port, type, length, flags, marker;
        std::getline(fields, frame, ';');
        std::getline(fields, port, ';');
        std::getline(fields, type, ';');
        std::getline(fields, length, ';');
        std::getline(fields, flags, ';');
        std::getline(fields, marker);
        packets.push_back({std::stoul(frame), static_cast<std::uint16_t>(std::stoi(port)), std::stoi(type),
                           static_cast<std::size_t>(std::stoul(length)), flags, marker});
    }
    pclose(output);
    return packets;
}

/// The TCP payload of each frame of a classic pcap file of Ethernet frames, by frame number.
std::map<std::size_t, std::string> tcpPayloads() {
    std::ifstream file(capture, std::ios::binary);
    const std::string pcap((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto byteAt = [&pcap](std::size_t at) { return static_cast<std::uint8_t>(pcap.at(at)); };
    const auto little32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 |
                                          static_cast<std::uint32_t>(byteAt(at + 3)) << 24);
    };
    const auto big16 = [&](std::size_t at) { return static_cast<std::uint16_t>(byteAt(at) << 8 | byteAt(at + 1)); };
    std::map<std::size_t, std::string> payloads;
    constexpr std::size_t globalHeader = 24;
    constexpr std::size_t recordHeader = 16;
    constexpr std::size_t ethernetHeader = 14;
    std::size_t frame = 0;
    for (std::size_t at = globalHeader; at + recordHeader <= pcap.size();) {
        const std::size_t captured = little32(at + 8);
        const std::size_t ip = at + recordHeader + ethernetHeader;
        at += recordHeader + captured;
        ++frame;
        const std::size_t ipHeader = (byteAt(ip) & 0x0F) * 4U;
        const std::size_t tcp = ip + ipHeader;
        const std::size_t tcpHeader = (byteAt(tcp + 12) >> 4) * 4U;
        payloads[frame] = pcap.substr(tcp + tcpHeader, big16(ip + 2) - ipHeader - tcpHeader);
    }
    return payloads;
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
        const std::map<std::size_t, std::string> payloads = tcpPayloads();
        // The client's CONNECT went out twice and its segment carries a stray byte, which the session recorded
        // around it; the packets after it are whole.
        for (const Dissected& packet : dissected) {
            if (packet.type != static_cast<int>(TnsPacketType::Connect)) {
                streams[packet.sourcePort] += payloads.at(packet.frame);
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

    std::vector<Dissected> dissected;
    std::vector<Dissected> whole;
    std::map<std::uint16_t, std::string> streams;
};

// Every packet of each side is delimited as tshark delimits it, and a DATA packet's flags are as tshark reads them.
TEST_F(RealServerSession, EveryPacketIsFramedAsTsharkFramesIt) {
    ASSERT_EQ(streams.size(), 2U);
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
    // That reply carries the error of the interrupted call as a length-prefixed text.
    const std::size_t text = reply.find("ORA-");
    ASSERT_NE(text, std::string::npos);
    ASSERT_EQ(reader.setPosition(text - 1), TTCStatus::Ok);
    std::array<std::byte, 64> kept{};
    std::size_t stored = 0;
    ASSERT_EQ(reader.getChunked(kept, stored), TTCStatus::Ok);
    EXPECT_EQ(charsOf(ByteView(kept).first(stored)), reply.substr(text, stored));
    EXPECT_EQ(charsOf(ByteView(kept).first(9)), "ORA-00942");
}

} // namespace
} // namespace vantorel::test
