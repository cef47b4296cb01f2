/*
 * Builds wire bytes for binds and loads: floating-point values go through one bit-level helper,
 * while dates fill a caller's buffer from the front, each longer form extending the shorter one.
 * Nothing here keeps state.
 */
#include "oracle/cursor/value_encoding.h"

#include <bit>

namespace vantorel {

namespace {

constexpr int centuryBias = 100;
constexpr int yearsPerCentury = 100;
constexpr int zoneHoursBias = 20;
constexpr int zoneMinutesBias = 60;

template <typename Bits, std::size_t size>
std::array<std::byte, size> orderPreserving(Bits bits) {
    constexpr Bits topBit = Bits{1} << (8 * sizeof(Bits) - 1);
    // Inverting negatives makes larger magnitudes sort lower: 1.0f (0x3F800000) becomes
    // 0xBF800000, and -1.0f (0xBF800000) becomes 0x407FFFFF, which compares below it bytewise.
    bits = (bits & topBit) != 0 ? static_cast<Bits>(~bits) : static_cast<Bits>(bits | topBit);
    std::array<std::byte, size> bytes;
    storeBigEndian<Bits>(bytes.data(), bits);
    return bytes;
}

} // namespace

std::array<std::byte, binaryFloatSize> encodeBinaryFloat(float value) {
    return orderPreserving<std::uint32_t, binaryFloatSize>(std::bit_cast<std::uint32_t>(value));
}

std::array<std::byte, binaryDoubleSize> encodeBinaryDouble(double value) {
    return orderPreserving<std::uint64_t, binaryDoubleSize>(std::bit_cast<std::uint64_t>(value));
}

std::size_t encodeOracleDateTime(const OracleDateTime& value, std::size_t size, OracleZoneOffset zone,
                                 std::span<std::byte, oracleZonedTimestampSize> bytes) {
    const auto byte = [](int number) { return std::byte{static_cast<std::uint8_t>(number)}; };
    // Division truncates toward zero, so 2024 gives 120 and 124, while -4712 gives 53 and 88.
    bytes[0] = byte(value.year / yearsPerCentury + centuryBias);
    bytes[1] = byte(value.year % yearsPerCentury + centuryBias);
    bytes[2] = byte(value.month);
    bytes[3] = byte(value.day);
    bytes[4] = byte(value.hour + 1);
    bytes[5] = byte(value.minute + 1);
    bytes[6] = byte(value.second + 1);
    // A size between two forms falls back to the shorter; bytes past the returned count stay
    // untouched.
    if (size < oracleTimestampSize) {
        return oracleDateSize;
    }
    storeBigEndian<std::uint32_t>(bytes.data() + oracleDateSize, value.nanoseconds);
    if (size < oracleZonedTimestampSize) {
        return oracleTimestampSize;
    }
    // The bias keeps negative offsets unsigned: hours -5 and minutes -30 become 15 and 30.
    bytes[oracleTimestampSize] = byte(zone.hours + zoneHoursBias);
    bytes[oracleTimestampSize + 1] = byte(zone.minutes + zoneMinutesBias);
    return oracleZonedTimestampSize;
}

} // namespace vantorel
