#pragma once

#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/store/sort_keys.h"
#include "support/store/temporary_file.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The records that a sort holds in memory, numbered across its buffers.
class SortBuffers {
public:
    static constexpr std::size_t bufferSize = 65536;
    static constexpr std::size_t maxBuffers = 64;

    explicit SortBuffers(std::size_t recordLength);

    std::size_t recordLength() const { return recordLength_; }
    std::size_t perBuffer() const { return perBuffer_; }
    std::size_t bufferCount() const { return bufferCount_; }
    std::size_t capacity() const { return bufferCount_ * perBuffer_; }
    bool isBorrowed() const { return borrowed_ != nullptr; }

    std::byte* at(std::size_t index) const {
        return isBorrowed() ? borrowed_ + index * recordLength_
                            : &buffers_[index / perBuffer_][index % perBuffer_ * recordLength_];
    }

    Status addBuffer();

    /// Works in the caller's array instead.
    void borrow(void* records) { borrowed_ = static_cast<std::byte*>(records); }

    /// Sorts the records from `first` up to `end` in place by the keys from `startKey` on. Unless `whole` is set, each
    /// stretch of records that agree in the keys before that one is sorted by itself.
    void doSortRange(const SortKeys& keys, std::size_t first, std::size_t end, std::size_t startKey, bool whole);

    /// These move the first `count` records to and from the file, where they start at record `fileRecord`.
    Status writeMergeFile(TemporaryFile& file, std::uint64_t fileRecord, std::size_t count) const;
    Status readMergeFile(TemporaryFile& file, std::uint64_t fileRecord, std::size_t count);

private:
    std::size_t recordLength_;
    std::size_t perBuffer_;
    std::array<RamBlock<std::byte>, maxBuffers> buffers_;
    std::size_t bufferCount_ = 0;
    std::byte* borrowed_ = nullptr;
};

} // namespace vantorel
