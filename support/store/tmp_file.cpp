/*
 * Caches 2048-byte pages in slots of two, and writes a changed page to the file only when another
 * page needs its place. Reads, writes and lent pointers all go through lookUp, which calls
 * replacePage on a miss. Handing out regions is separate bookkeeping with endMark_ and the sorted
 * freeList_, and touches no page contents. The public operations take the lock, which is not
 * recursive, so the private helpers expect it to be held and must not take it.
 */
#include "support/store/tmp_file.h"

#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::size_t hugePieceSize = 65536;
constexpr std::size_t smallestFreeRegion = 256;
constexpr std::size_t regionAlignment = 4;

// Rounding to 4 turns 5 into 8 and leaves 8 as it is.
constexpr std::uint64_t roundUp(std::uint64_t offset, std::size_t multiple) {
    return (offset + multiple - 1) / multiple * multiple;
}

// Checks the whole range first, so that one that is too long fails before any piece is moved. The
// transfer takes the lock for each piece, so none may be held here.
template <typename Bytes, typename Transfer>
Status inPieces(std::uint64_t offset, Bytes bytes, Transfer transfer) {
    RETURN_IF_FAILED(checkStoreLimit(offset, bytes.size()));
    for (std::size_t done = 0; done < bytes.size(); done += hugePieceSize) {
        RETURN_IF_FAILED(transfer(offset + done, bytes.subspan(done, std::min(hugePieceSize, bytes.size() - done))));
    }
    return Status::Ok;
}

} // namespace

// The default 32768 bytes make 8 slots of two pages; smaller sizes still get one slot.
ZoTmpFile::ZoTmpFile(std::size_t memorySize, StoreLocking locking)
    : slotCount_(std::max<std::size_t>(memorySize / (waysPerSlot * pageSize), 1)),
      lock_(ZoCriticalSectionRecursion::NonRecursive, locking == StoreLocking::Unlocked) {}

Status ZoTmpFile::allocateCache() {
    if (!pageMemory_) {
        pageMemory_ = ramAllocBlock<std::byte>(slotCount_ * waysPerSlot * pageSize);
    }
    return pageMemory_ ? slots_.setCount(slotCount_) : Status::Failed;
}

// Writes the old page out before anything else, so a failed write leaves it cached and still
// marked as changed.
Status ZoTmpFile::replacePage(Way& way, ByteSpan frame, std::uint32_t page, PageUse use) {
    if (way.changed) {
        RETURN_IF_FAILED(file_.write(std::uint64_t{way.page} * pageSize, frame));
        pagesInFile_ = std::max(pagesInFile_, way.page + 1);
    }
    // Forgets the old page before the frame is refilled; otherwise a failed read would leave its
    // number on damaged bytes.
    way = {};
    if (use != PageUse::Overwrite) {
        // Pages are stored at their own offsets. Writing page 5 first makes pagesInFile_ 6, and
        // page 2 then reads as zeros from the gap in the file. Pages past the count are zeroed
        // here without a read.
        if (page < pagesInFile_) {
            RETURN_IF_FAILED(file_.read(std::uint64_t{page} * pageSize, frame));
        } else {
            std::fill(frame.begin(), frame.end(), std::byte{0});
        }
    }
    way.page = page;
    return Status::Ok;
}

// Finds the page's frame, and on a miss gives up the way used less recently. With 8 slots, pages
// 3, 11 and 19 share slot 3: the first two fill its ways, and 19 pushes out 3. Offset 5000 is in
// page 2 at byte 904, so 1144 bytes are lent.
Status ZoTmpFile::lookUp(std::uint64_t offset, PageUse use, ByteSpan& bytes) {
    if (slots_.empty()) {
        RETURN_IF_FAILED(allocateCache());
    }
    const auto page = static_cast<std::uint32_t>(offset / pageSize);
    const std::size_t slotIndex = page % slotCount_;
    Slot& slot = slots_[slotIndex];
    const std::size_t wayIndex = slot.ways[slot.usedLast].page == page ? slot.usedLast : 1 - slot.usedLast;
    Way& way = slot.ways[wayIndex];
    const ByteSpan frame(&pageMemory_[(slotIndex * waysPerSlot + wayIndex) * pageSize], pageSize);
    if (way.page != page) {
        RETURN_IF_FAILED(replacePage(way, frame, page, use));
    }
    slot.usedLast = wayIndex;
    // The mark must outlast later reads, since the file does not have the change yet.
    way.changed = way.changed || use != PageUse::Read;
    bytes = frame.subspan(static_cast<std::size_t>(offset % pageSize));
    return Status::Ok;
}

Status ZoTmpFile::tmpWrite(std::uint64_t offset, ByteView bytes) {
    RETURN_IF_FAILED(checkStoreLimit(offset, bytes.size()));
    const CriticalSectionGuard guard(lock_);
    while (!bytes.empty()) {
        // A page that is overwritten whole need not be read or zeroed first.
        const bool coversPage = offset % pageSize == 0 && bytes.size() >= pageSize;
        ByteSpan room;
        RETURN_IF_FAILED(lookUp(offset, coversPage ? PageUse::Overwrite : PageUse::Change, room));
        const std::size_t count = std::min(room.size(), bytes.size());
        copyBytes(room.data(), bytes.first(count));
        offset += count;
        bytes = bytes.subspan(count);
    }
    // Later regions at the end then start behind the written bytes.
    endMark_ = std::max(endMark_, offset);
    return Status::Ok;
}

