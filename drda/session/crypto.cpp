/*
 * Agrees a secret with the server by Diffie-Hellman, derives a DES or AES key from it and encrypts
 * or decrypts in CBC mode. The client's public value has to be made first, because the private
 * value drawn for it is needed when the server's value arrives. The accepted server value yields
 * both the shared secret and the bytes that serve as vector for encrypted data. The base class
 * runs these steps, while its two subclasses supply the cipher object and the key derivation.
 * Credentials go through one-shot calls with a vector from the caller; data streams keep one
 * cipher per direction between calls.
 */
#include "drda/session/crypto.h"

#include "drda/session/messages.h"
#include "support/crypto/cipher_mapper.h"
#include "support/crypto/des.h"
#include "support/crypto/library_ciphers.h"
#include "support/crypto/random.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

// The groups that the DRDA architecture publishes for the encrypted security mechanisms.
constexpr std::array<std::uint8_t, 32> desPrime = {
    0xC6, 0x21, 0x12, 0xD7, 0x3E, 0xE6, 0x13, 0xF0, 0x94, 0x7A, 0xB3, 0x1F, 0x0F, 0x68, 0x46, 0xA1,
    0xBF, 0xF5, 0xB3, 0xA4, 0xCA, 0x0D, 0x60, 0xBC, 0x1E, 0x4C, 0x7A, 0x0D, 0x8C, 0x16, 0xB3, 0xE3,
};

constexpr std::array<std::uint8_t, 32> desGenerator = {
    0x46, 0x90, 0xFA, 0x1F, 0x7B, 0x9E, 0x1D, 0x44, 0x42, 0xC8, 0x6C, 0x91, 0x14, 0x60, 0x3F, 0xDE,
    0xCF, 0x07, 0x1E, 0xDC, 0xEC, 0x5F, 0x62, 0x6E, 0x21, 0xE2, 0x56, 0xAE, 0xD9, 0xEA, 0x34, 0xE4,
};

constexpr std::array<std::uint8_t, 64> aesPrime = {
    0xF2, 0x4F, 0x63, 0x15, 0x0E, 0xAA, 0x97, 0xCC, 0xE7, 0x8F, 0x57, 0x10, 0xC4, 0x5F, 0xAF, 0xBE,
    0xB7, 0x1C, 0xF6, 0xA8, 0x72, 0x4F, 0x63, 0x14, 0x0E, 0xAA, 0x97, 0xCC, 0xE7, 0x8F, 0x57, 0x10,
    0xC4, 0x5F, 0xAF, 0xBE, 0xB7, 0x1C, 0xF6, 0xA8, 0x72, 0x4F, 0x63, 0x13, 0x08, 0xE3, 0x2B, 0x26,
    0xEA, 0x15, 0x94, 0x88, 0x9C, 0xBB, 0xFC, 0x91, 0xF6, 0xDF, 0x75, 0x24, 0x35, 0x2E, 0xF9, 0x79,
};

constexpr std::array<std::uint8_t, 64> aesGenerator = {
    0xE8, 0xCE, 0x9E, 0x08, 0x44, 0xC6, 0x7A, 0x00, 0x9F, 0xB7, 0x84, 0x3C, 0xD9, 0x45, 0xA0, 0x58,
    0x93, 0x5D, 0xA5, 0x1B, 0x02, 0x8A, 0x49, 0xE5, 0xA9, 0x1F, 0x83, 0x1B, 0x78, 0x36, 0x44, 0x91,
    0xCD, 0x0E, 0x0A, 0x8F, 0x72, 0x34, 0x5D, 0xF8, 0x07, 0x69, 0x54, 0x99, 0x26, 0xFD, 0x16, 0xEC,
    0xD6, 0xF6, 0x85, 0x94, 0x81, 0x64, 0x7C, 0xA9, 0xEF, 0xB2, 0xBA, 0xAC, 0x7B, 0xC0, 0x9A, 0x92,
};

constexpr std::size_t desKeyOffset = 12;
constexpr std::size_t dataVectorOffset = 12;
constexpr std::size_t aesVectorOffset = 24;
constexpr std::size_t sha1Size = 20;

