#include "oracle/logon/service_keys.h"

#include "framework/diag/errors.h"
#include "oracle/logon/messages.h"
#include "support/crypto/des.h"
#include "support/crypto/huge_integer.h"
#include "support/crypto/library_ciphers.h"
#include "support/crypto/random.h"

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

constexpr std::size_t bitsPerByte = 8;
constexpr std::size_t aesVectorSize = 16;
constexpr std::size_t integrityKeyBytes = 5;
constexpr std::size_t integrityStreamBits = 48;
constexpr std::byte rc4Separator{0x7B};
constexpr std::byte integritySeparator{0xFF};
constexpr std::byte receiveKeyMask{0xAA};
constexpr std::byte integritySendByte{0x5A};
constexpr std::byte integrityReceiveByte{0xB4};

// The vectors that both sides start their block ciphers from.
constexpr std::array<std::byte, desBlockSize> desVector{};
constexpr std::array<std::byte, aesVectorSize> aesVector{};

int bitsOf(std::size_t bytes) {
    return static_cast<int>(bytes * bitsPerByte);
}

Status failLength(LogonMessage message, std::size_t value) {
    return fail(Error::General, message, static_cast<std::int32_t>(value));
}

bool agreementLengthFits(ByteView value) {
    return !value.empty() && value.size() <= longestAgreementValue;
}

template <typename Cipher>
std::unique_ptr<Cipher> makeCipher() {
    return ramMake<Cipher>();
}

/// Keys an RC4 stream with the bytes given; its strength is their length.
Status keyRc4(RC4Encryptor& stream, ByteView key) {
    stream.setCipherStrength(bitsOf(key.size()));
    RETURN_IF_FAILED(stream.initialize());
    return stream.SetKey(key, CipherDir::Encrypt);
}

Status keyRc4(std::unique_ptr<RC4Encryptor>& stream, ByteView key) {
    if (!stream && !(stream = makeCipher<RC4Encryptor>())) {
        return Status::Failed;
    }
    return keyRc4(*stream, key);
}

Status drawFromStream(RC4Encryptor& stream, SecretBytes& output, std::size_t count) {
    const SecretBytes zeros(count);
    output.assign(count, std::byte{0});
    return stream.ProcessData(zeros, output);
}

std::size_t rc4KeyBytes(TnsEncryption encryption) {
    switch (encryption) {
    case TnsEncryption::Rc4_40:
        return 5;
    case TnsEncryption::Rc4_56:
        return 7;
    case TnsEncryption::Rc4_128:
        return 16;
    case TnsEncryption::Rc4_256:
        return 32;
    default:
        return 0;
    }
}

std::size_t aesKeyBits(TnsEncryption encryption) {
    switch (encryption) {
    case TnsEncryption::Aes128:
        return 128;
    case TnsEncryption::Aes192:
        return 192;
    case TnsEncryption::Aes256:
        return 256;
    default:
        return 0;
    }
}

int tripleDesStrength(TnsEncryption encryption) {
    return encryption == TnsEncryption::Des3_112 ? OracleTripleDes::twoKeyStrength : 168;
}

} // namespace

std::size_t secretBytesNeeded(TnsEncryption encryption) {
    switch (encryption) {
    case TnsEncryption::Des:
        return desKeySize;
    case TnsEncryption::Des3_112:
        return 2 * desKeySize;
    case TnsEncryption::Des3_168:
        return 3 * desKeySize;
    default:
        return std::max(rc4KeyBytes(encryption), aesKeyBits(encryption) / bitsPerByte);
    }
}

std::size_t secretBytesNeeded(TnsIntegrity integrity) {
    return integrity == TnsIntegrity::None ? 0 : integrityKeyBytes;
}

Status agreeSharedSecret(const AgreementOffer& offer, AgreementResult& result) {
    for (const ByteView value : {offer.generator, offer.prime, offer.serverPublic}) {
        if (!agreementLengthFits(value)) {
            return failLength(LogonMessage::KeyAgreementValueLength, value.size() * bitsPerByte);
        }
    }
    const HugeInteger prime(offer.prime);
    if (prime.Equals(HugeInteger())) {
        return failLength(LogonMessage::KeyAgreementValueLength, offer.prime.size() * bitsPerByte);
    }
    const std::size_t length = offer.serverPublic.size();
    SecretBytes privateValue(length);
    if (failed(secureRandom(privateValue))) {
        return fail(Error::General, LogonMessage::NoRandomSource, 0);
    }
    const HugeInteger exponent(ByteView{privateValue});
    const HugeInteger clientPublic = HugeInteger(offer.generator).modPow(exponent, prime);
    const HugeInteger shared = HugeInteger(offer.serverPublic).modPow(exponent, prime);
    result.clientPublic.assign(length, std::byte{0});
    result.sharedSecret.assign(length, std::byte{0});
    if (clientPublic.Encode(result.clientPublic) > length || shared.Encode(result.sharedSecret) > length) {
        return fail(Error::General, LogonMessage::AgreedValueTooLong);
    }
    return Status::Ok;
}

