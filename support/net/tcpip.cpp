#include "support/net/tcpip.h"

#include "support/errors/errors.h"
#include "support/net/connection_object.h"
#include "support/net/messages.h"
#include "support/net/socket_io.h"
#include "support/text/decimal.h"
#include "support/text/string.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <netinet/in.h>

namespace vantorel {
namespace {

constexpr int lingerSeconds = 3;

template <typename Char>
std::basic_string_view<Char> withoutLeadingBlanks(std::basic_string_view<Char> text) {
    while (!text.empty() && (text.front() == Char(' ') || text.front() == Char('\t'))) {
        text.remove_prefix(1);
    }
    return text;
}

Status narrowHost(const PipeAddress& address, std::string& host) {
    host = withoutLeadingBlanks(address.host);
    if (host.empty()) {
        ZoStringW wide;
        RETURN_IF_FAILED(wide.initialize(withoutLeadingBlanks(address.hostW)));
        host = wide.asCStr(zoCPType::Locale);
    }
    return Status::Ok;
}

/// 0 when there is none.
std::uint16_t portOf(const PipeAddress& address) {
    const std::size_t at = address.service.find(u'@');
    if (at == std::u16string_view::npos) {
        return address.port;
    }
    const PrivateErrorList unreported;
    std::uint16_t port = 0;
    return succeeded(convert(address.service.substr(0, at), &port)) ? port : 0;
}

void applySettings(ConnectionObject& connection, const TcpSettings& settings) {
    connection.sendBufferSize = settings.sendBufferSize;
    connection.receiveBufferSize = settings.receiveBufferSize;
    connection.keepAlive = settings.keepAlive;
    connection.blockingConnect = settings.blockingConnect;
    connection.lingerEnabled = settings.lingerMode != LingerMode::SystemDefault;
    connection.linger.l_onoff = settings.lingerMode != LingerMode::Off ? 1 : 0;
    connection.linger.l_linger = settings.lingerMode == LingerMode::ThreeSeconds ? lingerSeconds : 0;
}

int localPortOf(int socket) {
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    sockaddr_in6 address{};
    socklen_t size = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin6_port) : -1;
}

bool meansLostConnection(int error) {
    return error == EAGAIN || error == EPIPE || error == ECONNRESET;
}

bool meansTimeOut(int error) {
    return error == ETIMEDOUT || error == ETIME;
}

} // namespace

ZoTCPIP::ZoTCPIP() : ZoTCPIP(ZoProtocolType::TcpIp) {}

ZoTCPIP::ZoTCPIP(ZoProtocolType protocol) : ZoSock(protocol) {}

ZoTCPIP::ZoTCPIP(ZoProtocolType protocol, ZoTCPIP&& other)
    : ZoSock(protocol, std::move(other)), settings_(other.settings_), serverHostName_(std::move(other.serverHostName_)),
      localPort_(other.localPort_), timedOut_(other.timedOut_.load()), connection_(std::move(other.connection_)) {}

ZoTCPIP::~ZoTCPIP() {
    closeSocket();
}

