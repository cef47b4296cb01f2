#pragma once

// The password proofs of the two older verifiers: the legacy one of servers that speak protocol level 8, and the
// version-10 one. Both hash user name and password with DES into an 8-byte verifier, decrypt the session key that
// the server sends with it, and send the password DES-encrypted under that key.

#include "oracle/logon/secret_bytes.h"
#include "support/base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

using PasswordVerifier = std::array<std::byte, 8>;

/// How the encrypted password is padded to whole DES blocks, and the digit that says how much.
enum class PasswordPadding {
    /// 0 to 7 zero bytes: a password of whole blocks gets none.
    ToBlock,
    /// 1 to 8 zero bytes: a password of whole blocks gets a whole block more.
    AlwaysSome,
};

/// The folding and ordinal tables of the verifiers. They hold only the characters that are known here, so names
/// and passwords outside ASCII may not give the server's verifier; a code that is absent gives '?'.
struct VerifierTables {
    static std::uint32_t fold(std::uint32_t code);
    static std::uint32_t ordinal(std::uint32_t code);
};

/// The hash input: two bytes a unit, big-endian, first the user name and then the password, each unit folded and
/// upper-cased, zero-filled to whole blocks. `fold` is the logon's folding switch.
SecretBytes verifierInput(std::u16string_view user, std::u16string_view password, bool fold);

/// The 8-byte verifier of user name and password. The legacy form passes each password byte as the unit of the same
/// value.
PasswordVerifier passwordHash(std::u16string_view user, std::u16string_view password, bool fold);

/// Decodes the hexadecimal session key that the server sent (an odd last digit is ignored) and decrypts its first
/// block with the verifier. A text of fewer than 16 digits holds no whole block and gives an empty result.
SecretBytes decryptSessionKey(const PasswordVerifier& verifier, std::string_view hexKey);

/// The encrypted password as it is sent: DES-CBC under the session key of the zero-padded password, in upper-case
/// hexadecimal, followed by the digit of the pad count.
SecretText encryptPassword(ByteView password, ByteView sessionKey, PasswordPadding padding);

/// The digit rules of the two verifiers.
struct TTCUCDEncrypt {
    /// 'a' to 'f' and 'A' to 'F' give 10 to 15, '0' to '9' 0 to 9, any other character its own byte value.
    static std::uint8_t hexDigitValue(char digit);
    /// The upper-case digit of the low 4 bits.
    static char hexDigit(std::uint32_t value);
};

} // namespace vantorel
