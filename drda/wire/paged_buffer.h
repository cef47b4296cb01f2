#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/os/file.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

/// A growable byte stream that keeps its tail in one memory block and moves older bytes to a temporary file once the
/// block would outgrow its limit. Offsets are 64-bit; a read gives the bytes last written at its offsets, wherever
/// they lie. The file is unlinked as soon as it is made, so nothing is left behind.
///
/// A failure leaves what the stream held and has been posted.
class DrdaPagedBuffer {
public:
    static constexpr std::size_t defaultPageSize = 65536;
    static constexpr std::size_t pagesInMemory = 64;

    explicit DrdaPagedBuffer(std::size_t pageSize = defaultPageSize);
    DrdaPagedBuffer(const DrdaPagedBuffer&) = delete;
    DrdaPagedBuffer& operator=(const DrdaPagedBuffer&) = delete;
    ~DrdaPagedBuffer();

    std::size_t pageSize() const { return pageSize_; }
    /// At least one page.
    void setMemoryLimit(std::size_t bytes);
    std::size_t memoryLimit() const { return memoryLimit_; }

    /// Empties the stream; the memory block and the file stay for reuse. With `zero` the used memory is wiped first.
    void clear(bool zero = false);

    std::uint64_t size() const { return fileLength_ + used_; }
    bool spilled() const { return fileLength_ != 0; }
    /// The first offset that the memory block holds; the bytes before it lie in the file.
    std::uint64_t memoryStart() const { return fileLength_; }

    /// The parse or write position of the owner; appends move it on.
    std::uint64_t position = 0;

    Status append(ByteView bytes);
    /// Room at the end of the stream for at most `count` bytes that are written there in place; it can be smaller, but
    /// holds one byte at least. Valid until the next change of the stream. `commitTail` appends what was written.
    Status tailRoom(std::size_t count, ByteSpan& room);
    /// The first `count` bytes of the room that `tailRoom` gave now belong to the stream.
    void commitTail(std::size_t count) {
        assert(used_ + count <= block_.size());
        used_ += count;
        position += count;
    }
    Status appendZeros(std::size_t count);
    Status putByte(std::uint8_t value) { return append(bytesOf(&value, 1)); }
    /// Big-endian.
    Status putShort(std::uint16_t value);
    Status putInt(std::uint32_t value);
    Status putLong(std::uint64_t value);

    /// At `size()` this appends; a range that reaches past the end overwrites what is held and appends the rest.
    Status writeAt(std::uint64_t offset, ByteView bytes);
    /// Fails with nothing copied when the bytes are not all held.
    Status readAt(std::uint64_t offset, ByteSpan out);
    /// The bytes held contiguously at `offset`, valid until the next change of the stream or the next `map`. It never
    /// reaches from the file into the memory block. Empty outside the stream.
    ByteView map(std::uint64_t offset);
    /// Appends `count` bytes of another stream.
    Status appendFrom(DrdaPagedBuffer& source, std::uint64_t offset, std::uint64_t count);
    /// Moves the bytes from `start` on `count` bytes up and zeroes the gap.
    Status insertGap(std::uint64_t start, std::size_t count);
    /// Drops the bytes from `newSize` on.
    Status truncate(std::uint64_t newSize);

private:
    Status makeRoom(std::size_t count);
    Status spillToFile();
    Status openFile();
    Status writeFile(std::uint64_t offset, ByteView bytes);
    Status readFile(std::uint64_t offset, ByteSpan out);
    void dropCache() { cacheLength_ = 0; }

    std::size_t pageSize_;
    std::size_t memoryLimit_;
    std::vector<std::byte> block_;
    std::size_t used_ = 0;
    /// The spill file, without a name once it is open.
    OsFile file_;
    std::uint64_t fileLength_ = 0;
    std::vector<std::byte> cache_;
    std::uint64_t cacheOffset_ = 0;
    std::size_t cacheLength_ = 0;
};

/// A small growable array for decoded values. Room grows in steps of `growthStep`.
class DrdaHeapBuffer {
public:
    static constexpr std::size_t initialCapacity = 128;
    static constexpr std::size_t growthStep = 1024;

    DrdaHeapBuffer();

    /// Room for `count` bytes behind the position.
    Status reserve(std::size_t count) { return reserveFrom(position, count); }
    /// Room for `count` bytes behind the mark.
    Status reserveAtMark(std::size_t count) { return reserveFrom(mark, count); }
    /// Grows the array first when the position passes its end.
    Status setPosition(std::size_t newPosition);
    /// The callers reserve first; the debug build checks it.
    void advance(std::size_t count) {
        assert(position + count <= bytes_.size());
        position += count;
    }

    std::size_t capacity() const { return bytes_.size(); }
    std::byte* pointerAt(std::size_t offset) {
        assert(offset <= bytes_.size());
        return bytes_.data() + offset;
    }
    std::uint8_t byteAt(std::size_t offset) const {
        assert(offset < bytes_.size());
        return std::to_integer<std::uint8_t>(bytes_[offset]);
    }
    std::uint8_t currentByte() const { return byteAt(position); }

    std::size_t mark = 0;
    std::size_t position = 0;

private:
    Status reserveFrom(std::size_t from, std::size_t count);

    std::vector<std::byte> bytes_;
};

} // namespace vantorel
