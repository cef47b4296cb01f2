#include "support/store/blk_tmp_file.h"

#include "support/errors/errors.h"
#include "support/net/messages.h"
#include "support/net/sock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t copyPieceSize = 4096;

/// Copies the bytes that two stretches of the store have in common.
void copyOverlap(std::uint64_t targetOffset, ByteSpan target, std::uint64_t sourceOffset, ByteView source) {
    const std::uint64_t first = std::max(targetOffset, sourceOffset);
    const std::uint64_t end = std::min(targetOffset + target.size(), sourceOffset + source.size());
    if (first < end) {
        std::memmove(&target[static_cast<std::size_t>(first - targetOffset)],
                     &source[static_cast<std::size_t>(first - sourceOffset)], static_cast<std::size_t>(end - first));
    }
}

/// How many of the bytes from the offset on lie in front of the limit.
std::size_t countBelow(std::uint64_t limit, std::uint64_t offset, std::size_t count) {
    return offset < limit ? static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - offset)) : 0;
}

} // namespace

ByteSpan BlkTmpFile::Block::from(std::uint64_t offset) const {
    return ByteSpan(buffer.get(), used).subspan(static_cast<std::size_t>(offset - start));
}

void BlkTmpFile::Block::copyOverlapFrom(std::uint64_t offset, ByteView bytes) const {
    copyOverlap(start, from(start), offset, bytes);
}

void BlkTmpFile::Block::copyOverlapTo(std::uint64_t offset, ByteSpan target) const {
    copyOverlap(offset, target, start, from(start));
}

Status BlkTmpFile::initialize(std::endian byteOrder) {
    byteOrder_ = byteOrder;
    RETURN_IF_FAILED(clear());
    RETURN_IF_FAILED(allocate(current_));
    return allocate(previous_);
}

Status BlkTmpFile::allocate(Block& block) const {
    if (!block.buffer) {
        block.buffer = ramAllocBlock<std::byte>(blockSize_);
    }
    return block.buffer ? Status::Ok : Status::Failed;
}

void BlkTmpFile::forgetContents() {
    for (Block* block : {&current_, &previous_, &window_, &readCache_}) {
        block->start = 0;
        block->used = 0;
    }
    windowDirty_ = false;
    length_ = 0;
    cursor_ = 0;
}

Status BlkTmpFile::clear() {
    const bool fileHoldsData = fileLength() != 0;
    forgetContents();
    return fileHoldsData ? file_.makeEmpty() : Status::Ok;
}

void BlkTmpFile::clearAndClose() {
    forgetContents();
    file_.remove();
}

Status BlkTmpFile::spill() {
    RETURN_IF_FAILED(allocate(previous_));
    RETURN_IF_FAILED(file_.write(fileLength(), previous_.from(previous_.start)));
    std::swap(previous_, current_);
    current_.start = length_;
    current_.used = 0;
    return Status::Ok;
}

Status BlkTmpFile::makeRoom(ByteSpan& room) {
    RETURN_IF_FAILED(current_.used == blockSize_ ? spill() : allocate(current_));
    room = ByteSpan(current_.buffer.get(), blockSize_).subspan(current_.used);
    return Status::Ok;
}

void BlkTmpFile::commit(std::size_t count) {
    current_.used += count;
    length_ += static_cast<StoreOffset>(count);
}

Status BlkTmpFile::append(ByteView bytes) {
    RETURN_IF_FAILED(checkStoreLimit(length_, bytes.size()));
    while (!bytes.empty()) {
        ByteSpan room;
        RETURN_IF_FAILED(makeRoom(room));
        const std::size_t count = std::min(room.size(), bytes.size());
        copyBytes(room.data(), bytes.first(count));
        commit(count);
        cursor_ += count;
        bytes = bytes.subspan(count);
    }
    return Status::Ok;
}

Status BlkTmpFile::write(std::uint64_t offset, ByteView bytes) {
    RETURN_IF_FAILED(checkStoreLimit(offset, bytes.size()));
    if (offset > length_) {
        return failOutsideStore();
    }
    if (const std::size_t inFile = countBelow(fileLength(), offset, bytes.size()); inFile != 0) {
        if (failed(file_.write(offset, bytes.first(inFile)))) {
            readCache_.used = 0;
            return Status::Failed;
        }
    }
    for (const Block* block : {&readCache_, &window_, &previous_, &current_}) {
        block->copyOverlapFrom(offset, bytes);
    }
    return append(bytes.subspan(countBelow(length_, offset, bytes.size())));
}

Status BlkTmpFile::load(Block& block, std::uint64_t offset) {
    RETURN_IF_FAILED(allocate(block));
    const std::size_t count = countBelow(fileLength(), offset, blockSize_);
    block.used = 0;
    RETURN_IF_FAILED(file_.read(offset, {block.buffer.get(), count}));
    block.start = static_cast<StoreOffset>(offset);
    block.used = count;
    return Status::Ok;
}

Status BlkTmpFile::readFromFile(std::uint64_t offset, ByteSpan buffer) {
    if (buffer.size() > blockSize_) {
        return file_.read(offset, buffer);
    }
    if (!readCache_.holds(offset) || offset + buffer.size() > readCache_.end()) {
        RETURN_IF_FAILED(load(readCache_, offset));
    }
    readCache_.copyOverlapTo(offset, buffer);
    return Status::Ok;
}

