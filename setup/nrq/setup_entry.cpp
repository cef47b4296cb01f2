// The one entry point of the setup library, which the NRQ driver's configuration entry calls.

#include "setup/nrq/nrq_notebook.h"
#include "support/errors/catalog.h"
#include "support/errors/errors.h"
#include "support/errors/module.h"
#include "support/os/paths.h"

using namespace vantorel;

namespace vantorel {

const ModuleIdentity& moduleIdentity() {
    static constexpr ModuleIdentity identity{"drdawirer", "01.00.0000 (B0001, U0001)"};
    return identity;
}

} // namespace vantorel

extern "C" [[gnu::visibility("default")]] int invokeBackend(void* parentWidget, driverDSNName* request,
                                                            nd* attributes) {
    SetupRequestPtr ownedRequest(request);
    SetupAttributeList ownedAttributes(attributes);
    // The dialog's errors stay here: the list ends with the call.
    const PrivateErrorList errors;
    bosSetInstallDir();
    bosLoadResourceDLL(moduleIdentity().name);
    int result = 1;
    ignoreOutcome(catchOutOfMemory([&] {
        result = runNrqNotebook(parentWidget, std::move(ownedRequest), std::move(ownedAttributes));
        return Status::Ok;
    }));
    bosFreeResourceDLL();
    return result;
}
