/*
 * Gathers text in memory, passes it to a temporary file in large pieces, and finally renames that
 * file over its target. The calls go in the order create, write, close, moveTo: close sends the
 * rest of the buffer, so a rename before it would publish a file without its end. The flag exists_
 * tells whether the temporary name still has to be deleted.
 */
#include "framework/persist/pending_file.h"

#include "support/errors/errors.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::size_t bufferSize = 65536;

} // namespace

Status PendingFile::create(std::u16string_view temporaryName) {
    discard();
    RETURN_IF_FAILED(bosFileOpen(temporaryName, FileOpen::Create | FileOpen::Exclusive, file_));
    exists_ = true;
    return Status::Ok;
}

Status PendingFile::write(std::string_view text) {
    buffer_ += text;
    return buffer_.size() < bufferSize ? Status::Ok : flush();
}

Status PendingFile::flush() {
    RETURN_IF_FAILED(bosFileWrite(file_, currentFilePosition, bytesOf(buffer_.data(), buffer_.size())));
    buffer_.clear();
    return Status::Ok;
}

Status PendingFile::close() {
    // With nothing buffered no write is tried, so a file that was never created passes.
    if (!buffer_.empty()) {
        RETURN_IF_FAILED(flush());
    }
    return bosFileClose(file_);
}

Status PendingFile::moveTo(std::u16string_view target) {
    FileName name;
    RETURN_IF_FAILED(name.assign(target));
    if (std::rename(file_.name().c_str(), name.c_str()) != 0) {
        return bosMapError(errno, target);
    }
    // The temporary name is gone, so discard must not unlink it.
    exists_ = false;
    return Status::Ok;
}

void PendingFile::discard() {
    // The name comes from file_, so the unlink has to precede its reset.
    if (std::exchange(exists_, false)) {
        unlink(file_.name().c_str());
    }
    file_ = OsFile();
    buffer_.clear();
}

} // namespace vantorel
