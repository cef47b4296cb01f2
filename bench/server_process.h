#pragma once

#include "bench/socket_io.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantorel::bench {

/// A server of the test suite as a child process in its folder, for as long as this lives: it is told to stop by the
/// end of its input. What it says on its output is read a line at a time.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// Dies when the server ends its output first.
    std::string readLine();
    void writeLine(std::string_view line);

private:
    pid_t child_ = -1;
    Descriptor input_;
    Descriptor output_;
};

/// The value of `name=` in a line of the test servers' control channel, whose values are the hexadecimal of their
/// bytes; empty when the line has none.
std::string controlField(std::string_view line, std::string_view name);

/// The bytes of the text in hexadecimal, as the control channel takes values.
std::string controlValue(std::string_view text);

} // namespace vantorel::bench