// Gives each byte an odd number of one bits, as DES keys expect, by rewriting only the lowest bit.
// For example 0x06 has two ones and becomes 0x07, while 0x11 keeps one bit above the lowest and
// becomes 0x10.
void makeOddParity(std::span<std::byte> key) {
    for (std::byte& byte : key) {
        const unsigned high = std::to_integer<unsigned>(byte) & 0xFE;
        const bool evenOnes = std::popcount(high) % 2 == 0;
        byte = static_cast<std::byte>(high | (evenOnes ? 1u : 0u));
    }
}

// Appends the pad count as the value of each pad byte. With a block of 8, 5 bytes gain three bytes
// of 0x03, and 8 bytes gain a whole block of 0x08, so there is always a pad to read back. Empty
// data becomes one block of padding. The block size must not be zero and must fit in a byte.
std::vector<std::byte> padded(ByteView data, std::size_t block) {
    const std::size_t pad = block - data.size() % block;
    std::vector<std::byte> out(data.begin(), data.end());
    out.insert(out.end(), pad, static_cast<std::byte>(pad));
    return out;
}

class DrdaDES final : public DrdaCrypto {
public:
    DrdaDES() : DrdaCrypto(EncryptionAlgorithm::Des, desGroup) {}
    Status checkAvailable() override { return Status::Ok; }

private:
    std::unique_ptr<ZoCrypto> createCipher() override { return std::make_unique<DESwCBCEncryptor>(); }

    Status deriveKey(std::vector<std::byte>& key) override {
        // The key is bytes 12 to 19 of the 32-byte secret; the parity step then overrides the
        // lowest bit of each.
        const ByteView secret = sharedSecret().subspan(desKeyOffset, desKeySize);
        key.assign(secret.begin(), secret.end());
        makeOddParity(key);
        return Status::Ok;
    }
};

class DrdaAES final : public DrdaCrypto {
public:
    DrdaAES() : DrdaCrypto(EncryptionAlgorithm::Aes, aesGroup) {}

    Status checkAvailable() override { return digester_.initialize(); }

private:
    // A null result stands for a cipher that could not be initialized; the callers in the base
    // class turn it into CipherUnavailable.
    std::unique_ptr<ZoCrypto> createCipher() override {
        auto cipher = std::make_unique<AESwCBCEncryptor>();
        cipher->setCipherStrength(256);
        if (failed(cipher->initialize())) {
            return nullptr;
        }
        return cipher;
    }

    // Hashes each 32-byte half of the 64-byte secret and folds the two 20-byte digests into a
    // 32-byte key: 12 bytes of the first, 8 bytes where the end of the first is XORed with the
    // start of the second, and the last 12 of the second. Both ends must do this alike, or they
    // hold different keys.
    Status deriveKey(std::vector<std::byte>& key) override {
        const ZoCipherCallMapper* mapper = digester_.getCipherMapper();
        if (mapper == nullptr) {
            return fail(DrdaSessionMessage::CipherUnavailable);
        }
        std::array<std::byte, sha1Size> first;
        std::array<std::byte, sha1Size> second;
        RETURN_IF_FAILED(mapper->sha1(sharedSecret().first(32), first));
        RETURN_IF_FAILED(mapper->sha1(sharedSecret().subspan(32, 32), second));
        key.assign(first.begin(), first.begin() + 12);
        for (std::size_t index = 0; index < 8; ++index) {
            key.push_back(first[12 + index] ^ second[index]);
        }
        key.insert(key.end(), second.begin() + 8, second.end());
        wipeKeyMaterial(first);
        wipeKeyMaterial(second);
        return Status::Ok;
    }

    // Encrypts nothing itself: it is initialized by checkAvailable and lends its mapper to
    // deriveKey for SHA-1.
    AESwCBCEncryptor digester_;
};

} // namespace

const DiffieHellmanGroup desGroup{desPrime, desGenerator};
const DiffieHellmanGroup aesGroup{aesPrime, aesGenerator};

