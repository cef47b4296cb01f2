#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel::test {

/// A TCP socket on the loopback interface, for a test that plays the peer itself. Whatever goes wrong is thrown.
class LoopbackSocket {
public:
    /// Holds a free port and refuses connections to it. A server that sets SO_REUSEADDR can still take the port.
    static LoopbackSocket reserve();
    static LoopbackSocket listen(int backlog = 8);
    static LoopbackSocket connect(std::uint16_t port);

    LoopbackSocket(LoopbackSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    ~LoopbackSocket() { close(); }

    /// The local port.
    std::uint16_t port() const;

    LoopbackSocket accept() const;
    void send(std::string_view bytes) const;

    /// Gives fewer bytes only when the connection has ended.
    std::string receive(std::size_t count) const;
    void close();

private:
    explicit LoopbackSocket(int descriptor);

    int descriptor_;
};

} // namespace vantorel::test
