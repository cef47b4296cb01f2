/*
 * Wraps blocking IPv4 TCP sockets for tests, each object owning one descriptor. A listener is a
 * reserved port that starts to listen, and a peer reaches it with connect and the number that
 * port() reads from the kernel. System calls that fail are turned into exceptions by checked,
 * which the constructor also applies to new descriptors.
 */
#include "tests/harness/loopback.h"

#include <cerrno>
#include <system_error>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

template <typename Result>
Result checked(Result result, const char* call) {
    // The error is taken from errno, so checked has to wrap the system call directly, with no
    // other call in between.
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), call);
    }
    return result;
}

int newSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

sockaddr_in loopbackAddress(std::uint16_t port) {
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
}

} // namespace

LoopbackSocket::LoopbackSocket(int descriptor) : descriptor_(checked(descriptor, "socket")) {}

LoopbackSocket LoopbackSocket::reserve() {
    LoopbackSocket socket(newSocket());
    const sockaddr_in address = loopbackAddress(0);
    // Port 0 lets the kernel choose a free port.
    checked(::bind(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
    const int on = 1;
    checked(::setsockopt(socket.descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), "setsockopt");
    return socket;
}

LoopbackSocket LoopbackSocket::listen(int backlog) {
    LoopbackSocket socket = reserve();
    checked(::listen(socket.descriptor_, backlog), "listen");
    return socket;
}

LoopbackSocket LoopbackSocket::connect(std::uint16_t port) {
    LoopbackSocket socket(newSocket());
    const sockaddr_in address = loopbackAddress(port);
    checked(::connect(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address), "connect");
    return socket;
}

std::uint16_t LoopbackSocket::port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    checked(::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size), "getsockname");
    return ntohs(address.sin_port);
}

LoopbackSocket LoopbackSocket::accept() const {
    return LoopbackSocket(::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC));
}

void LoopbackSocket::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // The kernel may take only a part: of 10 bytes with 4 taken, the loop goes on with the
        // other 6. MSG_NOSIGNAL makes a closed peer an exception instead of a SIGPIPE, which would
        // end the process.
        const ssize_t sent = checked(::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL), "send");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string LoopbackSocket::receive(std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t received = ::recv(descriptor_, &bytes[filled], count - filled, 0);
        // A reset counts as an end, as 0 does, and what arrived before it is kept; other errors
        // throw.
        if (received == 0 || (received < 0 && errno == ECONNRESET)) {
            break;
        }
        filled += static_cast<std::size_t>(checked(received, "recv"));
    }
    bytes.resize(filled);
    return bytes;
}

void LoopbackSocket::close() {
    // A socket that was moved from or closed holds -1, so the destructor may follow an explicit
    // close.
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

} // namespace vantorel::test
