#pragma once

#include "support/base/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantorel::test {

/// What the recorded 10g session negotiated: the SDU that the server's ACCEPT gave, and the server's version number.
inline constexpr std::uint16_t negotiatedSdu = 2048;
inline constexpr std::int32_t recordedServerVersion = 102000;

/// The recorded session of a real 10g server, which lies beside the source tree unless VANTOREL_CAPTURES names
/// the folder of the recordings.
inline std::filesystem::path capturePath() {
    const char* folder = std::getenv("VANTOREL_CAPTURES");
    return std::filesystem::path(folder != nullptr && *folder != '\0' ? folder : VANTOREL_CAPTURES) /
           "oracle-10g-session.pcap";
}

/// The TCP payloads of a classic pcap file of Ethernet frames, indexed by frame number from 1 (index 0 is empty).
/// With `sourcePorts` each frame's TCP source port goes there at the same index.
inline std::vector<std::vector<std::byte>> tcpPayloads(const std::filesystem::path& file,
                                                       std::vector<std::uint16_t>* sourcePorts = nullptr) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::byte>> frames(1);
    if (sourcePorts != nullptr) {
        sourcePorts->assign(1, 0);
    }
    constexpr std::size_t globalHeader = 24;
    constexpr std::size_t recordHeader = 16;
    constexpr std::size_t ethernetHeader = 14;
    for (std::size_t at = globalHeader; at + recordHeader <= all.size();) {
        const auto captured = loadLittleEndian<std::uint32_t>(&all[at + 8]);
        const std::size_t frame = at + recordHeader;
        at = frame + captured;
        if (at > all.size()) {
            break;
        }
        const std::size_t ip = frame + ethernetHeader;
        const std::size_t ipLength = (static_cast<std::uint8_t>(all[ip]) & 0x0F) * 4;
        const std::size_t totalLength = loadBigEndian<std::uint16_t>(&all[ip + 2]);
        const std::size_t tcp = ip + ipLength;
        const std::size_t tcpLength = (static_cast<std::uint8_t>(all[tcp + 12]) >> 4) * 4;
        const std::size_t payload = tcp + tcpLength;
        const std::size_t end = std::min(ip + totalLength, at);
        const auto* bytes = reinterpret_cast<const std::byte*>(all.data());
        frames.emplace_back(bytes + std::min(payload, end), bytes + end);
        if (sourcePorts != nullptr) {
            sourcePorts->push_back(loadBigEndian<std::uint16_t>(&all[tcp]));
        }
    }
    return frames;
}

} // namespace vantorel::test
