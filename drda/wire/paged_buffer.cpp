/*
 * Keeps a byte stream in two adjoining parts: the first fileLength_ bytes in a temporary file, the
 * next used_ bytes at the front of block_. Appends go through makeRoom, which grows the block up
 * to memoryLimit_ and after that spills the whole block, so the file part stays contiguous and in
 * front. Reads and overwrites split their range at fileLength_, and map serves the file part
 * through a one-window cache that must be dropped whenever bytes already in the file change.
 * DrdaHeapBuffer is a separate, memory-only array whose callers reserve room before they advance.
 */
#include "drda/wire/paged_buffer.h"

#include "drda/wire/messages.h"
#include "support/errors/errors.h"
#include "support/os/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::size_t growthFactor = 4;

} // namespace

// A page size of 0 becomes 1, which keeps memoryLimit_ above zero; with a limit of 0, append would
// cut pieces of no bytes and not end. memoryLimit_ is computed from pageSize_, so pageSize_ must
// stay declared first.
DrdaPagedBuffer::DrdaPagedBuffer(std::size_t pageSize)
    : pageSize_(std::max<std::size_t>(pageSize, 1)), memoryLimit_(pageSize_ * pagesInMemory) {}

DrdaPagedBuffer::~DrdaPagedBuffer() = default;

void DrdaPagedBuffer::setMemoryLimit(std::size_t bytes) {
    memoryLimit_ = std::max(bytes, pageSize_);
}

// The file is cut only if something was spilled. Should the cut fail, its old bytes do no harm to
// the stream, since the next spill writes from offset 0 again.
void DrdaPagedBuffer::clear(bool zero) {
    if (zero && used_ != 0) {
        std::memset(block_.data(), 0, used_);
    }
    used_ = 0;
    position = 0;
    dropCache();
    if (fileLength_ != 0) {
        // The file stays open for the next spill; its bytes are no longer part of the stream.
        ignoreOutcome(::ftruncate(file_.descriptor(), 0));
        fileLength_ = 0;
    }
}

// Makes block_ hold `count` bytes behind used_, and may reallocate or spill, so earlier views of
// the block end here. Callers pass at most memoryLimit_, because a larger piece would not fit even
// an empty block.
Status DrdaPagedBuffer::makeRoom(std::size_t count) {
    const std::size_t needed = used_ + count;
    if (needed <= block_.size()) {
        return Status::Ok;
    }
    if (needed <= memoryLimit_) {
        // Grows by factors of four from one page: with 65536-byte pages, a need of 70000 gives
        // 262144. The last step is cut to the limit.
        std::size_t grown = std::max(block_.size(), pageSize_);
        while (grown < needed) {
            grown *= growthFactor;
        }
        block_.resize(std::min(grown, memoryLimit_));
        return Status::Ok;
    }
    // Older bytes make way on the disk; the block is filled afresh.
    if (used_ != 0) {
        RETURN_IF_FAILED(spillToFile());
    }
    if (block_.size() < std::min(count, memoryLimit_)) {
        block_.resize(std::min(std::max(count, pageSize_), memoryLimit_));
    }
    return Status::Ok;
}

// Input larger than the limit goes in pieces, each of which can fit the block after a spill.
// `bytes` must not point into this stream, since makeRoom may move or refill the block it would be
// read from.
Status DrdaPagedBuffer::append(ByteView bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), memoryLimit_);
        RETURN_IF_FAILED(makeRoom(piece));
        copyBytes(block_.data() + used_, bytes.first(piece));
        used_ += piece;
        position += piece;
        bytes = bytes.subspan(piece);
    }
    return Status::Ok;
}

Status DrdaPagedBuffer::tailRoom(std::size_t count, ByteSpan& room) {
    // A count of 0 still gives one byte of room, and a large one is cut to the limit. used_ stays
    // as it is until commitTail, so room that is not committed is simply overwritten later.
    const std::size_t piece = std::clamp<std::size_t>(count, 1, memoryLimit_);
    RETURN_IF_FAILED(makeRoom(piece));
    room = ByteSpan(block_).subspan(used_, piece);
    return Status::Ok;
}

Status DrdaPagedBuffer::appendZeros(std::size_t count) {
    static constexpr std::array<std::byte, 256> zeros{};
    while (count != 0) {
        const std::size_t piece = std::min(count, zeros.size());
        RETURN_IF_FAILED(append(ByteView(zeros).first(piece)));
        count -= piece;
    }
    return Status::Ok;
}

