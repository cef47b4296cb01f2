#pragma once

// The session-key exchange of the version-10 (2361) and version-11 (6949) verifiers: the server's part of the key
// is decrypted under the password key, the client's part is made up and encrypted under it, the two combine into
// the key that encrypts the password. Failures are posted as general errors with the step's words appended.

#include "oracle/logon/secret_bytes.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/crypto/cipher.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

enum class VerifierType : std::int32_t {
    Version10 = 2361,
    Version11 = 6949,
};

/// The cipher names that the steps pass; only the padding that the name asks for matters.
inline constexpr std::string_view aesNoPadding = "AES/CBC/NoPadding";
inline constexpr std::string_view aesPkcs5Padding = "AES/CBC/PKCS5Padding";

/// AES-CBC from an all-zero initialisation vector, with a key of 16, 24 or 32 bytes, over whole blocks. With
/// `pkcs5` encryption adds 1 to 16 pad bytes, and decryption drops as many as the last byte says (one when that
/// value is above 16, none when it is 0). An empty input gives an empty output.
Status aesCbc(ByteView key, ByteView input, CipherDir direction, bool pkcs5, SecretBytes& output);

/// Decodes the hexadecimal text and decrypts it; the key must be of 16 bytes, or of 24 with a padding name.
Status decryptServerKey(std::string_view cipherName, ByteView key, std::string_view hexText, SecretBytes& output);

/// Encrypts the data; the same keys as `decryptServerKey`.
Status encryptSessionData(std::string_view cipherName, ByteView key, ByteView data, SecretBytes& output);

/// The combination key of the last bytes of both parts from the given starts: 16 bytes for 2361, 24 for 6949.
/// Empty for another type or for parts that are too short.
SecretBytes combineSessionKeys(std::int32_t verifierType, ByteView serverPart, std::size_t serverStart,
                               ByteView clientPart, std::size_t clientStart);

/// The key under which the server's part is encrypted: for 2361 the version-10 verifier (with folding) and 8 zero
/// bytes, for 6949 the SHA-1 of the password in UTF-8 and the salt's bytes, and 4 zero bytes. Other types are not
/// checked here.
Status verifierPasswordKey(std::int32_t verifierType, std::string_view salt, std::u16string_view user,
                           std::u16string_view password, SecretBytes& key);

/// What the client answers to the server's session key.
struct SessionKeyAnswer {
    /// The client's part, encrypted, in upper-case hexadecimal: 64 characters for 2361, 96 for 6949.
    SecretText sessionKey;
    /// 16 random bytes and the password, encrypted under the combination key, in upper-case hexadecimal.
    SecretText password;
};

/// Answers the server's session key. `salt` is the verifier data in hexadecimal, `passwordBytes` the password in
/// the session's character set.
Status concatKeys(std::int32_t verifierType, std::string_view salt, std::u16string_view user,
                  std::u16string_view password, ByteView passwordBytes, std::string_view serverKey,
                  SessionKeyAnswer& answer);

} // namespace vantorel
