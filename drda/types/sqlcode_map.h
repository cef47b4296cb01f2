#pragma once

#include "framework/diag/error_codes.h"
#include "support/errors/message_id.h"

#include <cstdint>

namespace vantorel {

/// The tables that turn the SQLCODE of a server's SQLCA into the driver's diagnostic: the SQLSTATE under which it is
/// reported and the catalog text into which the SQLCA's tokens are put. Both compare the whole 32-bit value.

/// The condition under which the SQLCODE is reported; the general error for every SQLCODE that the table lacks.
[[nodiscard]] Error drdaSqlcodeToSqlStateId(std::int32_t sqlcode);

/// The catalog text of the SQLCODE; `SqlcodeMessage::Unlisted`, which takes the SQLCODE itself as its first
/// parameter, for every SQLCODE that the table lacks.
[[nodiscard]] MessageId drdaSqlcodeToMessageNumber(std::int32_t sqlcode);

} // namespace vantorel
