#pragma once

#include "support/net/tcpip.h"
#include "support/tls/tls_settings.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantorel {

class TlsContext;
class TlsSession;

/// TLS over TCP, through OpenSSL as bound at run time. A failure of TLS itself ends the connection.
class ZoSSLSock : public ZoTCPIP {
public:
    ZoSSLSock();

    /// Takes over an open plain connection, for `startSSL`. The other transport is left closed.
    explicit ZoSSLSock(ZoTCPIP&& plain);
    ~ZoSSLSock() override;

    TlsSettings& tlsSettings() { return settings_; }

    /// The certificates to trust: a PKCS#12 file, or a PEM file.
    Status setTrustStore(std::string_view file, std::string_view password);

    /// The client's certificate and key: a PEM file with its `keyPassword`, or a PKCS#12 file with its `password`.
    Status setKeyStore(std::string_view file, std::string_view password, std::string_view keyPassword);

    /// The name that the server's certificate must hold, letter for letter but for case; "#SERVERNAME#" stands for the
    /// host that was opened. Without one the certificate must fit that host by the usual rule, with wildcards.
    void setCertificateHostName(std::string_view name) { certificateHostName_ = name; }

    /// The only files to try for the two libraries. An empty name is ignored.
    void setSSLLibName(std::string_view name);
    void setCryptoLibName(std::string_view name);

    /// Binds the libraries, which seeds the generator the first time. Unless `bindOnly`, it also makes a new context.
    Status initSSL(bool bindOnly);

    /// Loads the stores, runs the handshake on the open connection and checks the server. It needs `initSSL`.
    virtual Status openSSL();

    /// Tells the peer that the session ends, if that can be done without waiting, and frees it.
    void closeSSL();

    /// `initSSL` and `openSSL` on a connection that is open already. A failure closes it.
    Status startSSL();

    /// Connects and runs the handshake. Every failure is `Error`.
    ZoNetStatus openPipe(const PipeAddress& address) override;
    ZoNetStatus closePipe() override;
    ZoNetStatus writePipe(ByteView data, PipeWriteOptions options = {}) override;
    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait = ReadWait::Ordinary) override;
    void reset() override;

protected:
    explicit ZoSSLSock(ZoProtocolType protocol);

    /// How TLS records travel: here, bare on the socket.
    virtual ZoNetStatus sendRecords(ByteView records);
    virtual ZoNetStatus receiveRecords(ByteSpan buffer, std::size_t& received, WaitLimit limit);

    enum class HighestVersion { Any, Tls12 };
    Status establishSession(HighestVersion highest);

    /// Frees the session without telling the peer. Gives what was received behind the last record that was read.
    std::string abandonSession();

private:
    Status loadStores();
    Status runHandshake(TlsSession& session);
    Status reportFailedHandshake(const TlsSession& session, ZoNetStatus transfer) const;
    Status checkPeerCertificateHostName(const TlsSession& session) const;
    ZoNetStatus writeSSL(ByteView data);
    ZoNetStatus readSSL(ByteSpan buffer, std::size_t& received, WaitLimit limit);
    ZoNetStatus flushRecords(TlsSession& session);
    ZoNetStatus fetchRecords(TlsSession& session, WaitLimit limit, std::unique_lock<std::mutex>* releaseMeanwhile);
    ZoNetStatus failSession(std::string_view reason);
    void sendClosingAlert();
    void freeSession();
    bool validatesServer() const { return settings_.validateServerCertificate != CertificateValidation::None; }

    TlsSettings settings_;
    std::string certificateHostName_;
    std::unique_ptr<TlsContext> context_;

    /// Closes the socket and frees the session. Needs `sessionLock_`.
    void closeTransport();

    /// Held around every use of the session, but never while waiting for input: that is when a cancel is sent, or
    /// another thread closes the transport. The session and the socket then stay with the waiting thread, which
    /// closes them once its receive has ended.
    std::mutex sessionLock_;
    std::unique_ptr<TlsSession> session_;
    bool awaitingInput_ = false;
    bool closeRequested_ = false;
};

} // namespace vantorel
