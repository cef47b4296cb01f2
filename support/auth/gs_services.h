#pragma once

#include "support/auth/security_services.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

/// Posts the messages for the status of a GSS-API call. Supplementary bits alone are no failure.
Status mapGSSReturn(std::uint32_t major, std::uint32_t minor);

/// Kerberos 5 through GSS-API, with the user's default credentials. Naming the service binds the library.
class ZoGSServices final : public ZoSecurityServices {
public:
    ZoGSServices();
    ~ZoGSServices() override;

    /// Names the GSS-API library to use in place of the system's. An empty name changes nothing.
    Status setGSSClient(std::u16string_view libraryName);
    void setGSSClient(std::string_view libraryName);

    /// The GSS_C_ flags to ask for; none by default.
    void setRequestFlags(std::uint32_t flags) { requestFlags_ = flags; }

    Status setServicePrincipalName(std::u16string_view name) override;
    Status setServicePrincipalName(std::string_view name) override;
    Status getSecurityToken(ByteView input, ByteSpan output, SecurityStep& step) override;
    Status hiveFinalHandShake(ByteView input, ByteSpan output, std::size_t& outputLength) override;

private:
    class Exchange;

    std::string gssLibraryName_;
    std::uint32_t requestFlags_ = 0;
    std::unique_ptr<Exchange> exchange_;
};

} // namespace vantorel
