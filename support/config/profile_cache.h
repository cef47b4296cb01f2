#pragma once

#include "support/base/status.h"
#include "support/os/file.h"
#include "support/os/semaphore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// A section name, key or value that may be left out, which gives the call another meaning.
using ProfileText = std::optional<std::string_view>;
using ProfileTextW = std::optional<std::u16string_view>;

enum class KeyCompare { Exact, IgnoreCase };
enum class ProfileOpen { Existing, CreateIfMissing };

/// One profile file (.odbc.ini and its kin) in memory, for any number of threads. Every read and write first checks
/// whether the file has changed. Whatever is written to a buffer is cut to fit and terminated.
class ZoIniFileCache {
public:
    /// A larger file is refused.
    static constexpr std::int64_t largestFile = 64 * 1024 * 1024;

    /// Loads the file. An installer profile that does not exist is no failure: nothing is loaded. Another file that
    /// cannot be opened leaves its reason as a warning.
    Status bosZoIniOpen(std::string_view fileName, ProfileOpen mode);
    /// Loads the file again if it has changed; true when the text in memory is the file's.
    [[nodiscard]] bool proFileSync();
    /// Forgets the file.
    void Close();

    /// The value of an entry; nothing when there is none or it is empty.
    [[nodiscard]] std::optional<std::string> findValue(std::string_view section, std::string_view key,
                                                       KeyCompare compare = KeyCompare::IgnoreCase);

    /// Copies the value, or else the default, and answers its length; for a value that was cut, the buffer's size.
    /// Without a key it lists the section's keys, and without a section the sections: each name is followed by a NUL
    /// and the list by another, all of which the answer counts.
    std::size_t bosGetProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                    std::span<char> buffer, KeyCompare compare = KeyCompare::IgnoreCase);
    /// Values are read as ISO 8859-1 and have at most 510 characters; the list of sections is read as UTF-8. Answers
    /// the number of units copied.
    std::size_t bosGetProfileStringW(ProfileTextW section, std::u16string_view key, std::u16string_view defaultValue,
                                     std::span<char16_t> buffer);
    /// The number that the value begins with.
    [[nodiscard]] std::uint32_t bosGetProfileInt(std::string_view section, std::string_view key,
                                                 std::uint32_t defaultValue);
    /// Lists the section's keys; 0 when it has none.
    std::size_t bosGetProfileSection(std::string_view section, std::span<char> buffer);

    /// Sets an entry; without a value it deletes the entry, and without a key the section. False when nothing was
    /// written, which leaves the file as it was. Texts that would not read back as one entry are refused.
    [[nodiscard]] bool bosPutProfileString(std::string_view section, ProfileText key, ProfileText value);

private:
    Status load(std::string_view fileName, ProfileOpen mode);
    Status readWhole(const OsFile& file);
    bool refresh();
    Status rewrite(std::string_view newText);
    std::size_t listSectionsW(std::span<char16_t> buffer);
    std::string_view text() const { return content_.c_str(); }
    const char* nameForTrace() const { return name_.empty() ? "<NULL>" : name_.c_str(); }

    ZoSemaphore lock_;
    FileName name_;
    /// Empty while the content is not known to be the file's.
    std::optional<FileStamp> stamp_;
    std::string content_;
};

/// One use of a shared cache. The file stays in memory while somebody holds one.
using ProfileUse = std::shared_ptr<ZoIniFileCache>;

/// The caches that are in use, one for each file.
class ZoIniFileCacheList {
public:
    enum class Keep { WhileUsed, UntilCleared };

    /// The library's own list.
    [[nodiscard]] static ZoIniFileCacheList& instance();

    /// Null, with the reason posted, when the file cannot be found or loaded.
    [[nodiscard]] ProfileUse open(std::string_view fileName, ProfileOpen mode, Keep keep = Keep::WhileUsed);
    /// These take caches out of the list; those who use them go on doing so.
    void remove(const ZoIniFileCache& cache);
    void clear();

private:
    struct Entry {
        std::string resolvedName;
        std::weak_ptr<ZoIniFileCache> cache;
        ProfileUse kept;
    };

    ZoSemaphore lock_;
    std::vector<Entry> entries_;
};

} // namespace vantorel
