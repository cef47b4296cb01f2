/*
 * Plays a server on a loopback socket, either from a script or by relaying to a real server and
 * recording what it says. A run starts a serving thread, lets the application connect from the
 * calling thread, then stops the thread through a pipe and joins it. The serving thread takes one
 * connection per run and alternates between reading a request and sending the next reply, with the
 * protocol's callbacks finding where requests end and framing replies. The process setup and the
 * replacement for getrandom at the end take the machine's settings and chance out of the driver's
 * behaviour.
 */
#include "tests/fuzz/scripted_peer.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vantorel::fuzz {
namespace {

/// How long the server waits for a request before it takes the driver to be waiting for more of a reply.
constexpr int requestWaitMs = 40;
/// How long the rest of a request that has begun may take.
constexpr int restWaitMs = 300;

// Owns one descriptor and closes it on destruction; -1 means it holds none, which is also what a
// failed socket() or accept4() hands it.
class Socket {
public:
    explicit Socket(int descriptor = -1) : descriptor_(descriptor) {}
    Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    // Swaps rather than closes: the descriptor held before goes to the other object and is closed
    // when that one is destroyed.
    Socket& operator=(Socket&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~Socket() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

/// The listening socket while a connection is served: a connection that the driver opens meanwhile is closed at once.
int servingListener = -1;

// True when a read would not block, which includes a hang-up or an error, so that the recv that
// follows can report the end. Each stray connection it turns away starts the wait of waitMs anew.
bool readable(int descriptor, int waitMs) {
    for (;;) {
        std::array<pollfd, 2> entries{pollfd{.fd = descriptor, .events = POLLIN},
                                      pollfd{.fd = servingListener, .events = POLLIN}};
        // While no connection is being served servingListener is -1, and the count of 1 leaves the
        // second entry out.
        if (poll(entries.data(), servingListener >= 0 ? 2 : 1, waitMs) <= 0) {
            return false;
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return true;
        }
        const int other = accept4(servingListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (other >= 0) {
            close(other);
        }
    }
}

bool sendAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        // One send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, a driver
        // that has already closed its end would kill the process with SIGPIPE.
        const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Silent comes only from receiveRequest, when nothing was pending and no byte arrived within
// requestWaitMs.
enum class Read { Done, Silent, Closed };

/// Appends what is there to read; Closed at the end of the stream.
Read receiveSome(int descriptor, std::string& into) {
    std::array<char, 16384> block{};
    const ssize_t got = recv(descriptor, block.data(), block.size(), 0);
    // An error counts as the end of the stream too. The recv blocks, so callers poll first.
    if (got <= 0) {
        return Read::Closed;
    }
    into.append(block.data(), static_cast<std::size_t>(got));
    return Read::Done;
}

/// One request into `request`, with what came behind it left in `pending`.
Read receiveRequest(int descriptor, const PeerProtocol& protocol, std::string& pending, std::string& request) {
    request.clear();
    if (pending.empty()) {
        if (!readable(descriptor, requestWaitMs)) {
            return Read::Silent;
        }
        if (receiveSome(descriptor, pending) == Read::Closed) {
            return Read::Closed;
        }
    }
    for (;;) {
        const std::size_t length = protocol.requestLength(pending);
        // Whole frames alone do not end the request: while more bytes are waiting they are read
        // and the length is worked out again. With 40 bytes pending, 30 of them in whole frames,
        // and a quiet socket, the request is 30 bytes and 10 stay for the next call, which then
        // skips its first wait.
        if (length != 0 && !readable(descriptor, 0)) {
            request = pending.substr(0, length);
            pending.erase(0, length);
            return Read::Done;
        }
        if (!readable(descriptor, restWaitMs)) {
            // Not whole and no more coming: taken as it is.
            request = std::exchange(pending, {});
            return Read::Done;
        }
        if (receiveSome(descriptor, pending) == Read::Closed) {
            return Read::Closed;
        }
    }
}

// Splits at the last colon. The host has to be an IPv4 address in dotted form, since inet_pton
// looks up no names. A refused connection gives an empty Socket, which the caller tests.
Socket connectTo(const std::string& hostAndPort) {
    const std::size_t colon = hostAndPort.rfind(':');
    sockaddr_in address{.sin_family = AF_INET};
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(hostAndPort.substr(colon + 1))));
    inet_pton(AF_INET, hostAndPort.substr(0, colon).c_str(), &address.sin_addr);
    Socket upstream(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(upstream.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Socket();
    }
    return upstream;
}

/// Passes bytes both ways between the driver and a real server. What the server sends between two sends of the
/// driver is one reply.
void record(int client, const std::string& upstreamAddress, const std::string& file, std::uint8_t work,
            const PeerProtocol& protocol) {
    const Socket upstream = connectTo(upstreamAddress);
    if (!upstream) {
        return;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(work));
    std::string reply;
    const auto keepReply = [&] {
        if (!reply.empty()) {
            out << protocol.keep(reply);
            out.flush();
            reply.clear();
        }
    };
    for (;;) {
        std::array<pollfd, 2> entries{pollfd{.fd = client, .events = POLLIN},
                                      pollfd{.fd = upstream.get(), .events = POLLIN}};
        if (poll(entries.data(), entries.size(), 5000) <= 0) {
            break;
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::string request;
            if (receiveSome(client, request) == Read::Closed) {
                break;
            }
            // The driver speaking again is what ends a reply, so the bytes gathered so far are
            // written out before its request is passed on.
            keepReply();
            if (!sendAll(upstream.get(), request)) {
                break;
            }
        }
        if ((entries[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // The reply gathers over several reads, and only the part behind this offset is new to
            // the driver.
            const std::size_t before = reply.size();
            if (receiveSome(upstream.get(), reply) == Read::Closed ||
                !sendAll(client, std::string_view(reply).substr(before))) {
                break;
            }
        }
    }
    // The last reply has no request after it to end it, so it is written here, whichever way the
    // loop ended.
    keepReply();
}

} // namespace

std::vector<ScriptedReply> readReplies(InputReader& input) {
    std::vector<ScriptedReply> script;
    while (!input.empty()) {
        const std::uint8_t flags = input.byte();
        // The length is taken before the bytes it counts. The replies hold views, so the data they
        // point into must outlive the script.
        script.push_back({flags, input.bytes(input.twoBytes())});
    }
    return script;
}

// Writes the layout that readReplies takes apart. 70000 bytes become two messages, of 65535 and
// 4465 bytes, the second with the length bytes 0x71 0x11. Empty bytes still give one message of
// length zero, as the loop runs once before it tests.
std::string replyMessage(std::uint8_t flags, std::string_view bytes) {
    std::string message;
    // A reply longer than one message of the input goes as several raw pieces.
    do {
        const std::string_view piece = bytes.substr(0, 0xFFFF);
        bytes.remove_prefix(piece.size());
        message += static_cast<char>(flags);
        message += static_cast<char>(piece.size() & 0xFF);
        message += static_cast<char>(piece.size() >> 8);
        message += piece;
    } while (!bytes.empty());
    return message;
}

// Port 0 lets the system pick a free one, which getsockname reads back. The socket listens from
// here on, so a driver that connects before the serving thread polls waits in the backlog. Only a
// reference to the protocol is kept, so it must outlive the server.
ScriptedPeer::ScriptedPeer(const PeerProtocol& protocol)
    : protocol_(protocol), listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    port_ = ntohs(address.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    close(listener_);
}

void ScriptedPeer::run(const std::vector<ScriptedReply>& script, std::uint8_t work,
                       const std::function<void(std::uint16_t port)>& application) {
    std::array<int, 2> stop{};
    if (pipe2(stop.data(), O_CLOEXEC) != 0) {
        return;
    }
    std::thread serving([&] { serve(script, work, stop[0]); });
    application(port_);
    // The byte stays in the pipe, so a thread still busy with a connection finds it at its next
    // poll. The pipe is closed only after the join, because that poll uses its read end.
    static_cast<void>(write(stop[1], "x", 1));
    serving.join();
    close(stop[0]);
    close(stop[1]);
}

void ScriptedPeer::serve(const std::vector<ScriptedReply>& script, std::uint8_t work, int stop) {
    bool served = false;
    for (;;) {
        std::array<pollfd, 2> entries{pollfd{.fd = listener_, .events = POLLIN}, pollfd{.fd = stop, .events = POLLIN}};
        if (poll(entries.data(), entries.size(), -1) <= 0 || (entries[1].revents & POLLIN) != 0) {
            return;
        }
        const Socket client(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept does not use up the run's one connection, as the exchange is then not
        // reached. A later connection is closed when `client` goes out of scope.
        if (!client || std::exchange(served, true)) {
            continue;
        }
        servingListener = listener_;
        const char* const upstream = std::getenv("VANTOREL_FUZZ_UPSTREAM");
        const char* const file = std::getenv("VANTOREL_FUZZ_RECORD");
        if (upstream != nullptr && file != nullptr) {
            record(client.get(), upstream, file, work, protocol_);
        } else {
            serveScript(client.get(), script);
        }
        servingListener = -1;
    }
}

void ScriptedPeer::serveScript(int client, const std::vector<ScriptedReply>& script) {
    std::string pending;
    std::string request;
    for (const ScriptedReply& reply : script) {
        // Silent is not an end: the next reply goes out just as after a request, since the driver
        // may be waiting for more of the last one.
        if (receiveRequest(client, protocol_, pending, request) == Read::Closed) {
            return;
        }
        if (!sendAll(client, reply.raw() ? std::string(reply.bytes) : protocol_.frame(reply))) {
            return;
        }
    }
    // Ends only the sending side, so the driver reads the replies and then the end of the stream.
    // Closing with unread input could reset the connection and lose replies the driver has not
    // read yet, so what it still sends is drained first, until it closes or is quiet for two
    // seconds.
    shutdown(client, SHUT_WR);
    // The driver closes its end once it has read what there was.
    while (readable(client, 2000) && receiveSome(client, pending) == Read::Done) {
        pending.clear();
    }
}

void prepareDriverProcess(std::string_view module) {
    // The static makes this happen once per process, so the module of the first call is the one
    // that counts.
    static const bool prepared = [module] {
        useCatalog(module);
        const std::filesystem::path& folder = scratchFolder();
        writeFile(folder / ".odbc.ini", "");
        writeFile(folder / "odbcinst.ini", "");
        setenv("HOME", folder.c_str(), 1);
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder / ".odbc.ini").c_str(), 1);
        return chdir(folder.c_str()) == 0;
    }();
    static_cast<void>(prepared);
}

namespace {

// Zero means that draws still come from the system. Xorshift never turns a nonzero state into
// zero, so the fixed sequence cannot fall back to the system by itself.
std::atomic<std::uint64_t> randomState{0};

} // namespace

void repeatRandomDraws() {
    randomState = 0x9E3779B97F4A7C15U;
}

} // namespace vantorel::fuzz

// Stands in for the C library's: a fixed sequence once repeatRandomDraws was called, the system's before.
extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned int flags) {
    using vantorel::fuzz::randomState;
    if (randomState.load() == 0) {
        // Goes to the kernel directly, since calling getrandom by name would come back to this
        // function.
        return syscall(SYS_getrandom, buffer, length, flags);
    }
    auto* const bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t index = 0; index < length; ++index) {
        // xorshift64
        std::uint64_t state = randomState.load();
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        randomState = state;
        // Each byte costs one step and takes bits 24 to 31 of the new state, so two draws of 8
        // bytes give the same bytes as one of 16.
        bytes[index] = static_cast<unsigned char>(state >> 24);
    }
    return static_cast<ssize_t>(length);
}
