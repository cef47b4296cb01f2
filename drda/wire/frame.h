#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The fixed numbers of the DSS frame and of the DDM object header.
namespace dss {

inline constexpr std::size_t headerSize = 6;
inline constexpr std::size_t continuationHeaderSize = 2;
inline constexpr std::size_t segmentSize = 0x7FFF;
inline constexpr std::size_t firstSegmentData = segmentSize - headerSize;             // 32761
inline constexpr std::size_t continuationData = segmentSize - continuationHeaderSize; // 32765
inline constexpr std::uint16_t continuedLength = 0xFFFF;
inline constexpr std::uint16_t continuationBit = 0x8000;
inline constexpr std::uint8_t magic = 0xD0;

inline constexpr std::size_t objectHeaderSize = 4;
inline constexpr std::size_t largestPlainObject = 0x7FFF;
inline constexpr std::uint16_t extendedLengthMark = 0x8008;
inline constexpr std::uint16_t streamedLength = 0x8004;
inline constexpr std::size_t extendedHeaderSize = 8;

} // namespace dss

enum class DssType : std::uint8_t {
    Request = 1,
    Reply = 2,
    Object = 3,
    EncryptedObject = 4,
    RequestWithoutReply = 5,
};

/// The high nibble of the format byte.
enum DssFlags : std::uint8_t {
    noDssFlags = 0,
    sameCorrelation = 0x10,
    chained = 0x40,
    chainedSameCorrelation = 0x50,
};

} // namespace vantorel
