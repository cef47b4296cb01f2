/*
 * Starts a program with one end of a socket pair as its standard input and output, and talks to it
 * through the other end. Output gathers in unread_, from which readLine takes single lines and
 * finish takes the rest. pid_ is positive only while there is a process to reap, so finish, kill
 * and the destructor can follow one another. Failures and silences beyond the limit are thrown
 * with the program's name.
 */
#include "tests/harness/child_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

constexpr int cannotExecute = 127;

[[noreturn]] void throwSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& variables)
    : program_(command.at(0)) {
    // Running the command through env lets it apply the NAME=value words and search PATH.
    std::vector<std::string> words{"env"};
    words.insert(words.end(), variables.begin(), variables.end());
    words.insert(words.end(), command.begin(), command.end());
    // The pointers refer into words, which must not change from here until execv.
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    // A socket rather than pipes, so that writing to a peer that has died raises no SIGPIPE.
    std::array<int, 2> ends{};
    // Both ends close on exec, but the copies that dup2 makes do not, so the program keeps just
    // its standard input and output.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0 || (pid_ = ::fork()) < 0) {
        throwSystemError("cannot start " + program_);
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(ends[1], STDIN_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::execv("/usr/bin/env", arguments.data());
        ::_exit(cannotExecute);
    }
    ::close(ends[1]);
    channel_ = ends[0];
}

ChildProcess::~ChildProcess() {
    kill();
    ::close(channel_);
}

// send may take only part of the text, so the loop drops what was sent and goes on with the rest.
void ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(channel_, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno != EINTR) {
            throwSystemError("cannot write to " + program_);
        }
    }
}

// The limit applies to each wait for more output, not to the whole line. With "ab\ncd" unread it
// returns "ab" and keeps "cd".
std::string ChildProcess::readLine(std::chrono::seconds limit) {
    std::size_t searched = 0;
    std::size_t end = 0;
    while ((end = unread_.find('\n', searched)) == std::string::npos) {
        // The next search starts at the newly read text, as the part before it holds no line feed.
        searched = unread_.size();
        if (!readMore(limit)) {
            throw std::runtime_error(program_ + " ended before it wrote a line: " + unread_);
        }
    }
    std::string line = unread_.substr(0, end);
    unread_.erase(0, end + 1);
    return line;
}

std::string ChildProcess::finish(std::chrono::seconds limit) {
    ::shutdown(channel_, SHUT_WR);
    // Reads until the output ends before waiting, since a program with much left to write could
    // otherwise block and never exit.
    while (readMore(limit)) {
    }
    // pid_ is reset as the process is reaped, so the destructor cannot signal a number that the
    // system may have given to another process.
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program_ + " failed: " + unread_);
    }
    return std::exchange(unread_, {});
}

void ChildProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }
}

bool ChildProcess::readMore(std::chrono::seconds limit) {
    pollfd wanted{.fd = channel_, .events = POLLIN};
    int ready = 0;
    do {
        // An interrupted poll starts again with the full limit.
        ready = ::poll(&wanted, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        throw std::runtime_error(program_ + " stays silent: " + unread_);
    }
    std::array<char, 65536> piece;
    const ssize_t count = ::read(channel_, piece.data(), piece.size());
    if (count > 0) {
        unread_.append(piece.data(), static_cast<std::size_t>(count));
    }
    // False at the end of the output, and also when the read fails.
    return count > 0;
}

std::string run(const std::vector<std::string>& command, const std::vector<std::string>& variables,
                std::string_view input) {
    ChildProcess child(command, variables);
    child.write(input);
    return child.finish();
}

} // namespace vantorel::test
