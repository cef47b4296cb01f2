#pragma once

#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/store/sort_buffers.h"
#include "support/store/sort_keys.h"
#include "support/store/sort_merge.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// Sorts records of one length. It holds 4 MB of them in memory; more go to a temporary file in sorted runs, which
/// reading merges. Records are added before the first is read. A delivered record is valid until the next call, and
/// null stands for none. Once reading has failed, it keeps failing.
class ZoSort {
public:
    explicit ZoSort(std::size_t recordLength) : buffers_(recordLength) {}

    /// Only before the first record is added.
    void setRecordLength(std::size_t length) { buffers_ = SortBuffers(length); }

    Status addKey(const SortKey& key);

    /// Sorting then orders only the records that agree in the keys before this one.
    void setStartKey(std::size_t key) { startKey_ = key; }

    /// Adds a record that the caller fills in before the next call.
    Status nextSlot(std::byte*& slot);
    Status addRecord(const void* record);

    /// In place of adding records: the caller's array is sorted where it is.
    void setBuf(std::size_t count, void* records);

    /// Sorts, unless that was done. The first read does so too.
    Status sortBuf() { return prepareForGet(); }

    /// Sorts again by the present keys; reading starts again.
    Status reSort();

    Status getSorted(std::byte*& record);
    Status getFirstRecord(std::byte*& record);
    Status getNextRecord(std::byte*& record) { return getSorted(record); }

    /// The first record whose keys equal those of a record image. Reading goes on behind it, or when there is none, at
    /// the first greater record.
    Status getFirstRecordWithKey(const void* key, std::byte*& record);

    /// Also tells how many leading keys the record shares with the one that this delivered before.
    Status getSortedWithCompare(std::byte*& record, std::size_t& equalKeys);

    /// A group starts with the record delivered last. It ends in front of the record delivered last, or with the last
    /// of all when reading has answered null.
    void startResortRange();
    void endResortRange();

    /// Sorts the group by the keys from `startKey` on: as a whole, or each stretch that agrees in the keys before.
    Status resortRange(std::size_t startKey, bool whole);

    /// These read the group; behind it `getSorted` goes on with the first record of the next.
    Status getFirstRecordInRange(std::byte*& record);
    Status getNextRecordInRange(std::byte*& record);

private:
    Status makeRoom();
    Status prepareForGet();
    Status track(Status status);
    void doSort() { buffers_.doSortRange(keys_, 0, inMemory_, startKey_, false); }
    void moveTo(std::uint64_t position);
    bool seekInMemory(const std::byte* key);
    Status remember(const std::byte* record);
    std::uint64_t deliveredPosition() const { return readPos_ - (standsOnRecord_ ? 1 : 0); }

    SortKeys keys_;
    SortBuffers buffers_;
    MergeInfo merge_{keys_, buffers_};
    std::size_t startKey_ = 0;
    std::size_t inMemory_ = 0;
    std::uint64_t readPos_ = 0;
    std::uint64_t rangeFirst_ = 0;
    std::uint64_t rangeEnd_ = 0;
    RamBlock<std::byte> previous_;
    bool hasPrevious_ = false;
    bool standsOnRecord_ = false;
    bool prepared_ = false;
    bool broken_ = false;
};

} // namespace vantorel
