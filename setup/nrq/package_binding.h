#pragma once

// Creating and binding a data source's packages from the dialog: the driver's own package command is called as a
// command line would call it, on the data source just saved, and the first line of its result is what the user sees.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

enum class BindOutcome : std::uint8_t {
    /// The driver library cannot be loaded or has no package command.
    NoDriver,
    NoUserName,
    /// No password was typed; an empty one that was typed is a password.
    NoPassword,
    /// The command ran: `result` and `text` tell how it went.
    Ran,
};

struct BindReport {
    BindOutcome outcome = BindOutcome::NoDriver;
    /// 0 when the packages were created, also when the grant failed; anything else is a failure.
    int result = -1;
    /// The first line of the command's result, without its line end; empty when it wrote none.
    std::string text;
};

/// The longest data-source name, user name and password that the command takes; longer ones are cut.
inline constexpr std::size_t bindTextLimit = 128;

/// Loads the driver by its path and runs its package command for the data source. The result goes to a file in a
/// private directory of its own, which is removed afterwards. A null password means that none was typed.
BindReport bindPackages(std::string_view driverLibraryPath, std::string_view dataSourceName, std::string_view user,
                        const std::string* password);

} // namespace vantorel