Status DrdaPagedBuffer::putShort(std::uint16_t value) {
    std::array<std::byte, 2> bytes;
    storeBigEndian<std::uint16_t>(bytes.data(), value);
    return append(bytes);
}

Status DrdaPagedBuffer::putInt(std::uint32_t value) {
    std::array<std::byte, 4> bytes;
    storeBigEndian<std::uint32_t>(bytes.data(), value);
    return append(bytes);
}

Status DrdaPagedBuffer::putLong(std::uint64_t value) {
    std::array<std::byte, 8> bytes;
    storeBigEndian<std::uint64_t>(bytes.data(), value);
    return append(bytes);
}

// Splits the range into a file part, a memory part and an appended rest. With 100 bytes in the
// file and 50 in memory, 80 bytes at offset 90 put 10 in the file, 50 in the block and 20 behind
// it. An offset past the end is refused, as it would leave a hole.
Status DrdaPagedBuffer::writeAt(std::uint64_t offset, ByteView bytes) {
    if (offset > size()) {
        return fail(DrdaWireMessage::MalformedReply);
    }
    dropCache();
    if (offset < fileLength_) {
        const std::size_t inFile =
            static_cast<std::size_t>(std::min<std::uint64_t>(fileLength_ - offset, bytes.size()));
        RETURN_IF_FAILED(writeFile(offset, bytes.first(inFile)));
        bytes = bytes.subspan(inFile);
        offset += inFile;
        if (bytes.empty()) {
            return Status::Ok;
        }
    }
    const std::size_t inMemory = static_cast<std::size_t>(std::min<std::uint64_t>(size() - offset, bytes.size()));
    copyBytes(block_.data() + (offset - fileLength_), bytes.first(inMemory));
    // append moves the position on, but an overwrite must leave the owner's position where it was.
    const std::uint64_t keptPosition = position;
    RETURN_IF_FAILED(append(bytes.subspan(inMemory)));
    position = keptPosition;
    return Status::Ok;
}

Status DrdaPagedBuffer::readAt(std::uint64_t offset, ByteSpan out) {
    // The length is compared with what is left rather than added to the offset, so a huge offset
    // cannot wrap round and pass.
    if (offset > size() || out.size() > size() - offset) {
        return fail(DrdaWireMessage::MalformedReply);
    }
    if (offset < fileLength_) {
        const std::size_t inFile = static_cast<std::size_t>(std::min<std::uint64_t>(fileLength_ - offset, out.size()));
        RETURN_IF_FAILED(readFile(offset, out.first(inFile)));
        out = out.subspan(inFile);
        offset += inFile;
        if (out.empty()) {
            return Status::Ok;
        }
    }
    copyBytes(out.data(), ByteView(block_).subspan(static_cast<std::size_t>(offset - fileLength_), out.size()));
    return Status::Ok;
}

ByteView DrdaPagedBuffer::map(std::uint64_t offset) {
    if (offset >= size()) {
        return {};
    }
    if (offset >= fileLength_) {
        const auto start = static_cast<std::size_t>(offset - fileLength_);
        return ByteView(block_).subspan(start, used_ - start);
    }
    // Appends and spills leave this window valid, because they add bytes behind those already in
    // the file.
    if (cacheLength_ != 0 && offset >= cacheOffset_ && offset < cacheOffset_ + cacheLength_) {
        const auto start = static_cast<std::size_t>(offset - cacheOffset_);
        return ByteView(cache_).subspan(start, cacheLength_ - start);
    }
    // The window starts at the offset asked for, not at a page boundary. With 65536-byte pages and
    // 100000 bytes in the file, offset 50000 loads 50000 bytes, and a later call for 60000 is
    // served from them.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(pageSize_, fileLength_ - offset));
    cache_.resize(std::max(cache_.size(), length));
    if (failed(readFile(offset, ByteSpan(cache_).first(length)))) {
        dropCache();
        return {};
    }
    cacheOffset_ = offset;
    cacheLength_ = length;
    return ByteView(cache_).first(length);
}

// Copies window by window, since map stops at the end of its cache and at the border between file
// and memory. An empty window before `count` is reached means the range is not held or could not
// be read.
Status DrdaPagedBuffer::appendFrom(DrdaPagedBuffer& source, std::uint64_t offset, std::uint64_t count) {
    while (count != 0) {
        const ByteView window = source.map(offset);
        if (window.empty()) {
            return fail(DrdaWireMessage::MalformedReply);
        }
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), count));
        RETURN_IF_FAILED(append(window.first(piece)));
        offset += piece;
        count -= piece;
    }
    return Status::Ok;
}

