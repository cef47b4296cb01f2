#pragma once

#include "support/tls/ssl_sock.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace vantorel {

/// The TLS transport of SQL Server. It opens plain, for the pre-login exchange; `openSSL` then runs the handshake
/// inside pre-login packets, and from there on TLS records travel bare on the socket.
class ZoSSLSS final : public ZoSSLSock {
public:
    ZoSSLSS() : ZoSSLSock(ZoProtocolType::TlsInPackets) {}

    /// Binds the libraries and connects, without a handshake. Gives what `ZoTCPIP::openPipe` gives.
    ZoNetStatus openPipe(const PipeAddress& address) override;

    /// The handshake, for TLS 1.2 at most. After a failure nothing is sent or received until the next open.
    Status openSSL() override;

    /// Goes on without TLS and without a closing alert, as a server expects that encrypts only the login.
    void switchToPlain();

    ZoNetStatus writePipe(ByteView data, PipeWriteOptions options = {}) override;
    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait = ReadWait::Ordinary) override;
    void reset() override;

private:
    enum class State { Plain, HandshakeInPackets, Tls };

    ZoNetStatus sendRecords(ByteView records) override;
    ZoNetStatus receiveRecords(ByteSpan buffer, std::size_t& received, WaitLimit limit) override;
    ZoNetStatus receivePacketHeader(WaitLimit limit);

    std::atomic<State> state_ = State::Plain;
    std::size_t inboundRemaining_ = 0; ///< of the payload of the pre-login packet that is being read
    std::string readAhead_;            ///< plain bytes that came in together with the last record
};

} // namespace vantorel
