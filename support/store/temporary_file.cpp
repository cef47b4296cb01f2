/*
 * Opens its file on demand from write and read. A name without a descriptor stands for a closed
 * file that still exists, which open reopens instead of making another. Once remove drops the
 * name, the next write starts a new file.
 */
#include "support/store/temporary_file.h"

#include "support/errors/errors.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vantorel {
namespace {

/// Linux cuts a single write short just below 2 GiB.
constexpr std::size_t longestWrite = std::size_t{1} << 30;

} // namespace

Status TemporaryFile::open() {
    if (file_.isOpen()) {
        return Status::Ok;
    }
    // Opening into a local leaves file_ and its name as they were on failure.
    OsFile opened;
    RETURN_IF_FAILED(
        bosFileOpen(file_.name(), exists() ? FileOpen::ReadWrite : FileOpen::ReadWrite | FileOpen::Temporary, opened));
    file_ = std::move(opened);
    return Status::Ok;
}

Status TemporaryFile::write(std::uint64_t offset, ByteView bytes) {
    RETURN_IF_FAILED(open());
    while (!bytes.empty()) {
        // A write of 3 GiB goes out as three pieces.
        const ByteView piece = bytes.first(std::min(bytes.size(), longestWrite));
        RETURN_IF_FAILED(bosFileWrite(file_, static_cast<std::int64_t>(offset), piece));
        offset += piece.size();
        bytes = bytes.subspan(piece.size());
    }
    return Status::Ok;
}

Status TemporaryFile::read(std::uint64_t offset, ByteSpan buffer) {
    RETURN_IF_FAILED(open());
    while (!buffer.empty()) {
        std::size_t count = 0;
        RETURN_IF_FAILED(bosFileRead(file_, static_cast<std::int64_t>(offset), buffer, count));
        // Nothing read means that the file ended early; without this check the loop would not end.
        if (count == 0) {
            return bosMapError(EIO, file_.name());
        }
        offset += count;
        buffer = buffer.subspan(count);
    }
    return Status::Ok;
}

Status TemporaryFile::makeEmpty() {
    if (!exists()) {
        return Status::Ok;
    }
    return file_.isOpen() ? bosFileTruncate(file_, 0) : bosFileTruncate(file_.name(), 0);
}

void TemporaryFile::remove() {
    if (exists()) {
        // Keeps a failed deletion out of the caller's errors.
        const PrivateErrorList unreported;
        ignoreOutcome(bosFileDelete(file_.name()));
        file_ = OsFile();
    }
}

} // namespace vantorel
