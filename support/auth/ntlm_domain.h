#pragma once

#include "support/auth/security_services.h"
#include "support/crypto/memory_buffer.h"

#include <memory>
#include <string>

namespace vantorel {

class ZoCipherCallMapper;

/// The client side of NTLM (MS-NLMP). The step without input gives the NEGOTIATE message, the step with the server's
/// CHALLENGE gives the AUTHENTICATE message. The credentials stay encrypted until that moment.
class ZoNTLMDomain final : public ZoSecurityServices {
public:
    ZoNTLMDomain();
    ~ZoNTLMDomain() override;

    /// Binds the crypto library and takes the credentials; `user` and `password` are clear buffers. None of the four
    /// may be empty. A password of more than 14 characters is always answered with NTLMv2.
    Status initialize(const ZoMemoryBuffer& user, const ZoMemoryBuffer& password, std::u16string_view domain,
                      std::u16string_view workstation, bool useNTLMv2);

    /// NTLM has no use for the name.
    Status setServicePrincipalName(std::u16string_view) override { return Status::Ok; }
    Status setServicePrincipalName(std::string_view) override { return Status::Ok; }

    Status getSecurityToken(ByteView input, ByteSpan output, SecurityStep& step) override;

private:
    Status authenticate(ByteView challengeMessage, ByteSpan output, std::size_t& length) const;

    std::unique_ptr<ZoCipherCallMapper> library_;
    MemoryBufferKey key_{};
    ZoMemoryBuffer user_;
    ZoMemoryBuffer password_;
    std::u16string domain_;
    std::u16string workstation_;
    bool useNTLMv2_ = false;
};

} // namespace vantorel
