/*
 * Gathers bytes in a memory buffer and moves them to the end of a file when it is full. The
 * content is the file's `fileLength_` bytes followed by the buffer's `used_` bytes. Callers either
 * append bytes, or fill the room that `lend` gives and report the amount with `commit`.
 */
#include "support/store/spill_buffer.h"

#include <algorithm>

namespace vantorel {

Status SpillBuffer::writeToFile(ByteView bytes) {
    RETURN_IF_FAILED(file_.write(fileLength_, bytes));
    // Advanced only after success, so a failed write can be repeated at the same offset.
    fileLength_ += static_cast<StoreOffset>(bytes.size());
    return Status::Ok;
}

Status SpillBuffer::flush() {
    if (used_ != 0) {
        RETURN_IF_FAILED(writeToFile(buffer().first(used_)));
        used_ = 0;
    }
    return Status::Ok;
}

Status SpillBuffer::lend(ByteSpan& room) {
    if (!buffer_) {
        buffer_ = ramAllocBlock<std::byte>(bufferSize_);
        if (!buffer_) {
            return Status::Failed;
        }
    }
    if (used_ == bufferSize_) {
        RETURN_IF_FAILED(flush());
    }
    room = buffer().subspan(used_);
    return Status::Ok;
}

Status SpillBuffer::commit(std::size_t count) {
    RETURN_IF_FAILED(checkStoreLimit(total(), count));
    used_ += count;
    return Status::Ok;
}

Status SpillBuffer::append(ByteView bytes) {
    // Checked for the whole length first, so that a refusal adds nothing.
    RETURN_IF_FAILED(checkStoreLimit(total(), bytes.size()));
    while (!bytes.empty()) {
        ByteSpan room;
        RETURN_IF_FAILED(lend(room));
        // With nothing buffered, a long rest can skip the buffer and stay in order. With 40 of 100
        // bytes used, appending 250 copies 60, flushes, and writes 190 directly.
        if (used_ == 0 && bytes.size() > bufferSize_) {
            return writeToFile(bytes);
        }
        const std::size_t count = std::min(room.size(), bytes.size());
        copyBytes(room.data(), bytes.first(count));
        used_ += count;
        bytes = bytes.subspan(count);
    }
    return Status::Ok;
}

Status SpillBuffer::finish() {
    if (!isInFile()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(flush());
    return file_.close();
}

Status SpillBuffer::makeEmpty() {
    const bool fileHoldsData = isInFile();
    used_ = 0;
    fileLength_ = 0;
    if (fileHoldsData) {
        RETURN_IF_FAILED(file_.makeEmpty());
    }
    return file_.close();
}

void SpillBuffer::removeFile() {
    used_ = 0;
    fileLength_ = 0;
    file_.remove();
}

void SpillBuffer::freeMemory() {
    removeFile();
    // The next `lend` allocates the buffer again.
    buffer_.reset();
}

} // namespace vantorel
