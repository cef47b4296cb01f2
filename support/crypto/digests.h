#pragma once

#include "support/base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel {

using Md5Digest = std::array<std::byte, 16>;

/// MD5 (RFC 1321) without the crypto library, over the first `lengthInBits` bits of the message. The bits of a partial
/// last byte are its high ones.
Md5Digest MD5(ByteView message, std::uint32_t lengthInBits);

/// Feeds bytes into a CRC-32 register (IEEE 802.3). The register is neither preset nor inverted here.
std::uint32_t updateCRC32(std::uint32_t crc, ByteView bytes);

} // namespace vantorel
