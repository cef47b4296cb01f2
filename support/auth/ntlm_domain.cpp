#include "support/auth/ntlm_domain.h"

#include "support/auth/messages.h"
#include "support/auth/ntlm_messages.h"
#include "support/auth/ntlm_responses.h"
#include "support/base/scope_exit.h"
#include "support/crypto/cipher.h"
#include "support/crypto/cipher_mapper.h"
#include "support/crypto/random.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

constexpr std::size_t longestV1Password = 14;

Status negotiate(std::u16string_view domain, std::u16string_view workstation, ByteSpan output, std::size_t& length) {
    ZoStringW upperDomain;
    RETURN_IF_FAILED(upperCaseNtlmName(domain, upperDomain));
    ZoStringW upperWorkstation;
    RETURN_IF_FAILED(upperCaseNtlmName(workstation, upperWorkstation));
    return NTLMNegotiateMessage{upperDomain.view(), upperWorkstation.view()}.getBytes(output, length);
}

} // namespace

ZoNTLMDomain::ZoNTLMDomain() = default;

ZoNTLMDomain::~ZoNTLMDomain() {
    wipeKeyMaterial(key_);
}

Status ZoNTLMDomain::initialize(const ZoMemoryBuffer& user, const ZoMemoryBuffer& password, std::u16string_view domain,
                                std::u16string_view workstation, bool useNTLMv2) {
    library_.reset();
    auto library = ramMake<ZoCipherCallMapper>();
    if (!library) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(encryptorInitialize(*library));
    for (const auto& [text, complaint] : {std::pair{user.text(), AuthMessage::NtlmNoUser},
                                          {password.text(), AuthMessage::NtlmNoPassword},
                                          {domain, AuthMessage::NtlmNoDomain},
                                          {workstation, AuthMessage::NtlmNoWorkstation}}) {
        if (text.empty()) {
            return fail(complaint);
        }
    }
    RETURN_IF_FAILED(secureRandom(key_));
    RETURN_IF_FAILED(user_.set(user.text(), key_));
    RETURN_IF_FAILED(password_.set(password.text(), key_));
    domain_ = domain;
    workstation_ = workstation;
    useNTLMv2_ = useNTLMv2 || password.length() > longestV1Password;
    library_ = std::move(library);
    return Status::Ok;
}

Status ZoNTLMDomain::getSecurityToken(ByteView input, ByteSpan output, SecurityStep& step) {
    step = {.continueNeeded = input.empty()};
    if (!library_) {
        return fail(AuthMessage::NtlmNoUser);
    }
    return input.empty() ? negotiate(domain_, workstation_, output, step.outputLength)
                         : authenticate(input, output, step.outputLength);
}

Status ZoNTLMDomain::authenticate(ByteView challengeMessage, ByteSpan output, std::size_t& length) const {
    NTLMChallengeMessage challenge;
    RETURN_IF_FAILED(challenge.parseBytes(challengeMessage));
    std::uint32_t flags = 0;
    RETURN_IF_FAILED(challenge.getFlags(flags));
    if (!useNTLMv2_ && !challenge.has(NtlmFlag::Ntlm)) {
        return fail(AuthMessage::NtlmLanManagerRequested);
    }

    ZoMemoryBuffer user;
    RETURN_IF_FAILED(user.init(user_, key_));
    ZoMemoryBuffer password;
    RETURN_IF_FAILED(password.init(password_, key_));
    NtlmResponseInput input{user.text(), password.text(), domain_, challenge.serverChallenge,
                            challenge.targetInformation};
    const ScopeExit wipe([&input] { wipeKeyMaterial(input.exportedSessionKey); });
    RETURN_IF_FAILED(secureRandom(input.clientChallenge));
    RETURN_IF_FAILED(secureRandom(input.exportedSessionKey));

    NtlmResponses responses;
    RETURN_IF_FAILED((useNTLMv2_ ? computeNtlmV2Responses : computeNtlmV1Responses)(*library_, input, responses));
    const NTLMAuthenticateMessage answer{.flags = flags,
                                         .lmResponse = responses.lm,
                                         .ntResponse = responses.nt,
                                         .domain = domain_,
                                         .user = user.text(),
                                         .workstation = workstation_,
                                         .encryptedSessionKey = responses.encryptedSessionKey};
    return answer.getBytes(output, length);
}

} // namespace vantorel
