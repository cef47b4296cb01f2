#include "setup/common/help_display.h"

#include "setup/common/messages.h"
#include "support/config/odbc_profiles.h"
#include "support/errors/catalog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vantorel {
namespace {

constexpr std::string_view helpRootKey = "HelpRootDirectory";
constexpr std::string_view urlScheme = "file://";
constexpr std::string_view opener = "xdg-open";
constexpr std::string_view driversBook = "ODBC";

/// The opener may stay until the browser ends, so it runs as a grandchild that nobody waits for: the child that
/// starts it ends at once and is the only one reaped.
bool startOpener(const std::string& url) {
    std::string program(opener);
    std::string argument(url);
    char* const arguments[] = {program.data(), argument.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (fork() == 0) {
            execvp(arguments[0], arguments);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string rootUrl(std::string_view directory) {
    std::string root(urlScheme);
    if (!directory.starts_with('/')) {
        root.push_back('/');
    }
    return root.append(directory);
}

} // namespace

std::optional<std::string> findHelpRoot(std::string_view driverName) {
    const std::optional<std::string> directory = readOdbcProfile(OdbcProfile::Drivers, driverName, helpRootKey);
    if (!directory || directory->empty()) {
        return std::nullopt;
    }
    return rootUrl(*directory);
}

bool displayHelpTopic(std::string_view rootDirectory, std::string_view book, std::string_view topic) {
    std::string url = rootUrl(rootDirectory);
    if (!url.ends_with('/')) {
        url.push_back('/');
    }
    return startOpener(url.append(book).append("/").append(topic).append(".htm"));
}

bool displayHelp(std::string_view driverName, std::string_view topic) {
    const std::optional<std::string> directory = readOdbcProfile(OdbcProfile::Drivers, driverName, helpRootKey);
    if (!directory || directory->empty()) {
        std::printf("\n%s\n",
                    std::string(winGetNarrowString(MessageId(SetupCommonMessage::NoHelpDirectory)).view()).c_str());
        return false;
    }
    return displayHelpTopic(*directory, driversBook, topic);
}

} // namespace vantorel