DiffieHellmanAgreement::DiffieHellmanAgreement(const DiffieHellmanGroup& group)
    : valueLength_(group.prime.size()), prime_(std::as_bytes(group.prime)), generator_(std::as_bytes(group.generator)) {
}

DiffieHellmanAgreement::~DiffieHellmanAgreement() {
    private_ = HugeInteger();
}

// Draws the private value and writes the generator raised to it, modulo the prime. The buffer must
// hold at least valueLength bytes. Each call replaces the private value, so a secret computed
// later no longer matches a public value sent earlier.
Status DiffieHellmanAgreement::generateKeyPair(ByteSpan publicValue) {
    RandomNumberGenerator random;
    const HugeInteger two(std::int32_t{2});
    RETURN_IF_FAILED(private_.Randomize(random, two, prime_.Minus(two)));
    std::fill(publicValue.begin(), publicValue.end(), std::byte{0});
    generator_.modPow(private_, prime_).Encode(publicValue.first(valueLength_));
    return Status::Ok;
}

// The values 0, 1 and the prime minus 1 are turned away because their powers can only be 0, 1 or
// the prime minus 1, whatever the private value is. The length must match exactly, so a value with
// leading zeros has to arrive with them.
bool DiffieHellmanAgreement::acceptable(ByteView peerValue) const {
    if (peerValue.size() != valueLength_) {
        return false;
    }
    const HugeInteger value(peerValue);
    const HugeInteger two(std::int32_t{2});
    return !value.IsLessThan(two) && !value.IsGreaterThan(prime_.Minus(two));
}

// Raises the other side's value to the private value, which generateKeyPair must have drawn
// before. The result fills the first valueLength bytes of the buffer and the rest stays zero.
Status DiffieHellmanAgreement::computeSharedSecret(ByteView peerValue, ByteSpan secret) const {
    if (!acceptable(peerValue)) {
        return Status::Failed;
    }
    std::fill(secret.begin(), secret.end(), std::byte{0});
    HugeInteger(peerValue).modPow(private_, prime_).Encode(secret.first(valueLength_));
    return Status::Ok;
}

// Any algorithm other than Aes gets the DES object.
std::unique_ptr<DrdaCrypto> DrdaCrypto::create(EncryptionAlgorithm algorithm) {
    if (algorithm == EncryptionAlgorithm::Aes) {
        return std::make_unique<DrdaAES>();
    }
    return std::make_unique<DrdaDES>();
}

DrdaCrypto::DrdaCrypto(EncryptionAlgorithm algorithm, const DiffieHellmanGroup& group)
    : algorithm_(algorithm), agreement_(group) {}

DrdaCrypto::~DrdaCrypto() {
    wipeKeyMaterial(secret_);
}

Status DrdaCrypto::getClientPublicValue(std::vector<std::byte>& out) {
    out.assign(valueLength(), std::byte{0});
    return agreement_.generateKeyPair(out);
}

Status DrdaCrypto::setServerPublicValue(ByteView value) {
    // Cleared first, so that a refused value also withdraws the secret of an earlier exchange from
    // hasSharedSecret.
    haveSecret_ = false;
    if (!agreement_.acceptable(value)) {
        return Status::Failed;
    }
    // The check above fixed the size at valueLength, 32 or 64 bytes, so the copy fits the 64-byte
    // array.
    std::copy(value.begin(), value.end(), serverPublic_.begin());
    RETURN_IF_FAILED(agreement_.computeSharedSecret(value, secret_));
    haveSecret_ = true;
    return Status::Ok;
}

// Offset and count together must stay within the 64 bytes of the array, since subspan does not
// check them. With DES only the first 32 bytes come from the server.
ByteView DrdaCrypto::serverPublicBytes(std::size_t offset, std::size_t count) const {
    return ByteView(serverPublic_).subspan(offset, count);
}

std::size_t DrdaCrypto::blockSize() const {
    return algorithm_ == EncryptionAlgorithm::Aes ? 16 : desBlockSize;
}

