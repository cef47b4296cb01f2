#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/os/file.h"

#include <cstdint>

namespace vantorel {

/// A file that only its owner can read, made by the first write and deleted with this object.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { remove(); }

    Status write(std::uint64_t offset, ByteView bytes);

    /// Fills the buffer; a file that ends before that is an error.
    Status read(std::uint64_t offset, ByteSpan buffer);

    /// Gives up the descriptor; the next write or read opens the file again.
    Status close() { return bosFileClose(file_); }

    /// Cuts the file to no bytes, if there is one.
    Status makeEmpty();

    /// Deletes the file, if there is one. It posts nothing, since no data is lost when that fails.
    void remove();

private:
    bool exists() const { return !file_.name().empty(); }
    Status open();

    OsFile file_;
};

} // namespace vantorel
