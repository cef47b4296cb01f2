#pragma once

// Bookmarks that are row numbers, for a driver that has none of its own.

#include "framework/statement/statement.h"

#include <cstdint>

namespace vantorel {

inline bool usesRowNumberBookmarks(const BaseStatement& statement) {
    return statement.cursorFeatures().has(CursorFeature::EmulatedBookmarks);
}

/// The bookmark of the current row.
Status deliverRowNumber(BaseStatement& statement, SQLSMALLINT cType, const BaseOutString& output);

/// The row that SQL_ATTR_FETCH_BOOKMARK_PTR names. The bookmark has the form in which column 0 is bound, and without
/// a binding 32 bits.
Status readFetchBookmark(BaseStatement& statement, std::int64_t& row);

} // namespace vantorel
