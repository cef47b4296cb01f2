/*
 * Turns an errno value into an error from the message catalog and a failing status. A value listed
 * in the table gets its own message with the path as argument. Any other value gets the general
 * SystemError message with the number, followed in most cases by the system's own text, which
 * SystemText builds in a fixed buffer. The UTF-16 overload converts its path to UTF-8 and then
 * goes the same way.
 */
#include "support/errors/catalog.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vantorel {
namespace {

struct KnownError {
    int errorNumber;
    ErrorsMessage message;
};

constexpr KnownError knownErrors[] = {
    {EPERM, ErrorsMessage::OperationNotPermitted},
    {ENOENT, ErrorsMessage::FileNotFound},
    {EBADF, ErrorsMessage::BadFileDescriptor},
    {EAGAIN, ErrorsMessage::FileLocked},
    {ENOMEM, ErrorsMessage::SystemOutOfMemory},
    {EACCES, ErrorsMessage::AccessDenied},
    {EEXIST, ErrorsMessage::FileExists},
    {EMFILE, ErrorsMessage::TooManyOpenFiles},
    {ENOSPC, ErrorsMessage::DiskFull},
    {EROFS, ErrorsMessage::ReadOnlyFileSystem},
    {EDEADLK, ErrorsMessage::LockWouldDeadlock},
    {ENOLCK, ErrorsMessage::NoLocksAvailable},
};

/// The system's description of an error, with the file name where there is one.
class SystemText {
public:
    SystemText(int errorNumber, std::string_view path) {
        std::array<char, capacity> scratch;
        // The GNU strerror_r returns a pointer that may lead to static text instead of the buffer,
        // so only its result is read, and scratch has to live as long as description.
        const std::string_view description = strerror_r(errorNumber, scratch.data(), scratch.size());
        if (path.empty()) {
            append(description);
            return;
        }
        // The catalog is a file that anybody may have edited, so its text is never given to printf.
        constexpr std::string_view marker = "%s";
        const NarrowCatalogText pattern = winGetNarrowString(ErrorsMessage::SystemErrorDetail);
        std::string_view rest = pattern.view();
        // The first marker takes the description and the second the path, so "%s: %s" gives "No
        // such device: a/b". The search goes on behind each marker, so a "%s" inside a file name
        // is not replaced.
        for (const std::string_view argument : {description, path}) {
            if (const std::size_t position = rest.find(marker); position != std::string_view::npos) {
                append(rest.substr(0, position));
                append(argument);
                rest.remove_prefix(position + marker.size());
            }
        }
        append(rest);
    }

    std::string_view view() const { return {text_.data(), length_}; }

private:
    static constexpr std::size_t capacity = 511;

    // Copies what still fits and drops the rest: with 500 characters held, a piece of 20 adds 11.
    void append(std::string_view piece) { length_ += piece.copy(text_.data() + length_, capacity - length_); }

    std::array<char, capacity> text_;
    std::size_t length_ = 0;
};

} // namespace

Status bosMapError(int errorNumber, std::string_view path) {
    const auto* known = std::find_if(std::begin(knownErrors), std::end(knownErrors),
                                     [&](const KnownError& entry) { return entry.errorNumber == errorNumber; });
    if (known != std::end(knownErrors)) {
        return fail(known->message, path);
    }
    ZoError& error = addError(ErrorsMessage::SystemError) << errorNumber;
    // EIO without a path is reported by its number alone.
    if (errorNumber != EIO || !path.empty()) {
        // As a parameter the text is decoded, which keeps a file name readable that is not ASCII.
        error.appendText("%s1").restartParameters() << SystemText(errorNumber, path).view();
    }
    return Status::Failed;
}

Status bosMapError(int errorNumber, std::u16string_view path) {
    ZoStringW name;
    RETURN_IF_FAILED(name.initialize(path));
    return bosMapError(errorNumber, name.asCStr(zoCPType::Utf8));
}

} // namespace vantorel
