/*
 * Collects records of one length, sorts them and hands them out in order. Records fill memory
 * buffers; when no buffer can be added, the contents are sorted, written out as a run, and memory
 * is filled again. The first read ends the adding: without runs it goes through the sorted buffers
 * by index, otherwise the last batch becomes a run too and the merge delivers. `readPos_` counts
 * the records passed either way, and the group calls rest on it. A failure while reading sets
 * `broken_`, after which reads answer EIO.
 */
#include "support/store/sort.h"

#include "support/base/bytes.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cerrno>

namespace vantorel {
namespace {

constexpr std::size_t fewestBuffersForRuns = 2;

} // namespace

Status ZoSort::addKey(const SortKey& key) {
    RETURN_IF_FAILED(keys_.add(key));
    merge_.sortSections();
    return Status::Ok;
}

// Another buffer is preferred; once there is a run, or no buffer can be had, memory is emptied
// into a run. With records of 100 bytes, 64 buffers hold 655 each, so record 41,921 causes the
// first run.
Status ZoSort::makeRoom() {
    if (!merge_.hasRuns() && buffers_.bufferCount() < SortBuffers::maxBuffers && succeeded(buffers_.addBuffer())) {
        return Status::Ok;
    }
    if (buffers_.bufferCount() < fewestBuffersForRuns) {
        return Status::Failed;
    }
    doSort();
    RETURN_IF_FAILED(merge_.writeRun(inMemory_));
    // Cleared only after the run is written, so a failed write keeps the records in memory for
    // another attempt.
    inMemory_ = 0;
    return Status::Ok;
}

Status ZoSort::nextSlot(std::byte*& slot) {
    slot = nullptr;
    if (prepared_ || buffers_.isBorrowed()) {
        return bosMapError(EINVAL);
    }
    if (inMemory_ == buffers_.capacity()) {
        RETURN_IF_FAILED(makeRoom());
    }
    slot = buffers_.at(inMemory_++);
    return Status::Ok;
}

Status ZoSort::addRecord(const void* record) {
    std::byte* slot = nullptr;
    RETURN_IF_FAILED(nextSlot(slot));
    copyBytes(slot, bytesOf(record, buffers_.recordLength()));
    return Status::Ok;
}

void ZoSort::setBuf(std::size_t count, void* records) {
    buffers_.borrow(records);
    inMemory_ = count;
    prepared_ = false;
}

Status ZoSort::track(Status status) {
    broken_ = broken_ || failed(status);
    return status;
}

void ZoSort::moveTo(std::uint64_t position) {
    readPos_ = position;
    standsOnRecord_ = false;
    // Makes the next `getSortedWithCompare` report 0 equal keys instead of comparing across a
    // jump.
    hasPrevious_ = false;
}

Status ZoSort::prepareForGet() {
    if (broken_) {
        return bosMapError(EIO);
    }
    if (prepared_) {
        return Status::Ok;
    }
    doSort();
    prepared_ = true;
    moveTo(0);
    if (!merge_.hasRuns()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(track(merge_.writeRun(inMemory_)));
    return track(merge_.prepareForMerge());
}

Status ZoSort::reSort() {
    RETURN_IF_FAILED(prepareForGet());
    moveTo(0);
    if (merge_.hasRuns()) {
        return track(merge_.reSortWithMerge(startKey_));
    }
    doSort();
    return Status::Ok;
}

Status ZoSort::getSorted(std::byte*& record) {
    record = nullptr;
    RETURN_IF_FAILED(prepareForGet());
    if (merge_.hasRuns()) {
        RETURN_IF_FAILED(track(merge_.getNextRecord(record)));
    } else if (readPos_ < inMemory_) {
        record = buffers_.at(static_cast<std::size_t>(readPos_));
    }
    standsOnRecord_ = record != nullptr;
    readPos_ += standsOnRecord_ ? 1 : 0;
    return Status::Ok;
}

Status ZoSort::getFirstRecord(std::byte*& record) {
    record = nullptr;
    RETURN_IF_FAILED(prepareForGet());
    moveTo(0);
    RETURN_IF_FAILED(track(merge_.rewind()));
    return getSorted(record);
}

// Finds the first record not less than the key. Searching 1, 3, 3, 5 for 3 ends at index 1, the
// first of the equals; searching for 4 ends at index 3 with false, and reading goes on at 5.
bool ZoSort::seekInMemory(const std::byte* key) {
    std::size_t low = 0;
    std::size_t high = inMemory_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keys_.compare(buffers_.at(middle), key) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    moveTo(low);
    return low < inMemory_ && keys_.compare(buffers_.at(low), key) == 0;
}

Status ZoSort::getFirstRecordWithKey(const void* key, std::byte*& record) {
    record = nullptr;
    RETURN_IF_FAILED(prepareForGet());
    const auto* image = static_cast<const std::byte*>(key);
    bool found = false;
    if (merge_.hasRuns()) {
        std::uint64_t recordsBefore = 0;
        RETURN_IF_FAILED(track(merge_.seek(image, recordsBefore, found)));
        moveTo(recordsBefore);
    } else {
        found = seekInMemory(image);
    }
    return found ? getSorted(record) : Status::Ok;
}

Status ZoSort::remember(const std::byte* record) {
    if (record == nullptr) {
        return Status::Ok;
    }
    if (!previous_) {
        previous_ = ramAllocBlock<std::byte>(buffers_.recordLength());
        RETURN_IF_FAILED(track(previous_ ? Status::Ok : Status::Failed));
    }
    copyBytes(previous_.get(), {record, buffers_.recordLength()});
    hasPrevious_ = true;
    return Status::Ok;
}

Status ZoSort::getSortedWithCompare(std::byte*& record, std::size_t& equalKeys) {
    equalKeys = 0;
    RETURN_IF_FAILED(getSorted(record));
    if (record != nullptr && hasPrevious_) {
        equalKeys = keys_.compareLeadingKeys(previous_.get(), record, keys_.count());
    }
    return remember(record);
}

// After five records `readPos_` is 5 and the group starts at index 4. If the ninth record ends it,
// `rangeEnd_` is 8; if the ninth was the last and a further read gave null, it is 9 and the group
// includes that record.
void ZoSort::startResortRange() {
    rangeFirst_ = deliveredPosition();
    merge_.startResortRange();
}

void ZoSort::endResortRange() {
    rangeEnd_ = deliveredPosition();
    merge_.endResortRange();
}

Status ZoSort::resortRange(std::size_t startKey, bool whole) {
    RETURN_IF_FAILED(prepareForGet());
    startKey_ = 0;
    if (merge_.hasRuns()) {
        return track(merge_.resortRange(startKey, whole));
    }
    const auto end = static_cast<std::size_t>(rangeEnd_);
    // The start is capped at the end because `quickSort` subtracts it from the end in unsigned
    // arithmetic, where a negative length would wrap to a huge one.
    buffers_.doSortRange(keys_, std::min(static_cast<std::size_t>(rangeFirst_), end), end, startKey, whole);
    return Status::Ok;
}

Status ZoSort::getFirstRecordInRange(std::byte*& record) {
    record = nullptr;
    RETURN_IF_FAILED(prepareForGet());
    moveTo(rangeFirst_);
    RETURN_IF_FAILED(track(merge_.rewindToRange()));
    RETURN_IF_FAILED(getNextRecordInRange(record));
    // The move cleared the previous record. With the group's first record in its place,
    // `getSortedWithCompare` can compare the next group with this one.
    return remember(record);
}

// The limit is kept here, since the merge runs on past the group by itself.
Status ZoSort::getNextRecordInRange(std::byte*& record) {
    record = nullptr;
    return readPos_ < rangeEnd_ ? getSorted(record) : Status::Ok;
}

} // namespace vantorel
