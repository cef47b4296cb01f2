#include "support/config/odbc_profiles.h"

#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/config/profile_cache.h"
#include "support/errors/errors.h"

#include <array>
#include <mutex>
#include <odbcinst.h>

namespace vantorel {
namespace {

/// The installer library holds no longer key or value.
constexpr std::size_t installerTextSize = 1024;

/// The installer library keeps the profile that it read last in memory of its own, unguarded, so connects on several
/// threads take turns in it.
std::mutex& installerLock() {
    static std::mutex lock;
    return lock;
}

const char* installerName(OdbcProfile profile) {
    return profile == OdbcProfile::DataSources ? "odbc.ini" : "odbcinst.ini";
}

/// Null unless the file of the library's own search has the section.
ProfileUse ownFileWith(OdbcProfile profile, std::string_view section) {
    const ErrorMark mark;
    ProfileUse file =
        ZoIniFileCacheList::instance().open(profile == OdbcProfile::DataSources ? ".odbc.ini" : ".odbcinst.ini",
                                            ProfileOpen::Existing, ZoIniFileCacheList::Keep::UntilCleared);
    std::array<char, installerTextSize> keys;
    const bool found = file && file->bosGetProfileSection(section, keys) > 0;
    mark.removeSince();
    return found ? file : nullptr;
}

std::optional<std::string> readEntry(const ProfileUse& ownFile, OdbcProfile profile, std::string_view section,
                                     std::string_view key) {
    return ownFile ? ownFile->findValue(section, key) : readInstallerEntry(profile, section, key);
}

} // namespace

std::optional<std::string> readOdbcProfile(OdbcProfile profile, std::string_view section, std::string_view key) {
    if (section.empty()) {
        return std::nullopt;
    }
    return readEntry(ownFileWith(profile, section), profile, section, key);
}

std::optional<std::string> readDriverOfDataSource(std::string_view dataSource) {
    constexpr OdbcProfile profile = OdbcProfile::DataSources;
    if (dataSource.empty()) {
        return std::nullopt;
    }
    const ProfileUse ownFile = ownFileWith(profile, dataSource);
    std::optional<std::string> listed = readEntry(ownFile, profile, dataSourceListSection, dataSource);
    // The driver manager's own tools keep no such list: they name the driver's section in the data source.
    return listed ? listed : readEntry(ownFile, profile, dataSource, "Driver");
}

std::optional<std::string> readInstallerEntry(OdbcProfile profile, std::string_view section, std::string_view key) {
    std::array<char, installerTextSize> value{};
    const ScopeExit wipe([&value] { ramWipe(value.data(), value.size()); });
    const std::lock_guard turn(installerLock());
    const int length = SQLGetPrivateProfileString(std::string(section).c_str(), std::string(key).c_str(), "",
                                                  value.data(), value.size() - 1, installerName(profile));
    return length > 0 && value[0] != '\0' ? std::optional<std::string>(value.data()) : std::nullopt;
}

std::vector<std::string> readInstallerKeys(OdbcProfile profile, std::string_view section) {
    constexpr int longestList = 64 * 1024;
    // The list ends with an empty name even when it was cut.
    std::string list(longestList + 2, '\0');
    std::vector<std::string> keys;
    const std::lock_guard turn(installerLock());
    if (SQLGetPrivateProfileString(std::string(section).c_str(), nullptr, "", list.data(), longestList,
                                   installerName(profile)) > 0) {
        for (const char* key = list.data(); *key != '\0'; key += keys.back().size() + 1) {
            keys.emplace_back(key);
        }
    }
    return keys;
}

} // namespace vantorel
