/*
 * Fills byte ranges from the operating system's generator and derives single values from them.
 * `secureRandom` tries the system call first and the random device second, both through one retry
 * loop. The value generators keep no state between calls and hand a failure on as an empty
 * optional.
 */
#include "support/crypto/random.h"

#include "support/crypto/messages.h"
#include "support/errors/errors.h"

#include <bit>
#include <cerrno>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vantorel {
namespace {

/// Gives 0 or a system error number.
template <typename Read>
int fillWith(ByteSpan bytes, Read read) {
    while (!bytes.empty()) {
        const ssize_t count = read(bytes);
        if (count > 0) {
            // A source may deliver fewer bytes than asked, so the loop goes on with the rest.
            bytes = bytes.subspan(static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            // A read of nothing sets no `errno`, so it gets a number of its own.
            return count == 0 ? EIO : errno;
        }
    }
    return 0;
}

int fillFromDevice(ByteSpan bytes) {
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) {
        return errno;
    }
    // The error is taken before the device is closed, because closing may change `errno`.
    const int error = fillWith(bytes, [device](ByteSpan rest) { return ::read(device, rest.data(), rest.size()); });
    ::close(device);
    return error;
}

} // namespace

Status secureRandom(ByteSpan bytes) {
    int error = fillWith(bytes, [](ByteSpan rest) { return ::getrandom(rest.data(), rest.size(), 0); });
    if (error != 0) {
        // An old kernel lacks the system call, and a sandbox may forbid it.
        error = fillFromDevice(bytes);
    }
    return error == 0 ? Status::Ok : fail(SqlState::General, CryptoMessage::NoRandomSource, error);
}

std::optional<std::uint8_t> RandomNumberGenerator::GenerateByte() {
    std::uint8_t byte = 0;
    return succeeded(GenerateBlock(writableBytesOf(&byte, 1))) ? std::optional(byte) : std::nullopt;
}

std::optional<bool> RandomNumberGenerator::GenerateBit() {
    const std::optional<std::uint8_t> byte = GenerateByte();
    // The parity of a uniform byte is uniform: 128 of its 256 values have an odd number of ones.
    return byte ? std::optional(std::popcount(*byte) % 2 != 0) : std::nullopt;
}

std::optional<std::uint32_t> RandomNumberGenerator::GenerateU32(std::uint32_t min, std::uint32_t max) {
    const std::uint32_t range = max - min;
    // The smallest run of ones that covers the range. For 10 to 15 the range is 5 and the mask 7,
    // and the offsets 6 and 7 are drawn again, since folding them back would favour some values.
    // The shift needs 64 bits because the width can be 32.
    const auto mask = static_cast<std::uint32_t>((std::uint64_t{1} << std::bit_width(range)) - 1);
    std::uint32_t offset = 0;
    do {
        if (failed(GenerateBlock(writableBytesOf(&offset, sizeof offset)))) {
            return std::nullopt;
        }
        offset &= mask;
    } while (offset > range);
    return min + offset;
}

} // namespace vantorel
