#pragma once

#include "support/base/array.h"
#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/store/sort_buffers.h"
#include "support/store/sort_keys.h"
#include "support/store/temporary_file.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The sorted runs of a sort that outgrew its memory, and the merge that reads them in one order.
/// Once the last run is written, the sort's buffers serve as work space. After a failure to read it is of no more use.
class MergeInfo {
public:
    MergeInfo(const SortKeys& keys, SortBuffers& buffers) : keys_(keys), buffers_(buffers) {}

    bool hasRuns() const { return !sections_.empty(); }

    /// Appends the first records of the buffers, which are sorted, as a run. A failure adds nothing.
    Status writeRun(std::size_t count);

    /// Ends the writing of runs.
    Status prepareForMerge();

    Status rewind();

    /// The record is valid until the next call; null after the last.
    Status getNextRecord(std::byte*& record);

    /// Goes on at the first record that is not less than the key, and tells how many lie before it.
    Status seek(const std::byte* key, std::uint64_t& recordsBefore, bool& found);

    /// Restores the order among the runs after the keys changed.
    void sortSections();

    /// Sorts every run again.
    Status reSortWithMerge(std::size_t startKey);

    /// The range starts with the record delivered last, and ends in front of the record delivered last.
    void startResortRange();
    void endResortRange();

    Status resortRange(std::size_t startKey, bool whole);

    /// Reading goes on with the range, in the order that `resortRange` gave it, and then with what follows it.
    Status rewindToRange();

private:
    /// One run. Its places are the numbers of records in the file; an end is the place behind a last record.
    struct MergeSection {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        std::uint64_t position = 0;
        std::uint64_t rangeFirst = 0;
        std::uint64_t rangeEnd = 0;
        std::uint64_t cacheFirst = 0;
        std::uint64_t cacheEnd = 0;
        RamBlock<std::byte> cache;
    };

    std::byte* cachedRecord(const MergeSection& section, std::uint64_t place) const;
    auto laterThan() const;
    Status loadCacheForSection(MergeSection& section);
    Status activate(MergeSection& section);
    Status restart(bool inRange);
    Status seekInSection(MergeSection& section, const std::byte* key);
    Status sortInFile(MergeSection& section, std::uint64_t first, std::uint64_t end, std::size_t startKey, bool whole);

    const SortKeys& keys_;
    SortBuffers& buffers_;
    TemporaryFile runFile_;
    ZoArray<MergeSection> sections_;
    std::size_t cacheSize_ = 1;
    ZoArray<MergeSection*> waiting_;    ///< a heap of the sections that have records left, the least on top
    MergeSection* delivered_ = nullptr; ///< stands on the record delivered last, and is not on the heap
    bool inRange_ = false;
    std::size_t rangeStartKey_ = 0;
};

} // namespace vantorel
