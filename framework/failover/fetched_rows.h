#pragma once

#include "framework/statement/statement.h"
#include "support/store/blk_tmp_file.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

/// What the application has seen of a result: the number of rows fetched and, unless the failover granularity only
/// counts them, a checksum of each, from which a second execution can be shown to give the same rows.
class FetchedRows {
public:
    explicit FetchedRows(BaseStatement& statement) : statement_(statement) {}

    std::uint64_t count() const { return count_; }
    /// Notes the row that the cursor stands on.
    Status record(SQLUSMALLINT status);
    /// Keeps the first rows only.
    void truncate(std::uint64_t count) { count_ = std::min(count_, count); }
    /// Also gives up the memory and the temporary file.
    void release();

    /// Leads the driver over the same rows of a new execution, up to the row that the statement's cursor names. Fails
    /// when a row is missing or differs.
    Status readAgain();

private:
    bool scrolls() const { return statement_.options.cursorType != SQL_CURSOR_FORWARD_ONLY; }
    bool keepsChecksums() const;
    /// A scrolling cursor notes the number of each row too.
    std::size_t recordSize() const;

    std::uint32_t computeRowChecksum();
    Status moveTo(SQLLEN row, bool lock);
    Status stepForward();
    Status readRowAgain(std::uint64_t index);

    BaseStatement& statement_;
    std::uint64_t count_ = 0;
    /// What lies behind the first `count_` records is overwritten by the next.
    std::optional<BlkTmpFile> store_;
    std::vector<std::byte> value_;
};

} // namespace vantorel
