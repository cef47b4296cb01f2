#include "support/os/buffered_file.h"

#include "support/errors/errors.h"
#include "support/os/file_name.h"
#include "support/os/messages.h"

#include <array>
#include <cerrno>
#include <string>

namespace vantorel {
namespace {

constexpr std::size_t longestUtf8Path = 1024;
constexpr std::size_t mostUtf8BytesPerUnit = 3;

} // namespace

int BufferedFile::openStream(std::string_view path, std::string_view mode) {
    stream_.reset();
    // The C library would open the file that the part in front of a NUL names.
    if (path.find('\0') != std::string_view::npos) {
        return ENOENT;
    }
    const std::string terminatedPath(path);
    const std::string closeOnExecMode = std::string(mode) + 'e';
    stream_.reset(std::fopen(terminatedPath.c_str(), closeOnExecMode.c_str()));
    return isOpen() ? 0 : errno;
}

Status BufferedFile::buffopen(std::string_view path, std::string_view mode) {
    const int error = openStream(path, mode);
    return error == 0 ? Status::Ok : bosMapError(error, path);
}

Status BufferedFile::buffopen(std::u16string_view path, std::string_view mode) {
    stream_.reset();
    std::array<char, longestUtf8Path> utf8Path;
    const auto length = zoGetUTF8StrFromUTF16Str(path, utf8Path);
    if (!length) {
        return Status::Failed;
    }
    const int error = openStream({utf8Path.data(), *length}, mode);
    return error == 0 ? Status::Ok : bosMapError(error, path);
}

Status BufferedFile::setvbuffer(char* buffer, Buffering buffering, std::size_t size) {
    if (!isOpen()) {
        return fail(OsMessage::StreamNotOpen);
    }
    if (std::setvbuf(stream_.get(), buffer, static_cast<int>(buffering), size) != 0) {
        return fail(ErrorsMessage::DiskFull, size);
    }
    return Status::Ok;
}

Status BufferedFile::buffwrite(ByteView data) {
    if (!isOpen()) {
        return fail(OsMessage::StreamNotOpen);
    }
    const std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), stream_.get());
    if (written == data.size()) {
        return Status::Ok;
    }
    return written == 0 ? fail(ErrorsMessage::DiskFull) : fail(ErrorsMessage::SystemError, int{errno});
}

Status BufferedFile::buffwrite(std::u16string_view text, Encoding encoding) {
    if (encoding == Encoding::Utf16 || text.empty() || !isOpen()) {
        return buffwrite(bytesOf(text));
    }
    const std::size_t capacity = text.size() * mostUtf8BytesPerUnit;
    const RamBlock<char> utf8 = ramAllocBlock<char>(capacity);
    if (!utf8) {
        return Status::Failed;
    }
    const auto length = zoGetUTF8StrFromUTF16Str(text, {utf8.get(), capacity});
    return length ? buffwrite(bytesOf(utf8.get(), *length)) : Status::Failed;
}

Status BufferedFile::bufflush() {
    if (!isOpen()) {
        return fail(OsMessage::StreamNotOpen);
    }
    return std::fflush(stream_.get()) == 0 ? Status::Ok : fail(ErrorsMessage::SystemError, int{errno});
}

Status BufferedFile::buffclose() {
    return !isOpen() || std::fclose(stream_.release()) == 0 ? Status::Ok : fail(ErrorsMessage::BadFileDescriptor);
}

} // namespace vantorel
