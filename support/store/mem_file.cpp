#include "support/store/mem_file.h"

#include <algorithm>

namespace vantorel {

Status MemFile::append(ByteView bytes) {
    RETURN_IF_FAILED(checkStoreLimit(length_, bytes.size()));
    while (!bytes.empty()) {
        const std::size_t used = length_ % blockSize_;
        if (used == 0) {
            RamBlock<std::byte> block = ramAllocBlock<std::byte>(blockSize_);
            RETURN_IF_FAILED(block ? blocks_.add(std::move(block)) : Status::Failed);
        }
        const std::size_t count = std::min(blockSize_ - used, bytes.size());
        copyBytes(&blocks_.back()[used], bytes.first(count));
        length_ += static_cast<StoreOffset>(count);
        bytes = bytes.subspan(count);
    }
    return Status::Ok;
}

std::size_t MemFile::read(std::uint64_t offset, ByteSpan buffer) const {
    std::size_t done = 0;
    while (done < buffer.size() && offset + done < length_) {
        const ByteView piece = tmpPointer(offset + done);
        const std::size_t count = std::min(piece.size(), buffer.size() - done);
        copyBytes(&buffer[done], piece.first(count));
        done += count;
    }
    return done;
}

ByteView MemFile::tmpPointer(std::uint64_t offset) const {
    if (offset >= length_) {
        return {};
    }
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t inBlock = start % blockSize_;
    return {&blocks_[start / blockSize_][inBlock], std::min<std::size_t>(length_ - start, blockSize_ - inBlock)};
}

void MemFile::clear() {
    blocks_.shrink(0);
    length_ = 0;
}

} // namespace vantorel
