/*
 * Numbers the messages about TLS: preparing the library, the handshake, the check of the
 * certificate and the transfer of data. The middle block follows the verification codes without a
 * gap, so each of those codes stands at its own number plus 7532.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class TlsMessage : std::int32_t {
    CertificateRejected = 7528,
    HandshakeTimedOut = 7529,
    LibraryUnavailable = 7530,
    ProtocolUnavailable = 7531,
    TrustStoreUnusable = 7532,
    TransferFailed = 7533,

    // The X.509 verification codes 2 to 32, in their order.
    IssuerUnavailable = 7534,
    RevocationListUnavailable = 7535,
    CertificateSignatureUnreadable = 7536,
    RevocationSignatureUnreadable = 7537,
    IssuerKeyUnreadable = 7538,
    CertificateSignatureInvalid = 7539,
    RevocationSignatureInvalid = 7540,
    CertificateNotYetValid = 7541,
    // Code 10, as 7532 + 10.
    CertificateExpired = 7542,
    RevocationListNotYetValid = 7543,
    RevocationListExpired = 7544,
    CertificateStartMalformed = 7545,
    CertificateEndMalformed = 7546,
    RevocationLastUpdateMalformed = 7547,
    RevocationNextUpdateMalformed = 7548,
    VerificationOutOfMemory = 7549,
    SelfSignedCertificate = 7550,
    RootNotTrusted = 7551,
    IssuerNotTrusted = 7552,
    LeafUnverifiable = 7553,
    ChainTooLong = 7554,
    CertificateRevoked = 7555,
    IssuerInvalid = 7556,
    PathLengthExceeded = 7557,
    WrongPurpose = 7558,
    RootUntrustedForPurpose = 7559,
    RootRejectedForPurpose = 7560,
    IssuerNameMismatch = 7561,
    KeyIdentifierMismatch = 7562,
    IssuerSerialMismatch = 7563,
    IssuerMayNotSign = 7564,

    // The sum no longer holds from here on: OpenSSL's code for a failed application check is 50,
    // not 33, so this message needs a case of its own.
    ApplicationVerification = 7565,
    KeyStoreUnusable = 7566,
    WrongHostName = 7568,
    CipherListRejected = 7569,
    HandshakeFailed = 7570,
    SeedFileUnavailable = 7571,
};

} // namespace vantorel