ServiceKeys::ServiceKeys() = default;
ServiceKeys::~ServiceKeys() = default;

Status ServiceKeys::createCiphers(TnsEncryption encryption, ByteView sharedSecret, ByteView keyMaterial) {
    if (sharedSecret.size() < secretBytesNeeded(encryption)) {
        return failLength(LogonMessage::KeyAgreementValueLength, sharedSecret.size() * bitsPerByte);
    }
    sharedSecret_.assign(sharedSecret.begin(), sharedSecret.end());
    sendCipher_.reset();
    receiveCipher_.reset();
    encryption_ = TnsEncryption::None;
    switch (encryption) {
    case TnsEncryption::Aes128:
    case TnsEncryption::Aes192:
    case TnsEncryption::Aes256:
        RETURN_IF_FAILED(createAesCiphers(encryption, sharedSecret));
        break;
    case TnsEncryption::Des:
    case TnsEncryption::Des3_112:
    case TnsEncryption::Des3_168:
        RETURN_IF_FAILED(createDesCiphers(encryption, sharedSecret));
        break;
    case TnsEncryption::Rc4_40:
    case TnsEncryption::Rc4_56:
    case TnsEncryption::Rc4_128:
    case TnsEncryption::Rc4_256:
        RETURN_IF_FAILED(createRc4Streams(encryption, sharedSecret, keyMaterial));
        break;
    default:
        return fail(Error::General, LogonMessage::EncryptionNotOffered, static_cast<std::int32_t>(encryption));
    }
    encryption_ = encryption;
    return Status::Ok;
}

Status ServiceKeys::createAesCiphers(TnsEncryption encryption, ByteView sharedSecret) {
    auto receive = makeCipher<AESwCBCEncryptor>();
    auto send = makeCipher<AESwCBCEncryptor>();
    if (!receive || !send) {
        return Status::Failed;
    }
    for (AESwCBCEncryptor* cipher : {receive.get(), send.get()}) {
        cipher->setCipherStrength(static_cast<int>(aesKeyBits(encryption)));
        cipher->setPadding(false);
        RETURN_IF_FAILED(cipher->initialize());
        RETURN_IF_FAILED(cipher->SetIV(aesVector));
    }
    RETURN_IF_FAILED(receive->SetKey(sharedSecret, CipherDir::Decrypt));
    RETURN_IF_FAILED(send->SetKey(sharedSecret, CipherDir::Encrypt));
    receiveCipher_ = std::move(receive);
    sendCipher_ = std::move(send);
    return Status::Ok;
}

// Both directions are keyed to encrypt: the receiving cipher of this family undoes the server's sealing that way.
Status ServiceKeys::createDesCiphers(TnsEncryption encryption, ByteView sharedSecret) {
    if (encryption == TnsEncryption::Des) {
        auto receive = makeCipher<DESwCBCEncryptorOracle>();
        auto send = makeCipher<DESwCBCEncryptor>();
        if (!receive || !send) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(receive->SetKey(sharedSecret, CipherDir::Encrypt));
        RETURN_IF_FAILED(send->SetIV(desVector));
        RETURN_IF_FAILED(send->SetKey(sharedSecret, CipherDir::Encrypt));
        receiveCipher_ = std::move(receive);
        sendCipher_ = std::move(send);
        return Status::Ok;
    }
    auto receive = makeCipher<DES3EncryptorOracle>();
    auto send = makeCipher<DES3EncryptorOracleE>();
    if (!receive || !send) {
        return Status::Failed;
    }
    receive->setCipherStrength(tripleDesStrength(encryption));
    RETURN_IF_FAILED(receive->SetKey(sharedSecret, CipherDir::Encrypt));
    RETURN_IF_FAILED(send->SetIV(desVector));
    send->setCipherStrength(tripleDesStrength(encryption));
    RETURN_IF_FAILED(send->SetKey(sharedSecret, CipherDir::Encrypt));
    receiveCipher_ = std::move(receive);
    sendCipher_ = std::move(send);
    return Status::Ok;
}

