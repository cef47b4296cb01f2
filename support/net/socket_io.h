#pragma once

#include "support/base/bytes.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include <poll.h>

namespace vantorel {

/// The moment at which a wait ends, if it ever does.
class SocketDeadline {
public:
    explicit SocketDeadline(std::optional<std::chrono::milliseconds> limit);

    bool hasPassed() const { return end_ && Clock::now() >= *end_; }

    /// What is left, as `poll` takes it.
    int millisecondsLeft() const;

private:
    using Clock = std::chrono::steady_clock;

    std::optional<Clock::time_point> end_;
};

// These operations carry on after a signal. They give 0 or a system error number, ETIMEDOUT when a wait ran out.

int pollSockets(std::span<pollfd> sockets, const SocketDeadline& deadline);
int pollSocket(int socket, short events, const SocketDeadline& deadline);

/// Sends every byte on a blocking socket, without SIGPIPE.
int sendOnSocket(int socket, ByteView data, bool urgent);

/// Readies a connected, blocking socket for `receiveFromSocket`.
int prepareSocketForReceiving(int socket);

/// Receives once into a buffer that is not empty. A count of 0 means that the peer has closed.
int receiveFromSocket(int socket, ByteSpan buffer, std::optional<std::chrono::milliseconds> limit,
                      std::size_t& received);

} // namespace vantorel
