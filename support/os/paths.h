#pragma once

// Building, splitting and finding file names.

#include "support/base/status.h"
#include "support/os/file_name.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// Sets the installation directory: the given one; else HX_INSTALLDIR; else the key InstallDir in section ODBC of
/// .odbc.ini or .odbcinst.ini; else the parent of the folder that holds this library. False when it ends up empty.
/// Defined with the profile files.
bool bosSetInstallDir(std::optional<std::string_view> directory = std::nullopt);

/// Where `bosLocateFile` looks; combine with `|`. They are searched in the order of this list.
enum class SearchIn : std::uint16_t {
    CurrentDirectory = 0x10,
    /// The installation directory and its lib.
    Installation = 0x20,
    Home = 0x02,
    /// ZO and ZOLIB.
    ProductPath = 0x04,
    /// LD_LIBRARY_PATH, LD_RUN_PATH and /usr/local/lib. It also has the parent of every directory searched.
    LibraryPath = 0x08,
    Path = 0x01,
};

constexpr SearchIn operator|(SearchIn first, SearchIn second) {
    return static_cast<SearchIn>(static_cast<std::uint16_t>(first) | static_cast<std::uint16_t>(second));
}

/// The name itself when that is a regular file, else the first such file in the places. It posts nothing.
[[nodiscard]] std::optional<FileName> bosLocateFile(std::string_view name, SearchIn places);

/// Adds an entry, which may itself be a list, and a ":" to a search list. Null adds nothing.
void appendPath(std::string& searchList, const char* entry);

/// Builds an absolute name. The directory serves a name that has none, and the extension a name without a ".".
Status bospath(FileName& result, std::string_view directory, std::string_view name, std::string_view defaultExtension);
Status bospath(std::u16string& result, std::u16string_view directory, std::u16string_view name,
               std::u16string_view defaultExtension);

/// Puts the current directory in front of a relative name.
Status bosfpath(FileName& name);
/// Puts HOME, else ZO, else the current directory in front of the name.
Status boshpath(FileName& name);
/// The name without the leading directories that it shares with the current directory.
[[nodiscard]] std::string_view bosmpath(std::string_view name);

/// Views into the name that was split.
template <typename Char>
struct FileNameParts {
    /// With its trailing "/".
    std::basic_string_view<Char> directory;
    /// Up to the first ".", at most 128 elements.
    std::basic_string_view<Char> base;
    /// Behind that ".", at most 3 elements.
    std::basic_string_view<Char> extension;
};

enum class LongFileName { Cut, CutAndFail };

Status bosParseName(std::string_view name, FileNameParts<char>& parts, LongFileName tooLong = LongFileName::Cut);
Status bosParseName(std::u16string_view name, FileNameParts<char16_t>& parts, LongFileName tooLong = LongFileName::Cut);

enum class TrailingSlash { No, Yes };

/// The current directory; empty when it cannot be had.
[[nodiscard]] FileName bosgtcwd(TrailingSlash slash = TrailingSlash::No);
Status bosstcwd(std::string_view directory);

/// The subdirectories of the current directory whose names do not begin with ".".
[[nodiscard]] std::vector<std::string> bosGetDirectoryNames();
/// The mount points of the mounted file systems.
[[nodiscard]] std::vector<std::string> bosGetFileSystems();
/// The files that match a shell pattern, sorted and without their directory; nothing when the scan fails.
[[nodiscard]] std::optional<std::vector<std::string>> bosFindFiles(std::string_view pattern);

} // namespace vantorel
