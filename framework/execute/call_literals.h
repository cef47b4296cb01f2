#pragma once

// A driver may ask for the literal arguments of a procedure call to be sent as parameters, among the markers.

#include "framework/statement/statement.h"

namespace vantorel {

/// Lists the call's arguments in `added`. Each literal takes the type that the catalog gives for its place.
Status bindCallLiterals(BaseStatement& statement);

/// Sends all arguments of the current parameter set.
Status sendCallLiterals(BaseStatement& statement);

} // namespace vantorel