// The limit is the largest store, not endMark_, so bytes past the end read as zeros. A read can
// also fail on a write, when it pushes out a changed page.
Status ZoTmpFile::tmpRead(std::uint64_t offset, ByteSpan buffer) {
    if (!rangeFits(offset, buffer.size(), maxStoreLength)) {
        return failOutsideStore();
    }
    const CriticalSectionGuard guard(lock_);
    while (!buffer.empty()) {
        ByteSpan held;
        RETURN_IF_FAILED(lookUp(offset, PageUse::Read, held));
        const std::size_t count = std::min(held.size(), buffer.size());
        copyBytes(buffer.data(), held.first(count));
        offset += count;
        buffer = buffer.subspan(count);
    }
    return Status::Ok;
}

Status ZoTmpFile::writeHuge(std::uint64_t offset, ByteView bytes) {
    return inPieces(offset, bytes, [this](std::uint64_t start, ByteView piece) { return tmpWrite(start, piece); });
}

Status ZoTmpFile::readHuge(std::uint64_t offset, ByteSpan buffer) {
    return inPieces(offset, buffer, [this](std::uint64_t start, ByteSpan piece) { return tmpRead(start, piece); });
}

Status ZoTmpFile::read(std::uint64_t offset, ZoString& text, std::size_t length) {
    text.clear();
    RETURN_IF_FAILED(text.reserve(length));
    const Status status = tmpRead(offset, writableBytesOf(text.data(), length));
    text.setLength(failed(status) ? 0 : length);
    return status;
}

Status ZoTmpFile::tmpPointer(std::uint64_t offset, ByteSpan& bytes, StoreAccess access) {
    bytes = {};
    RETURN_IF_FAILED(checkStoreLimit(offset, 1));
    const CriticalSectionGuard guard(lock_);
    // Write access marks the page as changed now, because the store does not see what is written
    // through the pointer.
    return lookUp(offset, access == StoreAccess::Write ? PageUse::Change : PageUse::Read, bytes);
}

Status ZoTmpFile::reserveAt(std::uint64_t start, std::size_t length, StoreOffset& offset) {
    RETURN_IF_FAILED(checkStoreLimit(start, length));
    offset = static_cast<StoreOffset>(start);
    endMark_ = start + length;
    return Status::Ok;
}

Status ZoTmpFile::getContiguousSpace(std::size_t length, StoreOffset& offset) {
    const CriticalSectionGuard guard(lock_);
    const std::uint64_t start = roundUp(endMark_, regionAlignment);
    // With endMark_ at 1998 the start is 2000: 40 bytes fit in that page, but 100 move on to 2048.
    return reserveAt(pageSize - start % pageSize < length ? roundUp(start, pageSize) : start, length, offset);
}

Status ZoTmpFile::tmpFindSpace(std::size_t length, StoreOffset& offset) {
    const CriticalSectionGuard guard(lock_);
    RETURN_IF_FAILED(allocateCache());
    if (length == allSpace) {
        return reserveAt(endMark_, static_cast<std::size_t>(maxStoreLength - endMark_), offset);
    }
    for (std::size_t index = 0; index < freeList_.getCount(); ++index) {
        TmpSpace& region = freeList_[index];
        if (region.length >= length) {
            offset = region.offset;
            region.offset += static_cast<std::uint32_t>(length);
            region.length -= static_cast<std::uint32_t>(length);
            // The region is cut from its front, which keeps the list sorted. Taking 400 of 600
            // bytes leaves 200, too few to keep.
            if (region.length < smallestFreeRegion) {
                freeList_.deleteAtIndex(index);
            }
            return Status::Ok;
        }
    }
    return reserveAt(endMark_, length, offset);
}

// The bytes of a freed region are not cleared, so its next user may find old contents.
void ZoTmpFile::tmpFreeSpace(StoreOffset offset, std::size_t length) {
    const CriticalSectionGuard guard(lock_);
    if (length == allSpace || std::uint64_t{offset} + length == endMark_) {
        endMark_ = offset;
    } else if (length >= smallestFreeRegion) {
        // A region that cannot be remembered is only lost for reuse, which is no reason to fail the caller.
        const PrivateErrorList unreported;
        ignoreOutcome(freeList_.add({offset, static_cast<std::uint32_t>(length)}));
    }
    coalesce();
}

// After a merge the index stays, so that the grown region is compared with its next neighbour.
// With endMark_ at 1700, free regions 1000 to 1300 and 1300 to 1700 become one, and endMark_ falls
// to 1000.
void ZoTmpFile::coalesce() {
    for (std::size_t index = 1; index < freeList_.getCount();) {
        if (freeList_[index - 1].end() == freeList_[index].offset) {
            freeList_[index - 1].length += freeList_[index].length;
            freeList_.deleteAtIndex(index);
        } else {
            ++index;
        }
    }
    if (!freeList_.empty() && freeList_.back().end() == endMark_) {
        endMark_ = freeList_.removeAtIndex(freeList_.getCount() - 1).offset;
    }
}

void ZoTmpFile::tmpLoseFocus() {
    const CriticalSectionGuard guard(lock_);
    ignoreOutcome(file_.close());
}

void ZoTmpFile::tmpTruncate(bool keepMemory) {
    const CriticalSectionGuard guard(lock_);
    // Changed pages are dropped without being written, since the file goes too.
    slots_.deleteContents();
    if (!keepMemory) {
        pageMemory_.reset();
    }
    freeList_.deleteContents();
    file_.remove();
    // Without this, lookups would try to read pages from the deleted file.
    pagesInFile_ = 0;
    endMark_ = firstOffset;
}

} // namespace vantorel
