#pragma once

// What the statement keeps of a cursor that the server holds for it.
//
// A scrollable or updatable result is run as a server cursor through the cursor procedures: sp_cursoropen (or
// sp_cursorprepare, sp_cursorexecute and sp_cursorprepexec for a prepared statement) opens it, sp_cursorfetch moves
// it and returns a rowset, sp_cursoroption names it for WHERE CURRENT OF, and sp_cursorclose and
// sp_cursorunprepare release it. Every row of a cursor ends in a hidden column that tells the row's state.

#include "framework/diag/odbc.h"

#include <cstdint>

namespace vantorel {

/// The kind of cursor asked of the server; the server answers with the kind that it grants.
enum class TdsScrollOption : std::int32_t {
    None = 0,
    Keyset = 0x1,
    Dynamic = 0x2,
    ForwardOnly = 0x4,
    Static = 0x8,
};

/// Added to the scroll option of a cursor whose statement has parameters.
inline constexpr std::int32_t tdsParameterizedCursor = 0x1000;

/// The concurrency options sent for each of the application's concurrencies.
enum class TdsCursorConcurrency : std::int32_t {
    /// READ_ONLY, ALLOW_DIRECT and READ_ONLY_ACCEPTABLE: what a static cursor is opened with.
    StaticReadOnly = 0x12001,
    ReadOnly = 0x2001,
    ScrollLocks = 0x6002,
    OptimisticByRowVersions = 0x6004,
    OptimisticByValues = 0x6008,
};

/// How sp_cursorfetch moves the cursor.
enum class TdsFetchType : std::int32_t {
    First = 0x1,
    Next = 0x2,
    Absolute = 0x10,
    Relative = 0x20,
};

/// The options of sp_cursoroption that the driver sets.
enum class TdsCursorOptionCode : std::int32_t { CursorName = 2 };

/// The values of the hidden last column of a cursor row.
enum TdsCursorRowStatus : std::int32_t {
    Fetched = 0x1,
    Missing = 0x2,
    Added = 0x10,
    Updated = 0x20,
};

/// The statement's server cursor.
struct TdsServerCursor {
    /// A cursor is open on the server; its handle is the statement's server handle.
    bool open = false;
    /// The handle that sp_cursorprepare or sp_cursorprepexec returned; 0 for none.
    std::int32_t preparedHandle = 0;
    /// The scroll options that the server granted.
    std::int32_t grantedScroll = 0;
    /// The row on which the server's rowset starts; 0 before the first fetch.
    SQLLEN currentRow = 0;
    /// The status of the row that the last fetch made current.
    SQLUSMALLINT lastFetchStatus = SQL_ROW_NOROW;
    /// The reply of the last fetch still has rows of its rowset.
    bool rowsetInReply = false;
};

/// The status of a fetched cursor row, from the value of its hidden status column.
constexpr SQLUSMALLINT tdsCursorRowStatus(std::int32_t value) {
    if (value == TdsCursorRowStatus::Fetched) {
        return SQL_ROW_SUCCESS;
    }
    if ((value & TdsCursorRowStatus::Missing) != 0) {
        return SQL_ROW_DELETED;
    }
    if ((value & TdsCursorRowStatus::Updated) != 0) {
        return SQL_ROW_UPDATED;
    }
    if ((value & TdsCursorRowStatus::Added) != 0) {
        return SQL_ROW_ADDED;
    }
    return SQL_ROW_SUCCESS_WITH_INFO;
}

} // namespace vantorel
