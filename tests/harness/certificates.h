#pragma once

#include "tests/harness/sandbox.h"

#include <string>

namespace vantorel::test {

/// The PEM files of a certificate and of its unencrypted key.
struct Certificate {
    std::string certificateFile;
    std::string keyFile;
};

struct CertificateRequest {
    std::string commonName = "localhost";
    std::string alternativeNames; ///< as OpenSSL writes them: "DNS:*.example.com,IP:127.0.0.1"
    bool expired = false;
};

/// A throw-away authority, run with the `openssl` program. Its files last as long as it does.
class CertificateAuthority {
public:
    explicit CertificateAuthority(const std::string& name = "Test Authority");

    Certificate issue(const CertificateRequest& request);

    /// Trust stores that hold the authority's own certificate.
    const std::string& pemTrustStore() const { return own_.certificateFile; }
    std::string pkcs12TrustStore(const std::string& password);

    /// Key stores that hold a certificate with its key. An empty `keyPassword` leaves the key unencrypted.
    std::string pemKeyStore(const Certificate& certificate, const std::string& keyPassword);
    std::string pkcs12KeyStore(const Certificate& certificate, const std::string& password);

private:
    std::string newFile(const std::string& extension);
    std::string newKey();

    TemporaryDirectory directory_;
    int fileCount_ = 0;
    Certificate own_;
};

} // namespace vantorel::test
