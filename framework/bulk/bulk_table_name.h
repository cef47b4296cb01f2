#pragma once

// The table names that the bulk functions put into SQL texts as they stand.

#include "support/base/status.h"

#include <string_view>

namespace vantorel {

/// Accepts a table name that goes into SQL as it stands: parts that are plain (letters, digits, "_", "#", "$", any
/// non-ASCII letter), in double quotes or in brackets (the closing character doubled inside), joined by ".", "..",
/// "/" or "@". Anything else fails with a syntax error, so that the name cannot carry further SQL.
Status checkBulkTableName(std::u16string_view name);

} // namespace vantorel
