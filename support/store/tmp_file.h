#pragma once

#include "support/base/array.h"
#include "support/base/bytes.h"
#include "support/base/critical_section.h"
#include "support/base/memory.h"
#include "support/base/sorted_array.h"
#include "support/store/store_range.h"
#include "support/store/temporary_file.h"
#include "support/text/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vantorel {

enum class StoreLocking { Locked, Unlocked };

/// Storage that is written and read at any offset. A fixed amount of memory caches its pages, and a changed page that
/// is pushed out goes to a temporary file. Bytes that were never written read as zero. It also hands out regions, so
/// that several users can share it; no region starts at offset 0.
class ZoTmpFile {
public:
    static constexpr std::size_t pageSize = 2048;
    static constexpr std::size_t defaultMemorySize = 32768;

    /// As the length of a region: all the rest of the store.
    static constexpr std::size_t allSpace = std::numeric_limits<StoreOffset>::max();

    /// Nothing is allocated before the first use. A locked store may be used by several threads.
    explicit ZoTmpFile(std::size_t memorySize = defaultMemorySize, StoreLocking locking = StoreLocking::Locked);

    Status tmpWrite(std::uint64_t offset, ByteView bytes);
    Status tmpRead(std::uint64_t offset, ByteSpan buffer);

    /// The same in pieces, between which other threads get their turn.
    Status writeHuge(std::uint64_t offset, ByteView bytes);
    Status readHuge(std::uint64_t offset, ByteSpan buffer);

    /// The string becomes the bytes of the range; it is empty after a failure.
    Status read(std::uint64_t offset, ZoString& text, std::size_t length);

    /// Lends the bytes from the offset to the end of their page, until the next operation on the store by any thread.
    Status tmpPointer(std::uint64_t offset, ByteSpan& bytes, StoreAccess access = StoreAccess::Read);

    /// Reserves a region at the end, aligned to four bytes and within one page when it is no longer than a page.
    Status getContiguousSpace(std::size_t length, StoreOffset& offset);

    /// Reserves the first free region that is long enough, or else a new one at the end.
    Status tmpFindSpace(std::size_t length, StoreOffset& offset);

    /// Gives a region back. A short one is not worth remembering, unless it is the last.
    void tmpFreeSpace(StoreOffset offset, std::size_t length);

    /// Closes the file until it is needed again.
    void tmpLoseFocus();

    /// Empties the store and deletes its file.
    void tmpTruncate(bool keepMemory = false);

private:
    static constexpr std::uint32_t noPage = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t waysPerSlot = 2;
    static constexpr std::uint64_t firstOffset = 1;

    struct Way {
        std::uint32_t page = noPage;
        bool changed = false;
    };

    struct Slot {
        std::array<Way, waysPerSlot> ways;
        std::size_t usedLast = waysPerSlot - 1;
    };

    /// A free region.
    struct TmpSpace {
        std::uint64_t end() const { return std::uint64_t{offset} + length; }
        int compare(const TmpSpace& other) const { return (offset > other.offset) - (offset < other.offset); }

        StoreOffset offset = 0;
        std::uint32_t length = 0;
    };

    enum class PageUse { Read, Change, Overwrite };

    Status allocateCache();
    Status lookUp(std::uint64_t offset, PageUse use, ByteSpan& bytes);
    Status replacePage(Way& way, ByteSpan frame, std::uint32_t page, PageUse use);
    Status reserveAt(std::uint64_t start, std::size_t length, StoreOffset& offset);
    void coalesce();

    std::size_t slotCount_;
    RamBlock<std::byte> pageMemory_;
    ZoArray<Slot> slots_;
    std::uint32_t pagesInFile_ = 0;
    std::uint64_t endMark_ = firstOffset; ///< the first offset never handed out or written
    ZoSortedArray<TmpSpace> freeList_;
    TemporaryFile file_;
    ZoCriticalSection lock_;
};

} // namespace vantorel
