#pragma once

// What the statement makes of a result that the driver has produced.

#include "framework/statement/statement.h"

namespace vantorel {

/// Opens the cursor of a result set, or adds the count of an execution to the statement's. `affectedRows` is only set.
Status recordResult(BaseStatement& statement, bool& affectedRows);

/// Reads a result set into the client-side cursor, where the statement has one.
Status cacheResultIfStatic(BaseStatement& statement);

} // namespace vantorel
