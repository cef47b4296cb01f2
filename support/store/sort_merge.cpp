/*
 * Stores sorted runs end to end in one temporary file and reads them back as one ordered sequence.
 * Each run has a position and a cache of records. A heap orders the runs by the record they stand
 * on; the least is taken off, its record delivered from the cache, and the run put back one step
 * further on the next call. Seeking and sorting again overwrite the sort's buffers, so they must
 * wait until the last run is written. A marked range can be sorted and merged by itself before
 * reading goes on behind it.
 */
#include "support/store/sort_merge.h"

#include "support/base/bytes.h"

#include <algorithm>
#include <utility>

namespace vantorel {

std::byte* MergeInfo::cachedRecord(const MergeSection& section, std::uint64_t place) const {
    return &section.cache[static_cast<std::size_t>(place - section.cacheFirst) * buffers_.recordLength()];
}

// The standard heap keeps the greatest on top, so the comparison is reversed to bring up the
// least. A range sorted as a whole ignores the earlier keys, and its merge must ignore them too.
auto MergeInfo::laterThan() const {
    return [this](const MergeSection* first, const MergeSection* second) {
        return keys_.compare(cachedRecord(*first, first->position), cachedRecord(*second, second->position),
                             inRange_ ? rangeStartKey_ : 0) > 0;
    };
}

Status MergeInfo::writeRun(std::size_t count) {
    MergeSection section;
    section.first = hasRuns() ? sections_.back().end : 0;
    section.end = section.first + count;
    RETURN_IF_FAILED(buffers_.writeMergeFile(runFile_, section.first, count));
    return sections_.add(std::move(section));
}

Status MergeInfo::prepareForMerge() {
    // With a capacity of 41,920 records, 10 runs would get 4,192 each but are held to one buffer's
    // 655; 100 runs get 419.
    cacheSize_ = std::clamp<std::size_t>(buffers_.capacity() / sections_.getCount(), 1, buffers_.perBuffer());
    for (MergeSection& section : sections_) {
        section.cache = ramAllocBlock<std::byte>(cacheSize_ * buffers_.recordLength());
        if (!section.cache) {
            return Status::Failed;
        }
    }
    return rewind();
}

Status MergeInfo::loadCacheForSection(MergeSection& section) {
    if (section.position >= section.cacheFirst && section.position < section.cacheEnd) {
        return Status::Ok;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(cacheSize_, section.end - section.position));
    const std::size_t recordLength = buffers_.recordLength();
    section.cacheFirst = section.position;
    section.cacheEnd = section.position + count;
    return runFile_.read(section.position * recordLength, {section.cache.get(), count * recordLength});
}

Status MergeInfo::activate(MergeSection& section) {
    if (section.position >= (inRange_ ? section.rangeEnd : section.end)) {
        return Status::Ok;
    }
    // The heap compares cached records, so the cache is loaded before the section joins it.
    RETURN_IF_FAILED(loadCacheForSection(section));
    RETURN_IF_FAILED(waiting_.add(&section));
    std::push_heap(waiting_.begin(), waiting_.end(), laterThan());
    return Status::Ok;
}

Status MergeInfo::restart(bool inRange) {
    inRange_ = inRange;
    delivered_ = nullptr;
    waiting_.deleteContents();
    for (MergeSection& section : sections_) {
        RETURN_IF_FAILED(activate(section));
    }
    return Status::Ok;
}

Status MergeInfo::rewind() {
    for (MergeSection& section : sections_) {
        section.position = section.first;
    }
    return restart(false);
}

Status MergeInfo::getNextRecord(std::byte*& record) {
    record = nullptr;
    // The step past the delivered record waits until now because it may reload the cache in which
    // that record lies. Until then the position stays on the record, which the range marks rely
    // on.
    if (MergeSection* section = std::exchange(delivered_, nullptr)) {
        ++section->position;
        RETURN_IF_FAILED(activate(*section));
    }
    // The runs have used up their parts of the range, so a restart without it goes on with what
    // follows.
    if (waiting_.empty() && inRange_) {
        RETURN_IF_FAILED(restart(false));
    }
    if (!waiting_.empty()) {
        std::pop_heap(waiting_.begin(), waiting_.end(), laterThan());
        delivered_ = waiting_.removeAtIndex(waiting_.getCount() - 1);
        record = cachedRecord(*delivered_, delivered_->position);
    }
    return Status::Ok;
}

Status MergeInfo::seekInSection(MergeSection& section, const std::byte* key) {
    std::uint64_t low = section.first;
    std::uint64_t high = section.end;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        RETURN_IF_FAILED(buffers_.readMergeFile(runFile_, middle, 1));
        if (keys_.compare(buffers_.at(0), key) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    section.position = low;
    return Status::Ok;
}

// With runs 1 4 9 and 2 4, key 4 stops each run at its second record: two records lie before, and
// `found` is true.
Status MergeInfo::seek(const std::byte* key, std::uint64_t& recordsBefore, bool& found) {
    recordsBefore = 0;
    found = false;
    for (MergeSection& section : sections_) {
        RETURN_IF_FAILED(seekInSection(section, key));
        recordsBefore += section.position - section.first;
        // The key may be a delivered record, so it is done with before any cache is loaded.
        if (!found && section.position < section.end) {
            RETURN_IF_FAILED(buffers_.readMergeFile(runFile_, section.position, 1));
            found = keys_.compare(buffers_.at(0), key) == 0;
        }
    }
    return restart(false);
}

void MergeInfo::sortSections() {
    std::make_heap(waiting_.begin(), waiting_.end(), laterThan());
}

Status MergeInfo::sortInFile(MergeSection& section, std::uint64_t first, std::uint64_t end, std::size_t startKey,
                             bool whole) {
    if (end <= first + 1) {
        return Status::Ok;
    }
    // The run fitted the buffers when it was written and they do not shrink, so a part of it fits
    // too.
    const auto count = static_cast<std::size_t>(end - first);
    RETURN_IF_FAILED(buffers_.readMergeFile(runFile_, first, count));
    buffers_.doSortRange(keys_, 0, count, startKey, whole);
    // A cache is not read again while the position lies within it, so it needs the new order as
    // well. Sorting places 10 to 19 with 15 to 24 cached copies buffer records 5 to 9.
    for (std::uint64_t place = std::max(first, section.cacheFirst); place < std::min(end, section.cacheEnd); ++place) {
        const std::byte* record = buffers_.at(static_cast<std::size_t>(place - first));
        copyBytes(cachedRecord(section, place), {record, buffers_.recordLength()});
    }
    return buffers_.writeMergeFile(runFile_, first, count);
}

Status MergeInfo::reSortWithMerge(std::size_t startKey) {
    for (MergeSection& section : sections_) {
        RETURN_IF_FAILED(sortInFile(section, section.first, section.end, startKey, false));
    }
    return rewind();
}

void MergeInfo::startResortRange() {
    for (MergeSection& section : sections_) {
        section.rangeFirst = section.position;
    }
}

// The run that delivered last still stands on its record, which therefore stays outside. With runs
// 1 1 2 and 1 3, a range begun at the first 1 and ended at the 2 takes two records from the first
// run and one from the second.
void MergeInfo::endResortRange() {
    for (MergeSection& section : sections_) {
        section.rangeEnd = section.position;
    }
    rangeStartKey_ = 0;
}

Status MergeInfo::resortRange(std::size_t startKey, bool whole) {
    rangeStartKey_ = whole ? startKey : 0;
    for (MergeSection& section : sections_) {
        RETURN_IF_FAILED(sortInFile(section, section.rangeFirst, section.rangeEnd, startKey, whole));
    }
    return Status::Ok;
}

Status MergeInfo::rewindToRange() {
    for (MergeSection& section : sections_) {
        section.position = std::max(section.rangeFirst, section.first);
    }
    return restart(true);
}

} // namespace vantorel
