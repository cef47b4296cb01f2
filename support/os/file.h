#pragma once

// Files by descriptor. Nothing here throws, but for an open with `SearchPath`. A UTF-16 name that is too long or has no
// 8-bit form fails with a conversion error, except in the functions that only look at a file.

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/os/file_name.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vantorel {

/// How `bosFileOpen` opens a file; combine with `|`.
enum class FileOpen : std::uint32_t {
    Read = 0,
    /// For reading and writing, made when it is missing.
    Create = 0x0001,
    ReadWrite = 0x0002,
    CreateIfMissing = 0x0004,
    /// The name is relative to HOME.
    InHome = 0x0008,
    /// When the open fails, look along PATH.
    SearchPath = 0x0010,
    /// With `Create`: the file must not exist.
    Exclusive = 0x0020,
    /// A new file of a new name, for its owner alone, in ZO_TMPDIR or the system's directory. The caller deletes it.
    Temporary = 0x0040,
    /// Only work out the name.
    ResolveOnly = 0x0100,
    /// ".odbc.ini" and the other profile names stand for the files that the environment names.
    ProfileName = 0x0200,
    NoLock = 0x0400,
    SharedLock = 0x0800,
    /// With `ReadWrite`.
    ExclusiveLock = 0x1000,
    /// With `Create`.
    Truncate = 0x2000,
    Append = 0x4000,
};

constexpr FileOpen operator|(FileOpen first, FileOpen second) {
    return static_cast<FileOpen>(static_cast<std::uint32_t>(first) | static_cast<std::uint32_t>(second));
}

/// Owns an open file and knows its name. The destructor closes it silently; `bosFileClose` reports a failure.
class OsFile {
public:
    OsFile() = default;
    OsFile(OsFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, noFile)), name_(other.name_) {}
    OsFile& operator=(OsFile&& other) noexcept;
    ~OsFile();

    [[nodiscard]] bool isOpen() const { return descriptor_ != noFile; }
    /// Above 0 while the file is open, else -1. No program that the host starts inherits it.
    [[nodiscard]] int descriptor() const { return descriptor_; }
    /// The name as the open resolved it. It outlasts the closing.
    [[nodiscard]] const FileName& name() const { return name_; }

private:
    friend Status bosFileOpen(std::string_view name, FileOpen flags, OsFile& file);
    friend Status bosFileClose(OsFile& file);

    static constexpr int noFile = -1;

    int descriptor_ = noFile;
    FileName name_;
};

/// Closes what `file` held and opens the named file in it.
Status bosFileOpen(std::string_view name, FileOpen flags, OsFile& file);
Status bosFileOpen(std::u16string_view name, FileOpen flags, OsFile& file);
/// Does nothing to a file that is not open. The file is closed even after a failure.
Status bosFileClose(OsFile& file);

/// Whether `FileOpen::ProfileName` takes the name for that of the installer's profile.
[[nodiscard]] bool isInstallerProfileName(std::string_view name);

/// The offset at which the previous read or write ended.
inline constexpr std::int64_t currentFilePosition = -1;

/// Reads at most what the buffer holds; the count is 0 at the end of the file and after a failure.
Status bosFileRead(const OsFile& file, std::int64_t offset, ByteSpan buffer, std::size_t& count);
/// Writes all the bytes or fails.
Status bosFileWrite(const OsFile& file, std::int64_t offset, ByteView bytes);

enum class FileTextEncoding { Utf16, Utf8 };

/// For UTF-8 the text must not be empty.
Status bosFileWrite(const OsFile& file, std::int64_t offset, std::u16string_view text, FileTextEncoding encoding);

enum class SeekOrigin { Start, Current, End };

/// The new position, or -1 with nothing posted.
[[nodiscard]] std::int64_t bosFileSeek(const OsFile& file, std::int64_t offset, SeekOrigin origin);

/// Sets the length of a file.
Status bosFileTruncate(const OsFile& file, std::int64_t length);
Status bosFileTruncate(std::string_view name, std::int64_t length);
/// The same, posting nothing; true when it worked.
[[nodiscard]] bool bosFileSize(const OsFile& file, std::int64_t length);

/// What changes when a file does.
struct FileStamp {
    /// The time of the last change, since 1970.
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// These answer nothing, and post nothing, when the file cannot be examined.
[[nodiscard]] std::optional<FileStamp> bosFileDateSize(std::string_view name);
[[nodiscard]] std::optional<FileStamp> bosFileDateSize(std::u16string_view name);
[[nodiscard]] std::optional<FileStamp> bosFileDateSize(const OsFile& file);
[[nodiscard]] std::optional<std::int64_t> bosFileSize(std::u16string_view name);

/// A file that does not exist counts as deleted.
Status bosFileDelete(std::string_view name);
Status bosFileDelete(std::u16string_view name);

/// Renames a file; it never replaces an existing one.
Status bosrname(std::string_view oldName, std::string_view newName);
Status bosrname(std::u16string_view oldName, std::u16string_view newName);

enum class FileAttributes {
    File = 0x01,
    Directory = 0x02,
    ReadOnlyFile = 0x05,
    Missing = 0x08,
    Unknown = 0x10,
    Special = 0x20
};

[[nodiscard]] FileAttributes bosfattr(std::string_view name);

/// Whether the name is that of a regular file.
[[nodiscard]] bool bosexist(std::string_view name);
[[nodiscard]] bool bosexist(std::u16string_view name);

/// Whether a new file can be made in the directory of the named file.
[[nodiscard]] bool bosftest(std::string_view name);

enum class RegionLockMode { Lock, Unlock };

/// Locks a range of bytes against other processes and other threads, without waiting, or unlocks it. A length of 0
/// reaches to the end of the file. A thread may lock the same range again; its last unlock frees it.
Status bosRegionLock(const OsFile& file, RegionLockMode mode, std::int64_t start, std::uint32_t length);

} // namespace vantorel
