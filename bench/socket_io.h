#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::bench {

/// Prints the complaint with the system's reason and ends the program: a benchmark has nobody to report to.
[[noreturn]] void die(std::string_view complaint);

/// A socket or pipe that closes with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

/// A listening socket on a free loopback port.
Descriptor listenOnLoopback(int& port);
Descriptor acceptClient(const Descriptor& listener);
Descriptor connectToLoopback(int port);

/// Whole reads and writes; false at the end of the stream.
bool readExact(int fd, void* into, std::size_t count);
void writeAll(int fd, std::span<const std::byte> bytes);
void writeAll(int fd, std::string_view bytes);

constexpr std::size_t packetHeaderSize = 8;
constexpr std::uint8_t endOfMessage = 0x01;

enum class PacketType : std::uint8_t {
    Batch = 1,
    Rpc = 3,
    Reply = 4,
    Attention = 6,
    Bulk = 7,
    Transaction = 14,
    Login = 16,
    Sspi = 17,
    Prelogin = 18,
};

/// One message as it came: its packets with their headers, unless it is longer than `keep`, in which case only the
/// first `keep` bytes are kept and the rest is read and dropped.
struct Message {
    PacketType type = PacketType::Batch;
    std::string wire;
    /// Without the packet headers, as far as it was kept.
    std::string payload;
    std::size_t totalBytes = 0;
};

/// False at the end of the stream before a first header.
bool readMessage(int fd, Message& message, std::size_t keep = SIZE_MAX);

/// The token stream cut into packets of `packetSize` bytes, headers included, as a server sends it.
/// `processId` goes into each header, as the server's id of the connection's process.
std::string packetize(std::string_view tokens, std::size_t packetSize, std::uint16_t processId);

/// The token stream of a message: its packets without their headers.
std::string tokensOf(std::string_view wire);

} // namespace vantorel::bench
