#pragma once

#include "drda/wire/read_buffer.h"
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
///
/// A query block that comes while nothing is left to read is read where the reply buffer holds it (`takeHeld`); the
/// block copies what it still needs of it only when the reply buffer is about to change, or when a later block is
/// appended behind it.
class DrdaRowBlock final : public DrdaReplyBorrower {
public:
    DrdaRowBlock() = default;
    DrdaRowBlock(const DrdaRowBlock&) = delete;
    DrdaRowBlock& operator=(const DrdaRowBlock&) = delete;
    ~DrdaRowBlock() { stopBorrowing(); }

    ByteView unread() const { return held_.subspan(position_); }
    std::size_t available() const { return held_.size() - position_; }
    bool empty() const { return position_ == held_.size(); }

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
        bytes = held_.subspan(rowStart_ + offset, count);
        return true;
    }
    /// Appends the data of the next query block; the bytes before the current row are dropped first.
    Status append(ByteView bytes);
    /// Takes the next `count` bytes of the reply as the block, read in place where the reply holds them, when
    /// nothing of the block is left to read; the caller reads no row from the block now. `taken` is false, with
    /// nothing read, when the bytes cannot be taken so.
    Status takeHeld(DrdaNetReadBuffer& reply, std::size_t count, bool& taken);
    /// Drops everything unread, and the current row.
    void discard() {
        stopBorrowing();
        bytes_.clear();
        held_ = {};
        position_ = 0;
        rowStart_ = 0;
    }

    void replyChanging() override;

private:
    bool borrowing() const { return lender_ != nullptr; }
    void stopBorrowing() {
        if (lender_ != nullptr) {
            lender_->stopLending(*this);
            lender_ = nullptr;
        }
    }

    /// The bytes: `bytes_`, or the reply's own while `lender_` is set.
    ByteView held_;
    std::vector<std::byte> bytes_;
    DrdaNetReadBuffer* lender_ = nullptr;
    std::size_t position_ = 0;
    std::size_t rowStart_ = 0;
};

} // namespace vantorel
