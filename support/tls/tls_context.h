#pragma once

#include "support/text/string.h"
#include "support/tls/openssl_mappers.h"
#include "support/tls/tls_settings.h"

#include <string>

namespace vantorel {

/// The files that a TLS transport works with.
struct TlsFiles {
    std::string sslLibName;
    std::string cryptoLibName;
    std::string trustStore;
    ZoStringEx trustStorePassword;
    std::string keyStore;
    ZoStringEx keyStorePassword;
    ZoStringEx keyPassword;
};

/// The bound libraries and the OpenSSL context of one transport. A step that gives false has posted nothing.
class TlsContext {
public:
    TlsContext() = default;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ~TlsContext() { freeContext(); }

    TlsFiles& files() { return files_; }

    Status bindLibraries(const PrngSeedOptions& seed);

    /// Replaces the context by a new one with the settings' protocol, options and mode.
    [[nodiscard]] bool create(const TlsSettings& settings);
    [[nodiscard]] bool setCipherList(const std::string& cipherList);
    [[nodiscard]] bool loadKeyStore();

    /// From now on a handshake fails unless the server's certificate comes from the trust store.
    [[nodiscard]] bool loadTrustStore();

    const ZoSSLCallMapper& ssl() const { return sslMapper_; }
    const ZoCryptoCallMapper& crypto() const { return cryptoMapper_; }

    /// Null until `create` has succeeded.
    SSL_CTX* handle() const { return context_; }

private:
    const SSL_METHOD* getSSLMethod(SslMethod method) const;
    bool loadPemOrDerKeyStore();
    bool loadPkcs12KeyStore();
    void freeContext();

    TlsFiles files_;
    ZoSSLCallMapper sslMapper_;
    ZoCryptoCallMapper cryptoMapper_;
    SSL_CTX* context_ = nullptr;
};

} // namespace vantorel
