#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel {

/// The query data of an open query that is still to be read, in one block: each query block's rows are appended
/// behind the unread rest of the block before, so a row or a value that crosses a block boundary lies in one piece.
///
/// The current row's bytes stay where the row began until the next row is marked, also while query blocks are
/// appended behind them: its values are read back as views at offsets from the row's start (`rowBytes`), valid
/// until the next `append`, `markRow` or `discard`.
class DrdaRowBlock {
public:
    ByteView unread() const { return ByteView(bytes_).subspan(position_); }
    std::size_t available() const { return bytes_.size() - position_; }
    bool empty() const { return position_ == bytes_.size(); }

    /// Bytes that a reader has taken; at most `available()`.
    void consume(std::size_t count) { position_ += count; }
    /// The current row begins at the read position; the bytes before it may go at the next `append`.
    void markRow() { rowStart_ = position_; }
    /// Where the read position lies in the current row.
    std::size_t rowOffset() const { return position_ - rowStart_; }
    /// Bytes of the current row that were read, at `offset` from its start; false when the row no longer holds them
    /// (its data was dropped).
    [[nodiscard]] bool rowBytes(std::uint32_t offset, std::uint32_t count, ByteView& bytes) const {
        // Of two 32-bit numbers, the sum does not wrap.
        if (std::uint64_t{offset} + count > position_ - rowStart_) {
            return false;
        }
        bytes = ByteView(bytes_.data() + rowStart_ + offset, count);
        return true;
    }
    /// Appends the data of the next query block; the bytes before the current row are dropped first.
    Status append(ByteView bytes);
    /// Drops everything unread, and the current row.
    void discard() {
        bytes_.clear();
        position_ = 0;
        rowStart_ = 0;
    }

private:
    std::vector<std::byte> bytes_;
    std::size_t position_ = 0;
    std::size_t rowStart_ = 0;
};

} // namespace vantorel
