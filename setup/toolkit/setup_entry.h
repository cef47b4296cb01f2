#pragma once

// What the one entry point of each setup library does around its notebook.

#include "setup/loader/setup_request.h"

namespace vantorel {

using NotebookRunner = int (*)(void* parentWidget, SetupRequestPtr request, SetupAttributeList attributes);

/// Takes over the request and the attributes and runs the notebook with the library's catalog open; the dialog's
/// errors stay on a list of its own. When memory runs out the out-of-memory error is shown. 0 after OK or Cancel,
/// else 1.
int runSetupEntry(void* parentWidget, driverDSNName* request, nd* attributes, NotebookRunner run);

} // namespace vantorel
