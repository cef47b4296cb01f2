#pragma once

#include "support/base/array.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/store/store_range.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// A sequence of bytes that grows at its end, in equal blocks of memory that never move.
class MemFile {
public:
    explicit MemFile(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

    StoreOffset length() const { return length_; }

    /// After a failure the length counts what was stored.
    Status append(ByteView bytes);

    /// Copies as much as there is from the offset on, and answers how much that was.
    std::size_t read(std::uint64_t offset, ByteSpan buffer) const;

    /// The bytes from the offset to the end of their block; none at or behind the end.
    ByteView tmpPointer(std::uint64_t offset) const;

    void clear();

private:
    std::size_t blockSize_;
    StoreOffset length_ = 0;
    ZoArrayPVoid blocks_;
};

} // namespace vantorel
