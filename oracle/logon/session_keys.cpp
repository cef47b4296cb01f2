#include "oracle/logon/session_keys.h"

#include "framework/diag/errors.h"
#include "oracle/logon/password_verifier.h"
#include "support/base/scope_exit.h"
#include "support/codepage/unicode_forms.h"
#include "support/crypto/cipher_mapper.h"
#include "support/crypto/digests.h"
#include "support/crypto/library_ciphers.h"
#include "support/crypto/random.h"
#include "support/text/hex.h"

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

constexpr std::size_t aesBlock = 16;
constexpr std::size_t shortKey = 16;
constexpr std::size_t version11Key = 24;
constexpr std::size_t sha1Size = 20;
constexpr std::size_t passwordPrefixSize = 16;
constexpr std::size_t highBit = 0x80;

Status failWith(std::string_view words) {
    postError(Error::General).appendText(words);
    return Status::Failed;
}

bool asksForPadding(std::string_view cipherName) {
    constexpr std::string_view padding = "PKCS5Padding";
    return cipherName.size() >= padding.size() && cipherName.substr(cipherName.size() - padding.size()) == padding;
}

Status checkKey(std::string_view cipherName, ByteView key) {
    if (key.empty()) {
        return failWith("no bytes");
    }
    if (key.size() == shortKey || (key.size() == version11Key && asksForPadding(cipherName))) {
        return Status::Ok;
    }
    return failWith("wrong length or not PKCS5Padding");
}

std::size_t droppedPadding(std::byte last) {
    const auto value = std::to_integer<std::size_t>(last);
    return value > aesBlock || (value & highBit) != 0 ? 1 : value;
}

SecretText upperHex(ByteView bytes) {
    SecretText text(2 * bytes.size(), '\0');
    ignoreOutcome(hexify(text, bytes));
    return text;
}

struct KeyParameters {
    std::size_t keyLength;
    std::size_t clientPartLength;
    std::string_view partCipher;
};

} // namespace

Status verifierPasswordKey(std::int32_t verifierType, std::string_view salt, std::u16string_view user,
                           std::u16string_view password, SecretBytes& key) {
    if (verifierType == static_cast<std::int32_t>(VerifierType::Version10)) {
        const PasswordVerifier hash = passwordHash(user, password, true);
        key.assign(shortKey, std::byte{0});
        std::copy(hash.begin(), hash.end(), key.begin());
        return Status::Ok;
    }
    // SHA-1 of the password in UTF-8 and then the salt's bytes, with four zero bytes behind.
    SecretBytes input(3 * password.size() + 1 + dehexifiedSize(salt.size()));
    const auto utf8 = std::span(reinterpret_cast<char*>(input.data()), 3 * password.size() + 1);
    const ZoConvertResult converted = wnUTF16ToUTF8(utf8, password);
    if (failed(converted.code)) {
        return failWith("UTF16->UTF8 failed");
    }
    const ByteSpan saltBytes = ByteSpan(input).subspan(converted.written, dehexifiedSize(salt.size()));
    RETURN_IF_FAILED(dehexify(saltBytes, salt));
    input.resize(converted.written + saltBytes.size());
    ZoCipherCallMapper library;
    RETURN_IF_FAILED(encryptorInitialize(library));
    key.assign(version11Key, std::byte{0});
    return library.sha1(input, std::span(key).first<sha1Size>());
}

Status aesCbc(ByteView key, ByteView input, CipherDir direction, bool pkcs5, SecretBytes& output) {
    output.clear();
    if (input.empty()) {
        return Status::Ok;
    }
    if (direction == CipherDir::Decrypt && input.size() % aesBlock != 0) {
        return failWith("Version_11_AuthenticationHelper::b0");
    }
    SecretBytes plain(input.begin(), input.end());
    if (direction == CipherDir::Encrypt) {
        const std::size_t pad =
            pkcs5 ? aesBlock - plain.size() % aesBlock : (aesBlock - plain.size() % aesBlock) % aesBlock;
        plain.resize(plain.size() + pad, static_cast<std::byte>(pkcs5 ? pad : 0));
    }
    AESwCBCEncryptor cipher;
    cipher.setCipherStrength(static_cast<int>(8 * key.size()));
    const std::array<std::byte, aesBlock> zeroVector{};
    RETURN_IF_FAILED(cipher.initialize());
    RETURN_IF_FAILED(cipher.SetKey(key, direction));
    RETURN_IF_FAILED(cipher.SetIV(zeroVector));
    output.resize(plain.size());
    RETURN_IF_FAILED(direction == CipherDir::Encrypt ? cipher.EncryptData(plain, output, plain.size())
                                                     : cipher.DecryptData(plain, output, plain.size()));
    if (direction == CipherDir::Decrypt && pkcs5) {
        output.resize(output.size() - droppedPadding(output.back()));
    }
    return Status::Ok;
}

