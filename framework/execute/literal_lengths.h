#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

/// For a server that cuts long literals silently: fails with 22001 when a quoted literal of an INSERT's values or an
/// UPDATE's assignments is longer than its column, which a query on an internal statement describes.
Status checkLiteralLengths(BaseStatement& statement);

} // namespace vantorel
