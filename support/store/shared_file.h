#pragma once

#include "support/base/array.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/store/tmp_file.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// A file of bytes made of regions of a store that it shares with others. The store outlives it.
class ZoSharedFile {
public:
    static constexpr std::size_t regionSize = 4096;

    explicit ZoSharedFile(ZoTmpFile& store) : store_(store) {}
    ZoSharedFile(const ZoSharedFile&) = delete;
    ZoSharedFile& operator=(const ZoSharedFile&) = delete;
    ~ZoSharedFile() { truncate(); }

    /// The offset lies in a region that the file holds, or in the next.
    Status write(std::uint64_t offset, ByteView bytes);

    /// The range lies in the regions that the file holds.
    Status read(std::uint64_t offset, ByteSpan buffer);

    /// Gives every region back.
    void truncate();

private:
    Status addRegion();
    std::uint64_t storeOffsetOf(std::uint64_t offset) const;
    std::uint64_t heldLength() const { return std::uint64_t{regions_.getCount()} * regionSize; }

    ZoTmpFile& store_;
    ZoArray<StoreOffset> regions_;
};

} // namespace vantorel
