#pragma once

#include "framework/connection/options.h"
#include "support/net/tcpip.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

class BaseConnection;

/// The transport of one connection, made and set up by the connection's options. One thread uses it at a time.
/// A driver closes it in `disconnectSession`: the packet log that it writes to ends with the session.
class BaseSocket {
public:
    /// Without a connection it makes plain transports, and its only time-out is that of `setTimeout`.
    explicit BaseSocket(BaseConnection* connection = nullptr) : connection_(connection) {}

    /// Null until one has been created. Each of the next four functions may replace it.
    ZoTCPIP* transport() const { return transport_.get(); }

    /// A new transport of the kind that EncryptionMethod asks for.
    Status createTransport();
    Status createTcpTransport();
    Status createSslTransport(const SecurityOptions& security);
    /// Goes on with TLS on the open connection, unless EncryptionMethod asks for none. A failure closes it.
    Status startSsl();

    /// An open ends within the time-out that is in force. A port that is no number counts as none.
    ZoNetStatus openW(std::u16string_view host, std::uint16_t port);
    ZoNetStatus openHostPort(std::string_view host, std::string_view port);
    ZoNetStatus openHostPortW(std::u16string_view host, std::u16string_view port, std::u16string_view suffix = {});

    // Time-outs count seconds, and 0 sets no limit.

    void useLoginTimeout();
    void useConnectionTimeout();
    void useQueryTimeout(std::uint64_t seconds);
    /// The socket's own time-out, for when the connection has none. It never lengthens a running query's.
    void setTimeout(std::uint32_t seconds);
    /// The time-out that `setTimeout` gave, 0 for none.
    std::uint32_t ownTimeout() const { return ownTimeout_; }
    /// Whether waits have a limit now, whichever time-out set it.
    bool timeoutInForce() const { return limit_.count() != 0; }
    /// Whether the query time-out is the one that was set last.
    bool inQueryTimeout() const { return timeoutMode_ == TimeoutMode::Query; }

private:
    enum class TimeoutMode { Query, Connection, Login, None };

    void install(std::unique_ptr<ZoTCPIP> transport);
    ZoNetStatus open(const PipeAddress& address);
    void limitWaits(std::uint64_t seconds);
    std::uint32_t connectionTimeout() const;

    BaseConnection* connection_;
    std::unique_ptr<ZoTCPIP> transport_;
    std::uint32_t ownTimeout_ = 0;
    TimeoutMode timeoutMode_ = TimeoutMode::None;
    std::chrono::seconds limit_{0};
};

class ZoSSLSock;

/// Gives a TLS transport the options' certificate stores, their passwords, the host name to expect and the checks.
Status applySecurityOptions(ZoSSLSock& transport, const SecurityOptions& security);

/// Binds the TLS libraries, and so seeds their generator, where the connection's options call for TLS.
Status probeSslTransport(BaseConnection& connection);

} // namespace vantorel
