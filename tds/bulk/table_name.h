#pragma once

// The table names that a bulk load of this driver puts into its SQL.

#include "support/base/status.h"

#include <string_view>

namespace vantorel {

/// Accepts a table name of up to four parts joined by ".": each plain (letters, digits, "_", "#", "$", "@" and any
/// non-ASCII character), in brackets or in double quotes (the closing character doubled inside). The parts between the
/// first and the last may be empty, as in db..t. Anything else fails with a syntax error, so that the name, which goes
/// into the SQL as it stands, cannot carry more SQL.
Status checkSqlServerTableName(std::u16string_view name);

} // namespace vantorel
