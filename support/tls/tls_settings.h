#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantorel {

/// The library no longer speaks the two SSL versions, so asking for one fails the open.
enum class SslMethod : std::int32_t { SslV2 = 0, SslV3 = 1, TlsV1 = 2, Negotiate = 3, Default = 4 };

/// Any value that is not `None` has the certificate verified.
enum class CertificateValidation : std::uint16_t { None = 0, Verify = 1, VerifyWithIssuerChecks = 2 };

/// How the crypto library's generator is seeded when the process first binds the library.
struct PrngSeedOptions {
    std::string seedFile;          ///< "/dev/random" when empty; "RANDFILE" is the library's own seed file
    std::int32_t seedMaxBytes = 0; ///< -1 is the whole file; 32 unless positive
    std::uint16_t seedSource = 0;  ///< anything but 0 has the library poll the system instead of reading a file
};

/// What `ZoSSLSock::initSSL` and `ZoSSLSock::openSSL` go by.
struct TlsSettings {
    SslMethod sslMethod = SslMethod::Default;
    CertificateValidation validateServerCertificate = CertificateValidation::Verify;
    std::uint32_t sslOptions = 0; ///< OpenSSL's SSL_OP_ bits
    std::uint32_t sslMode = 0;    ///< OpenSSL's SSL_MODE_ bits
    std::string cipherList;       ///< the library's default when empty
    PrngSeedOptions seed;

    /// The longest wait of each read of the handshake. A shorter `ioTimeout` takes its place.
    std::chrono::milliseconds handshakeTimeout{30'000};
};

} // namespace vantorel