Status BlkTmpFile::read(std::uint64_t offset, ByteSpan buffer) {
    if (!rangeFits(offset, buffer.size(), length_)) {
        return failOutsideStore();
    }
    if (const std::size_t inFile = countBelow(fileLength(), offset, buffer.size()); inFile != 0) {
        RETURN_IF_FAILED(readFromFile(offset, buffer.first(inFile)));
        if (windowDirty_) {
            window_.copyOverlapTo(offset, buffer);
        }
    }
    previous_.copyOverlapTo(offset, buffer);
    current_.copyOverlapTo(offset, buffer);
    return Status::Ok;
}

Status BlkTmpFile::writeWindowBack() {
    if (windowDirty_) {
        const ByteView bytes = window_.from(window_.start);
        RETURN_IF_FAILED(file_.write(window_.start, bytes));
        readCache_.copyOverlapFrom(window_.start, bytes);
        windowDirty_ = false;
    }
    return Status::Ok;
}

Status BlkTmpFile::tmpPointer(std::uint64_t offset, ByteSpan& bytes, StoreAccess access) {
    bytes = {};
    if (offset > length_) {
        return failOutsideStore();
    }
    RETURN_IF_FAILED(writeWindowBack());
    if (offset >= fileLength()) {
        bytes = (previous_.holds(offset) ? previous_ : current_).from(offset);
        return Status::Ok;
    }
    if (!window_.holds(offset)) {
        RETURN_IF_FAILED(load(window_, offset));
    }
    windowDirty_ = access == StoreAccess::Write;
    bytes = window_.from(offset);
    return Status::Ok;
}

Status BlkTmpFile::copy(std::uint64_t sourceOffset, BlkTmpFile& source, std::size_t count) {
    if (!rangeFits(sourceOffset, count, source.length_)) {
        return failOutsideStore();
    }
    RETURN_IF_FAILED(checkStoreLimit(length_, count));
    std::array<std::byte, copyPieceSize> buffer;
    for (std::size_t done = 0; done < count;) {
        const ByteSpan piece(buffer.data(), std::min(buffer.size(), count - done));
        RETURN_IF_FAILED(source.read(sourceOffset + done, piece));
        RETURN_IF_FAILED(append(piece));
        done += piece.size();
    }
    return Status::Ok;
}

Status BlkTmpFile::truncate(std::uint64_t newLength) {
    if (newLength >= length_) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(writeWindowBack());
    if (newLength < fileLength()) {
        // Loading aside leaves the store as it was when the file cannot be read.
        RETURN_IF_FAILED(load(readCache_, newLength - newLength % blockSize_));
        std::swap(current_, readCache_);
        previous_.used = 0;
    } else if (newLength < current_.start) {
        std::swap(current_, previous_);
        previous_.used = 0;
    }
    readCache_.used = 0;
    window_.used = 0;
    length_ = static_cast<StoreOffset>(newLength);
    cursor_ = newLength;
    current_.used = length_ - current_.start;
    return Status::Ok;
}

Status BlkTmpFile::appendFromWire(ZoSock& socket, std::size_t count, ReadWait wait, bool* timedOut) {
    if (timedOut != nullptr) {
        *timedOut = false;
    }
    std::size_t total = 0;
    while (total < std::min(count, maxWireTransfer)) {
        ByteSpan room;
        RETURN_IF_FAILED(checkStoreLimit(length_, 1));
        RETURN_IF_FAILED(makeRoom(room));
        room = room.first(countBelow(maxStoreLength, length_, std::min(room.size(), maxWireTransfer - total)));
        std::size_t received = 0;
        const ZoNetStatus status = socket.readPipe(room, received, wait);
        if (status == ZoNetStatus::Ok) {
            commit(received);
            total += received;
        } else if (status == ZoNetStatus::NothingArrived && timedOut != nullptr) {
            *timedOut = true;
            return Status::Ok;
        } else if (status != ZoNetStatus::TimedOut) {
            return Status::Failed;
        }
    }
    cursor_ += total;
    return Status::Ok;
}

Status BlkTmpFile::writeToWire(std::uint64_t offset, ZoSock& socket, std::size_t count) {
    if (!rangeFits(offset, count, length_)) {
        addError(NetMessage::DataIncomplete);
        ZoErrorKeeper::appendTextToLastError(" writeToWire underflow");
        return Status::Failed;
    }
    while (count != 0) {
        const Block* block = previous_.holds(offset) ? &previous_ : &current_;
        if (offset < fileLength()) {
            if (!readCache_.holds(offset)) {
                RETURN_IF_FAILED(load(readCache_, offset));
            }
            if (windowDirty_) {
                readCache_.copyOverlapFrom(window_.start, window_.from(window_.start));
            }
            block = &readCache_;
        }
        const ByteView piece = block->from(offset).first(countBelow(block->end(), offset, count));
        if (failed(socket.writePipe(piece))) {
            return Status::Failed;
        }
        offset += piece.size();
        count -= piece.size();
    }
    return Status::Ok;
}

} // namespace vantorel
