#pragma once

// Reading and writing profile files through the library's caches. File names are those of `FileOpen::ProfileName`,
// such as ".odbc.ini", or paths. Arguments and answers are those of `ZoIniFileCache`; where the file cannot be opened
// a read gives its default and a write false.

#include "support/config/profile_cache.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// Opens a profile, making it when it is missing (never an ODBC or installer profile). Hold the use across a series
/// of reads by file name, and the file is loaded only once. Null, with the reason posted, after a failure.
[[nodiscard]] ProfileUse zoPrivateProfileInit(std::string_view fileName);

[[nodiscard]] inline ProfileUse zoProfileInit(std::string_view fileName) {
    return zoPrivateProfileInit(fileName);
}

inline void zoPrivateProfileTerm(ProfileUse& use) {
    use.reset();
}

// These three keep the file in memory until `zevPerTaskTerm`, and leave the reason of a failed open on the list.

std::size_t zoGetProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                               std::span<char> buffer, std::string_view fileName);
[[nodiscard]] std::uint32_t zoGetProfileInt(std::string_view section, std::string_view key, std::uint32_t defaultValue,
                                            std::string_view fileName);
[[nodiscard]] bool zoWriteProfileString(std::string_view section, ProfileText key, ProfileText value,
                                        std::string_view fileName);

// These use the file for one call. The two that read a text post nothing when it cannot be opened.

std::size_t zoGetPrivateProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                      std::span<char> buffer, std::string_view fileName);
std::size_t zoGetPrivateProfileStringW(ProfileTextW section, std::u16string_view key, std::u16string_view defaultValue,
                                       std::span<char16_t> buffer, std::u16string_view fileName);
[[nodiscard]] std::uint32_t zoGetPrivateProfileInt(std::string_view section, std::string_view key,
                                                   std::uint32_t defaultValue, std::string_view fileName);
[[nodiscard]] std::uint32_t zoGetPrivateProfileIntW(std::u16string_view section, std::u16string_view key,
                                                    std::uint32_t defaultValue, std::u16string_view fileName);
/// The buffer stays untouched when the file cannot be opened.
std::size_t zoGetPrivateProfileSection(std::string_view section, std::span<char> buffer, std::string_view fileName);
[[nodiscard]] bool zoWritePrivateProfileString(std::string_view section, ProfileText key, ProfileText value,
                                               std::string_view fileName);
/// A text that is not ISO 8859-1, or has more than 1023 characters, is a conversion error.
[[nodiscard]] bool zoWritePrivateProfileStringW(std::u16string_view section, ProfileTextW key, ProfileTextW value,
                                                std::u16string_view fileName);

// The UTF-16 forms that a cache does not have itself.

[[nodiscard]] std::uint32_t zoGetPrivateProfileIntW(std::u16string_view section, std::u16string_view key,
                                                    std::uint32_t defaultValue, ZoIniFileCache& cache);
[[nodiscard]] bool zoWritePrivateProfileStringW(std::u16string_view section, ProfileTextW key, ProfileTextW value,
                                                ZoIniFileCache& cache);

/// Copies what fits in front of a terminator, and answers its length.
std::size_t zostrlcpy(std::span<char> buffer, std::string_view text);

/// A profile file that stays open. While it is closed every use posts an error, and reads give their defaults.
class ZoIni {
public:
    Status open(std::string_view fileName);
    void close() { cache_.reset(); }
    /// Fails when no file is open.
    Status validState() const;

    void getEntry(ProfileText section, ProfileText key, std::span<char> buffer, std::string_view defaultValue,
                  KeyCompare compare = KeyCompare::IgnoreCase) const;
    [[nodiscard]] std::int16_t getEntry(std::string_view section, std::string_view key,
                                        std::int16_t defaultValue) const;
    /// These two answer 0 while no file is open.
    std::size_t getEntryWithLen(ProfileText section, ProfileText key, std::span<char> buffer,
                                std::string_view defaultValue) const;
    std::size_t getSectionWithValues(std::string_view section, std::span<char> buffer,
                                     std::string_view defaultValue) const;

    Status writeEntry(std::string_view section, std::string_view key, std::string_view value);
    Status deleteEntry(std::string_view section, std::string_view key);

private:
    std::size_t read(ProfileText section, ProfileText key, std::span<char> buffer, std::string_view defaultValue,
                     KeyCompare compare) const;
    Status put(std::string_view section, std::string_view key, ProfileText value);

    ProfileUse cache_;
};

} // namespace vantorel
