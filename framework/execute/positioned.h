#pragma once

// UPDATE and DELETE with WHERE CURRENT OF. Where the server cannot carry them out, the cursor's name gives way to a
// condition on the key columns of its current row, whose values go as further parameters.

#include "framework/statement/statement.h"

namespace vantorel {

/// The character that the server takes around a name; a blank for a server without quoted names.
Status getNameQuote(BaseConnection& connection, char16_t& quote);

/// Finds the cursor and rewrites the clause. It may suspend.
Status preparePositioned(BaseStatement& statement, BaseSqlStringW& text);

/// Fails unless the cursor stands on a row that can be changed.
Status checkCursorIsOnRow(const BaseStatement& statement);

/// Reads the keys of the cursor's row, and prepares the statement when it has not been yet or when other keys are null
/// than the last time. It may suspend.
Status preparePositionedKeys(BaseStatement& statement);

Status sendPositionedKeys(BaseStatement& statement);

/// Fails with 22001 when the client-side static cursor kept the value of the column in its current row cut to the
/// long-column limit: what is left of it cannot stand for the row. Defined with that cursor.
Status checkCachedValueIsWhole(BaseStatement& statement, SQLUSMALLINT column);

} // namespace vantorel
