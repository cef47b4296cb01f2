#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/net/packet_log.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

enum class [[nodiscard]] ZoNetStatus{
    Ok = 0,
    Error = -1,            ///< the reason is posted
    TimedOut = -2,         ///< a read or write posts nothing for it
    NothingArrived = -3,   ///< only from a read with `ReadWait::Short` and from a peek; nothing is posted
    ConnectionLost = -13,  ///< the loss is posted, and the transport is no longer connected
    DataIncomplete = -233, ///< never returned by a transport; `ZoTCPIP::addNetLibError` has a message for it
};

[[nodiscard]] constexpr bool failed(ZoNetStatus status) {
    return status != ZoNetStatus::Ok;
}

enum class ZoProtocolType { TcpIp = 0, Tls = 2, TlsInPackets = 3 };

/// Where to connect. Blanks and tabs in front of a host do not count.
struct PipeAddress {
    std::uint16_t port = 0;
    std::u16string_view hostW;
    std::string_view host;       ///< used in place of `hostW` unless it is blank
    std::u16string_view service; ///< "port@suffix", whose port replaces `port`
};

struct PipeWriteOptions {
    bool urgent = false; ///< out-of-band data; under TLS it travels in band
    /// Holds a password, clear or reversibly masked, or keys or a token: the packet log shows only its size.
    bool secret = false;
};

enum class ReadWait {
    Ordinary, ///< up to `ioTimeout`, then `TimedOut`
    Short,    ///< up to the TCP settings' `waitTimeout`, then `NothingArrived`
};

struct PipeReadOptions {
    ReadWait wait = ReadWait::Ordinary;
    /// May hold keys or verifier data: the packet log shows only the size of what arrived.
    bool secret = false;
};

/// The transport on which a protocol engine moves its bytes.
///
/// One thread owns it at a time. The one exception is made for a cancel: another thread may call `writePipe` and
/// `connected` while the owner reads, writes or closes. The bytes of two writes never mix.
class ZoSock {
public:
    /// Defined with the TLS transports. Gives null for an unknown type and when memory is exhausted.
    static std::unique_ptr<ZoSock> createSocket(ZoProtocolType type);

    ZoSock(const ZoSock&) = delete;
    ZoSock& operator=(const ZoSock&) = delete;
    virtual ~ZoSock() = default;

    /// Drops any earlier connection and opens a new one.
    virtual ZoNetStatus openPipe(const PipeAddress& address) = 0;
    virtual ZoNetStatus closePipe() = 0;

    /// Sends every byte, or fails.
    virtual ZoNetStatus writePipe(ByteView data, PipeWriteOptions options = {}) = 0;

    /// Receives what has arrived, at least one byte unless the buffer is empty. A read that timed out can be repeated.
    virtual ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait = ReadWait::Ordinary) = 0;
    /// `readPipe` with options that hold for this one read.
    ZoNetStatus readPipeWith(ByteSpan buffer, std::size_t& received, PipeReadOptions options);

    /// Drops the connection without a word to the peer or the error list.
    virtual void reset() = 0;

    ZoProtocolType protocol() const { return protocol_; }
    bool connected() const { return connected_; }

    /// The wait limit of an ordinary read and the time budget of an open; zero is none.
    std::chrono::milliseconds ioTimeout() const { return ioTimeout_; }
    void setIoTimeout(std::chrono::milliseconds limit) { ioTimeout_ = limit; }

    /// While this is off the transport only returns statuses.
    bool postErrors() const { return postErrors_; }
    void setPostErrors(bool post) { postErrors_ = post; }

    /// The packet log goes to this writer, which must outlive the transport, and not to a file. Set it first.
    void setLogWriter(ZoTracing* logWriter) { log_.setWriter(logWriter); }
    void setLogOptions(std::uint32_t logOptions) { log_.setOptions(logOptions); }

    /// See `PacketLog::setFlags`. After a failure the transport works, without a log.
    Status setLogging(std::uint16_t loggingFlags) { return log_.setFlags(loggingFlags); }
    bool isLogging() const { return log_.isOn(); }

protected:
    explicit ZoSock(ZoProtocolType protocol) : protocol_(protocol) {}

    /// Takes over the settings, the packet log and the connected state of another transport.
    ZoSock(ZoProtocolType protocol, ZoSock&& other);

    void setConnected(bool connected) { connected_ = connected; }
    PacketLog& packetLog() { return log_; }
    /// Logs what a read received, or only its size when the read is secret.
    void logReceived(ByteView data, std::size_t requested);

private:
    ZoProtocolType protocol_;
    std::chrono::milliseconds ioTimeout_{0};
    std::atomic<bool> postErrors_ = true;
    std::atomic<bool> connected_ = false;
    PacketLog log_;
    /// Set by `readPipeWith` for the read under way. Only the owning thread reads, so only it touches this.
    bool secretRead_ = false;
};

} // namespace vantorel
