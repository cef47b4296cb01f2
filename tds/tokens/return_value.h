#pragma once

#include "support/base/status.h"

namespace vantorel {

class TdsEngineStatement;
class TdsNetReadBuffer;

/// Reads a RETURNVALUE token, whose byte has been read: a handle of the statement's own procedure calls, kept in
/// `handles`, or an output parameter, converted into the application's buffer of the current parameter set.
///
/// After a failure `inStep` tells whether the reply is still behind the value, so that the token stream can read on:
/// a value that cannot be delivered is skipped, with its diagnostic; a failed read leaves the reply where it broke.
[[nodiscard]] Status tdsReadReturnValue(TdsEngineStatement& statement, TdsNetReadBuffer& reader, bool& inStep);

} // namespace vantorel
