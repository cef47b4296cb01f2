#pragma once

#include "support/net/sock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel {

struct ConnectionObject;

enum class LingerMode { Off = 0, Abort = 1, ThreeSeconds = 2, SystemDefault = 3 };

/// The socket options take effect at the next open. A size of 0 leaves the matter to the system.
struct TcpSettings {
    std::chrono::milliseconds waitTimeout{1}; ///< the wait of `ReadWait::Short` and of `peekPipe`
    bool keepAlive = false;
    bool blockingConnect = true; ///< the open waits in `connect` and not in `poll`; its budget holds either way
    LingerMode lingerMode = LingerMode::Abort;
    std::uint32_t sendBufferSize = 0;
    std::uint32_t receiveBufferSize = 0;
    std::uint32_t maxReadSize = 0; ///< the most that one receive asks for
};

/// The plain TCP transport, and the socket of the TLS transports. It never raises SIGPIPE, and signals do not disturb
/// it. A read whose data comes promptly costs one system call, with or without a time limit.
class ZoTCPIP : public ZoSock {
public:
    static constexpr std::uint16_t noSocketFamily = 0xFFFF;

    struct PeekResults {
        ZoNetStatus first;
        ZoNetStatus second;
    };

    ZoTCPIP();
    ~ZoTCPIP() override;

    /// Tries the host's addresses in turn within `ioTimeout`. Gives `Ok`, `Error` or `TimedOut`, both of them posted.
    ZoNetStatus openPipe(const PipeAddress& address) override;
    ZoNetStatus closePipe() override;
    ZoNetStatus writePipe(ByteView data, PipeWriteOptions options = {}) override;
    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait = ReadWait::Ordinary) override;
    void reset() override;

    /// Waits up to `waitTimeout` until the socket can be read, and reads nothing.
    ZoNetStatus peekPipe();

    /// Waits until either socket can be read. Nothing is posted.
    static PeekResults peekTwoPipes(ZoTCPIP& first, ZoTCPIP& second, std::chrono::seconds limit);

    /// Posts the link failure that belongs to a status, unless `postErrors` is off. `native` is a system error number.
    void addNetLibError(ZoNetStatus status, int native) const;

    TcpSettings& tcpSettings() { return settings_; }
    const TcpSettings& tcpSettings() const { return settings_; }

    /// Whether the last read ended with `NothingArrived`.
    bool timedOut() const { return timedOut_; }

    /// The host of the last open.
    const std::string& serverHostName() const { return serverHostName_; }

    /// -1 when there is none.
    int socketDescriptor() const;
    int localPort() const { return localPort_; }

    /// AF_INET, AF_INET6 or `noSocketFamily`.
    std::uint16_t getSocketFamily() const;

    /// The local address of an IPv6 connection as numeric text; nothing for any other.
    std::optional<std::string> getLocalTextIPv6Address() const;

protected:
    /// How long a receive may wait; nothing is no limit.
    using WaitLimit = std::optional<std::chrono::milliseconds>;

    explicit ZoTCPIP(ZoProtocolType protocol);

    /// Takes over the connection and the settings of another transport, which is left closed.
    ZoTCPIP(ZoProtocolType protocol, ZoTCPIP&& other);

    /// What a receive does with the socket once the peer has closed the connection.
    enum class AtPeerClose { CloseSocket, KeepSocket };

    /// The socket operations beneath `writePipe` and `readPipe`. They log nothing; a wait that runs out is `TimedOut`.
    ZoNetStatus sendAll(ByteView data, bool urgent);
    ZoNetStatus receiveSome(ByteSpan buffer, std::size_t& received, WaitLimit limit,
                            AtPeerClose atPeerClose = AtPeerClose::CloseSocket);

    /// `receiveSome` with its entry in the packet log.
    ZoNetStatus receiveAndLog(ByteSpan buffer, std::size_t& received, WaitLimit limit,
                              AtPeerClose atPeerClose = AtPeerClose::CloseSocket);

    /// Ends a send or a receive that another thread waits in, and every later one. The socket stays open until its
    /// owner closes it, so that its descriptor cannot be given to another socket meanwhile.
    void shutdownSocket();
    void logSending(ByteView data, PipeWriteOptions options);

    WaitLimit waitLimitFor(ReadWait wait) const;

    /// Gives a read that ran out of time the status that its kind of wait calls for.
    ZoNetStatus finishRead(ZoNetStatus status, ReadWait wait);

    ZoNetStatus loseConnection();

private:
    ZoNetStatus connect(std::uint16_t port);
    ZoNetStatus reportFailedOpen(const ConnectionObject& connection, std::uint16_t port) const;
    ZoNetStatus reportSystemError(int error);
    ByteSpan limitedToReadSize(ByteSpan buffer) const;
    void logBufferSizes();
    void closeSocket();

    TcpSettings settings_;
    std::string serverHostName_;
    int localPort_ = -1;
    /// Written by a read as it ends, and by a close that another thread may make at the same time.
    std::atomic<bool> timedOut_ = false;

    /// Held for a whole send and to change `connection_`, so a cancel never sends on a descriptor that was closed.
    std::mutex sendLock_;
    /// Held to change `connection_` and to shut it down, never while waiting.
    std::mutex socketLock_;
    std::unique_ptr<ConnectionObject> connection_;
};

} // namespace vantorel
