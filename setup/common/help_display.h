#pragma once

// Help topics, shown in the user's browser from the help files that a driver's installer section names.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// "file://" and the driver's "HelpRootDirectory"; none when the driver names no help directory.
std::optional<std::string> findHelpRoot(std::string_view driverName);

/// Opens the page of a topic of a book, which is a folder of pages under the root directory, with the desktop's
/// opener, run without a shell; returns once the opener has started, without waiting for it. False when it could not
/// be started.
bool displayHelpTopic(std::string_view rootDirectory, std::string_view book, std::string_view topic);

/// The topic of the drivers' book under the driver's help root. Without a help directory it says so on standard
/// output. False when nothing was opened.
bool displayHelp(std::string_view driverName, std::string_view topic);

} // namespace vantorel
