#pragma once

#include "framework/statement/statement.h"

#include <cstddef>

namespace vantorel {

/// Updates the current row, or adds one, through the driver's row hooks, with the values at this place of the
/// application's arrays. It stops at a column whose value comes through SQLPutData, which becomes
/// `rowOperation.pendingColumn`; the next call goes on behind that. A change that fails is aborted.
Status changeRowNatively(BaseStatement& statement, std::size_t position, bool& needsData);

} // namespace vantorel
