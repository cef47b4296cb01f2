#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

/// The step of a forward-only cursor to the row that `cursor` names.
Status fetchNextRow(BaseStatement& statement, bool& atEnd);

/// Whether the row on which the cursor stands is to be locked.
inline bool locksCurrentRow(const BaseStatement& statement) {
    return statement.prepared.hasForUpdate || statement.options.concurrency == SQL_CONCUR_LOCK;
}

/// The rows that the application's arrays have now.
inline std::size_t currentRowsetSize(const BaseStatement& statement) {
    const SQLULEN size = statement.cursor.usesExtendedFetch ? statement.options.rowsetSize : statement.ard().arraySize;
    return size != 0 ? size : 1;
}

} // namespace vantorel
