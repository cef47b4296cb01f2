#include "support/os/file.h"

#include "support/base/runtime_debug.h"
#include "support/errors/errors.h"
#include "support/os/messages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {
namespace {

/// The number by which message `SystemError` reports a write that stopped part of the way.
constexpr int partialWriteCode = 616;

Status moveTo(const OsFile& file, std::int64_t offset) {
    if (offset != currentFilePosition && bosFileSeek(file, offset, SeekOrigin::Start) < 0) {
        return bosMapError(errno, file.name());
    }
    return Status::Ok;
}

/// Sets `errno` when it fails.
bool examine(std::string_view name, struct stat& status) {
    FileName terminated;
    if (!terminated.tryAssign({name})) {
        errno = ENAMETOOLONG;
        return false;
    }
    return stat(terminated.c_str(), &status) == 0;
}

FileStamp stampOf(const struct stat& status) {
    return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_size, status.st_ino};
}

} // namespace

OsFile& OsFile::operator=(OsFile&& other) noexcept {
    OsFile taken(std::move(other));
    std::swap(descriptor_, taken.descriptor_);
    name_ = taken.name_;
    return *this;
}

OsFile::~OsFile() {
    if (isOpen()) {
        close(descriptor_);
    }
}

Status bosFileClose(OsFile& file) {
    // Linux has released the descriptor even when the call is interrupted.
    if (file.isOpen() && close(std::exchange(file.descriptor_, OsFile::noFile)) != 0 && errno != EINTR) {
        return bosMapError(errno, file.name());
    }
    return Status::Ok;
}

Status bosFileRead(const OsFile& file, std::int64_t offset, ByteSpan buffer, std::size_t& count) {
    count = 0;
    RETURN_IF_FAILED(moveTo(file, offset));
    const ssize_t received = TEMP_FAILURE_RETRY(read(file.descriptor(), buffer.data(), buffer.size()));
    if (received < 0) {
        return bosMapError(errno, file.name());
    }
    count = static_cast<std::size_t>(received);
    return Status::Ok;
}

Status bosFileWrite(const OsFile& file, std::int64_t offset, ByteView bytes) {
    RETURN_IF_FAILED(moveTo(file, offset));
    const ssize_t written = TEMP_FAILURE_RETRY(write(file.descriptor(), bytes.data(), bytes.size()));
    if (written < 0) {
        return bosMapError(errno, file.name());
    }
    if (static_cast<std::size_t>(written) == bytes.size()) {
        return Status::Ok;
    }
    return written == 0 ? fail(ErrorsMessage::DiskFull) : fail(ErrorsMessage::SystemError, partialWriteCode);
}

Status bosFileWrite(const OsFile& file, std::int64_t offset, std::u16string_view text, FileTextEncoding encoding) {
    if (encoding == FileTextEncoding::Utf16) {
        return bosFileWrite(file, offset, bytesOf(text));
    }
    if (text.empty()) {
        return fail(SqlState::General, TextMessage::ConversionFailed);
    }
    constexpr std::size_t mostBytesPerUnit = 3;
    const std::size_t room = text.size() * mostBytesPerUnit;
    const RamBlock<char> utf8 = ramAllocBlock<char>(room);
    if (!utf8) {
        return Status::Failed;
    }
    const std::optional<std::size_t> length = zoGetUTF8StrFromUTF16Str(text, {utf8.get(), room});
    return length ? bosFileWrite(file, offset, bytesOf(utf8.get(), *length)) : Status::Failed;
}

std::int64_t bosFileSeek(const OsFile& file, std::int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return lseek(file.descriptor(), offset, whence);
}

bool bosFileSize(const OsFile& file, std::int64_t length) {
    return TEMP_FAILURE_RETRY(ftruncate(file.descriptor(), length)) == 0;
}

Status bosFileTruncate(const OsFile& file, std::int64_t length) {
    return bosFileSize(file, length) ? Status::Ok : bosMapError(errno, file.name());
}

Status bosFileTruncate(std::string_view name, std::int64_t length) {
    FileName terminated;
    RETURN_IF_FAILED(terminated.assign(name));
    return TEMP_FAILURE_RETRY(truncate(terminated.c_str(), length)) == 0 ? Status::Ok : bosMapError(errno, name);
}

std::optional<FileStamp> bosFileDateSize(std::string_view name) {
    struct stat status {};
    return examine(name, status) ? std::optional(stampOf(status)) : std::nullopt;
}

std::optional<FileStamp> bosFileDateSize(std::u16string_view name) {
    return bosFileDateSize(zoGetANSIStrFromUTF16Str(name));
}

std::optional<FileStamp> bosFileDateSize(const OsFile& file) {
    struct stat status {};
    return fstat(file.descriptor(), &status) == 0 ? std::optional(stampOf(status)) : std::nullopt;
}

std::optional<std::int64_t> bosFileSize(std::u16string_view name) {
    const std::optional<FileStamp> stamp = bosFileDateSize(name);
    return stamp ? std::optional(stamp->size) : std::nullopt;
}

Status bosFileDelete(std::string_view name) {
    FileName terminated;
    RETURN_IF_FAILED(terminated.assign(name));
    return unlink(terminated.c_str()) == 0 || errno == ENOENT ? Status::Ok : fail(OsMessage::CannotDelete, name);
}

Status bosFileDelete(std::u16string_view name) {
    FileName narrow;
    RETURN_IF_FAILED(narrow.assign(name));
    return bosFileDelete(narrow);
}

Status bosrname(std::string_view oldName, std::string_view newName) {
    FileName from;
    FileName to;
    RETURN_IF_FAILED(from.assign(oldName));
    RETURN_IF_FAILED(to.assign(newName));
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) == 0) {
            return Status::Ok;
        }
        unlink(to.c_str());
    }
    return fail(OsMessage::CannotRename, oldName, newName);
}

Status bosrname(std::u16string_view oldName, std::u16string_view newName) {
    FileName from;
    FileName to;
    RETURN_IF_FAILED(from.assign(oldName));
    RETURN_IF_FAILED(to.assign(newName));
    return bosrname(from, to);
}

FileAttributes bosfattr(std::string_view name) {
    if (name == "..") {
        return FileAttributes::Directory;
    }
    struct stat status {};
    if (!examine(name, status)) {
        return errno == ENOENT ? FileAttributes::Missing : FileAttributes::Unknown;
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? FileAttributes::Directory : FileAttributes::Special;
    }
    const mode_t writable = status.st_uid == getuid() ? S_IWUSR : status.st_gid == getgid() ? S_IWGRP : S_IWOTH;
    return (status.st_mode & writable) != 0 ? FileAttributes::File : FileAttributes::ReadOnlyFile;
}

bool bosexist(std::string_view name) {
    struct stat status {};
    const bool exists = examine(name, status) && S_ISREG(status.st_mode);
    debugPrint(DebugTopic::FileExists, "bosexist: Name=%.*s  exists: %d\n", static_cast<int>(name.size()), name.data(),
               exists);
    return exists;
}

bool bosexist(std::u16string_view name) {
    return bosexist(zoGetANSIStrFromUTF16Str(name));
}

bool bosftest(std::string_view name) {
    FileName probe;
    if (!probe.tryAssign({name.substr(0, name.rfind('/') + 1), "$$$zo$$$.$zo"})) {
        return false;
    }
    const PrivateErrorList unheard;
    OsFile file;
    if (failed(bosFileOpen(probe, FileOpen::Create | FileOpen::Exclusive, file))) {
        return false;
    }
    ignoreOutcome(bosFileDelete(probe));
    return true;
}

} // namespace vantorel
