#pragma once

#include "framework/diag/errors.h"
#include "oracle/cursor/statement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Or8Connection;

/// A statement of the driver's own on a cursor that it owns: text parameters bound by position, text columns of a
/// given width, rows read block by block. Values are text in UTF-16; a NULL value is none.
class InternalQuery {
public:
    explicit InternalQuery(Or8Connection& connection);
    ~InternalQuery();
    InternalQuery(const InternalQuery&) = delete;
    InternalQuery& operator=(const InternalQuery&) = delete;

    /// Binds a text value to marker `position` (from 1) of the next run.
    void bindText(std::uint32_t position, std::u16string_view value);
    /// Binds raw bytes, a ROWID for one.
    void bindBytes(std::uint32_t position, OracleType type, std::span<const std::byte> value);
    /// Each result column comes as text of at most `width` bytes in the session's code page.
    void defineText(std::uint32_t width);
    void defineBytes(OracleType type, std::uint32_t width);

    /// Runs the text with the binds, and for a query fetches the first block of `rowsPerFetch` rows.
    [[nodiscard]] Status run(std::u16string_view text, std::uint32_t rowsPerFetch = 1);
    /// Moves to the next row, fetching a block when the buffered ones are used up.
    [[nodiscard]] Status next(bool& atEnd);
    /// Column `column` (from 0) of the current row.
    [[nodiscard]] std::optional<std::u16string> text(std::size_t column) const;
    [[nodiscard]] std::optional<ByteView> bytes(std::size_t column) const;
    /// Rows that the last run affected.
    std::uint64_t rowCount() const;
    TTCStmt* cursor() const { return cursor_.get(); }

private:
    struct Bind;
    struct Column;
    Status defineColumns();
    Status fetchBlock();

    Or8Connection& connection_;
    std::unique_ptr<TTCStmt> cursor_;
    std::vector<Bind> binds_;
    std::vector<Column> columns_;
    std::uint32_t rowsPerFetch_ = 1;
    std::uint32_t rowsInBlock_ = 0;
    std::uint32_t row_ = 0;
    /// The cursor's count of rows fetched before the block at hand.
    std::uint64_t fetchedBefore_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

} // namespace vantorel
