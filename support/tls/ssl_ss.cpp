/*
 * Carries TLS for SQL Server in stages kept in `state_`: plain traffic, a handshake wrapped in
 * pre-login packets, then bare TLS records. `openPipe` only connects, `openSSL` runs the wrapped
 * handshake, and `switchToPlain` can return to plain traffic afterwards. The state picks the base
 * class that reads and writes go to, and tells `sendRecords` and `receiveRecords` whether packet
 * headers are added and stripped.
 */
#include "support/tls/ssl_ss.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace vantorel {
namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t lengthOffset = 2;
// The 16-bit length field counts the header too, which leaves 65535 - 8 = 65527 bytes for the
// payload.
constexpr std::size_t longestPayload = std::numeric_limits<std::uint16_t>::max() - headerSize;
constexpr std::byte preloginPacketType{0x12};
constexpr std::byte endOfMessage{0x01};

std::vector<std::byte> preloginPacket(ByteView payload) {
    std::vector<std::byte> packet(headerSize + payload.size());
    packet[0] = preloginPacketType;
    packet[1] = endOfMessage;
    // A payload of 100 bytes gives a length of 108, stored as 0x00 0x6C. Header bytes that are not
    // set here stay zero.
    storeBigEndian<std::uint16_t>(&packet[lengthOffset], static_cast<std::uint16_t>(packet.size()));
    copyBytes(packet.data() + headerSize, payload);
    return packet;
}

} // namespace

ZoNetStatus ZoSSLSS::openPipe(const PipeAddress& address) {
    reset();
    return failed(initSSL(false)) ? ZoNetStatus::Error : ZoTCPIP::openPipe(address);
}

Status ZoSSLSS::openSSL() {
    // After a failed handshake the state stays here, so reads and writes go to `ZoSSLSock`, which
    // finds no session and refuses them.
    state_ = State::HandshakeInPackets;
    // In TLS 1.3 the server goes on with handshake messages after the client has finished, so the two sides could not
    // agree on where the packets end.
    RETURN_IF_FAILED(establishSession(HighestVersion::Tls12));
    state_ = State::Tls;
    return Status::Ok;
}

void ZoSSLSS::switchToPlain() {
    if (state_ == State::Tls) {
        // Plain bytes may have arrived behind the last record. They are off the socket already and
        // would be lost without this copy.
        readAhead_ = abandonSession();
        state_ = State::Plain;
    }
}

void ZoSSLSS::reset() {
    ZoSSLSock::reset();
    state_ = State::Plain;
    inboundRemaining_ = 0;
    readAhead_.clear();
}

ZoNetStatus ZoSSLSS::writePipe(ByteView data, PipeWriteOptions options) {
    return state_ == State::Plain ? ZoTCPIP::writePipe(data, options) : ZoSSLSock::writePipe(data, options);
}

ZoNetStatus ZoSSLSS::readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait) {
    if (state_ != State::Plain) {
        return ZoSSLSock::readPipe(buffer, received, wait);
    }
    if (readAhead_.empty()) [[likely]] {
        return ZoTCPIP::readPipe(buffer, received, wait);
    }
    // With 10 bytes left and a buffer of 4, three reads give 4, 4 and 2 bytes; the next one goes
    // to the socket.
    received = readAhead_.copy(reinterpret_cast<char*>(buffer.data()), buffer.size());
    readAhead_.erase(0, received);
    return finishRead(ZoNetStatus::Ok, wait);
}

ZoNetStatus ZoSSLSS::sendRecords(ByteView records) {
    if (state_ != State::HandshakeInPackets) {
        return ZoTCPIP::writePipe(records);
    }
    while (!records.empty()) {
        // 70000 bytes of records leave as two packets, with payloads of 65527 and 4473 bytes.
        const ByteView payload = records.first(std::min(records.size(), longestPayload));
        RETURN_IF_FAILED(ZoTCPIP::writePipe(preloginPacket(payload)));
        records = records.subspan(payload.size());
    }
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoSSLSS::receiveRecords(ByteSpan buffer, std::size_t& received, WaitLimit limit) {
    if (state_ != State::HandshakeInPackets) {
        return receiveAndLog(buffer, received, limit, AtPeerClose::KeepSocket);
    }
    // A loop, since a packet of length 8 has no payload and the next header must follow.
    while (inboundRemaining_ == 0) {
        RETURN_IF_FAILED(receivePacketHeader(limit));
    }
    // Never reads past the packet's end, or the next header would reach the library as TLS data.
    RETURN_IF_FAILED(receiveAndLog(buffer.first(std::min(buffer.size(), inboundRemaining_)), received, limit,
                                   AtPeerClose::KeepSocket));
    inboundRemaining_ -= received;
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoSSLSS::receivePacketHeader(WaitLimit limit) {
    std::array<std::byte, headerSize> header{};
    for (std::size_t filled = 0, received = 0; filled < header.size(); filled += received) {
        RETURN_IF_FAILED(receiveAndLog(ByteSpan(header).subspan(filled), received, limit, AtPeerClose::KeepSocket));
    }
    const std::size_t length = loadBigEndian<std::uint16_t>(&header[lengthOffset]);
    // The length includes the header, so a smaller value would wrap around in the subtraction
    // below.
    if (length < headerSize) {
        // The handshake posts the failure.
        return ZoNetStatus::Error;
    }
    inboundRemaining_ = length - headerSize;
    return ZoNetStatus::Ok;
}

} // namespace vantorel