Status decryptServerKey(std::string_view cipherName, ByteView key, std::string_view hexText, SecretBytes& output) {
    RETURN_IF_FAILED(checkKey(cipherName, key));
    SecretBytes cipherText(dehexifiedSize(hexText.size()));
    RETURN_IF_FAILED(dehexify(cipherText, hexText));
    return aesCbc(key, cipherText, CipherDir::Decrypt, asksForPadding(cipherName), output);
}

Status encryptSessionData(std::string_view cipherName, ByteView key, ByteView data, SecretBytes& output) {
    RETURN_IF_FAILED(checkKey(cipherName, key));
    return aesCbc(key, data, CipherDir::Encrypt, asksForPadding(cipherName), output);
}

SecretBytes combineSessionKeys(std::int32_t verifierType, ByteView serverPart, std::size_t serverStart,
                               ByteView clientPart, std::size_t clientStart) {
    const bool version10 = verifierType == static_cast<std::int32_t>(VerifierType::Version10);
    if (!version10 && verifierType != static_cast<std::int32_t>(VerifierType::Version11)) {
        return {};
    }
    const std::size_t length = version10 ? shortKey : version11Key;
    if (serverStart > serverPart.size() || serverPart.size() - serverStart < length ||
        clientStart > clientPart.size() || clientPart.size() - clientStart < length) {
        return {};
    }
    SecretBytes mixed(length);
    for (std::size_t index = 0; index < length; ++index) {
        mixed[index] = serverPart[serverStart + index] ^ clientPart[clientStart + index];
    }
    constexpr std::uint32_t bitsPerByte = 8;
    Md5Digest head = MD5(ByteView(mixed).first(shortKey), shortKey * bitsPerByte);
    SecretBytes combined(head.begin(), head.end());
    wipeKeyMaterial(head);
    if (!version10) {
        const std::size_t tail = version11Key - shortKey;
        Md5Digest rest = MD5(ByteView(mixed).subspan(shortKey), tail * bitsPerByte);
        combined.insert(combined.end(), rest.begin(), rest.begin() + tail);
        wipeKeyMaterial(rest);
    }
    return combined;
}

Status concatKeys(std::int32_t verifierType, std::string_view salt, std::u16string_view user,
                  std::u16string_view password, ByteView passwordBytes, std::string_view serverKey,
                  SessionKeyAnswer& answer) {
    KeyParameters parameters;
    if (verifierType == static_cast<std::int32_t>(VerifierType::Version10)) {
        parameters = {shortKey, 2 * aesBlock, aesNoPadding};
    } else if (verifierType == static_cast<std::int32_t>(VerifierType::Version11)) {
        parameters = {version11Key, version11Key + aesBlock, aesPkcs5Padding};
    } else {
        return failWith(" Invalid verifierType");
    }
    SecretBytes key;
    RETURN_IF_FAILED(verifierPasswordKey(verifierType, salt, user, password, key));
    SecretBytes serverPart;
    RETURN_IF_FAILED(decryptServerKey(parameters.partCipher, key, serverKey, serverPart));
    SecretBytes clientPart(parameters.clientPartLength);
    RETURN_IF_FAILED(secureRandom(clientPart));
    SecretBytes encryptedPart;
    RETURN_IF_FAILED(encryptSessionData(parameters.partCipher, key, clientPart, encryptedPart));
    const std::size_t length = parameters.keyLength;
    if (serverPart.size() < length) {
        return failWith("concatKeys: wrong # of bytes");
    }
    const SecretBytes combined = combineSessionKeys(verifierType, serverPart, serverPart.size() - length, clientPart,
                                                    clientPart.size() - length);
    if (combined.size() != length) {
        return failWith("concatKeys: wrong # of bytes");
    }
    SecretBytes proof(passwordPrefixSize + passwordBytes.size());
    RETURN_IF_FAILED(secureRandom(ByteSpan(proof).first(passwordPrefixSize)));
    copyBytes(proof.data() + passwordPrefixSize, passwordBytes);
    SecretBytes encryptedPassword;
    RETURN_IF_FAILED(encryptSessionData(aesPkcs5Padding, combined, proof, encryptedPassword));
    answer.sessionKey = upperHex(encryptedPart);
    answer.password = upperHex(encryptedPassword);
    return Status::Ok;
}

} // namespace vantorel
