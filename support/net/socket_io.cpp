#include "support/net/socket_io.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/socket.h>
#include <sys/time.h>

namespace vantorel {
namespace {

using std::chrono::milliseconds;

/// The socket's own receive time-out. Data that comes within it is waited for and received by one system call, and
/// only a longer wait goes on in `poll`. So the option is set once, however often the caller's limit changes.
constexpr milliseconds promptReplyTime{100};

} // namespace

SocketDeadline::SocketDeadline(std::optional<milliseconds> limit) {
    if (limit) {
        end_ = Clock::now() + *limit;
    }
}

int SocketDeadline::millisecondsLeft() const {
    if (!end_) {
        return -1;
    }
    const milliseconds::rep left = std::chrono::ceil<milliseconds>(*end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<milliseconds::rep>(left, 0, std::numeric_limits<int>::max()));
}

int pollSockets(std::span<pollfd> sockets, const SocketDeadline& deadline) {
    do {
        const int ready = ::poll(sockets.data(), sockets.size(), deadline.millisecondsLeft());
        if (ready > 0) {
            return 0;
        }
        if (ready < 0 && errno != EINTR && errno != EAGAIN) {
            return errno;
        }
    } while (!deadline.hasPassed());
    return ETIMEDOUT;
}

int pollSocket(int socket, short events, const SocketDeadline& deadline) {
    pollfd entry{.fd = socket, .events = events};
    return pollSockets({&entry, 1}, deadline);
}

int sendOnSocket(int socket, ByteView data, bool urgent) {
    const int flags = MSG_NOSIGNAL | (urgent ? MSG_OOB : 0);
    while (!data.empty()) {
        const ssize_t sent = ::send(socket, data.data(), data.size(), flags);
        if (sent > 0) {
            data = data.subspan(static_cast<std::size_t>(sent));
        } else if (sent == 0) {
            return EAGAIN;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int prepareSocketForReceiving(int socket) {
    const timeval limit{.tv_sec = 0, .tv_usec = std::chrono::microseconds(promptReplyTime).count()};
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 ? 0 : errno;
}

int receiveFromSocket(int socket, ByteSpan buffer, std::optional<milliseconds> limit, std::size_t& received) {
    const SocketDeadline deadline(limit);
    int flags = limit && *limit <= promptReplyTime ? MSG_DONTWAIT : 0;
    for (;;) {
        const ssize_t count = ::recv(socket, buffer.data(), buffer.size(), flags);
        if (count >= 0) [[likely]] {
            received = static_cast<std::size_t>(count);
            return 0;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return errno;
        }
        if (const int error = pollSocket(socket, POLLIN, deadline); error != 0) {
            return error;
        }
        flags = MSG_DONTWAIT;
    }
}

} // namespace vantorel
