#pragma once

// The syntax of a profile file:
//
//     [section]        a header starts in the first column; names ignore case
//     key = value      the value runs to the end of the line and is taken as it stands
//     ; comment        or # comment
//
// A section ends at the next line that starts, after blanks, with "[". The first section of a name, and the first
// entry of a key, win.

#include "support/config/profile_cache.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// The lines of a section, from its header on. All views here point into the text that was given.
[[nodiscard]] std::optional<std::string_view> getSection(std::string_view text, std::string_view name);

struct ProfileEntry {
    /// With its indentation and its line end.
    std::string_view line;
    std::string_view key;
    std::string_view value;
};

[[nodiscard]] std::optional<ProfileEntry> getEntry(std::string_view section, std::string_view key, KeyCompare compare);

/// Each name is followed by a NUL.
[[nodiscard]] std::string listProfileSections(std::string_view text);
[[nodiscard]] std::string listProfileKeys(std::string_view section);

/// Whether the texts keep within the limits of the format and cannot add entries or sections of their own.
[[nodiscard]] bool isWritableProfileEntry(std::string_view section, ProfileText key, ProfileText value);

/// The text with an entry set, or deleted when there is no value, or with the section deleted when there is no key.
[[nodiscard]] std::string editProfile(std::string_view text, std::string_view sectionName, ProfileText key,
                                      ProfileText value);

/// For trace lines: the value, or the whole text, with asterisks in the place of passwords.
[[nodiscard]] std::string maskedProfileValue(std::string_view key, std::string_view value);
[[nodiscard]] std::string maskedProfileText(std::string_view text);

} // namespace vantorel
