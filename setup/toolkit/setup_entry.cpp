// The X headers, which the dialog code brings, define Status as a macro: ours first.
#include "setup/toolkit/setup_entry.h"
#include "support/errors/catalog.h"
#include "support/errors/errors.h"
#include "support/errors/module.h"
#include "support/os/paths.h"

#include "setup/toolkit/dialog_loop.h"

namespace vantorel {

int runSetupEntry(void* parentWidget, driverDSNName* request, nd* attributes, NotebookRunner run) {
    SetupRequestPtr ownedRequest(request);
    SetupAttributeList ownedAttributes(attributes);
    const PrivateErrorList errors;
    bosSetInstallDir();
    bosLoadResourceDLL(moduleIdentity().name);
    int result = 1;
    const bool ran = catchOutOfMemory(false, [&] {
        result = run(parentWidget, std::move(ownedRequest), std::move(ownedAttributes));
        return true;
    });
    if (!ran) {
        showOutOfMemoryError(static_cast<Widget>(parentWidget));
    }
    bosFreeResourceDLL();
    return result;
}

} // namespace vantorel
