// The one entry point of the setup library, which the NRQ driver's configuration entry calls.

#include "setup/toolkit/setup_entry.h"
#include "setup/nrq/nrq_notebook.h"
#include "support/errors/module.h"

using namespace vantorel;

namespace vantorel {

const ModuleIdentity& moduleIdentity() {
    static constexpr ModuleIdentity identity{"drdawirer", "01.00.0000 (B0001, U0001)"};
    return identity;
}

} // namespace vantorel

extern "C" [[gnu::visibility("default")]] int invokeBackend(void* parentWidget, driverDSNName* request,
                                                            nd* attributes) {
    return runSetupEntry(parentWidget, request, attributes, runNrqNotebook);
}