ZoNetStatus ZoTCPIP::openPipe(const PipeAddress& address) {
    closeSocket();
    if (failed(narrowHost(address, serverHostName_))) {
        return ZoNetStatus::Error;
    }
    const std::uint16_t port = portOf(address);
    if (port == 0 || serverHostName_.empty()) {
        if (postErrors()) {
            ignoreOutcome(fail(SqlState::UnableToConnect, NetMessage::NoHostOrPort));
        }
        return ZoNetStatus::Error;
    }
    RETURN_IF_FAILED(connect(port));
    localPort_ = localPortOf(connection_->socket);
    if (isLogging()) {
        logBufferSizes();
    }
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoTCPIP::connect(std::uint16_t port) {
    auto connection = ramMake<ConnectionObject>();
    if (!connection) {
        return ZoNetStatus::Error;
    }
    applySettings(*connection, settings_);
    const auto limit = std::min<std::int64_t>(ioTimeout().count(), std::numeric_limits<int>::max());
    const int budget = limit > 0 ? static_cast<int>(limit) : -1;
    const char* host = serverHostName_.c_str();
    const ResolverTable& resolver = initSocketAPI();
    const int opened = resolver.resolverAvailable
                           ? ConnectionOpen(connection.get(), host, port, nullptr, &resolver, budget)
                           : ConnectionOpenV4(connection.get(), host, port, nullptr, budget);
    if (opened == 0) {
        return reportFailedOpen(*connection, port);
    }
    const std::lock_guard guard(sendLock_);
    const std::lock_guard socketGuard(socketLock_);
    connection_ = std::move(connection);
    setConnected(true);
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoTCPIP::reportFailedOpen(const ConnectionObject& connection, std::uint16_t port) const {
    if (connection.errorNumber == ETIMEDOUT) {
        if (postErrors()) {
            ignoreOutcome(fail(SqlState::Timeout, NetMessage::ConnectTimedOut, serverHostName_, port));
        }
        return ZoNetStatus::TimedOut;
    }
    if (postErrors()) {
        std::array<char, 128> buffer{};
        const int error = connection.lastAttemptError != 0 ? connection.lastAttemptError : EADDRNOTAVAIL;
        const char* reason = connection.resolverError != nullptr ? connection.resolverError
                                                                 : ::strerror_r(error, buffer.data(), buffer.size());
        ignoreOutcome(fail(SqlState::UnableToConnect, NetMessage::CannotConnect, serverHostName_, port, reason));
    }
    return ZoNetStatus::Error;
}

void ZoTCPIP::logBufferSizes() {
    const auto log = [this](int option, PacketLogKind kind, std::uint32_t desired) {
        unsigned actual = 0;
        socklen_t size = sizeof actual;
        if (::getsockopt(connection_->socket, SOL_SOCKET, option, &actual, &size) == 0) {
            packetLog().logSummary(kind, desired, actual);
        }
    };
    log(SO_RCVBUF, PacketLogKind::ReceiveBufferDesired, settings_.receiveBufferSize);
    log(SO_SNDBUF, PacketLogKind::SendBufferDesired, settings_.sendBufferSize);
}

void ZoTCPIP::closeSocket() {
    setConnected(false);
    timedOut_ = false;
    if (!connection_) {
        return;
    }
    std::unique_lock guard(sendLock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        // The other thread's send may be waiting for a peer that no longer reads.
        shutdownSocket();
        guard.lock();
    }
    const std::lock_guard socketGuard(socketLock_);
    ConnectionClose(connection_.get(), nullptr);
    connection_.reset();
}

ZoNetStatus ZoTCPIP::closePipe() {
    closeSocket();
    return ZoNetStatus::Ok;
}

void ZoTCPIP::reset() {
    closeSocket();
}

void ZoTCPIP::addNetLibError(ZoNetStatus status, int native) const {
    if (!postErrors()) {
        return;
    }
    switch (status) {
    case ZoNetStatus::Error:
        return ignoreOutcome(fail(SqlState::LinkFailure, NetMessage::SocketError, native));
    case ZoNetStatus::TimedOut:
        return ignoreOutcome(fail(SqlState::LinkFailure, NetMessage::TimedOut));
    case ZoNetStatus::ConnectionLost:
        return ignoreOutcome(fail(SqlState::LinkFailure, NetMessage::ConnectionLost));
    case ZoNetStatus::DataIncomplete:
        return ignoreOutcome(fail(SqlState::LinkFailure, NetMessage::DataIncomplete));
    case ZoNetStatus::Ok:
    case ZoNetStatus::NothingArrived:
        return;
    }
}

ZoNetStatus ZoTCPIP::loseConnection() {
    setConnected(false);
    addNetLibError(ZoNetStatus::ConnectionLost, 0);
    return ZoNetStatus::ConnectionLost;
}

ZoNetStatus ZoTCPIP::reportSystemError(int error) {
    if (meansLostConnection(error)) {
        return loseConnection();
    }
    if (meansTimeOut(error)) {
        return ZoNetStatus::TimedOut;
    }
    addNetLibError(ZoNetStatus::Error, error);
    return ZoNetStatus::Error;
}

void ZoTCPIP::logSending(ByteView data, PipeWriteOptions options) {
    if (!isLogging()) {
        return;
    }
    if (options.secret) {
        packetLog().logSummary(PacketLogKind::Sending, data.size());
    } else {
        packetLog().logDataStream(data, PacketLogKind::Sending);
    }
}

ZoNetStatus ZoTCPIP::writePipe(ByteView data, PipeWriteOptions options) {
    logSending(data, options);
    return sendAll(data, options.urgent);
}

ZoNetStatus ZoTCPIP::sendAll(ByteView data, bool urgent) {
    const std::lock_guard guard(sendLock_);
    if (!connection_) {
        return loseConnection();
    }
    const int error = sendOnSocket(connection_->socket, data, urgent);
    return error == 0 ? ZoNetStatus::Ok : reportSystemError(error);
}

ZoTCPIP::WaitLimit ZoTCPIP::waitLimitFor(ReadWait wait) const {
    if (wait == ReadWait::Short) {
        return settings_.waitTimeout;
    }
    return ioTimeout().count() > 0 ? WaitLimit(ioTimeout()) : std::nullopt;
}

ZoNetStatus ZoTCPIP::finishRead(ZoNetStatus status, ReadWait wait) {
    const bool nothingArrived = status == ZoNetStatus::TimedOut && wait == ReadWait::Short;
    timedOut_ = nothingArrived;
    return nothingArrived ? ZoNetStatus::NothingArrived : status;
}

ZoNetStatus ZoTCPIP::readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait) {
    return finishRead(receiveAndLog(buffer, received, waitLimitFor(wait)), wait);
}

ByteSpan ZoTCPIP::limitedToReadSize(ByteSpan buffer) const {
    const std::size_t most = settings_.maxReadSize;
    return most != 0 && most < buffer.size() ? buffer.first(most) : buffer;
}

ZoNetStatus ZoTCPIP::receiveAndLog(ByteSpan buffer, std::size_t& received, WaitLimit limit, AtPeerClose atPeerClose) {
    RETURN_IF_FAILED(receiveSome(buffer, received, limit, atPeerClose));
    if (isLogging()) {
        logReceived(buffer.first(received), limitedToReadSize(buffer).size());
    }
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoTCPIP::receiveSome(ByteSpan buffer, std::size_t& received, WaitLimit limit, AtPeerClose atPeerClose) {
    received = 0;
    if (!connection_) {
        return loseConnection();
    }
    if (buffer.empty()) {
        return ZoNetStatus::Ok;
    }
    const int error = receiveFromSocket(connection_->socket, limitedToReadSize(buffer), limit, received);
    if (received != 0) [[likely]] {
        return ZoNetStatus::Ok;
    }
    if (error == 0 || error == ECONNRESET) {
        if (atPeerClose == AtPeerClose::CloseSocket) {
            closeSocket();
        }
        return loseConnection();
    }
    return reportSystemError(error);
}

void ZoTCPIP::shutdownSocket() {
    setConnected(false);
    const std::lock_guard socketGuard(socketLock_);
    if (connection_) {
        ::shutdown(connection_->socket, SHUT_RDWR);
    }
}

ZoNetStatus ZoTCPIP::peekPipe() {
    if (!connection_) {
        return loseConnection();
    }
    const int error = pollSocket(connection_->socket, POLLIN, SocketDeadline(settings_.waitTimeout));
    if (error == 0) {
        return ZoNetStatus::Ok;
    }
    return meansTimeOut(error) ? ZoNetStatus::NothingArrived : reportSystemError(error);
}

ZoTCPIP::PeekResults ZoTCPIP::peekTwoPipes(ZoTCPIP& first, ZoTCPIP& second, std::chrono::seconds limit) {
    if (!first.connection_ || !second.connection_) {
        const auto statusOf = [](const ZoTCPIP& pipe) {
            return pipe.connection_ ? ZoNetStatus::NothingArrived : ZoNetStatus::ConnectionLost;
        };
        return {statusOf(first), statusOf(second)};
    }
    std::array sockets{pollfd{.fd = first.connection_->socket, .events = POLLIN},
                       pollfd{.fd = second.connection_->socket, .events = POLLIN}};
    if (const int error = pollSockets(sockets, SocketDeadline(limit)); error != 0 && !meansTimeOut(error)) {
        return {ZoNetStatus::Error, ZoNetStatus::Error};
    }
    const auto statusOf = [](const pollfd& socket) {
        return socket.revents != 0 ? ZoNetStatus::Ok : ZoNetStatus::NothingArrived;
    };
    return {statusOf(sockets[0]), statusOf(sockets[1])};
}

int ZoTCPIP::socketDescriptor() const {
    return connection_ ? connection_->socket : -1;
}

std::uint16_t ZoTCPIP::getSocketFamily() const {
    return connected() && connection_ ? connection_->peerAddress.ss_family : noSocketFamily;
}

std::optional<std::string> ZoTCPIP::getLocalTextIPv6Address() const {
    const ResolverTable& resolver = initSocketAPI();
    if (getSocketFamily() != AF_INET6 || !resolver.resolverAvailable) {
        return std::nullopt;
    }
    sockaddr_in6 local{};
    auto* address = reinterpret_cast<sockaddr*>(&local);
    socklen_t size = sizeof local;
    std::array<char, NI_MAXHOST> text{};
    if (resolver.getsockname(connection_->socket, address, &size) != 0 ||
        resolver.getnameinfo(address, size, text.data(), text.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
        return std::nullopt;
    }
    return text.data();
}

} // namespace vantorel
