#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vantorel::test {

/// A peer that a test talks to through its standard input and output. It is killed at the end of the scope, and also
/// when the thread that started it dies. Whatever goes wrong is thrown, which fails the test.
class ChildProcess {
public:
    /// The first word is looked up in PATH. `variables` are "NAME=value" additions to the environment.
    explicit ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& variables = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(std::string_view text);

    /// The next line of output, without its line feed.
    std::string readLine(std::chrono::seconds limit = std::chrono::seconds(120));

    /// Ends the input, waits for the process and gives the rest of its output. It must exit with status 0.
    std::string finish(std::chrono::seconds limit = std::chrono::seconds(120));

    /// Stops the process at once and waits until it is gone.
    void kill();

private:
    bool readMore(std::chrono::seconds limit);

    std::string program_;
    pid_t pid_ = -1;
    int channel_ = -1;
    std::string unread_;
};

/// Runs a command to its end and gives its output. It must exit with status 0.
std::string run(const std::vector<std::string>& command, const std::vector<std::string>& variables = {},
                std::string_view input = {});

} // namespace vantorel::test
