#include "support/base/runtime_debug.h"
#include "support/errors/errors.h"
#include "support/os/file.h"
#include "support/os/paths.h"
#include "support/text/compare.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr mode_t everybody = 0666;
constexpr mode_t ownerOnly = 0600;

constexpr bool has(FileOpen flags, FileOpen flag) {
    return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(flag)) != 0;
}

/// The functions that answer a descriptor answer -1, with `errno` set, when they fail.
int closeAfterFailure(int descriptor) {
    const int reason = errno;
    close(descriptor);
    errno = reason;
    return -1;
}

int openDescriptor(const FileName& name, int access, mode_t permissions) {
    const int descriptor = TEMP_FAILURE_RETRY(open(name.c_str(), access | O_CLOEXEC, permissions));
    if (descriptor < 0 || descriptor > STDERR_FILENO) {
        return descriptor;
    }
    // The host has closed a standard stream, and what it prints there must not end up in this file.
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    closeAfterFailure(descriptor);
    return moved;
}

bool lockByteOne(int descriptor, short type) {
    struct flock range = {.l_type = type, .l_whence = SEEK_SET, .l_start = 1, .l_len = 1};
    return fcntl(descriptor, F_SETLK, &range) == 0;
}

int createFile(const FileName& name, FileOpen flags, mode_t permissions) {
    const int access = O_RDWR | O_CREAT | (has(flags, FileOpen::Exclusive) ? O_EXCL : 0) |
                       (has(flags, FileOpen::Truncate) ? O_TRUNC : 0) | (has(flags, FileOpen::Append) ? O_APPEND : 0);
    const int descriptor = openDescriptor(name, access, permissions);
    if (descriptor >= 0) {
        lockByteOne(descriptor, F_RDLCK);
    }
    return descriptor;
}

int openUnlocked(const FileName& name, FileOpen flags) {
    const int access = (has(flags, FileOpen::ReadWrite) ? O_RDWR : O_RDONLY) |
                       (has(flags, FileOpen::CreateIfMissing) && !bosexist(name) ? O_CREAT : 0) |
                       (has(flags, FileOpen::Append) ? O_APPEND : 0);
    return openDescriptor(name, access, everybody);
}

bool lockAsAsked(int descriptor, FileOpen flags) {
    if (has(flags, FileOpen::ExclusiveLock) && has(flags, FileOpen::ReadWrite)) {
        return lockByteOne(descriptor, F_WRLCK);
    }
    return !has(flags, FileOpen::SharedLock) || has(flags, FileOpen::NoLock) || lockByteOne(descriptor, F_RDLCK);
}

int openExisting(FileName& name, std::string_view givenName, FileOpen flags) {
    int descriptor = openUnlocked(name, flags);
    if (descriptor < 0 && has(flags, FileOpen::SearchPath)) {
        const int reason = errno;
        const std::optional<FileName> found = bosLocateFile(givenName, SearchIn::Path);
        errno = reason;
        if (found) {
            name = *found;
            descriptor = openUnlocked(name, flags);
        }
    }
    return descriptor < 0 || lockAsAsked(descriptor, flags) ? descriptor : closeAfterFailure(descriptor);
}

std::string_view temporaryDirectory() {
    if (const char* chosen = std::getenv("ZO_TMPDIR"); chosen != nullptr && *chosen != 0) {
        return chosen;
    }
    const char* usual = std::getenv("TMPDIR");
    return usual != nullptr && bosfattr(usual) == FileAttributes::Directory ? usual : "/tmp";
}

constexpr std::size_t uniqueLength = 10;

std::array<char, uniqueLength> uniqueLetters() {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        // The exclusive creation makes any name safe; the clock only has to make the next attempt differ.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<std::uint64_t>(getpid()) << 32 | static_cast<std::uint64_t>(now.tv_nsec);
    }
    std::array<char, uniqueLength> letters;
    for (char& letter : letters) {
        letter = alphabet[bits % alphabet.size()];
        bits /= alphabet.size();
    }
    return letters;
}

