/*
 * Runs a server as a child process and talks with it in lines over two pipes, one to its standard
 * input and one from its standard output. The constructor starts the child, and the destructor
 * waits for it to end. Two free functions carry values within such lines as hex, so that a space
 * or newline in a value cannot break the line's fields.
 */
#include "bench/server_process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::bench {

ServerProcess::ServerProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec leaves the child only the copies made below as 0 and 1; holding the write end
    // of its own input, it would never see that input end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        die("cannot make pipes for a server");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> words;
    for (const std::string& argument : arguments) {
        words.push_back(const_cast<char*>(argument.c_str()));
    }
    words.push_back(nullptr);
    if (posix_spawnp(&child_, words[0], &actions, nullptr, words.data(), environ) != 0) {
        die("cannot start " + arguments[0]);
    }
    // While the parent kept the child's write end open, reading could never report the end of the
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = Descriptor(toChild[1]);
    output_ = Descriptor(fromChild[0]);
}

ServerProcess::~ServerProcess() {
    // Before the wait, since a child that reads until its input ends would otherwise keep waitpid
    // blocked.
    input_ = Descriptor();
    int status = 0;
    ::waitpid(child_, &status, 0);
}

std::string ServerProcess::readLine() {
    std::string line;
    char c = 0;
    for (;;) {
        // One byte at a time, so nothing after the newline is taken from the next call.
        const ssize_t got = ::read(output_.get(), &c, 1);
        if (got != 1) {
            die("a server ended before it said what was asked (" + line + ")");
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

void ServerProcess::writeLine(std::string_view line) {
    const std::string whole = std::string(line) + '\n';
    for (std::size_t at = 0; at < whole.size();) {
        // A pipe may accept only part of the text; the loop goes on from there.
        const ssize_t wrote = ::write(input_.get(), whole.data() + at, whole.size() - at);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            die("a server stopped reading what it was told");
        }
        at += static_cast<std::size_t>(wrote);
    }
}

// The leading space in the key stops a match inside a longer name, so a field at the very start is
// not found. With name "a", "ok a=4869 b=31" gives "Hi"; an absent field gives an empty text, as
// an empty one does.
std::string controlField(std::string_view line, std::string_view name) {
    const std::string key = " " + std::string(name) + "=";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view digits = line.substr(at + key.size());
    digits = digits.substr(0, digits.find(' '));
    std::string text;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        text += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    }
    return text;
}

std::string controlValue(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        // Unsigned first, as a negative char would index before the table; byte 0xE9 becomes "e9".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

} // namespace vantorel::bench
