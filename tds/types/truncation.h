#pragma once

#include "support/base/status.h"

namespace vantorel {

class TdsEngineStatement;

/// Posts the data-truncated warning; it never fails.
Status postTruncationWarning();

/// A parameter value that the server's type cuts: a warning for an ODBC 2 application, which expects one, and an
/// error for any other.
Status reportParameterTruncation(TdsEngineStatement& statement);

} // namespace vantorel
