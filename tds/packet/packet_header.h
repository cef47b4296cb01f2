#pragma once

#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

enum class TdsPacketType : std::uint8_t {
    SqlBatch = 1,
    Rpc = 3,
    Attention = 6,
    BulkLoad = 7,
    TransactionManager = 14,
    Login7 = 16,
    Sspi = 17,
    Prelogin = 18,
};

enum class TdsPacketStatus : std::uint8_t { EndOfMessage = 1, Abandoned = 3, MoreFollows = 4 };

/// The eight bytes in front of every packet, as they travel.
struct TdsPacketHeader {
    TdsPacketType type{};
    TdsPacketStatus status{};
    std::byte lengthField[2]{};
    std::byte spid[2]{};
    std::uint8_t packetId = 0;
    std::uint8_t window = 0;

    /// The length counts the header too.
    std::size_t length() const { return loadBigEndian<std::uint16_t>(lengthField); }
    void setLength(std::size_t length) {
        storeBigEndian<std::uint16_t>(lengthField, static_cast<std::uint16_t>(length));
    }
};

inline constexpr std::size_t tdsHeaderSize = 8;
static_assert(sizeof(TdsPacketHeader) == tdsHeaderSize);

} // namespace vantorel
