#pragma once

#include "support/auth/ntlm_messages.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class ZoCipherCallMapper;

using NtlmSessionKey = std::array<std::byte, 16>;

/// All that the responses to a challenge depend on.
struct NtlmResponseInput {
    std::u16string_view user;
    std::u16string_view password;
    std::u16string_view domain;
    NtlmNonce serverChallenge{};
    ByteView targetInformation;
    NtlmNonce clientChallenge{};
    NtlmSessionKey exportedSessionKey{};
};

struct NtlmResponses {
    std::array<std::byte, 24> lm{};
    std::vector<std::byte> nt;
    NtlmSessionKey encryptedSessionKey{};
};

/// MS-NLMP, section 3.3.1, with extended session security.
Status computeNtlmV1Responses(const ZoCipherCallMapper& library, const NtlmResponseInput& input,
                              NtlmResponses& responses);

/// MS-NLMP, section 3.3.2, with a time stamp of zero.
Status computeNtlmV2Responses(const ZoCipherCallMapper& library, const NtlmResponseInput& input,
                              NtlmResponses& responses);

/// The upper case of a name, which may be longer than the name. What cannot be converted is copied as it is.
Status upperCaseNtlmName(std::u16string_view name, ZoStringW& upper);

} // namespace vantorel
