#pragma once

// The attributes that describe a cursor by its behaviour rather than by its type and concurrency.

#include "framework/statement/statement.h"

namespace vantorel {

/// Each sets the type and concurrency that come nearest, and warns when none has the behaviour.
Status chooseScrollableCursor(BaseStatement& statement, bool scrollable);
Status chooseCursorOfSensitivity(BaseStatement& statement, SQLULEN sensitivity);

} // namespace vantorel
