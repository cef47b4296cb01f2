#include "support/store/shared_file.h"

#include <algorithm>

namespace vantorel {
namespace {

std::size_t countInRegion(std::uint64_t offset, std::size_t count) {
    return std::min(count, ZoSharedFile::regionSize - static_cast<std::size_t>(offset % ZoSharedFile::regionSize));
}

} // namespace

std::uint64_t ZoSharedFile::storeOffsetOf(std::uint64_t offset) const {
    return regions_[static_cast<std::size_t>(offset / regionSize)] + offset % regionSize;
}

Status ZoSharedFile::addRegion() {
    StoreOffset region = 0;
    RETURN_IF_FAILED(store_.tmpFindSpace(regionSize, region));
    const Status status = regions_.add(region);
    if (failed(status)) {
        store_.tmpFreeSpace(region, regionSize);
    }
    return status;
}

Status ZoSharedFile::write(std::uint64_t offset, ByteView bytes) {
    if (offset >= heldLength() + regionSize) {
        return failOutsideStore();
    }
    while (!bytes.empty()) {
        if (offset >= heldLength()) {
            RETURN_IF_FAILED(addRegion());
        }
        const std::size_t count = countInRegion(offset, bytes.size());
        RETURN_IF_FAILED(store_.tmpWrite(storeOffsetOf(offset), bytes.first(count)));
        offset += count;
        bytes = bytes.subspan(count);
    }
    return Status::Ok;
}

Status ZoSharedFile::read(std::uint64_t offset, ByteSpan buffer) {
    if (!rangeFits(offset, buffer.size(), heldLength())) {
        return failOutsideStore();
    }
    while (!buffer.empty()) {
        const std::size_t count = countInRegion(offset, buffer.size());
        RETURN_IF_FAILED(store_.tmpRead(storeOffsetOf(offset), buffer.first(count)));
        offset += count;
        buffer = buffer.subspan(count);
    }
    return Status::Ok;
}

void ZoSharedFile::truncate() {
    for (const StoreOffset region : regions_) {
        store_.tmpFreeSpace(region, regionSize);
    }
    regions_.deleteContents();
}

} // namespace vantorel
