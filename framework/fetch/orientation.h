#pragma once

#include "framework/fetch/fetch_core.h"

namespace vantorel {

/// Moves `cursor.rowsetStart` to where the request leads, which may be before the start or after the end. Whether the
/// result has that row is for the fetch to find out. After a failure it is where it was.
Status resolveOrientation(BaseStatement& statement, const FetchRequest& request);

} // namespace vantorel
