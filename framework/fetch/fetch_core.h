#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

enum class FetchKind {
    Fetch,
    FetchScroll,
    /// Each row that fails is announced by 01S01, and its diagnostics become warnings.
    ReportingRowErrors,
};

struct FetchRequest {
    SQLSMALLINT orientation = SQL_FETCH_NEXT;
    SQLLEN offset = 0;
    /// At least 1.
    std::size_t rowsetSize = 1;
    FetchKind kind = FetchKind::Fetch;
    SQLULEN* rowsFetched = nullptr;
};

/// Moves the cursor and fills the bound columns and the row statuses. It fails when no row succeeded. A suspended
/// fetch is taken up by another call, whatever its request.
Status fetchRowset(BaseStatement& statement, const FetchRequest& request, bool& noData);

/// Checks that there is a result and that the bindings suit it, and ends the reading of the last column.
Status prepareFetch(BaseStatement& statement);

/// Fills the bound columns' elements for the current row of the rowset, also behind a column that fails.
/// `prepareFetch` has run in the same call.
Status transferBoundColumns(BaseStatement& statement);

} // namespace vantorel
