/*
 * Holds a sort's records in separately allocated buffers, sorts them in place and copies them to
 * and from a file. One running index addresses the records through `at`, so the sorter need not
 * know where a buffer ends. It is a quicksort that leaves stretches of up to six records to an
 * insertion sort, and it promises no order among equal records.
 */
#include "support/store/sort_buffers.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The standard algorithms cannot move records whose length is known only at run time.
class RecordSorter {
public:
    RecordSorter(const SortBuffers& records, const SortKeys& keys, std::size_t startKey)
        : records_(records), keys_(keys), startKey_(startKey) {}

    void quickSort(std::size_t first, std::size_t end) const {
        while (end - first > longestInsertionSort) {
            const std::size_t pivot = partition(first, end - 1);
            // Recursing into the shorter side only bounds the depth by the logarithm of the count.
            if (pivot - first < end - pivot) {
                quickSort(first, pivot);
                first = pivot + 1;
            } else {
                quickSort(pivot + 1, end);
                end = pivot;
            }
        }
        insertionSort(first, end);
    }

private:
    static constexpr std::size_t longestInsertionSort = 6;

    bool less(std::size_t first, std::size_t second) const {
        return keys_.compare(records_.at(first), records_.at(second), startKey_) < 0;
    }

    void swap(std::size_t first, std::size_t second) const {
        // `std::swap_ranges` requires ranges that do not overlap.
        if (first != second) {
            std::byte* record = records_.at(first);
            std::swap_ranges(record, record + records_.recordLength(), records_.at(second));
        }
    }

    std::size_t median(std::size_t a, std::size_t b, std::size_t c) const {
        if (less(b, a)) {
            std::swap(a, b);
        }
        return less(c, a) ? a : less(c, b) ? c : b;
    }

    /// The median of three medians, which sorted, reversed and rising-then-falling input does not mislead.
    std::size_t choosePivot(std::size_t first, std::size_t last) const {
        // With 17 records at 0 to 16 the step is 2, and the picks are 0, 2, 4, then 6, 8, 10, then
        // 12, 14, 16. Below nine records the step is 0, which leaves the first, middle and last.
        const std::size_t step = (last - first) / 8;
        const std::size_t middle = first + (last - first) / 2;
        return median(median(first, first + step, first + 2 * step), median(middle - step, middle, middle + step),
                      median(last - 2 * step, last - step, last));
    }

    /// Both scans stop at records equal to the pivot, so that many equal records split evenly.
    std::size_t partition(std::size_t first, std::size_t last) const {
        // The pivot waits in front, where the scans do not move it. For keys 5 3 8 5 1 with the
        // first 5 as pivot, 8 and 1 change places, both scans meet at the second 5, and the pivot
        // lands at index 3.
        swap(first, choosePivot(first, last));
        std::size_t low = first + 1;
        std::size_t high = last;
        for (;;) {
            while (low <= high && less(low, first)) {
                ++low;
            }
            while (low <= high && less(first, high)) {
                --high;
            }
            if (low >= high) {
                break;
            }
            swap(low++, high--);
        }
        swap(first, high);
        return high;
    }

    void insertionSort(std::size_t first, std::size_t end) const {
        for (std::size_t next = first + 1; next < end; ++next) {
            for (std::size_t index = next; index > first && less(index, index - 1); --index) {
                swap(index, index - 1);
            }
        }
    }

    const SortBuffers& records_;
    const SortKeys& keys_;
    std::size_t startKey_;
};

} // namespace

// A length of 0 counts as 1 to keep the division valid, and a record longer than `bufferSize` gets
// a buffer to itself. A length of 100 gives 655 records per buffer.
SortBuffers::SortBuffers(std::size_t recordLength)
    : recordLength_(std::max<std::size_t>(recordLength, 1)),
      perBuffer_(std::max<std::size_t>(bufferSize / recordLength_, 1)) {}

// The caller makes sure that fewer than `maxBuffers` exist. The count rises only after the
// allocation, so `capacity` covers no missing buffer.
Status SortBuffers::addBuffer() {
    buffers_[bufferCount_] = ramAllocBlock<std::byte>(perBuffer_ * recordLength_);
    if (!buffers_[bufferCount_]) {
        return Status::Failed;
    }
    ++bufferCount_;
    return Status::Ok;
}

void SortBuffers::doSortRange(const SortKeys& keys, std::size_t first, std::size_t end, std::size_t startKey,
                              bool whole) {
    const RecordSorter sorter(*this, keys, startKey);
    if (startKey == 0 || whole) {
        sorter.quickSort(first, end);
        return;
    }
    // Only neighbours form a group. With `startKey` 1 and first keys A A B B A, the groups are
    // records 0 to 1, 2 to 3, and 4 alone.
    while (first < end) {
        std::size_t groupEnd = first + 1;
        while (groupEnd < end && keys.compareLeadingKeys(at(first), at(groupEnd), startKey) == startKey) {
            ++groupEnd;
        }
        sorter.quickSort(first, groupEnd);
        first = groupEnd;
    }
}

Status SortBuffers::writeMergeFile(TemporaryFile& file, std::uint64_t fileRecord, std::size_t count) const {
    // Each buffer needs its own write, as they are not contiguous: 1000 records at 655 per buffer
    // go out as 655 and 345.
    for (std::size_t index = 0; index < count; index += perBuffer_) {
        const std::size_t size = std::min(perBuffer_, count - index) * recordLength_;
        RETURN_IF_FAILED(file.write((fileRecord + index) * recordLength_, {at(index), size}));
    }
    return Status::Ok;
}

// Overwrites the records from index 0 on, so `count` must not exceed `capacity()`.
Status SortBuffers::readMergeFile(TemporaryFile& file, std::uint64_t fileRecord, std::size_t count) {
    for (std::size_t index = 0; index < count; index += perBuffer_) {
        const std::size_t size = std::min(perBuffer_, count - index) * recordLength_;
        RETURN_IF_FAILED(file.read((fileRecord + index) * recordLength_, {at(index), size}));
    }
    return Status::Ok;
}

} // namespace vantorel
