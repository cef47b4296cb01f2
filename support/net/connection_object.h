#pragma once

#include <cstdint>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace vantorel {

/// The name services of the running process, looked up once.
struct ResolverTable {
    int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
    void (*freeaddrinfo)(addrinfo*) = nullptr;
    const char* (*gai_strerror)(int) = nullptr;
    int (*getsockname)(int, sockaddr*, socklen_t*) = nullptr;
    int (*getnameinfo)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) = nullptr;
    unsigned (*if_nametoindex)(const char*) = nullptr; ///< may be missing although the others are there
    bool resolverAvailable = false;
};

const ResolverTable& initSocketAPI();

/// One TCP connection: the options to open it with, its socket and its last failure.
struct ConnectionObject {
    static constexpr std::uint16_t generalErrorClass = 11;

    int socket = -1;
    std::uint16_t port = 0;
    sockaddr_storage peerAddress{};

    std::uint16_t errorNumber = 0;
    std::uint16_t errorClass = 0;
    char errorText[524]{};               ///< "operation (call())."
    int lastAttemptError = 0;            ///< why the last address that an open tried did not connect
    const char* resolverError = nullptr; ///< why an open found no address

    std::uint32_t sendBufferSize = 0;
    std::uint32_t receiveBufferSize = 0;
    bool keepAlive = false;
    bool blockingConnect = false;
    bool lingerEnabled = false;
    ::linger linger{};
};

/// Notes a failure in the object, and in `errorOut` when that is given.
void recordConnectionError(ConnectionObject& object, int number, const char* operation, const char* call,
                           int* errorOut);

// The socket functions that a library exports. They allocate nothing and post nothing. Where no other result is
// described it is 1, or 0 after a failure that `ConnectionError` tells. Every `errorOut` may be null.
#pragma GCC visibility push(default)
extern "C" {

/// Tries each address of the host in turn. The host may be an IPv6 address with "%interface" behind it. `timeoutMs`,
/// unless negative, is the budget of all attempts together; running out of it is the error ETIMEDOUT.
int ConnectionOpen(ConnectionObject* object, const char* host, std::uint16_t port, int* errorOut,
                   const ResolverTable* resolver, int timeoutMs);

/// The open for a process without `getaddrinfo`: the first IPv4 address only, and no buffer sizes.
int ConnectionOpenV4(ConnectionObject* object, const char* host, std::uint16_t port, int* errorOut, int timeoutMs);

int ConnectionClose(ConnectionObject* object, int* errorOut);
int ConnectionObjectSize();

/// Waits up to ten seconds and receives once. Gives the count, or 0.
std::uint16_t ConnectionRead(ConnectionObject* object, void* buffer, std::uint16_t size, std::uint16_t, std::uint16_t,
                             int* errorOut);

/// Send every byte. They give the count, or 0.
std::uint16_t ConnectionWrite(ConnectionObject* object, const void* data, std::uint16_t length, int* errorOut);
std::uint16_t ConnectionWriteOOB(ConnectionObject* object, const void* data, std::uint16_t length, int* errorOut);

/// A write and then a read. Gives the count read, or 0.
std::uint16_t ConnectionTransact(ConnectionObject* object, void* buffer, const void* data, std::uint16_t length,
                                 std::uint16_t size, std::uint16_t, std::uint16_t, int* errorOut);

/// Gives 1, and sets `available`, when a read would not wait.
int ConnectionCheckForData(ConnectionObject* object, int* available, int* errorOut);

/// Tells the last failure through each pointer that is not null.
int ConnectionError(ConnectionObject* object, std::uint16_t* number, const char** text, std::uint16_t* errorClass);

std::uint32_t ConnectionVer();
int ConnectionStatus();
void ConnectionMode();

/// There are no servers to list: the count is 0 and the result 2.
int ConnectionServerEnum(char*, std::uint16_t, std::uint16_t* count);
int ConnectionServerEnumW(char16_t*, std::uint16_t, std::uint16_t* count);
}
#pragma GCC visibility pop

} // namespace vantorel
