#include "support/config/profile.h"

#include "support/config/messages.h"
#include "support/errors/errors.h"
#include "support/os/task_data.h"
#include "support/text/copy.h"

namespace vantorel {
namespace {

using Keep = ZoIniFileCacheList::Keep;

ProfileUse openShared(std::string_view fileName, ProfileOpen mode, Keep keep = Keep::WhileUsed) {
    return ZoIniFileCacheList::instance().open(fileName, mode, keep);
}

ProfileUse openQuietly(std::string_view fileName) {
    const ErrorMark mark;
    ProfileUse cache = openShared(fileName, ProfileOpen::Existing);
    mark.removeSince();
    return cache;
}

/// The 8-bit form of the texts of a write, none of which may lose a character.
class NarrowEntry {
public:
    Status assign(std::u16string_view section, ProfileTextW key, ProfileTextW value) {
        RETURN_IF_FAILED(section_.assign(section));
        RETURN_IF_FAILED(key ? key_.emplace().assign(*key) : Status::Ok);
        return value ? value_.emplace().assign(*value) : Status::Ok;
    }

    bool writeTo(ZoIniFileCache& cache) const {
        return cache.bosPutProfileString(section_, viewOf(key_), viewOf(value_));
    }

private:
    static ProfileText viewOf(const std::optional<FileName>& text) {
        return text ? ProfileText(text->view()) : std::nullopt;
    }

    FileName section_;
    std::optional<FileName> key_;
    std::optional<FileName> value_;
};

} // namespace

void zevPerTaskTerm() {
    if (liveEnvironmentCount() == 0) {
        ZoIniFileCacheList::instance().clear();
    }
}

ProfileUse zoPrivateProfileInit(std::string_view fileName) {
    return openShared(fileName, ProfileOpen::CreateIfMissing);
}

std::size_t zoGetProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                               std::span<char> buffer, std::string_view fileName) {
    const ProfileUse cache = openShared(fileName, ProfileOpen::Existing, Keep::UntilCleared);
    return cache ? cache->bosGetProfileString(section, key, defaultValue, buffer) : zostrlcpy(buffer, defaultValue);
}

std::uint32_t zoGetProfileInt(std::string_view section, std::string_view key, std::uint32_t defaultValue,
                              std::string_view fileName) {
    const ProfileUse cache = openShared(fileName, ProfileOpen::Existing, Keep::UntilCleared);
    return cache ? cache->bosGetProfileInt(section, key, defaultValue) : defaultValue;
}

bool zoWriteProfileString(std::string_view section, ProfileText key, ProfileText value, std::string_view fileName) {
    const ProfileUse cache = openShared(fileName, ProfileOpen::CreateIfMissing, Keep::UntilCleared);
    return cache && cache->bosPutProfileString(section, key, value);
}

std::size_t zoGetPrivateProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                      std::span<char> buffer, std::string_view fileName) {
    const ProfileUse cache = openQuietly(fileName);
    return cache ? cache->bosGetProfileString(section, key, defaultValue, buffer) : zostrlcpy(buffer, defaultValue);
}

std::size_t zoGetPrivateProfileStringW(ProfileTextW section, std::u16string_view key, std::u16string_view defaultValue,
                                       std::span<char16_t> buffer, std::u16string_view fileName) {
    const ProfileUse cache = openQuietly(zoGetANSIStrFromUTF16Str(fileName));
    return cache ? cache->bosGetProfileStringW(section, key, defaultValue, buffer) : strCopy(buffer, defaultValue);
}

std::uint32_t zoGetPrivateProfileInt(std::string_view section, std::string_view key, std::uint32_t defaultValue,
                                     std::string_view fileName) {
    const ProfileUse cache = openShared(fileName, ProfileOpen::Existing);
    return cache ? cache->bosGetProfileInt(section, key, defaultValue) : defaultValue;
}

std::uint32_t zoGetPrivateProfileIntW(std::u16string_view section, std::u16string_view key, std::uint32_t defaultValue,
                                      std::u16string_view fileName) {
    const ProfileUse cache = openShared(zoGetANSIStrFromUTF16Str(fileName), ProfileOpen::Existing);
    return cache ? zoGetPrivateProfileIntW(section, key, defaultValue, *cache) : defaultValue;
}

