#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantorel {

/// Whatever the kind, the factory gives the Kerberos service.
enum class ZoSecurityServicesType { Kerberos = 0 };

/// What one step of an exchange has written.
struct SecurityStep {
    std::size_t outputLength = 0; ///< 0 when there is nothing to send
    bool continueNeeded = false;  ///< the server's answer must be given to a further step
};

/// A logon by exchange of tokens, whatever the mechanism. An object serves one logon on one thread.
class ZoSecurityServices {
public:
    /// `libraryName` is the GSS-API library, the system's when empty. Gives null after posting a failure.
    static std::unique_ptr<ZoSecurityServices> createSecurityService(std::u16string_view libraryName,
                                                                     ZoSecurityServicesType kind);
    static std::unique_ptr<ZoSecurityServices> createSecurityService(std::string_view libraryName,
                                                                     ZoSecurityServicesType kind);

    ZoSecurityServices() = default;
    ZoSecurityServices(const ZoSecurityServices&) = delete;
    ZoSecurityServices& operator=(const ZoSecurityServices&) = delete;
    virtual ~ZoSecurityServices() = default;

    /// Names the service to log on to.
    virtual Status setServicePrincipalName(std::u16string_view name) = 0;
    virtual Status setServicePrincipalName(std::string_view name) = 0;

    /// Takes the server's token, none in the first step, and writes the client's next. One that does not fit fails.
    virtual Status getSecurityToken(ByteView input, ByteSpan output, SecurityStep& step) = 0;

    /// Answers the offer of security layers that follows a completed exchange in SASL GSSAPI (RFC 4752). It fails for
    /// a mechanism that has no such step.
    virtual Status hiveFinalHandShake(ByteView input, ByteSpan output, std::size_t& outputLength);
};

} // namespace vantorel
