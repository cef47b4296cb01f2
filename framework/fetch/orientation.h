#pragma once

#include "framework/fetch/fetch_core.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vantorel {

/// Beyond every row, and small enough that a few such distances can be added.
inline constexpr std::int64_t farthestRow =
    std::min<std::int64_t>(std::numeric_limits<SQLLEN>::max(), std::int64_t{1} << 60);

/// Where a rowset of `size` rows that begins at `row` starts: before the start for a row before the first, after the
/// end for one from which the rowset would reach beyond every row.
inline SQLLEN rowsetStartAt(std::int64_t row, std::int64_t size) {
    if (row < 1) {
        return CursorPosition::beforeStart;
    }
    return row <= farthestRow - size ? static_cast<SQLLEN>(row) : CursorPosition::afterEnd;
}

/// Moves `cursor.rowsetStart` to where the request leads, which may be before the start or after the end. Whether the
/// result has that row is for the fetch to find out. After a failure it is where it was.
Status resolveOrientation(BaseStatement& statement, const FetchRequest& request);

/// The same, with the step of SQL_FETCH_NEXT from a rowset, which nearly every fetch makes, taken here: the rowset
/// after the last one, by the same rule as the general code. Every other move, and sizes beyond the reach of that
/// arithmetic, go the general way.
inline Status moveToRequestedRowset(BaseStatement& statement, const FetchRequest& request) {
    CursorPosition& cursor = statement.cursor;
    if (request.orientation == SQL_FETCH_NEXT && cursor.rowsetStart > 0 &&
        cursor.lastRowsetSize <= static_cast<std::uint64_t>(farthestRow) &&
        request.rowsetSize <= static_cast<std::uint64_t>(farthestRow)) [[likely]] {
        cursor.rowsetStart =
            rowsetStartAt(std::int64_t{cursor.rowsetStart} + static_cast<std::int64_t>(cursor.lastRowsetSize),
                          static_cast<std::int64_t>(request.rowsetSize));
        return Status::Ok;
    }
    return resolveOrientation(statement, request);
}

} // namespace vantorel
