#pragma once

// A driver shows no dialog itself: it loads its setup library and hands the request over.

#include "setup/loader/setup_request.h"

#include <string>
#include <string_view>

namespace vantorel {

/// The entry point "invokeBackend" of a setup library. It frees the request and the list, and answers 0 for success.
using SetupDialogEntry = int(void* parentWindow, driverDSNName* request, nd* attributes);

/// "orawirer" for "orawire".
std::string setupLibraryNameOf(std::string_view moduleName);

/// Carries a request out: a removal at once, any other through the dialog. The setup library is loaded once and stays.
/// When it is not on the library path this fails with nothing posted.
Status motifbackend_invoke_dialog(void* parentWindow, SetupRequestPtr request, SetupAttributeList attributes,
                                  std::string_view moduleName);

} // namespace vantorel
