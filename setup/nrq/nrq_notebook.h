#pragma once

// The dialog in which a user adds or changes a data source of the NRQ driver: a notebook of nine tabs drawn from its
// rows, with Test Connect, OK, Cancel and Apply beneath it, and package binding from its Bind tab.

#include "setup/loader/setup_request.h"

namespace vantorel {

/// Runs the dialog to its end in a nested event loop on the caller's thread. 0 after OK or Cancel, 1 when there is
/// no display or the dialog could not be built or filled.
int runNrqNotebook(void* parentWidget, SetupRequestPtr request, SetupAttributeList attributes);

} // namespace vantorel
