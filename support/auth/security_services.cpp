#include "support/auth/security_services.h"

#include "support/auth/gs_services.h"
#include "support/auth/messages.h"
#include "support/errors/errors.h"

namespace vantorel {

std::unique_ptr<ZoSecurityServices> ZoSecurityServices::createSecurityService(std::u16string_view libraryName,
                                                                              ZoSecurityServicesType) {
    auto service = ramMake<ZoGSServices>();
    if (!service || failed(service->setGSSClient(libraryName))) {
        return nullptr;
    }
    return service;
}

std::unique_ptr<ZoSecurityServices> ZoSecurityServices::createSecurityService(std::string_view libraryName,
                                                                              ZoSecurityServicesType) {
    auto service = ramMake<ZoGSServices>();
    if (service) {
        service->setGSSClient(libraryName);
    }
    return service;
}

Status ZoSecurityServices::hiveFinalHandShake(ByteView, ByteSpan, std::size_t&) {
    return fail(SqlState::General, AuthMessage::GssUnavailable);
}

} // namespace vantorel
