#pragma once

#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vantorel::test {

/// A session of a real server of the family, recorded on the server's side at port 50000: mechanism 3, a query with
/// rows, a call with a result set, commits. It lies beside the source tree, in the folder of captures.
inline constexpr const char* db2SessionCapture = "drda-db2-luw-8.2-session.pcap";
inline constexpr std::uint16_t db2SessionServerPort = 50000;

/// The server's side of the TCP stream in a capture, in order.
inline std::vector<std::byte> serverBytesOfCapture(const std::string& path, std::uint16_t serverPort) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::byte> stream;
    std::map<std::uint32_t, std::vector<std::byte>> segments;
    std::size_t at = 24;
    while (at + 16 <= all.size()) {
        const auto captured = loadLittleEndian<std::uint32_t>(all.data() + at + 8);
        const char* frame = all.data() + at + 16;
        at += 16 + captured;
        const std::size_t ip = 14;
        const std::size_t ipLength = (static_cast<std::uint8_t>(frame[ip]) & 0x0F) * 4;
        const auto total = loadBigEndian<std::uint16_t>(frame + ip + 2);
        const char* tcp = frame + ip + ipLength;
        if (static_cast<std::uint8_t>(frame[ip + 9]) != 6 || loadBigEndian<std::uint16_t>(tcp) != serverPort) {
            continue;
        }
        const std::size_t tcpLength = (static_cast<std::uint8_t>(tcp[12]) >> 4) * 4;
        const std::size_t payload = total - ipLength - tcpLength;
        if (payload == 0) {
            continue;
        }
        const auto sequence = loadBigEndian<std::uint32_t>(tcp + 4);
        const auto* data = reinterpret_cast<const std::byte*>(tcp + tcpLength);
        segments[sequence].assign(data, data + payload);
    }
    for (const auto& [sequence, bytes] : segments) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}
} // namespace vantorel::test
