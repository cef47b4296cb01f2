#pragma once

// The choice between the two ways of preparing a statement's first execution with parameters.

#include "drda/session/server_profile.h"

namespace vantorel {

/// Whether a first execution with parameters, on a server that describes input, is prepared with the describe of its
/// input in a round trip of its own before the values go out (each value then converted into the type of its
/// parameter), rather than in the chain of the execution (each value sent in the type of its binding, for the server
/// to convert), as on a server that describes no input.
///
/// It stands alone in its own file so that the tests can link the driver with the other form and run the same cases
/// in both against a server that describes input.
bool describesInputAtPrepare(const ServerProfile& profile);

} // namespace vantorel
