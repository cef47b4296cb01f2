#include "support/os/paths.h"

#include "support/base/runtime_debug.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"
#include "support/errors/install_directory.h"
#include "support/os/file.h"
#include "support/os/messages.h"
#include "support/text/copy.h"
#include "support/text/trim.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <glob.h>
#include <memory>
#include <mntent.h>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr bool has(SearchIn places, SearchIn place) {
    return (static_cast<std::uint16_t>(places) & static_cast<std::uint16_t>(place)) != 0;
}

void appendInstallation(std::string& list) {
    if (installDirectory().front() == 0) {
        bosSetInstallDir();
    }
    const std::string directory = installDirectory().data();
    appendPath(list, directory.c_str());
    appendPath(list, (directory + "/lib").c_str());
}

std::string searchListOf(SearchIn places) {
    std::string list;
    if (has(places, SearchIn::CurrentDirectory)) {
        appendPath(list, bosgtcwd().c_str());
    }
    if (has(places, SearchIn::Installation)) {
        appendInstallation(list);
    }
    if (has(places, SearchIn::Home)) {
        appendPath(list, std::getenv("HOME"));
    }
    if (has(places, SearchIn::ProductPath)) {
        appendPath(list, std::getenv("ZO"));
        appendPath(list, std::getenv("ZOLIB"));
    }
    if (has(places, SearchIn::LibraryPath)) {
        appendPath(list, std::getenv("LD_LIBRARY_PATH"));
        appendPath(list, std::getenv("LD_RUN_PATH"));
        appendPath(list, "/usr/local/lib");
    }
    if (has(places, SearchIn::Path)) {
        appendPath(list, std::getenv("PATH"));
    }
    return list;
}

bool tryCandidate(FileName& candidate, std::string_view directory, std::string_view step, std::string_view name) {
    if (!candidate.tryAssign({directory, separatorAfter(directory), step, name})) {
        return false;
    }
    debugPrint(DebugTopic::LocateFile, "LocateFile: %s\n", candidate.c_str());
    return bosexist(candidate);
}

template <typename Char>
std::basic_string_view<Char> filePartOf(std::basic_string_view<Char> name) {
    return name.substr(name.rfind('/') + 1);
}

template <typename Char>
Status splitName(std::basic_string_view<Char> name, FileNameParts<Char>& parts, LongFileName tooLong) {
    constexpr std::size_t longestBase = 128;
    constexpr std::size_t longestExtension = 3;
    const auto file = filePartOf(name);
    const auto base = file.substr(0, file.find('.'));
    parts.directory = name.substr(0, name.size() - file.size());
    parts.base = base.substr(0, longestBase);
    parts.extension = file.substr(std::min(base.size() + 1, file.size()), longestExtension);
    if (base.size() > longestBase && tooLong == LongFileName::CutAndFail) {
        return fail(OsMessage::FileNameTooLong, parts.base);
    }
    return Status::Ok;
}

} // namespace

void appendPath(std::string& searchList, const char* entry) {
    if (entry != nullptr) {
        searchList.append(entry).push_back(':');
    }
}

std::optional<FileName> bosLocateFile(std::string_view name, SearchIn places) {
    FileName candidate;
    if (candidate.tryAssign({name}) && bosexist(candidate)) {
        return candidate;
    }
    const std::string list = searchListOf(places);
    for (std::string_view rest = list; !rest.empty();) {
        const std::string_view directory = rest.substr(0, rest.find(':'));
        rest.remove_prefix(directory.size() + 1);
        if (directory.empty()) {
            continue;
        }
        if (tryCandidate(candidate, directory, "", name) ||
            (has(places, SearchIn::LibraryPath) && tryCandidate(candidate, directory, "../", name))) {
            return candidate;
        }
    }
    return std::nullopt;
}

Status bospath(FileName& result, std::string_view directory, std::string_view name, std::string_view defaultExtension) {
    debugPrint(DebugTopic::PathBuilding, "BOSPATH: dir:%s name:%s default_ext:%s\n", std::string(directory).c_str(),
               std::string(name).c_str(), std::string(defaultExtension).c_str());
    name = name.substr(0, strRightTrim(name));
    if (name.ends_with('.') && !name.ends_with("..")) {
        name.remove_suffix(1);
    }
    if (name.find('/') != std::string_view::npos) {
        directory = {};
    }
    if (filePartOf(name).find('.') != std::string_view::npos) {
        defaultExtension = {};
    }
    RETURN_IF_FAILED(result.assign({directory, directory.empty() ? "" : separatorAfter(directory), name,
                                    defaultExtension.empty() ? "" : ".", defaultExtension}));
    RETURN_IF_FAILED(bosfpath(result));
    debugPrint(DebugTopic::PathBuilding, "bospath: after bosfpath path:%s\n", result.c_str());
    return Status::Ok;
}

