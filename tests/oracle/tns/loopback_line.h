/*
 * Lets one test play both ends of a TNS connection in a single process. LoopbackLine gives a link
 * its socket and marks it connected, so buffers built on that link talk to a peer that the test
 * writes and reads by hand. Failures reported to the link pile up in memory for the test to
 * inspect, and the free functions build the raw packets the peer sends.
 */
#pragma once

#include "framework/connect/socket.h"
#include "oracle/tns/link.h"
#include "oracle/tns/packet.h"
#include "tests/harness/loopback.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// A link that keeps what was recorded on it, for tests of the layers beneath the session.
class RecordingLink : public TnsLink {
public:
    struct Failure {
        TTCStatus status;
        std::int32_t message;
        std::int32_t nativeError;
        std::u16string text;
        bool connectFailure;
    };

    void recordFailure(const TnsFailure& failure) override {
        failures.push_back({failure.status, failure.message, failure.nativeError, std::u16string(failure.text),
                            failure.connectFailure});
    }
    void markLatestAsConnectFailure() override {
        if (!failures.empty()) {
            failures.back().connectFailure = true;
        }
    }
    void resetCipherStreams() override { ++streamResets; }

    std::vector<Failure> failures;
    int streamResets = 0;
};

/// Connects a link's socket to a peer that the test plays over loopback.
class LoopbackLine {
public:
    static constexpr std::uint32_t waitSeconds = 10;

    // The connect comes before the accept on the same thread, because the listening socket queues
    // the connection until accept takes it. The link owns the new socket.
    explicit LoopbackLine(TnsLink& link) : listener_(LoopbackSocket::listen()) {
        link.socket = std::make_unique<BaseSocket>();
        ignoreOutcome(link.socket->createTcpTransport());
        link.socket->setTimeout(waitSeconds);
        ignoreOutcome(link.socket->openHostPort("127.0.0.1", std::to_string(listener_.port())));
        peer_ = std::make_unique<LoopbackSocket>(listener_.accept());
        link.connected = true;
    }

    const LoopbackSocket& peer() const { return *peer_; }
    void closePeer() { peer_->close(); }
    std::uint16_t listenerPort() const { return listener_.port(); }

private:
    LoopbackSocket listener_;
    std::unique_ptr<LoopbackSocket> peer_;
};

/// A TNS packet of the given type around a payload.
inline std::string tnsPacket(TnsPacketType type, std::string_view payload, std::uint8_t flags = 0) {
    // The length counts the header too, high byte first: "third" in a DATA packet gives 8 + 2 + 5
    // = 15, sent as 00 0f. Two bytes hold at most 65535.
    const std::size_t length = tnsHeaderSize + payload.size();
    std::string packet{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0,
                       static_cast<char>(type),        static_cast<char>(flags),         0, 0};
    return packet.append(payload);
}

/// A DATA packet: data flags 0, then the payload.
inline std::string dataPacket(std::string_view payload) {
    return tnsPacket(TnsPacketType::Data, std::string(2, '\0').append(payload));
}

inline std::string markerPacket(std::uint8_t kind, std::uint8_t value) {
    return tnsPacket(TnsPacketType::Marker, std::string{static_cast<char>(kind), 0, static_cast<char>(value)});
}

inline std::string fromHex(std::string_view digits) {
    std::string bytes;
    // Spaces are skipped between pairs of digits, so "12 3456" gives 12, 34, 56.
    for (std::size_t at = 0; (at = digits.find_first_not_of(' ', at)) != std::string_view::npos; at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

} // namespace vantorel::test
