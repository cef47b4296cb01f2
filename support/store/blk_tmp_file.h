#pragma once

#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/store/store_range.h"
#include "support/store/temporary_file.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vantorel {

class ZoSock;
enum class ReadWait;

/// A sequence of bytes that grows at its end. The newest two blocks stay in memory and older ones go to a temporary
/// file, so that it never holds more than four blocks of memory. After a failure it keeps what was placed before.
class BlkTmpFile {
public:
    explicit BlkTmpFile(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

    /// Empties the store and allocates its blocks. The byte order is that of the integer operations.
    Status initialize(std::endian byteOrder = std::endian::little);

    /// Empties the store and keeps its file for the next data.
    Status clear();

    /// Empties the store and deletes its file.
    void clearAndClose();

    StoreOffset length() const { return length_; }

    Status append(ByteView bytes);

    /// Overwrites, and appends what runs past the end. The offset is at most the length.
    Status write(std::uint64_t offset, ByteView bytes);

    /// Fills the buffer; a range that runs past the end is an error.
    Status read(std::uint64_t offset, ByteSpan buffer);

    /// Lends the bytes that lie together from the offset on: at most a block, and none at the end. They are valid until
    /// the next `tmpPointer` or the next change of the store's length.
    Status tmpPointer(std::uint64_t offset, ByteSpan& bytes, StoreAccess access = StoreAccess::Read);

    /// Appends a range of a store, which may be this one.
    Status copy(std::uint64_t sourceOffset, BlkTmpFile& source, std::size_t count);

    /// Keeps the first bytes only.
    Status truncate(std::uint64_t newLength);

    Status appendInt8(std::uint8_t value) { return appendInteger(value); }
    Status appendInt16(std::uint16_t value) { return appendInteger(value); }
    Status appendInt32(std::uint32_t value) { return appendInteger(value); }
    Status appendInt64(std::uint64_t value) { return appendInteger(value); }

    /// Where the integers are read. Each of these reads moves it on, even one that fails, and so does every append.
    std::uint64_t cursor() const { return cursor_; }
    void setCursor(std::uint64_t cursor) { cursor_ = cursor; }

    Status readInt16(std::uint16_t& value) { return readInteger(value, std::endian::little); }
    Status readInt32(std::uint32_t& value) { return readInteger(value, std::endian::little); }
    Status readInt64(std::uint64_t& value) { return readInteger(value, std::endian::little); }

    /// These leave the value's bytes in big-endian order.
    Status readBEInt16(std::uint16_t& value) { return readInteger(value, std::endian::big); }
    Status readBEInt32(std::uint32_t& value) { return readInteger(value, std::endian::big); }
    Status readBEInt64(std::uint64_t& value) { return readInteger(value, std::endian::big); }

    /// Receives until `count` bytes have arrived. It takes more when the socket has them, but never more than
    /// `maxWireTransfer`. When a short wait ends without data, that is a failure unless `timedOut` is given.
    Status appendFromWire(ZoSock& socket, std::size_t count, ReadWait wait, bool* timedOut = nullptr);

    Status writeToWire(std::uint64_t offset, ZoSock& socket, std::size_t count);

    static constexpr std::size_t maxWireTransfer = 32768;

private:
    /// A stretch of the store in a buffer of one block.
    struct Block {
        std::uint64_t end() const { return std::uint64_t{start} + used; }
        bool holds(std::uint64_t offset) const { return offset >= start && offset < end(); }
        ByteSpan from(std::uint64_t offset) const;
        void copyOverlapFrom(std::uint64_t offset, ByteView bytes) const;
        void copyOverlapTo(std::uint64_t offset, ByteSpan target) const;

        RamBlock<std::byte> buffer;
        StoreOffset start = 0;
        std::size_t used = 0;
    };

    template <typename Number>
    Status appendInteger(Number value) {
        const Number stored = byteOrder_ == std::endian::native ? value : reverseBytes(value);
        return append(bytesOf(&stored, sizeof stored));
    }

    template <typename Number>
    Status readInteger(Number& value, std::endian wanted) {
        cursor_ += sizeof value;
        RETURN_IF_FAILED(read(cursor_ - sizeof value, writableBytesOf(&value, sizeof value)));
        value = byteOrder_ == wanted ? value : reverseBytes(value);
        return Status::Ok;
    }

    /// The file holds the bytes in front of the blocks.
    StoreOffset fileLength() const { return previous_.used != 0 ? previous_.start : current_.start; }

    void forgetContents();
    Status allocate(Block& block) const;
    Status makeRoom(ByteSpan& room);
    Status spill();
    void commit(std::size_t count);
    Status load(Block& block, std::uint64_t offset);
    Status readFromFile(std::uint64_t offset, ByteSpan buffer);
    Status writeWindowBack();

    std::size_t blockSize_;
    std::endian byteOrder_ = std::endian::little;
    StoreOffset length_ = 0;
    std::uint64_t cursor_ = 0;
    Block current_;   ///< receives what is appended
    Block previous_;  ///< empty, or the full block in front of the current one
    Block window_;    ///< the copy of file bytes that `tmpPointer` lent
    Block readCache_; ///< the copy of file bytes that serves short reads
    bool windowDirty_ = false;
    TemporaryFile file_;
};

} // namespace vantorel
