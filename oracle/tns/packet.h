#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// TNS packet types, byte 4 of every packet header.
enum class TnsPacketType : std::uint8_t {
    Unset = 0, ///< a write buffer's packet that was never given a type
    Connect = 1,
    Accept = 2,
    Refuse = 4,
    Redirect = 5,
    Data = 6,
    Resend = 11,
    Marker = 12,
};

/// The first two bytes of a DATA packet.
enum class TnsDataFlags : std::uint16_t {
    None = 0x0000,
    Continued = 0x0020, ///< the message goes on in the next packet
    EndOfSession = 0x0040,
};

/// The third byte of a MARKER packet.
enum class TnsMarkerValue : std::uint8_t { Break = 1, Reset = 2 };

/// The header flags bit of a RESEND asking the client to start TLS once more and no further.
inline constexpr std::uint8_t tnsResendFlagTlsRenegotiated = 0x08;

inline constexpr std::size_t tnsHeaderSize = 8;
/// Where the TTC payload of a DATA packet begins, behind its two data-flag bytes.
inline constexpr std::size_t tnsDataPayloadOffset = 10;
inline constexpr std::size_t tnsMarkerPacketSize = 11;
/// The byte with which every native network services payload starts.
inline constexpr std::byte tnsServicePacketMagic{0xDE};

/// The bounds on the SDU that an ACCEPT can set.
inline constexpr std::uint16_t tnsSmallestSdu = 512;
inline constexpr std::uint16_t tnsLargestSdu = 16384;

} // namespace vantorel