Status bospath(std::u16string& result, std::u16string_view directory, std::u16string_view name,
               std::u16string_view defaultExtension) {
    FileName path;
    RETURN_IF_FAILED(bospath(path, zoGetANSIStrFromUTF16Str(directory), zoGetANSIStrFromUTF16Str(name),
                             zoGetANSIStrFromUTF16Str(defaultExtension)));
    result = widenBytes(path);
    return Status::Ok;
}

Status bosfpath(FileName& name) {
    return name.view().starts_with('/') ? Status::Ok : name.assign({bosgtcwd(TrailingSlash::Yes), name});
}

Status boshpath(FileName& name) {
    for (const char* variable : {"HOME", "ZO"}) {
        if (const char* directory = std::getenv(variable)) {
            return name.assign({directory, separatorAfter(directory), name});
        }
    }
    return name.assign({bosgtcwd(TrailingSlash::Yes), name});
}

std::string_view bosmpath(std::string_view name) {
    // A slash at this index belongs to a drive, as in "C:/".
    constexpr std::size_t driveRoot = 2;
    const FileName current = bosgtcwd(TrailingSlash::Yes);
    const std::size_t limit = std::min(current.view().size(), name.size());
    std::size_t shared = 0;
    for (std::size_t index = 0; index < limit && current.view()[index] == name[index]; ++index) {
        if (name[index] == ':' || (name[index] == '/' && index != driveRoot)) {
            shared = index + 1;
        }
    }
    return name.substr(shared);
}

Status bosParseName(std::string_view name, FileNameParts<char>& parts, LongFileName tooLong) {
    return splitName(name, parts, tooLong);
}

Status bosParseName(std::u16string_view name, FileNameParts<char16_t>& parts, LongFileName tooLong) {
    return splitName(name, parts, tooLong);
}

FileName bosgtcwd(TrailingSlash slash) {
    char directory[FileName::longest + 1];
    FileName name;
    if (getcwd(directory, sizeof directory) != nullptr) {
        ignoreOutcome(name.tryAssign({directory, slash == TrailingSlash::Yes ? separatorAfter(directory) : ""}));
    }
    return name;
}

Status bosstcwd(std::string_view directory) {
    FileName name;
    return name.tryAssign({directory}) && chdir(name.c_str()) == 0 ? Status::Ok
                                                                   : fail(OsMessage::CannotChangeDirectory, directory);
}

std::vector<std::string> bosGetDirectoryNames() {
    std::vector<std::string> names;
    DIR* const directory = opendir(".");
    if (directory == nullptr) {
        return names;
    }
    const ScopeExit closing([&] { closedir(directory); });
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.' && bosfattr(entry->d_name) == FileAttributes::Directory) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

std::vector<std::string> bosGetFileSystems() {
    std::vector<std::string> mountPoints;
    FILE* const table = setmntent("/proc/self/mounts", "re");
    if (table == nullptr) {
        return mountPoints;
    }
    const ScopeExit closing([&] { endmntent(table); });
    mntent entry{};
    char texts[2 * PATH_MAX];
    while (getmntent_r(table, &entry, texts, sizeof texts) != nullptr) {
        mountPoints.emplace_back(entry.mnt_dir);
    }
    return mountPoints;
}

std::optional<std::vector<std::string>> bosFindFiles(std::string_view pattern) {
    const std::string terminated(pattern);
    debugPrint(DebugTopic::FindFiles, "bosFindFiles: Search for %s\n", terminated.c_str());
    glob_t matches{};
    const int outcome = glob(terminated.c_str(), GLOB_MARK, nullptr, &matches);
    const ScopeExit freeing([&] { globfree(&matches); });
    if (outcome != 0 && outcome != GLOB_NOMATCH) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const char* match : std::span(matches.gl_pathv, matches.gl_pathc)) {
        // A directory is marked with a final slash, which leaves it no file part.
        if (const std::string_view name = filePartOf<char>(match); !name.empty()) {
            debugPrint(DebugTopic::FindFiles, "bosFindFiles: returns fileName=%s\n", name.data());
            names.emplace_back(name);
        }
    }
    return names;
}

} // namespace vantorel
