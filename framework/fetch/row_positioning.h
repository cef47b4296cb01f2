#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

/// Whether SQL_ATTR_MAX_ROWS leaves the row out of the result.
inline bool isBeyondMaxRows(const BaseStatement& statement, SQLLEN row) {
    return statement.options.maxRows != 0 && static_cast<SQLULEN>(row) > statement.options.maxRows;
}

/// The step of a forward-only cursor to the row that `cursor` names. Inline, since each row of a rowset takes it.
inline Status fetchNextRow(BaseStatement& statement, bool& atEnd) {
    CursorPosition& cursor = statement.cursor;
    atEnd = cursor.endReached || isBeyondMaxRows(statement, cursor.currentRow());
    if (atEnd) {
        return Status::Ok;
    }
    if (statement.servesCatalogResult()) [[unlikely]] {
        atEnd = !statement.catalogInfo->nextRow();
        return Status::Ok;
    }
    RETURN_IF_FAILED(statement.fetchRow(atEnd));
    cursor.endReached = atEnd && !statement.resume.isSuspended();
    return Status::Ok;
}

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
