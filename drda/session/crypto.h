#pragma once

#include "drda/wire/line.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/crypto/cipher.h"
#include "support/crypto/huge_integer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantorel {

/// The published Diffie-Hellman groups of the encrypted security mechanisms, big-endian.
struct DiffieHellmanGroup {
    std::span<const std::uint8_t> prime;
    std::span<const std::uint8_t> generator;
};

extern const DiffieHellmanGroup desGroup; ///< 256 bits, for DES
extern const DiffieHellmanGroup aesGroup; ///< 512 bits, for AES

/// One side of a key agreement over a group. The private value is drawn from the system's random source, between 2
/// and the prime minus 2, and is wiped with the object.
class DiffieHellmanAgreement {
public:
    explicit DiffieHellmanAgreement(const DiffieHellmanGroup& group);
    ~DiffieHellmanAgreement();

    std::size_t valueLength() const { return valueLength_; }
    /// Right-aligned in `valueLength` bytes.
    Status generateKeyPair(ByteSpan publicValue);
    /// Whether the other side's value lies between 2 and the prime minus 2.
    bool acceptable(ByteView peerValue) const;
    Status computeSharedSecret(ByteView peerValue, ByteSpan secret) const;

private:
    std::size_t valueLength_;
    HugeInteger prime_;
    HugeInteger generator_;
    HugeInteger private_;
};

enum class EncryptionAlgorithm : std::uint16_t { Des = 1, Aes = 2 };

/// The cipher of an encrypted logon: the key agreement, the key derived from its secret, and DES or AES in CBC mode.
/// The server's public value also gives the initialisation vectors.
class DrdaCrypto : public DssCipher {
public:
    static std::unique_ptr<DrdaCrypto> create(EncryptionAlgorithm algorithm);
    ~DrdaCrypto() override;

    EncryptionAlgorithm algorithm() const { return algorithm_; }
    std::size_t valueLength() const { return agreement_.valueLength(); }
    /// Whether the cipher can work here; AES needs the crypto library.
    virtual Status checkAvailable() = 0;

    /// Makes the key pair and gives the public value.
    Status getClientPublicValue(std::vector<std::byte>& out);
    /// Fails, posting nothing, when the value has another length or lies outside 2 to the prime minus 2.
    Status setServerPublicValue(ByteView value);
    bool hasSharedSecret() const { return haveSecret_; }
    /// Bytes of the server's public value.
    ByteView serverPublicBytes(std::size_t offset, std::size_t count) const;

    /// One-shot padded encryption, as for the credentials of SECCHK.
    Status encrypt(ByteView vector, ByteView data, std::vector<std::byte>& out);
    /// One-shot decryption; the pad stays.
    Status decrypt(ByteView vector, ByteView data, std::vector<std::byte>& out);

    // The cipher of encrypted object DSS.
    std::size_t blockSize() const override;
    Status startEncryption() override;
    Status startDecryption() override;
    Status encryptMore(ByteView data, bool last, std::vector<std::byte>& out) override;
    Status decryptMore(ByteView data, std::vector<std::byte>& out) override;

protected:
    DrdaCrypto(EncryptionAlgorithm algorithm, const DiffieHellmanGroup& group);

    ByteView sharedSecret() const { return ByteView(secret_).first(valueLength()); }
    virtual std::unique_ptr<ZoCrypto> createCipher() = 0;
    virtual Status deriveKey(std::vector<std::byte>& key) = 0;
    /// The vector of encrypted data: the 8 bytes at offset 12 of the server's public value, as long as a block.
    std::vector<std::byte> dataVector() const;

private:
    Status startStream(std::unique_ptr<ZoCrypto>& stream, CipherDir direction);

    EncryptionAlgorithm algorithm_;
    DiffieHellmanAgreement agreement_;
    std::array<std::byte, 64> serverPublic_{};
    std::array<std::byte, 64> secret_{};
    bool haveSecret_ = false;
    std::unique_ptr<ZoCrypto> encryptor_;
    std::unique_ptr<ZoCrypto> decryptor_;
};

} // namespace vantorel
