#pragma once

#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/store/store_range.h"
#include "support/store/temporary_file.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// Collects one value in a buffer, and moves it to a temporary file when it outgrows that.
class SpillBuffer {
public:
    explicit SpillBuffer(std::size_t bufferSize) : bufferSize_(std::max<std::size_t>(bufferSize, 1)) {}

    StoreOffset total() const { return fileLength_ + static_cast<StoreOffset>(used_); }
    bool isInFile() const { return fileLength_ != 0; }

    Status append(ByteView bytes);

    /// Lends the buffer's free room, which is never empty, and takes the bytes that were written into it.
    Status lend(ByteSpan& room);
    Status commit(std::size_t count);

    /// Ends the value: it then lies wholly in the buffer, or wholly in the file, which is closed until it is read.
    Status finish();

    /// For reading a finished value. While that is in the file, the buffer is the reader's to use.
    ByteSpan buffer() const { return {buffer_.get(), buffer_ ? bufferSize_ : 0}; }
    TemporaryFile& file() { return file_; }

    /// Forgets the value. The file stays, empty and closed.
    Status makeEmpty();

    /// Forgets the value and deletes the file.
    void removeFile();

    /// Gives up the buffer too.
    void freeMemory();

private:
    Status writeToFile(ByteView bytes);
    Status flush();

    std::size_t bufferSize_;
    RamBlock<std::byte> buffer_;
    std::size_t used_ = 0;
    StoreOffset fileLength_ = 0;
    TemporaryFile file_;
};

} // namespace vantorel
