#include "framework/connect/socket.h"

#include "framework/connection/connection.h"
#include "support/net/messages.h"
#include "support/text/decimal.h"
#include "support/tls/ssl_ss.h"

#include <algorithm>

namespace vantorel {
namespace {

bool asksForTls(const BaseConnection* connection) {
    return connection != nullptr && connection->options.security.encryptionMethod != EncryptionMethod::None &&
           connection->options.security.encryptionMethod != EncryptionMethod::Database;
}

SslMethod sslMethodOf(EncryptionMethod method) {
    switch (method) {
    case EncryptionMethod::Tls:
    case EncryptionMethod::TlsIfOffered:
    case EncryptionMethod::TlsForLogin:
        return SslMethod::Negotiate;
    case EncryptionMethod::SslV3:
        return SslMethod::SslV3;
    case EncryptionMethod::SslV2:
        return SslMethod::SslV2;
    case EncryptionMethod::TlsV1:
        return SslMethod::TlsV1;
    default:
        return SslMethod::Default;
    }
}

/// In whole pages; 0 leaves the size to the system.
std::uint32_t bufferSize(std::int32_t option, std::int32_t driverDefault) {
    constexpr std::uint32_t page = 4096;
    const auto size = static_cast<std::uint32_t>(std::max(option != 0 ? option : driverDefault, 0));
    return (size + page - 1) / page * page;
}

void applySocketOptions(ZoTCPIP& transport, const BaseConnection& connection) {
    const SocketOptions& options = connection.options.socket;
    TcpSettings& settings = transport.tcpSettings();
    settings.sendBufferSize = bufferSize(options.sendBufferSize, connection.getDefaultSendBufferSize());
    settings.receiveBufferSize = bufferSize(options.receiveBufferSize, connection.getDefaultReceiveBufferSize());
    settings.maxReadSize = static_cast<std::uint32_t>(std::max(options.maxReadSize, 0));
    settings.keepAlive = options.keepAlive;
    transport.setLogWriter(connection.packetLog.get());
    transport.setLogOptions(options.packetLoggingOptions);
    if (failed(transport.setLogging(options.enablePacketLogging))) {
        ZoErrorKeeper::setLastErrorType(ErrorType::Warning);
    }
}

template <typename Char>
std::uint16_t portOf(std::basic_string_view<Char> text) {
    const PrivateErrorList ignored;
    std::uint16_t port = 0;
    ignoreOutcome(convert(text, &port));
    return port;
}

} // namespace

Status applySecurityOptions(ZoSSLSock& transport, const SecurityOptions& security) {
    TlsSettings& settings = transport.tlsSettings();
    settings.sslOptions |= security.openSslOptions;
    settings.sslMode |= security.openSslMode;
    settings.cipherList = security.cipherList;
    settings.seed = {security.prngSeedFile, security.prngMaxBytes, security.prngSeedSource};
    settings.validateServerCertificate = CertificateValidation{security.validateServerCertificate};
    transport.setCertificateHostName(security.hostNameInCertificate);
    transport.setSSLLibName(security.sslLibName);
    transport.setCryptoLibName(security.cryptoLibName);
    if (!security.trustStore.empty()) {
        RETURN_IF_FAILED(transport.setTrustStore(security.trustStore, security.trustStorePassword));
    }
    return security.keyStore.empty()
               ? Status::Ok
               : transport.setKeyStore(security.keyStore, security.keyStorePassword, security.keyPassword);
}

Status BaseSocket::createTransport() {
    return asksForTls(connection_) ? createSslTransport(connection_->options.security) : createTcpTransport();
}

Status BaseSocket::createTcpTransport() {
    install(std::make_unique<ZoTCPIP>());
    return Status::Ok;
}

Status BaseSocket::createSslTransport(const SecurityOptions& security) {
    std::unique_ptr<ZoSSLSock> transport =
        driverTraits().tlsInsidePrelogin ? std::make_unique<ZoSSLSS>() : std::make_unique<ZoSSLSock>();
    transport->tlsSettings().sslMethod = sslMethodOf(security.encryptionMethod);
    RETURN_IF_FAILED(applySecurityOptions(*transport, security));
    install(std::move(transport));
    return Status::Ok;
}

// A transport is never kept for another attempt, so that nothing of the earlier options stays in it.
void BaseSocket::install(std::unique_ptr<ZoTCPIP> transport) {
    if (transport_) {
        transport_->reset();
    }
    transport_ = std::move(transport);
    transport_->setIoTimeout(limit_);
    if (connection_ != nullptr) {
        applySocketOptions(*transport_, *connection_);
    }
}

Status BaseSocket::startSsl() {
    if (!asksForTls(connection_)) {
        return Status::Ok;
    }
    if (!transport_) {
        return fail(Error::UnableToConnect, NetMessage::NoHostOrPort);
    }
    if (transport_->protocol() == ZoProtocolType::TcpIp) {
        transport_ = std::make_unique<ZoSSLSock>(std::move(*transport_));
    }
    auto& secure = static_cast<ZoSSLSock&>(*transport_);
    if (failed(applySecurityOptions(secure, connection_->options.security))) {
        secure.reset();
        return Status::Failed;
    }
    return secure.startSSL();
}

ZoNetStatus BaseSocket::openW(std::u16string_view host, std::uint16_t port) {
    return open({.port = port, .hostW = host});
}

ZoNetStatus BaseSocket::openHostPort(std::string_view host, std::string_view port) {
    return open({.port = portOf(port), .host = host});
}

ZoNetStatus BaseSocket::openHostPortW(std::u16string_view host, std::u16string_view port, std::u16string_view suffix) {
    if (suffix.empty()) {
        return openW(host, portOf(port));
    }
    const std::u16string service = std::u16string(port) + u'@' + std::u16string(suffix);
    return open({.hostW = host, .service = service});
}

ZoNetStatus BaseSocket::open(const PipeAddress& address) {
    if (!transport_) {
        postErrorMsg(Error::UnableToConnect, NetMessage::NoHostOrPort);
        return ZoNetStatus::Error;
    }
    transport_->tcpSettings().blockingConnect =
        connection_ == nullptr || connection_->options.socket.useBlockingConnect;
    const ZoNetStatus status = transport_->openPipe(address);
    if (!failed(status) && timeoutMode_ != TimeoutMode::Login && connectionTimeout() != 0) {
        limitWaits(connectionTimeout());
    }
    return status;
}

void BaseSocket::useLoginTimeout() {
    timeoutMode_ = TimeoutMode::Login;
    if (connection_ == nullptr) {
        limitWaits(ownTimeout_);
        return;
    }
    const TimeoutOptions& timeouts = connection_->options.timeouts;
    limitWaits(connection_->driver.supportsLoginTimeout && !timeouts.loginDisabled ? timeouts.login : 0);
}

void BaseSocket::useConnectionTimeout() {
    const std::uint32_t seconds = connectionTimeout() != 0 ? connectionTimeout() : ownTimeout_;
    timeoutMode_ = seconds != 0 ? TimeoutMode::Connection : TimeoutMode::None;
    limitWaits(seconds);
}

void BaseSocket::useQueryTimeout(std::uint64_t seconds) {
    timeoutMode_ = TimeoutMode::Query;
    if (connection_ != nullptr) {
        limitWaits(connection_->options.timeouts.queryDisabled ? 0 : seconds);
    } else {
        limitWaits(ownTimeout_ != 0 ? ownTimeout_ : seconds);
    }
}

void BaseSocket::setTimeout(std::uint32_t seconds) {
    ownTimeout_ = seconds;
    if (timeoutMode_ == TimeoutMode::Login) {
        useLoginTimeout();
    } else if (timeoutMode_ != TimeoutMode::Query) {
        useConnectionTimeout();
    } else if (limit_.count() == 0 || limit_.count() > seconds) {
        useQueryTimeout(seconds);
    }
}

void BaseSocket::limitWaits(std::uint64_t seconds) {
    constexpr std::uint64_t longestTimeout = 1'000'000;
    limit_ = std::chrono::seconds(std::min(seconds, longestTimeout));
    if (transport_) {
        transport_->setIoTimeout(limit_);
    }
}

std::uint32_t BaseSocket::connectionTimeout() const {
    return connection_ != nullptr ? connection_->options.timeouts.connection : 0;
}

Status probeSslTransport(BaseConnection& connection) {
    if (!asksForTls(&connection)) {
        return Status::Ok;
    }
    ZoSSLSock transport;
    RETURN_IF_FAILED(applySecurityOptions(transport, connection.options.security));
    return transport.initSSL(/*bindOnly=*/true);
}

} // namespace vantorel