std::uint32_t zoGetPrivateProfileIntW(std::u16string_view section, std::u16string_view key, std::uint32_t defaultValue,
                                      ZoIniFileCache& cache) {
    return cache.bosGetProfileInt(zoGetANSIStrFromUTF16Str(section), zoGetANSIStrFromUTF16Str(key), defaultValue);
}

std::size_t zoGetPrivateProfileSection(std::string_view section, std::span<char> buffer, std::string_view fileName) {
    const ProfileUse cache = openShared(fileName, ProfileOpen::Existing);
    return cache ? cache->bosGetProfileSection(section, buffer) : 0;
}

bool zoWritePrivateProfileString(std::string_view section, ProfileText key, ProfileText value,
                                 std::string_view fileName) {
    const ProfileUse cache = zoPrivateProfileInit(fileName);
    return cache && cache->bosPutProfileString(section, key, value);
}

bool zoWritePrivateProfileStringW(std::u16string_view section, ProfileTextW key, ProfileTextW value,
                                  std::u16string_view fileName) {
    NarrowEntry entry;
    FileName name;
    if (failed(entry.assign(section, key, value)) || failed(name.assign(fileName))) {
        return false;
    }
    const ProfileUse cache = zoPrivateProfileInit(name);
    return cache && entry.writeTo(*cache);
}

bool zoWritePrivateProfileStringW(std::u16string_view section, ProfileTextW key, ProfileTextW value,
                                  ZoIniFileCache& cache) {
    NarrowEntry entry;
    return succeeded(entry.assign(section, key, value)) && entry.writeTo(cache);
}

std::size_t zostrlcpy(std::span<char> buffer, std::string_view text) {
    return strCopy(buffer, text);
}

Status ZoIni::open(std::string_view fileName) {
    close();
    cache_ = zoPrivateProfileInit(fileName);
    return cache_ ? Status::Ok : Status::Failed;
}

Status ZoIni::validState() const {
    return cache_ ? Status::Ok : fail(ConfigMessage::ProfileNotOpen);
}

void ZoIni::getEntry(ProfileText section, ProfileText key, std::span<char> buffer, std::string_view defaultValue,
                     KeyCompare compare) const {
    read(section, key, buffer, defaultValue, compare);
}

std::size_t ZoIni::getEntryWithLen(ProfileText section, ProfileText key, std::span<char> buffer,
                                   std::string_view defaultValue) const {
    return read(section, key, buffer, defaultValue, KeyCompare::IgnoreCase);
}

std::size_t ZoIni::read(ProfileText section, ProfileText key, std::span<char> buffer, std::string_view defaultValue,
                        KeyCompare compare) const {
    if (failed(validState())) {
        zostrlcpy(buffer, defaultValue);
        return 0;
    }
    return cache_->bosGetProfileString(section, key, defaultValue, buffer, compare);
}

std::int16_t ZoIni::getEntry(std::string_view section, std::string_view key, std::int16_t defaultValue) const {
    if (failed(validState())) {
        return defaultValue;
    }
    return static_cast<std::int16_t>(cache_->bosGetProfileInt(section, key, static_cast<std::uint32_t>(defaultValue)));
}

std::size_t ZoIni::getSectionWithValues(std::string_view section, std::span<char> buffer,
                                        std::string_view defaultValue) const {
    if (failed(validState())) {
        zostrlcpy(buffer, defaultValue);
        return 0;
    }
    return cache_->bosGetProfileSection(section, buffer);
}

Status ZoIni::writeEntry(std::string_view section, std::string_view key, std::string_view value) {
    return put(section, key, value);
}

Status ZoIni::deleteEntry(std::string_view section, std::string_view key) {
    return put(section, key, std::nullopt);
}

Status ZoIni::put(std::string_view section, std::string_view key, ProfileText value) {
    RETURN_IF_FAILED(validState());
    return cache_->bosPutProfileString(section, key, value) ? Status::Ok : Status::Failed;
}

} // namespace vantorel