Status DrdaPagedBuffer::insertGap(std::uint64_t start, std::size_t count) {
    if (start > size()) {
        return fail(DrdaWireMessage::MalformedReply);
    }
    const std::uint64_t keptPosition = position;
    const std::uint64_t oldSize = size();
    RETURN_IF_FAILED(appendZeros(count));
    // This is tested after appendZeros, which may have spilled the bytes that were in memory
    // before. In the block, inserting 3 at 4 into 10 bytes moves bytes 4 to 9 to 7 to 12.
    if (start >= fileLength_) {
        std::byte* const from = block_.data() + (start - fileLength_);
        std::memmove(from + count, from, static_cast<std::size_t>(oldSize - start));
        std::memset(from, 0, count);
    } else {
        // Moves from the end down, a window at a time, so that nothing is overwritten before it has moved.
        std::vector<std::byte> window(std::min<std::uint64_t>(pageSize_, std::max<std::uint64_t>(oldSize - start, 1)));
        std::uint64_t end = oldSize;
        while (end > start) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), end - start));
            end -= piece;
            RETURN_IF_FAILED(readAt(end, ByteSpan(window).first(piece)));
            RETURN_IF_FAILED(writeAt(end + count, ByteView(window).first(piece)));
        }
        std::fill(window.begin(), window.end(), std::byte{0});
        for (std::uint64_t at = start; at < start + count;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), start + count - at));
            RETURN_IF_FAILED(writeAt(at, ByteView(window).first(piece)));
            at += piece;
        }
    }
    position = keptPosition;
    return Status::Ok;
}

// With 100 bytes in the file and 50 in memory, a new size of 120 keeps 20 in memory, while 60
// empties the block and shortens the file to 60. A size at or past the end changes nothing.
Status DrdaPagedBuffer::truncate(std::uint64_t newSize) {
    if (newSize >= size()) {
        return Status::Ok;
    }
    dropCache();
    if (newSize >= fileLength_) {
        used_ = static_cast<std::size_t>(newSize - fileLength_);
    } else {
        // The memory block then starts where the file ends, empty.
        used_ = 0;
        fileLength_ = newSize;
        if (::ftruncate(file_.descriptor(), static_cast<off_t>(newSize)) != 0) {
            return bosMapError(errno);
        }
    }
    position = std::min(position, newSize);
    return Status::Ok;
}

Status DrdaPagedBuffer::openFile() {
    RETURN_IF_FAILED(bosFileOpen(std::string_view{}, FileOpen::Temporary, file_));
    // Nobody else needs the name: the bytes live as long as the descriptor.
    ::unlink(file_.name().c_str());
    return Status::Ok;
}

Status DrdaPagedBuffer::spillToFile() {
    if (!file_.isOpen()) {
        RETURN_IF_FAILED(openFile());
    }
    // The counts change only after the write has succeeded, so a failed spill leaves the stream
    // readable as before.
    RETURN_IF_FAILED(writeFile(fileLength_, ByteView(block_).first(used_)));
    fileLength_ += used_;
    used_ = 0;
    return Status::Ok;
}

// pwrite may take fewer bytes than asked, so the loop goes on behind what was written and repeats
// a call that a signal interrupted.
Status DrdaPagedBuffer::writeFile(std::uint64_t offset, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(file_.descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return bosMapError(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return Status::Ok;
}

Status DrdaPagedBuffer::readFile(std::uint64_t offset, ByteSpan out) {
    while (!out.empty()) {
        const ssize_t got = ::pread(file_.descriptor(), out.data(), out.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An end of file here means the file is shorter than fileLength_ says; errno is not set
        // then, so EIO stands for it.
        if (got <= 0) {
            return bosMapError(got < 0 ? errno : EIO);
        }
        out = out.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return Status::Ok;
}

DrdaHeapBuffer::DrdaHeapBuffer() : bytes_(initialCapacity) {}

// The steps are counted from `count` alone, which suffices as long as `from` lies within the
// array. At 128 bytes, 50 more from 100 need 150, so one step gives 1152.
Status DrdaHeapBuffer::reserveFrom(std::size_t from, std::size_t count) {
    if (bytes_.size() >= from + count) {
        return Status::Ok;
    }
    const std::size_t steps = (count + growthStep - 1) / growthStep;
    bytes_.resize(bytes_.size() + steps * growthStep);
    return Status::Ok;
}

Status DrdaHeapBuffer::setPosition(std::size_t newPosition) {
    if (newPosition > bytes_.size()) {
        bytes_.resize(newPosition + 4);
    }
    position = newPosition;
    return Status::Ok;
}

} // namespace vantorel