std::vector<std::byte> DrdaCrypto::dataVector() const {
    // AES takes its vector where its logon does, 16 bytes from offset 24.
    const ByteView source = algorithm_ == EncryptionAlgorithm::Aes ? serverPublicBytes(aesVectorOffset, 16)
                                                                   : serverPublicBytes(dataVectorOffset, desBlockSize);
    return {source.begin(), source.end()};
}

Status DrdaCrypto::encrypt(ByteView vector, ByteView data, std::vector<std::byte>& out) {
    std::unique_ptr<ZoCrypto> cipher = createCipher();
    std::vector<std::byte> key;
    if (cipher == nullptr || failed(deriveKey(key))) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    // The padded plain text is put in the output buffer and encrypted in place, so 13 bytes under
    // DES give 16.
    out = padded(data, blockSize());
    // The lambda confines the early returns of RETURN_IF_FAILED, so the key is wiped below even
    // when a step fails.
    const Status status = [&]() -> Status {
        RETURN_IF_FAILED(cipher->SetKey(key, CipherDir::Encrypt));
        RETURN_IF_FAILED(cipher->SetIV(vector));
        return cipher->EncryptData(ByteView(out), ByteSpan(out), out.size());
    }();
    wipeKeyMaterial(key);
    return status;
}

// Takes whole blocks only and returns as many bytes as it was given. Five bytes encrypted under
// DES come back as eight, the last three being 0x03, and the caller has to cut them off.
Status DrdaCrypto::decrypt(ByteView vector, ByteView data, std::vector<std::byte>& out) {
    if (data.size() % blockSize() != 0) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    std::unique_ptr<ZoCrypto> cipher = createCipher();
    std::vector<std::byte> key;
    if (cipher == nullptr || failed(deriveKey(key))) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    out.assign(data.begin(), data.end());
    const Status status = [&]() -> Status {
        RETURN_IF_FAILED(cipher->SetKey(key, CipherDir::Decrypt));
        RETURN_IF_FAILED(cipher->SetIV(vector));
        return cipher->DecryptData(data, ByteSpan(out), out.size());
    }();
    wipeKeyMaterial(key);
    return status;
}

// Makes a new cipher on each call, so a restarted stream begins again from the data vector. Both
// directions use the same key and vector. It fails until setServerPublicValue has succeeded.
Status DrdaCrypto::startStream(std::unique_ptr<ZoCrypto>& stream, CipherDir direction) {
    stream = createCipher();
    std::vector<std::byte> key;
    if (!haveSecret_ || stream == nullptr || failed(deriveKey(key))) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    const Status status = [&]() -> Status {
        RETURN_IF_FAILED(stream->SetKey(key, direction));
        return stream->SetIV(dataVector());
    }();
    wipeKeyMaterial(key);
    return status;
}

Status DrdaCrypto::startEncryption() {
    return startStream(encryptor_, CipherDir::Encrypt);
}

Status DrdaCrypto::startDecryption() {
    return startStream(decryptor_, CipherDir::Decrypt);
}

// Pieces before the last get no padding and must therefore be whole blocks. The last may have any
// length, and an empty one still yields a block of padding. No vector is set here; the stream has
// the one from startStream.
Status DrdaCrypto::encryptMore(ByteView data, bool last, std::vector<std::byte>& out) {
    if (encryptor_ == nullptr || (!last && data.size() % blockSize() != 0)) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    std::vector<std::byte> plain = last ? padded(data, blockSize()) : std::vector<std::byte>(data.begin(), data.end());
    out.resize(plain.size());
    const Status status = encryptor_->EncryptData(plain, out, plain.size());
    // The working copy holds plain data, so it is zeroed before the status is returned, on failure
    // too.
    std::fill(plain.begin(), plain.end(), std::byte{0});
    return status;
}

// Nothing tells this method which piece is the last, so the pad stays in the output for the caller
// to remove.
Status DrdaCrypto::decryptMore(ByteView data, std::vector<std::byte>& out) {
    if (decryptor_ == nullptr || data.size() % blockSize() != 0) {
        return fail(DrdaSessionMessage::CipherUnavailable);
    }
    out.resize(data.size());
    return decryptor_->DecryptData(data, out, data.size());
}

} // namespace vantorel
