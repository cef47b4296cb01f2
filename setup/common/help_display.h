#pragma once

// Help topics, shown in the user's browser from the help files that a driver's installer section names.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// "file://" and the driver's "HelpRootDirectory"; none when the driver names no help directory.
std::optional<std::string> findHelpRoot(std::string_view driverName);

/// Opens the topic's page under the driver's help root with the desktop's opener, run without a shell, and returns
/// at once. Without a help directory it says so on standard output. False when nothing was opened.
bool displayHelp(std::string_view driverName, std::string_view topic);

} // namespace vantorel
