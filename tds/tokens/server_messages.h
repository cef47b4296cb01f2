#pragma once

#include "framework/diag/error_codes.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

class TdsEngineStatement;

/// The server's message numbers that the driver treats apart from the rest.
enum class TdsServerMessage : std::int32_t {
    StatementTerminated = 3621,
    CursorOptionsChanged = 16954,
    OptimisticConcurrencyFailed = 16934,
    CursorRowsChanged = 16947,
};

/// The condition whose SQLSTATE stands for a server error number; `Error::General` for the numbers not listed.
Error tdsConditionOfServerError(std::int32_t number);

/// Posts an ERROR token: an error, which sets the statement's `reply.errorSeen`, or a warning where the condition is
/// one, with the server's number as the native error and its text. The row is the statement's
/// `handles.diagnosticRowNumber`.
void tdsServerError(TdsEngineStatement& statement, std::int32_t number, std::u16string_view text);

/// Posts an INFO token, as a warning but for a terminated statement, which also counts as an error of the reply.
void tdsServerInfo(TdsEngineStatement& statement, std::int32_t number, std::u16string_view text);

} // namespace vantorel
