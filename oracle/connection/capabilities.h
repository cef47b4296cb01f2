#pragma once

namespace vantorel {

class Or8Connection;

/// Tells the framework what this driver does itself and what it leaves to the framework, and gives it the driver's
/// information table.
void describeOracleCapabilities(Or8Connection& connection);

} // namespace vantorel
