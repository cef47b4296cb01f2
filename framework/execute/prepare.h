#pragma once

// What the preparation of a text shares with the rest of this room.

#include "framework/statement/statement.h"

namespace vantorel {

/// Whether FOR UPDATE can hold its rows in the connection's present commit mode.
bool canLockForUpdate(const BaseConnection& connection);

/// Calls the prepare hook of the width that the driver works in.
Status prepareThroughDriver(BaseStatement& statement, BaseSqlStringW& text);

/// Copies a text with its analysis, into an object that is made when there is none.
Status copyText(const BaseSqlStringW& text, std::unique_ptr<BaseSqlStringW>& copy);

} // namespace vantorel