Status ServiceKeys::createRc4Streams(TnsEncryption encryption, ByteView sharedSecret, ByteView keyMaterial) {
    const std::size_t keyBytes = rc4KeyBytes(encryption);
    SecretBytes generatorKey(sharedSecret.end() - static_cast<std::ptrdiff_t>(keyBytes), sharedSecret.end());
    generatorKey.push_back(rc4Separator);
    generatorKey.insert(generatorKey.end(), keyMaterial.begin(), keyMaterial.end());
    keyStream_.reset();
    RETURN_IF_FAILED(keyRc4(keyStream_, generatorKey));
    return deriveRc4(keyBytes);
}

Status ServiceKeys::deriveRc4(std::size_t keyBytes) {
    SecretBytes sendKey;
    RETURN_IF_FAILED(drawFromStream(*keyStream_, sendKey, keyBytes));
    // A reset keys the same objects again: the packet layer holds on to them.
    if (!sendCipher_ || !receiveCipher_) {
        auto send = makeCipher<RC4Encryptor>();
        auto receive = makeCipher<RC4Encryptor>();
        if (!send || !receive) {
            return Status::Failed;
        }
        sendCipher_ = std::move(send);
        receiveCipher_ = std::move(receive);
    }
    RETURN_IF_FAILED(keyRc4(static_cast<RC4Encryptor&>(*sendCipher_), sendKey));
    sendKey.back() ^= receiveKeyMask;
    return keyRc4(static_cast<RC4Encryptor&>(*receiveCipher_), sendKey);
}

Status ServiceKeys::createIntegrity(TnsIntegrity integrity, ByteView sharedSecret, ByteView keyMaterial) {
    if (integrity != TnsIntegrity::Md5 && integrity != TnsIntegrity::Sha1) {
        return fail(Error::General, LogonMessage::IntegrityNotOffered, static_cast<std::int32_t>(integrity));
    }
    if (sharedSecret.size() < integrityKeyBytes) {
        return failLength(LogonMessage::KeyAgreementValueLength, sharedSecret.size() * bitsPerByte);
    }
    SecretBytes generatorKey(sharedSecret.end() - static_cast<std::ptrdiff_t>(integrityKeyBytes), sharedSecret.end());
    generatorKey.push_back(integritySeparator);
    generatorKey.insert(generatorKey.end(), keyMaterial.begin(), keyMaterial.end());
    integrityKeyStream_.reset();
    integrity_ = TnsIntegrity::None;
    RETURN_IF_FAILED(keyRc4(integrityKeyStream_, generatorKey));
    RETURN_IF_FAILED(keyIntegrityStreams());
    integrity_ = integrity;
    return Status::Ok;
}

Status ServiceKeys::keyIntegrityStreams() {
    SecretBytes key;
    RETURN_IF_FAILED(drawFromStream(*integrityKeyStream_, key, integrityKeyBytes));
    key.push_back(integritySendByte);
    static_assert(integrityStreamBits == (integrityKeyBytes + 1) * bitsPerByte);
    RETURN_IF_FAILED(keyRc4(integritySend_, key));
    key.back() = integrityReceiveByte;
    return keyRc4(integrityReceive_, key);
}

Status ServiceKeys::reset() {
    switch (encryption_) {
    case TnsEncryption::Rc4_40:
    case TnsEncryption::Rc4_56:
    case TnsEncryption::Rc4_128:
    case TnsEncryption::Rc4_256:
        RETURN_IF_FAILED(deriveRc4(rc4KeyBytes(encryption_)));
        break;
    case TnsEncryption::Des:
        // The server keys both anew in the other direction after a reset.
        RETURN_IF_FAILED(sendCipher_->SetKey(sharedSecret_, CipherDir::Decrypt));
        RETURN_IF_FAILED(receiveCipher_->SetKey(sharedSecret_, CipherDir::Decrypt));
        RETURN_IF_FAILED(receiveCipher_->SetIV(desVector));
        break;
    case TnsEncryption::Des3_112:
    case TnsEncryption::Des3_168:
        RETURN_IF_FAILED(static_cast<DES3EncryptorOracleE&>(*sendCipher_).ResetKey(sharedSecret_));
        RETURN_IF_FAILED(static_cast<DES3EncryptorOracle&>(*receiveCipher_).ResetKeyAndIV(sharedSecret_, desVector));
        break;
    default:
        break;
    }
    if (integrityKeyStream_) {
        RETURN_IF_FAILED(keyIntegrityStreams());
    }
    return Status::Ok;
}

void ServiceKeys::applyTo(TnsTransform& transform) const {
    transform.encryption = encryption_;
    transform.integrity = integrity_;
    transform.sendCipher = sendCipher_.get();
    transform.receiveCipher = receiveCipher_.get();
    transform.integritySendStream = integritySend_.get();
    transform.integrityReceiveStream = integrityReceive_.get();
}

} // namespace vantorel
