/*
 * Carries the benchmark's traffic over loopback TCP and converts between a token stream and the
 * packets that frame it. A caller gets a Descriptor from listenOnLoopback, acceptClient or
 * connectToLoopback and passes its number to the read and write functions, which do not take
 * ownership. readMessage joins packets into one Message through readExact, while packetize and
 * tokensOf work on memory alone. Most failures end in die, but acceptClient, readExact and
 * readMessage leave some for the caller to test.
 */
#include "bench/socket_io.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::bench {

void die(std::string_view complaint) {
    // A string_view need not end in a zero byte, so the precision bounds what is printed.
    std::fprintf(stderr, "bench: %.*s (%s)\n", static_cast<int>(complaint.size()), complaint.data(),
                 errno ? std::strerror(errno) : "no system error");
    // exit does not unwind the stack, so destructors of the callers' local objects do not run.
    std::exit(2);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int Descriptor::release() {
    const int fd = fd_;
    // The caller now has to close the number; the destructor skips a negative one.
    fd_ = -1;
    return fd;
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Turns off Nagle's algorithm, which could hold back a small write until earlier data is
// acknowledged and so distort short exchanges.
void setNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

Descriptor listenOnLoopback(int& port) {
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 lets the system pick a free port, which getsockname then writes back into the
    // address.
    sockaddr_in address = loopback(0);
    if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        die("cannot listen on the loopback interface");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

Descriptor acceptClient(const Descriptor& listener) {
    // A failed accept does not end the program: the caller gets a Descriptor with a negative
    // number.
    Descriptor client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() >= 0) {
        setNoDelay(client.get());
    }
    return client;
}

Descriptor connectToLoopback(int port) {
    Descriptor connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    if (connection.get() < 0 ||
        ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        die("cannot connect to port " + std::to_string(port));
    }
    setNoDelay(connection.get());
    return connection;
}

// False covers both a closed stream and an error, even after part of the bytes arrived. A count of
// 0 succeeds without reading, as for a packet that is only a header.
bool readExact(int fd, void* into, std::size_t count) {
    auto* at = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = ::recv(fd, at, count, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void writeAll(int fd, std::span<const std::byte> bytes) {
    const auto* at = reinterpret_cast<const char*>(bytes.data());
    std::size_t count = bytes.size();
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE that would
        // kill the process before die could report it.
        const ssize_t sent = ::send(fd, at, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            die("the peer went away while it was sent to");
        }
        at += sent;
        count -= static_cast<std::size_t>(sent);
    }
}

void writeAll(int fd, std::string_view bytes) {
    writeAll(fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool readMessage(int fd, Message& message, std::size_t keep) {
    message = {};
    std::uint8_t status = 0;
    bool first = true;
    std::string body;
    while (!(status & endOfMessage)) {
        unsigned char header[packetHeaderSize];
        if (!readExact(fd, header, sizeof header)) {
            if (first) {
                return false;
            }
            die("a message ended in the middle");
        }
        // The first packet alone decides the message's type.
        message.type = first ? static_cast<PacketType>(header[0]) : message.type;
        first = false;
        status = header[1];
        // The length is big-endian and includes the header: bytes 0x10 0x00 give 4096, so a body
        // of 4088.
        const std::size_t length = (std::size_t{header[2]} << 8) | header[3];
        if (length < packetHeaderSize) {
            die("a packet header gave a length shorter than itself");
        }
        body.resize(length - packetHeaderSize);
        if (!readExact(fd, body.data(), body.size())) {
            die("a packet ended in the middle");
        }
        message.totalBytes += length;
        // The test comes before appending, so packets are kept whole and wire can grow past keep.
        // Later packets are still read, which leaves the stream at the next message, and still
        // count in totalBytes.
        if (message.wire.size() < keep) {
            message.wire.append(reinterpret_cast<const char*>(header), sizeof header);
            message.wire += body;
            message.payload += body;
        }
    }
    return true;
}

std::string packetize(std::string_view tokens, std::size_t packetSize, std::uint16_t processId) {
    // packetSize must be above 8, or there is no room for tokens, and must fit the header's 16-bit
    // length. With 4096 the room is 4088, so 10000 bytes become packets carrying 4088, 4088 and
    // 1824.
    const std::size_t room = packetSize - packetHeaderSize;
    std::string wire;
    wire.reserve(tokens.size() + (tokens.size() / room + 1) * packetHeaderSize);
    std::uint8_t packetId = 1;
    std::size_t at = 0;
    // The body runs once even for empty tokens, giving a lone header marked as the end of the
    // message.
    do {
        const std::size_t count = std::min(room, tokens.size() - at);
        const bool last = at + count == tokens.size();
        const std::size_t length = count + packetHeaderSize;
        const char header[packetHeaderSize] = {
            static_cast<char>(PacketType::Reply), static_cast<char>(last ? endOfMessage : 0),
            static_cast<char>(length >> 8),       static_cast<char>(length & 0xFF),
            static_cast<char>(processId >> 8),    static_cast<char>(processId & 0xFF),
            static_cast<char>(packetId++),        0};
        wire.append(header, sizeof header);
        wire.append(tokens.substr(at, count));
        at += count;
    } while (at < tokens.size());
    return wire;
}

std::string tokensOf(std::string_view wire) {
    std::string tokens;
    tokens.reserve(wire.size());
    for (std::size_t at = 0; at + packetHeaderSize <= wire.size();) {
        // The casts to unsigned char keep length bytes of 0x80 and above from turning negative.
        const std::size_t length =
            (std::size_t{static_cast<unsigned char>(wire[at + 2])} << 8) | static_cast<unsigned char>(wire[at + 3]);
        if (length < packetHeaderSize || at + length > wire.size()) {
            die("a recorded packet runs past its message");
        }
        tokens.append(wire.substr(at + packetHeaderSize, length - packetHeaderSize));
        at += length;
    }
    return tokens;
}

} // namespace vantorel::bench
