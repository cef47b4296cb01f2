#pragma once

#include "support/base/status.h"
#include "support/store/tmp_file.h"

#include <sql.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

class Or8Statement;

/// The rows of a static cursor, cached whole in a temporary store that stays in memory up to 32 KiB.
///
/// A row is each result column in turn: its 16-bit indicator, its 16-bit returned length when the column has a
/// lengths block, then its value: for LONG, LOB and named-type columns a 32-bit length and that many bytes (a LOB's
/// first bytes, as many as the column's element holds), for every other column its element. Reading a row back puts
/// each value into the first element of its column, never more than that element holds.
class OracleStaticCache {
public:
    OracleStaticCache() : rows(32768, StoreLocking::Unlocked) {}

    /// Reads the statement's whole result into the cache, from the rows that came with the execute (`prefetched`)
    /// on. A cache that cannot be written ends early, with warning 01S02, at the last whole row.
    [[nodiscard]] Status fill(Or8Statement& statement, std::optional<std::uint32_t> prefetched);
    /// Row `row` (from 1) into the first elements of the defines: SQL_ROW_SUCCESS, or SQL_ROW_NOROW beyond the end.
    [[nodiscard]] Status readRow(Or8Statement& statement, SQLLEN row, SQLUSMALLINT& status);
    void clear();

    /// The code page of column `number`'s cached CLOB bytes, or `fallback` when it has none.
    std::int32_t lobCodePage(std::size_t number, std::int32_t fallback) const {
        return number < lobCodePages.size() && lobCodePages[number] != 0 ? lobCodePages[number] : fallback;
    }

    ZoTmpFile rows;
    std::uint64_t rowCount = 0;
    std::uint64_t bytesUsed = 0;
    /// Where each cached row starts.
    std::vector<std::uint64_t> rowOffsets;
    std::vector<std::int32_t> lobCodePages;

private:
    Status cacheBufferedRows(Or8Statement& statement, std::uint32_t count, bool& written);
    Status cacheLob(Or8Statement& statement, std::size_t number, std::uint32_t row);

    /// One row on its way into or out of the cache; it only grows.
    std::vector<std::byte> scratch_;
};

} // namespace vantorel
