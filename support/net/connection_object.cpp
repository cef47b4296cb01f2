#include "support/net/connection_object.h"

#include "support/net/socket_io.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::chrono::seconds readLimit{10};
constexpr std::uint32_t interfaceVersion = 0x07000207;
constexpr int noServersToList = 2;

std::uint16_t writeAll(ConnectionObject& object, ByteView data, bool urgent, int* errorOut) {
    if (const int error = sendOnSocket(object.socket, data, urgent); error != 0) {
        recordConnectionError(object, error, urgent ? "ConnectionWriteOOB" : "ConnectionWrite", "send", errorOut);
        return 0;
    }
    return static_cast<std::uint16_t>(data.size());
}

template <typename Value>
void storeIfWanted(Value* target, std::type_identity_t<Value> value) {
    if (target != nullptr) {
        *target = value;
    }
}

} // namespace

void recordConnectionError(ConnectionObject& object, int number, const char* operation, const char* call,
                           int* errorOut) {
    object.errorNumber = static_cast<std::uint16_t>(number);
    object.errorClass = ConnectionObject::generalErrorClass;
    std::snprintf(object.errorText, sizeof object.errorText, "%s (%s()).", operation, call);
    storeIfWanted(errorOut, number);
}

int ConnectionClose(ConnectionObject* object, int* errorOut) {
    // The descriptor is gone even when close reports an error.
    const int socket = std::exchange(object->socket, -1);
    if (socket >= 0 && ::close(socket) != 0) {
        recordConnectionError(*object, errno, "ConnectionClose", "closesocket", errorOut);
        return 0;
    }
    return 1;
}

int ConnectionObjectSize() {
    return sizeof(ConnectionObject);
}

std::uint16_t ConnectionRead(ConnectionObject* object, void* buffer, std::uint16_t size, std::uint16_t, std::uint16_t,
                             int* errorOut) {
    std::size_t received = 0;
    const int error = receiveFromSocket(object->socket, writableBytesOf(buffer, size), readLimit, received);
    if (received == 0) {
        recordConnectionError(*object, error != 0 ? error : EAGAIN, "ConnectionRead", "recv", errorOut);
    }
    return static_cast<std::uint16_t>(received);
}

std::uint16_t ConnectionWrite(ConnectionObject* object, const void* data, std::uint16_t length, int* errorOut) {
    return writeAll(*object, bytesOf(data, length), false, errorOut);
}

std::uint16_t ConnectionWriteOOB(ConnectionObject* object, const void* data, std::uint16_t length, int* errorOut) {
    return writeAll(*object, bytesOf(data, length), true, errorOut);
}

std::uint16_t ConnectionTransact(ConnectionObject* object, void* buffer, const void* data, std::uint16_t length,
                                 std::uint16_t size, std::uint16_t, std::uint16_t, int* errorOut) {
    if (ConnectionWrite(object, data, length, errorOut) != length) {
        return 0;
    }
    return ConnectionRead(object, buffer, size, 0, 0, errorOut);
}

int ConnectionCheckForData(ConnectionObject* object, int* available, int* errorOut) {
    constexpr short input = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND;
    pollfd entry{.fd = object->socket, .events = input};
    const int error = pollSockets({&entry, 1}, SocketDeadline(std::chrono::milliseconds::zero()));
    const bool broken = (entry.revents & ~input) != 0;
    if (broken) {
        recordConnectionError(*object, EAGAIN, "ConnectionCheckForData", "", errorOut);
    } else if (error != 0 && error != ETIMEDOUT) {
        recordConnectionError(*object, error, "ConnectionCheckForData", "poll", errorOut);
    }
    const int ready = error == 0 && !broken ? 1 : 0;
    storeIfWanted(available, ready);
    return ready;
}

int ConnectionError(ConnectionObject* object, std::uint16_t* number, const char** text, std::uint16_t* errorClass) {
    storeIfWanted(number, object->errorNumber);
    storeIfWanted(text, object->errorText);
    storeIfWanted(errorClass, object->errorClass);
    return 1;
}

std::uint32_t ConnectionVer() {
    return interfaceVersion;
}

int ConnectionStatus() {
    return 0;
}

void ConnectionMode() {}

int ConnectionServerEnum(char*, std::uint16_t, std::uint16_t* count) {
    storeIfWanted(count, 0);
    return noServersToList;
}

int ConnectionServerEnumW(char16_t*, std::uint16_t, std::uint16_t* count) {
    return ConnectionServerEnum(nullptr, 0, count);
}

} // namespace vantorel
