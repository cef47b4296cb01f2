#pragma once

// The process and its surroundings. A text that is written to a buffer is cut to fit and terminated.

#include "support/base/status.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// Null when the variable is not set.
[[nodiscard]] const char* bosGetEnv(const char* name);
/// Converted with ICU's default converter.
[[nodiscard]] std::optional<std::u16string> bosGetEnv(std::u16string_view name);

/// Enough for any host or user name and its terminator.
inline constexpr std::size_t systemNameSize = 257;

Status bosGetMachineName(std::span<char> buffer);
Status bosGetMachineName(std::span<char16_t> buffer);

/// The host has one name on this platform.
inline Status bosGetFullMachineName(std::span<char> buffer) {
    return bosGetMachineName(buffer);
}

inline Status bosGetFullMachineName(std::span<char16_t> buffer) {
    return bosGetMachineName(buffer);
}

/// The name of the user who runs the process.
Status bosGetHostUser(std::span<char> buffer);
Status bosGetHostUser(std::span<char16_t> buffer);

/// The name of the running program, without its directory.
[[nodiscard]] std::string_view bosGetCommand();

/// Sleeps the whole time, whatever signals arrive.
void bossleep(std::uint32_t milliseconds);

/// Change the case byte by byte, up to the first NUL.
void UpperText(std::span<char> text);
void LowerText(std::span<char> text);

/// Neither has anything to do on this platform.
inline void BosLibMain() {}
inline void bosabort() {}

} // namespace vantorel
