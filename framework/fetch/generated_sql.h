#pragma once

// Row changes through SQL that is generated from the statement's query and its bound columns, and runs on a child
// statement. While the child is suspended or waits for data it stays in `rowOperation`, and the next call goes on with
// it.

#include "framework/execute/execute_core.h"

#include <cstddef>

namespace vantorel {

/// Adds the row at this place of the application's arrays.
Status emulateInsert(BaseStatement& statement, std::size_t position, ExecutionOutcome& outcome);

/// Updates or deletes the current row, as `rowOperation` says.
Status emulateUpdateDelete(BaseStatement& statement, std::size_t position, ExecutionOutcome& outcome);

} // namespace vantorel
