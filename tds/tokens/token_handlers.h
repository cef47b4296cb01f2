#pragma once

#include "support/base/status.h"

#include <cstddef>

namespace vantorel {

class TdsEngineStatement;

// The bodies of the tokens that tell the connection and the browse information, behind their token bytes. Each is read
// within the token's length; what is left of it is skipped.

[[nodiscard]] Status tdsReadLoginAck(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadEnvChange(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadTableNames(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadColumnInfo(TdsEngineStatement& statement);

/// Posts that a 5-byte collation names no code page: by its sort id, or by its locale id when the sort id is 0.
/// Always fails.
[[nodiscard]] Status tdsReportUnknownCollation(const std::byte* collation);

} // namespace vantorel