int createTemporary(FileName& name) {
    constexpr int attempts = 100;
    const std::string_view directory = temporaryDirectory();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto letters = uniqueLetters();
        if (!name.tryAssign({directory, separatorAfter(directory), "zo", {letters.data(), letters.size()}})) {
            errno = ENAMETOOLONG;
            return -1;
        }
        debugPrint(DebugTopic::FileOpen, "bosfopen: Temp File %s ", name.c_str());
        const int descriptor = createFile(name, FileOpen::Exclusive, ownerOnly);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

Status putInHome(FileName& resolved, std::string_view name) {
    const char* home = std::getenv("HOME");
    return home != nullptr ? resolved.assign({home, separatorAfter(home), name}) : resolved.assign(name);
}

/// For the two profiles of ODBC the environment comes first, and the file must exist.
Status resolveOdbcProfile(FileName& resolved, std::string_view name, const char* variable, const char* otherVariable) {
    const char* chosen = std::getenv(variable);
    chosen = chosen != nullptr ? chosen : std::getenv(otherVariable);
    RETURN_IF_FAILED(chosen != nullptr ? resolved.assign(chosen) : putInHome(resolved, name));
    struct stat status {};
    if (stat(resolved.c_str(), &status) != 0) {
        return bosMapError(errno, name);
    }
    return S_ISREG(status.st_mode) ? Status::Ok : bosMapError(ENOENT, name);
}

/// For the library's own profiles the home directory comes first.
Status resolveOwnProfile(FileName& resolved, std::string_view name, const char* variable) {
    RETURN_IF_FAILED(putInHome(resolved, name));
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && !bosexist(resolved) ? resolved.assign(chosen) : Status::Ok;
}

/// Nothing when the name is not that of a profile.
std::optional<Status> resolveProfile(FileName& resolved, std::string_view name) {
    if (strEqualCi(name, "ODBC.INI") || strEqualCi(name, ".odbc.ini")) {
        return resolveOdbcProfile(resolved, name, "ODBCINI", "ODBC_INI");
    }
    if (isInstallerProfileName(name)) {
        return resolveOdbcProfile(resolved, name, "ODBCINST", "ODBCINSTINI");
    }
    if (name == ".zolib.ini") {
        return resolveOwnProfile(resolved, name, "ZOLIB_INI");
    }
    if (name == ".system.defaults") {
        return resolveOwnProfile(resolved, name, "ZO_SYSTEM_INI");
    }
    return std::nullopt;
}

Status resolveName(FileName& resolved, const FileName& name, FileOpen flags) {
    if (has(flags, FileOpen::ProfileName)) {
        if (const std::optional<Status> outcome = resolveProfile(resolved, name)) {
            debugPrint(DebugTopic::FileOpen, "bosfopen: Replacing %s with %s\n", name.c_str(), resolved.c_str());
            return *outcome;
        }
    }
    return has(flags, FileOpen::InHome) ? putInHome(resolved, name) : resolved.assign(name.view());
}

} // namespace

bool isInstallerProfileName(std::string_view name) {
    return strEqualCi(name, "ODBCINST.INI") || strEqualCi(name, ".odbcinst.ini");
}

Status bosFileOpen(std::string_view name, FileOpen flags, OsFile& file) {
    // The name may be the file's own, so it is copied before the file forgets it.
    FileName given;
    const Status copied = given.assign(name);
    file = OsFile();
    RETURN_IF_FAILED(copied);
    debugPrint(DebugTopic::FileOpen, "bosfopen - File:%s\n", given.c_str());

    if (has(flags, FileOpen::Temporary)) {
        file.descriptor_ = createTemporary(file.name_);
    } else {
        RETURN_IF_FAILED(resolveName(file.name_, given, flags));
        if (has(flags, FileOpen::Create)) {
            file.descriptor_ = createFile(file.name_, flags, everybody);
        } else if (has(flags, FileOpen::ResolveOnly)) {
            return Status::Ok;
        } else {
            file.descriptor_ = openExisting(file.name_, given, flags);
        }
    }
    return file.isOpen() ? Status::Ok : bosMapError(errno, file.name_);
}

Status bosFileOpen(std::u16string_view name, FileOpen flags, OsFile& file) {
    file = OsFile();
    FileName narrow;
    RETURN_IF_FAILED(narrow.assign(name));
    return bosFileOpen(narrow, flags, file);
}

} // namespace vantorel
