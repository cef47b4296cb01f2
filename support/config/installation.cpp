#include "support/config/profile_cache.h"
#include "support/errors/errors.h"
#include "support/errors/install_directory.h"
#include "support/os/paths.h"
#include "support/text/trim.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>

namespace vantorel {
namespace {

bool isUsable(std::string_view directory) {
    return !directory.empty() && directory.size() <= longestInstallDirectory;
}

std::string directoryFromProfile(std::string_view fileName, ZoIniFileCacheList::Keep keep) {
    // A profile that is missing or unreadable only means that the next source has its turn.
    const ErrorMark mark;
    const ProfileUse profile = ZoIniFileCacheList::instance().open(fileName, ProfileOpen::Existing, keep);
    std::string directory = profile ? profile->findValue("ODBC", "InstallDir").value_or("") : "";
    mark.removeSince();
    return directory;
}

std::string directoryAboveLibrary() {
    static const char anchor = 0;
    Dl_info information{};
    void* map = nullptr;
    if (dladdr1(&anchor, &information, &map, RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    // The loader has no name for the main program.
    const char* file = static_cast<const link_map*>(map)->l_name;
    char resolved[PATH_MAX];
    if (realpath(*file != 0 ? file : "/proc/self/exe", resolved) == nullptr) {
        return {};
    }
    std::string_view path = resolved;
    path = path.substr(0, path.rfind('/'));
    return std::string(path.substr(0, path.rfind('/')));
}

std::string findInstallDirectory() {
    using Keep = ZoIniFileCacheList::Keep;
    if (const char* chosen = std::getenv("HX_INSTALLDIR"); chosen != nullptr && isUsable(chosen)) {
        return chosen;
    }
    if (std::string directory = directoryFromProfile(".odbc.ini", Keep::UntilCleared); isUsable(directory)) {
        return directory;
    }
    if (std::string directory = directoryFromProfile(".odbcinst.ini", Keep::WhileUsed); isUsable(directory)) {
        return directory;
    }
    return directoryAboveLibrary();
}

} // namespace

bool bosSetInstallDir(std::optional<std::string_view> directory) {
    std::string chosen = directory ? std::string(*directory) : findInstallDirectory();
    if (!chosen.empty()) {
        chosen.resize(std::max<std::size_t>(strRightTrim(chosen), 1));
    }
    if (chosen.ends_with('/')) {
        chosen.pop_back();
    }
    storeInstallDirectory(chosen);
    return isUsable(chosen);
}

} // namespace vantorel
