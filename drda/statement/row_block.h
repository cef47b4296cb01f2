#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <vector>

namespace vantorel {

/// The query data of an open query that is still to be read, in one block: each query block's rows are appended
/// behind the unread rest of the block before, so a row or a value that crosses a block boundary lies in one piece.
/// Decoders read views of `unread()`, valid until the next `append`.
class DrdaRowBlock {
public:
    ByteView unread() const { return ByteView(bytes_).subspan(position_); }
    std::size_t available() const { return bytes_.size() - position_; }
    bool empty() const { return position_ == bytes_.size(); }

    /// Bytes that a reader has taken; at most `available()`.
    void consume(std::size_t count) { position_ += count; }
    /// Appends the data of the next query block; the bytes already read are dropped first.
    Status append(ByteView bytes);
    /// Drops everything unread.
    void discard() {
        bytes_.clear();
        position_ = 0;
    }

private:
    std::vector<std::byte> bytes_;
    std::size_t position_ = 0;
};

} // namespace vantorel
