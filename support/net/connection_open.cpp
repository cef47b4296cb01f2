#include "support/base/scope_exit.h"
#include "support/net/connection_object.h"
#include "support/net/socket_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr const char* openOperation = "ConnectionOpen";

/// Stands for every failure that has no system error number of its own.
constexpr int generalError = EAGAIN;

template <typename Function>
bool lookUp(void* image, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(::dlsym(image, name));
    return function != nullptr;
}

ResolverTable lookUpResolver() {
    ResolverTable table;
    if (void* image = ::dlopen(nullptr, RTLD_LAZY)) {
        table.resolverAvailable =
            lookUp(image, "getaddrinfo", table.getaddrinfo) && lookUp(image, "freeaddrinfo", table.freeaddrinfo) &&
            lookUp(image, "gai_strerror", table.gai_strerror) && lookUp(image, "getsockname", table.getsockname) &&
            lookUp(image, "getnameinfo", table.getnameinfo);
        lookUp(image, "if_nametoindex", table.if_nametoindex);
    }
    return table;
}

struct Resolution {
    int error = 0;
    addrinfo* addresses = nullptr;
    unsigned scopeId = 0; ///< set when the resolver did not understand the interface in the name
};

Resolution resolve(const ResolverTable& resolver, const char* host) {
    const addrinfo hints{.ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM, .ai_protocol = IPPROTO_TCP};
    Resolution whole;
    whole.error = resolver.getaddrinfo(host, nullptr, &hints, &whole.addresses);

    const char* percent = std::strchr(host, '%');
    std::array<char, NI_MAXHOST> address{};
    if (whole.error == 0 || percent == nullptr || static_cast<std::size_t>(percent - host) >= address.size()) {
        return whole;
    }
    std::copy(host, percent, address.begin());
    Resolution unscoped;
    unscoped.error = resolver.getaddrinfo(address.data(), nullptr, &hints, &unscoped.addresses);
    if (resolver.if_nametoindex != nullptr) {
        unscoped.scopeId = resolver.if_nametoindex(percent + 1);
    }
    return unscoped.error == 0 ? unscoped : whole;
}

/// An IPv4 or IPv6 address with its port.
class Endpoint {
public:
    Endpoint(const sockaddr* address, std::uint16_t port, unsigned scopeId) {
        if (address->sa_family == AF_INET) {
            auto v4 = loadUnaligned<sockaddr_in>(address);
            v4.sin_port = htons(port);
            store(v4);
        } else if (address->sa_family == AF_INET6) {
            auto v6 = loadUnaligned<sockaddr_in6>(address);
            v6.sin6_port = htons(port);
            v6.sin6_scope_id = scopeId != 0 ? scopeId : v6.sin6_scope_id;
            store(v6);
        }
    }

    /// Any local address and port of the same family.
    Endpoint wildcard() const {
        Endpoint any = *this;
        any.storage_ = {.ss_family = storage_.ss_family};
        return any;
    }

    int family() const { return storage_.ss_family; }
    const sockaddr_storage& storage() const { return storage_; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t size() const { return size_; }

private:
    template <typename Address>
    void store(const Address& address) {
        storeUnaligned(&storage_, address);
        size_ = sizeof address;
    }

    sockaddr_storage storage_{};
    socklen_t size_ = 0;
};

template <typename Value>
void setOption(int socket, int level, int option, const Value& value) {
    // A socket works without any of these options.
    ::setsockopt(socket, level, option, &value, sizeof value);
}

void raiseBufferSize(int socket, int option, std::uint32_t desired) {
    int current = 0;
    socklen_t size = sizeof current;
    if (desired != 0 && ::getsockopt(socket, SOL_SOCKET, option, &current, &size) == 0 &&
        static_cast<std::uint32_t>(current) < desired) {
        setOption(socket, SOL_SOCKET, option, desired);
    }
}

enum class BufferSizes { Apply, Leave };

void setOptions(int socket, const ConnectionObject& object, BufferSizes sizes) {
    if (object.lingerEnabled) {
        setOption(socket, SOL_SOCKET, SO_LINGER, object.linger);
    }
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, object.keepAlive ? 1 : 0);
    if (sizes == BufferSizes::Apply) {
        raiseBufferSize(socket, SO_RCVBUF, object.receiveBufferSize);
        raiseBufferSize(socket, SO_SNDBUF, object.sendBufferSize);
    }
}

struct Attempt {
    int error = 0;
    const char* call = "";
    bool budgetSpent = false;
};

