#include "support/auth/ntlm_responses.h"

#include "support/crypto/cipher_mapper.h"
#include "support/crypto/des.h"

#include <initializer_list>

#include <unicode/ustring.h>

namespace vantorel {
namespace {

/// Bytes that are as good as the password to an attacker.
template <std::size_t size>
struct SecretBytes : std::array<std::byte, size> {
    ~SecretBytes() { wipeKeyMaterial(*this); }
};

constexpr std::size_t hashSize = 16;
using SecretHash = SecretBytes<hashSize>;

std::vector<std::byte> joined(std::initializer_list<ByteView> pieces) {
    std::vector<std::byte> whole;
    for (const ByteView piece : pieces) {
        whole.insert(whole.end(), piece.begin(), piece.end());
    }
    return whole;
}

/// Spreads 56 bits over the high seven of eight bytes. The low ones are parity, which DES ignores.
SecretBytes<desKeySize> getDESKey(ByteView sevenBytes) {
    std::uint64_t bits = 0;
    for (const std::byte byte : sevenBytes) {
        bits = bits << 8 | std::to_integer<unsigned>(byte);
    }
    SecretBytes<desKeySize> key{};
    for (std::size_t i = key.size(); i-- > 0; bits >>= 7) {
        key[i] = static_cast<std::byte>(bits << 1);
    }
    return key;
}

/// The protocol's DESL: the data under three keys that are cut from the hash.
std::vector<std::byte> encryptUnderHash(const SecretHash& hash, ByteView data) {
    constexpr std::size_t keyCount = 3;
    constexpr std::size_t bytesPerKey = 7;
    SecretBytes<keyCount * bytesPerKey> padded{};
    copyBytes(padded.data(), hash);

    std::vector<std::byte> response = joined({data, data, data});
    for (std::size_t i = 0; i < keyCount; ++i) {
        DesKeySchedule des;
        des.SetKeySchedule(getDESKey(ByteView(padded).subspan(i * bytesPerKey, bytesPerKey)), CipherDir::Encrypt);
        des.transform(ByteSpan(response).subspan(i * desBlockSize).first<desBlockSize>());
    }
    return response;
}

Status computeNtowfV2(const ZoCipherCallMapper& library, const NtlmResponseInput& input, SecretHash& ntowf) {
    SecretHash passwordHash{};
    RETURN_IF_FAILED(library.md4(bytesOf(input.password), passwordHash));
    ZoStringWEx identity;
    RETURN_IF_FAILED(upperCaseNtlmName(input.user, identity));
    RETURN_IF_FAILED(identity.concat(input.domain));
    return library.hmacMd5(passwordHash, bytesOf(identity.view()), ntowf);
}

} // namespace

Status upperCaseNtlmName(std::u16string_view name, ZoStringW& upper) {
    constexpr std::size_t longestExpansion = 3;
    RETURN_IF_FAILED(upper.initialize(name.size() * longestExpansion));
    UErrorCode error = U_ZERO_ERROR;
    // The root locale, because the server does not follow this machine's language: a Turkish one would dot the I.
    const std::int32_t length = u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.capacity() - 1), name.data(),
                                             static_cast<std::int32_t>(name.size()), "", &error);
    if (U_FAILURE(error)) {
        return upper.initialize(name);
    }
    upper.setLength(static_cast<std::size_t>(length));
    return Status::Ok;
}

Status computeNtlmV1Responses(const ZoCipherCallMapper& library, const NtlmResponseInput& input,
                              NtlmResponses& responses) {
    SecretHash ntowf{};
    RETURN_IF_FAILED(library.md4(bytesOf(input.password), ntowf));
    const std::vector<std::byte> challenges = joined({input.serverChallenge, input.clientChallenge});
    std::array<std::byte, hashSize> digest{};
    RETURN_IF_FAILED(library.md5(challenges, digest));
    responses.nt = encryptUnderHash(ntowf, ByteView(digest).first(desBlockSize));
    responses.lm = {};
    copyBytes(responses.lm.data(), input.clientChallenge);

    SecretHash sessionBaseKey{};
    RETURN_IF_FAILED(library.md4(ntowf, sessionBaseKey));
    SecretHash keyExchangeKey{};
    RETURN_IF_FAILED(library.hmacMd5(sessionBaseKey, challenges, keyExchangeKey));
    return library.rc4(keyExchangeKey, input.exportedSessionKey, responses.encryptedSessionKey);
}

Status computeNtlmV2Responses(const ZoCipherCallMapper& library, const NtlmResponseInput& input,
                              NtlmResponses& responses) {
    SecretHash ntowf{};
    RETURN_IF_FAILED(computeNtowfV2(library, input, ntowf));

    constexpr std::array<std::byte, 16> versionsAndTime{std::byte{1}, std::byte{1}};
    constexpr std::array<std::byte, 4> reserved{};
    const std::vector<std::byte> blob =
        joined({versionsAndTime, input.clientChallenge, reserved, input.targetInformation, reserved});
    std::array<std::byte, hashSize> proof{};
    RETURN_IF_FAILED(library.hmacMd5(ntowf, joined({input.serverChallenge, blob}), proof));
    responses.nt = joined({proof, blob});

    RETURN_IF_FAILED(library.hmacMd5(ntowf, joined({input.serverChallenge, input.clientChallenge}),
                                     std::span(responses.lm).first<hashSize>()));
    copyBytes(&responses.lm[hashSize], input.clientChallenge);

    SecretHash sessionBaseKey{};
    RETURN_IF_FAILED(library.hmacMd5(ntowf, proof, sessionBaseKey));
    return library.rc4(sessionBaseKey, input.exportedSessionKey, responses.encryptedSessionKey);
}

} // namespace vantorel
