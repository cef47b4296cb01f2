#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vantorel {

inline constexpr std::size_t longestInstallDirectory = 1024;

/// Terminated text.
using InstallDirectory = std::array<char, longestInstallDirectory + 1>;

/// Where the product is installed; empty until it is set.
[[nodiscard]] InstallDirectory installDirectory();

/// The last step of `bosSetInstallDir`, which is the one to call. A name that is too long leaves the directory empty.
void storeInstallDirectory(std::string_view directory);

} // namespace vantorel