Attempt awaitConnection(int socket, const SocketDeadline& deadline) {
    if (const int error = pollSocket(socket, POLLIN | POLLPRI | POLLOUT, deadline); error != 0) {
        return {error, "connect", error == ETIMEDOUT};
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    return {::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 ? pending : errno, "connect"};
}

/// Bounds a blocking `connect`, and every send after it. A negative time is no limit.
void setSendLimit(int socket, int milliseconds) {
    // To the system a limit of zero is none.
    const int limit = milliseconds < 0 ? 0 : std::max(milliseconds, 1);
    setOption(socket, SOL_SOCKET, SO_SNDTIMEO, timeval{.tv_sec = limit / 1000, .tv_usec = limit % 1000 * 1000});
}

int prepareForTransfers(int socket) {
    setSendLimit(socket, -1);
    const int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0 ? prepareSocketForReceiving(socket) : errno;
}

Attempt connectTo(ConnectionObject& object, const Endpoint& peer, const SocketDeadline& budget, BufferSizes sizes) {
    const int type = SOCK_STREAM | SOCK_CLOEXEC | (object.blockingConnect ? 0 : SOCK_NONBLOCK);
    const int socket = ::socket(peer.family(), type, IPPROTO_TCP);
    if (socket < 0) {
        return {errno, "socket"};
    }
    ScopeExit closeSocket([socket] { ::close(socket); });
    setOptions(socket, object, sizes);
    if (const Endpoint local = peer.wildcard(); ::bind(socket, local.address(), local.size()) != 0) {
        return {errno, "bind"};
    }
    if (object.blockingConnect) {
        setSendLimit(socket, budget.millisecondsLeft());
    }
    if (::connect(socket, peer.address(), peer.size()) != 0) {
        // A blocking connect that a signal or its limit has ended is still under way too.
        if (errno != EINPROGRESS && errno != EINTR) {
            return {errno, "connect"};
        }
        if (const Attempt wait = awaitConnection(socket, budget); wait.error != 0) {
            return wait;
        }
    }
    if (const int error = prepareForTransfers(socket); error != 0) {
        return {error, "fcntl"};
    }
    closeSocket.dismiss();
    object.socket = socket;
    object.peerAddress = peer.storage();
    return {};
}

SocketDeadline budgetOf(int timeoutMs) {
    return SocketDeadline(timeoutMs < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(timeoutMs)));
}

void beginOpen(ConnectionObject& object, std::uint16_t port, int* errorOut) {
    object.socket = -1;
    object.port = port;
    object.lastAttemptError = 0;
    object.resolverError = nullptr;
    if (errorOut != nullptr) {
        *errorOut = 0;
    }
}

int failOpen(ConnectionObject& object, int error, const char* call, int* errorOut) {
    recordConnectionError(object, error, openOperation, call, errorOut);
    return 0;
}

std::optional<in_addr> resolveV4(const char* host) {
    in_addr address{};
    if (::inet_aton(host, &address) != 0) {
        return address;
    }
    hostent entry{};
    hostent* found = nullptr;
    std::array<char, 1024> work{};
    int error = 0;
    if (::gethostbyname_r(host, &entry, work.data(), work.size(), &found, &error) != 0 || found == nullptr ||
        found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) {
        return std::nullopt;
    }
    return loadUnaligned<in_addr>(found->h_addr_list[0]);
}

} // namespace

const ResolverTable& initSocketAPI() {
    static const ResolverTable table = lookUpResolver();
    return table;
}

int ConnectionOpen(ConnectionObject* object, const char* host, std::uint16_t port, int* errorOut,
                   const ResolverTable* resolver, int timeoutMs) {
    beginOpen(*object, port, errorOut);
    const std::string_view name(host);
    if (const std::size_t percent = name.find('%'); percent == 0 || (!name.empty() && percent == name.size() - 1)) {
        return failOpen(*object, generalError, host, errorOut);
    }
    const Resolution resolution = resolve(*resolver, host);
    if (resolution.error != 0) {
        object->resolverError = resolver->gai_strerror(resolution.error);
        return failOpen(*object, 0, "getaddrinfo", errorOut);
    }
    const ScopeExit freeAddresses([&] { resolver->freeaddrinfo(resolution.addresses); });

    const SocketDeadline budget = budgetOf(timeoutMs);
    for (const addrinfo* next = resolution.addresses; next != nullptr; next = next->ai_next) {
        const Endpoint peer(next->ai_addr, port, resolution.scopeId);
        const Attempt attempt = connectTo(*object, peer, budget, BufferSizes::Apply);
        if (attempt.error == 0) {
            return 1;
        }
        object->lastAttemptError = attempt.error;
        if (attempt.budgetSpent || (next->ai_next != nullptr && budget.hasPassed())) {
            return failOpen(*object, ETIMEDOUT, "connect", errorOut);
        }
    }
    return failOpen(*object, generalError, "", errorOut);
}

int ConnectionOpenV4(ConnectionObject* object, const char* host, std::uint16_t port, int* errorOut, int timeoutMs) {
    beginOpen(*object, port, errorOut);
    const std::optional<in_addr> address = resolveV4(host);
    if (!address) {
        return failOpen(*object, generalError, "gethostbyname_r", errorOut);
    }
    const sockaddr_in v4{.sin_family = AF_INET, .sin_addr = *address};
    const Endpoint peer(reinterpret_cast<const sockaddr*>(&v4), port, 0);
    const Attempt attempt = connectTo(*object, peer, budgetOf(timeoutMs), BufferSizes::Leave);
    object->lastAttemptError = attempt.error;
    return attempt.error == 0 ? 1 : failOpen(*object, attempt.error, attempt.call, errorOut);
}

} // namespace vantorel
