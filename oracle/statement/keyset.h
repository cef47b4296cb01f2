#pragma once

#include "oracle/cursor/statement.h"
#include "support/base/status.h"

#include <sql.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Or8Statement;

/// One ROWID of a keyset, as the server gives it.
using RowId = std::array<std::byte, 20>;

/// The query of the ROWIDs of a query's rows. None for a query whose rows have no ROWID of their own (DISTINCT, an
/// aggregate at any depth, an analytic function, ROWNUM, a positional ORDER BY, no FROM) or that binds a parameter
/// before its WHERE clause.
[[nodiscard]] std::optional<std::u16string> keysetRowIdQuery(std::u16string_view select);
/// The query of one row of the select list by its ROWID, bound as :n1. None for unbalanced parentheses.
[[nodiscard]] std::optional<std::u16string> keysetRowQuery(std::u16string_view select);

/// A keyset cursor through ROWIDs: the ROWIDs of the result's rows, and the cursor of the single-row query that
/// reads a row by its ROWID.
class OracleKeyset {
public:
    /// Rows that one fetch of ROWIDs asks for.
    static constexpr std::uint32_t rowIdsPerFetch = 2000;

    /// Puts the ROWID query on the statement's cursor and describes it; a failure makes the cursor static.
    [[nodiscard]] Status buildQuery(Or8Statement& statement);
    /// Runs the ROWID query and keeps every ROWID.
    [[nodiscard]] Status load(Or8Statement& statement);
    /// Makes the cursor of the single-row query, once, with its ROWID parameter bound.
    [[nodiscard]] Status prepareRowQuery(Or8Statement& statement);
    /// Row `row` (from 1) read again: SQL_ROW_SUCCESS, SQL_ROW_DELETED when it is gone, SQL_ROW_NOROW beyond the
    /// keyset.
    [[nodiscard]] Status fetchRow(Or8Statement& statement, SQLLEN row, SQLUSMALLINT& status);

    /// Forgets the ROWIDs.
    void clearRows() {
        rowIds.clear();
        filled = false;
    }

    std::unique_ptr<TTCStmt> cursor;
    std::vector<RowId> rowIds;
    /// `rowIds` holds the result's ROWIDs.
    bool filled = false;
    /// The value of the row query's ROWID parameter.
    RowId rowIdParameter{};

private:
    TTCBind* rowIdBind_ = nullptr;
    std::int16_t rowIdIndicator_ = 0;
    std::uint16_t rowIdLength_ = sizeof(RowId);
    /// Where the ROWID query's fetches land.
    TTCDefine* rowIdDefine_ = nullptr;
    std::vector<std::byte> fetchedRowIds_;
    std::vector<std::int16_t> fetchedIndicators_;
    std::vector<std::uint16_t> fetchedLengths_;
};

} // namespace vantorel
