#include "setup/common/help_display.h"

#include "setup/common/messages.h"
#include "support/config/odbc_profiles.h"
#include "support/errors/catalog.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

namespace vantorel {
namespace {

constexpr std::string_view helpRootKey = "HelpRootDirectory";
constexpr std::string_view urlScheme = "file://";
constexpr std::string_view opener = "xdg-open";

/// The opener hands the page to the browser and returns, so waiting for it holds the dialog only briefly.
bool startOpener(const std::string& url) {
    std::string program(opener);
    std::string argument(url);
    char* const arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<std::string> findHelpRoot(std::string_view driverName) {
    const std::optional<std::string> directory = readOdbcProfile(OdbcProfile::Drivers, driverName, helpRootKey);
    if (!directory || directory->empty()) {
        return std::nullopt;
    }
    std::string root(urlScheme);
    if (!directory->starts_with('/')) {
        root.push_back('/');
    }
    return root.append(*directory);
}

bool displayHelp(std::string_view driverName, std::string_view topic) {
    const std::optional<std::string> root = findHelpRoot(driverName);
    if (!root) {
        std::printf("\n%s\n",
                    std::string(winGetNarrowString(MessageId(SetupCommonMessage::NoHelpDirectory)).view()).c_str());
        return false;
    }
    std::string url = *root;
    if (!url.ends_with('/')) {
        url.push_back('/');
    }
    return startOpener(url.append(topic).append(".htm"));
}

} // namespace vantorel
