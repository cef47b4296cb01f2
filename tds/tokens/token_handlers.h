#pragma once

#include "support/base/status.h"

namespace vantorel {

class TdsEngineStatement;

// The bodies of the tokens that tell the connection and the browse information, behind their token bytes. Each is read
// within the token's length; what is left of it is skipped.

[[nodiscard]] Status tdsReadLoginAck(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadEnvChange(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadTableNames(TdsEngineStatement& statement);
[[nodiscard]] Status tdsReadColumnInfo(TdsEngineStatement& statement);

} // namespace vantorel
