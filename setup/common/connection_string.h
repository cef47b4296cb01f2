#pragma once

// The connection string with which the dialogs try a data source through the driver manager, as an application
// would: the saved attributes, with the failover settings that would hide a failure left out.

#include "setup/loader/setup_request.h"

#include <string>
#include <string_view>

namespace vantorel {

/// A value as the driver manager and the drivers read it back whole: in braces, with each "}" doubled, when it
/// holds ";" or begins with "{"; otherwise as it stands.
std::string connectionStringValue(std::string_view value);

/// "DRIVER={...};" and then, in list order, each attribute whose value is not empty. The stored passwords are sent as
/// clear text. A test connects to the primary server only, at once and without retries.
[[nodiscard]] Status createConnectionString(const driverDSNName& request, const nd* attributes, std::string& result);

} // namespace vantorel
