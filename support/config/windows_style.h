#pragma once

// Functions in the style of Windows, for code that runs without dialogs.

#include "support/config/profile_cache.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

// Each of these loads the file for itself and shares no cache. Arguments and answers are those of `ZoIniFileCache`.

std::size_t GetPrivateProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                    std::span<char> buffer, std::string_view fileName);
[[nodiscard]] std::uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                                 std::uint32_t defaultValue, std::string_view fileName);
[[nodiscard]] bool WritePrivateProfileString(std::string_view section, ProfileText key, ProfileText value,
                                             std::string_view fileName);

/// What a message box answers: nobody could press a button.
inline constexpr int messageBoxCancelled = 2;

/// Prints the text to standard output, under its caption when there is one and the style is not 0.
int MessageBox(void* owner, const char* text, const char* caption, unsigned style);

inline int guiMessageBox(void* owner, const char* text, const char* caption, unsigned style) {
    return MessageBox(owner, text, caption, style);
}

// There are no windows to measure or to move.
inline void GetWindowRect() {}
inline void winCenterBox(void* /*window*/) {}

inline bool SetWindowPos() {
    return false;
}

} // namespace vantorel
