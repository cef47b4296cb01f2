#pragma once

// The keys of native network encryption and integrity: the Diffie-Hellman agreement on a shared secret, and the
// ciphers and integrity key streams derived from it and from the server's key material. Failures are posted as
// general errors with a message of the logon.

#include "oracle/logon/secret_bytes.h"
#include "oracle/tns/link.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <memory>

namespace vantorel {

class AESwCBCEncryptor;
class RC4Encryptor;
class ZoCrypto;

/// The longest generator, prime and public value that the server may send, and the longest key material.
inline constexpr std::size_t longestAgreementValue = 64;
inline constexpr std::size_t longestKeyMaterial = 32;

/// The server's half of the agreement.
struct AgreementOffer {
    ByteView generator;
    ByteView prime;
    ByteView serverPublic;
};

/// The client's half: its public value, and the secret that both sides now share; both as long as the server's
/// public value.
struct AgreementResult {
    SecretBytes clientPublic;
    SecretBytes sharedSecret;
};

/// Checks the offer, draws the private value from the operating system's random source and computes both values.
Status agreeSharedSecret(const AgreementOffer& offer, AgreementResult& result);

/// The key bytes that an algorithm takes from the shared secret; 0 for none.
std::size_t secretBytesNeeded(TnsEncryption encryption);
std::size_t secretBytesNeeded(TnsIntegrity integrity);

/// The negotiated ciphers and streams of one session, which it owns; the packet layer borrows them through
/// `TnsTransform`.
class ServiceKeys {
public:
    ServiceKeys();
    ServiceKeys(const ServiceKeys&) = delete;
    ServiceKeys& operator=(const ServiceKeys&) = delete;
    ~ServiceKeys();

    /// Creates the ciphers of the algorithm from the shared secret and the server's key material. An algorithm
    /// that is not known, or a secret too short for it, fails.
    Status createCiphers(TnsEncryption encryption, ByteView sharedSecret, ByteView keyMaterial);
    Status createIntegrity(TnsIntegrity integrity, ByteView sharedSecret, ByteView keyMaterial);

    /// Restarts the ciphers and streams after a break and reset, as the server does.
    Status reset();

    /// Points the transform at the ciphers and streams, with their ids.
    void applyTo(TnsTransform& transform) const;

    TnsEncryption encryption() const { return encryption_; }
    TnsIntegrity integrity() const { return integrity_; }

private:
    Status createAesCiphers(TnsEncryption encryption, ByteView sharedSecret);
    Status createDesCiphers(TnsEncryption encryption, ByteView sharedSecret);
    Status createRc4Streams(TnsEncryption encryption, ByteView sharedSecret, ByteView keyMaterial);
    Status deriveRc4(std::size_t keyBytes);
    Status keyIntegrityStreams();

    TnsEncryption encryption_ = TnsEncryption::None;
    TnsIntegrity integrity_ = TnsIntegrity::None;
    SecretBytes sharedSecret_;
    std::unique_ptr<ZoCrypto> sendCipher_;
    std::unique_ptr<ZoCrypto> receiveCipher_;
    std::unique_ptr<RC4Encryptor> keyStream_;
    std::unique_ptr<RC4Encryptor> integrityKeyStream_;
    std::unique_ptr<RC4Encryptor> integritySend_;
    std::unique_ptr<RC4Encryptor> integrityReceive_;
};

} // namespace vantorel
