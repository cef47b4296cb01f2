#pragma once

// The byte forms of Oracle's DATE, TIMESTAMP, TIMESTAMP WITH TIME ZONE and WITH LOCAL TIME ZONE values, and of
// BINARY_FLOAT and BINARY_DOUBLE. A date and time is century + 100, year of the century + 100, month, day, hour + 1,
// minute + 1 and second + 1; a TIMESTAMP may add the nanoseconds (32 bits, most significant first), and one WITH TIME
// ZONE holds its time in UTC followed by the zone's hours + 20 and minutes + 60.
//
// Pure functions over one value's bytes: they allocate nothing and never read or write beyond the bytes given, so
// the row decoder calls them per value straight on the packet or the element buffer.

#include "support/base/bytes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel {

inline constexpr std::size_t oracleDateSize = 7;
inline constexpr std::size_t oracleTimestampSize = 11;
inline constexpr std::size_t oracleZonedTimestampSize = 13;

/// Negative years are BC: year -1 is 1 BC and is followed by year 1.
struct OracleDateTime {
    std::int16_t year = 1;
    std::int16_t month = 1;
    std::uint16_t day = 1;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::uint16_t second = 0;
    std::uint32_t nanoseconds = 0;
};

/// A zone's offset from UTC; both parts carry the sign of the offset.
struct OracleZoneOffset {
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
};

/// The offset in bytes 11 and 12 of a TIMESTAMP WITH TIME ZONE, which has `oracleZonedTimestampSize` bytes.
[[nodiscard]] OracleZoneOffset oracleZoneOffsetOf(ByteView zonedTimestamp);

/// Within a day, as `shiftDateTime` moves: hours -23 to 23 and minutes -59 to 59. A zone byte 11 with its top bit
/// set names a zone region rather than an offset and gives none of these.
[[nodiscard]] constexpr bool isShiftableOffset(OracleZoneOffset offset) {
    constexpr int hoursInDay = 24;
    constexpr int minutesInHour = 60;
    return offset.hours > -hoursInDay && offset.hours < hoursInDay && offset.minutes > -minutesInHour &&
           offset.minutes < minutesInHour;
}

/// Moves the date and time by the offset, carrying into the day, month and year; December 31 of year -1 moves on to
/// January 1 of year 1 and back. False, and nothing moved, for an offset that is not `isShiftableOffset`.
[[nodiscard]] bool shiftDateTime(OracleDateTime& value, OracleZoneOffset offset);

namespace oracledatetime {

inline constexpr int byteBias = 100;
inline constexpr int yearBias = 10100;
inline constexpr int timeBias = 1;

/// Where each field lies in the form.
enum class DateByte : std::size_t {
    Century = 0,
    YearOfCentury = 1,
    Month = 2,
    Day = 3,
    Hour = 4,
    Minute = 5,
    Second = 6,
    Nanoseconds = 7,
    ZoneHours = 11,
    ZoneMinutes = 12,
};

inline int byteOf(ByteView bytes, DateByte position) {
    return std::to_integer<int>(bytes[static_cast<std::size_t>(position)]);
}

} // namespace oracledatetime

/// The calendar fields of a DATE or TIMESTAMP form of at least `oracleDateSize` bytes, as they stand, without a check
/// of any field; one of fewer than `oracleTimestampSize` bytes has no fraction. Inline, for the deliveries that read
/// one value each.
[[gnu::always_inline]] inline void readOracleDateTime(ByteView bytes, OracleDateTime& value) {
    using namespace oracledatetime;
    value.year = static_cast<std::int16_t>(byteBias * byteOf(bytes, DateByte::Century) +
                                           byteOf(bytes, DateByte::YearOfCentury) - yearBias);
    value.month = static_cast<std::int16_t>(byteOf(bytes, DateByte::Month));
    value.day = static_cast<std::uint16_t>(byteOf(bytes, DateByte::Day));
    value.hour = static_cast<std::int16_t>(byteOf(bytes, DateByte::Hour) - timeBias);
    value.minute = static_cast<std::int16_t>(byteOf(bytes, DateByte::Minute) - timeBias);
    value.second = static_cast<std::uint16_t>(byteOf(bytes, DateByte::Second) - timeBias);
    value.nanoseconds =
        bytes.size() >= oracleTimestampSize
            ? loadBigEndian<std::uint32_t>(bytes.data() + static_cast<std::size_t>(DateByte::Nanoseconds))
            : 0;
}

/// The calendar fields of a DATE or TIMESTAMP form (7 to 13 bytes), moved by the offset when it is not zero. A value
/// of fewer than 11 bytes has no fraction. False for fewer than 7 bytes, or an offset that cannot be taken.
[[nodiscard]] bool decodeOracleDateTime(ByteView bytes, OracleZoneOffset offset, OracleDateTime& value);

/// The text of a TIMESTAMP WITH TIME ZONE in the time of its own zone, for a column whose element has `capacity`
/// bytes: "2004-02-29 13:05:06.123 +05:30", with capacity - 54 fraction digits (up to 9) when the capacity is above
/// 54, and a '-' before the year of a BC date. A zone that names a region, or an offset that is not within a day,
/// is written as the UTC time with the zone +00:00. False, and nothing written, for fewer than 13 bytes or when
/// `text` cannot hold the result.
[[nodiscard]] bool formatZonedTimestamp(ByteView zonedTimestamp, std::size_t capacity, std::span<char> text,
                                        std::size_t& length);

/// The element capacity that gives a zoned timestamp no fraction; each fraction digit adds one.
inline constexpr std::size_t zonedTimestampTextBase = 54;
/// The longest text that `formatZonedTimestamp` writes.
inline constexpr std::size_t zonedTimestampTextRoom = 40;

inline constexpr std::size_t binaryFloatSize = 4;
inline constexpr std::size_t binaryDoubleSize = 8;

namespace oracledatetime {

/// The value's bits from their order-preserving form; the bytes are the width of the value.
template <typename Bits>
Bits fromOrderPreservingBits(ByteView bytes) {
    const Bits bits = loadBigEndian<Bits>(bytes.data());
    constexpr Bits topBit = Bits{1} << (8 * sizeof(Bits) - 1);
    return (bits & topBit) != 0 ? static_cast<Bits>(bits & ~topBit) : static_cast<Bits>(~bits);
}

} // namespace oracledatetime

/// BINARY_FLOAT and BINARY_DOUBLE in their order-preserving wire form: a set top bit marks a positive value and is
/// cleared; a clear one marks a negative value, whose bits are all inverted. False for a wrong length.
[[nodiscard]] inline bool decodeBinaryFloat(ByteView bytes, float& value) {
    if (bytes.size() != binaryFloatSize) {
        return false;
    }
    value = std::bit_cast<float>(oracledatetime::fromOrderPreservingBits<std::uint32_t>(bytes));
    return true;
}

[[nodiscard]] inline bool decodeBinaryDouble(ByteView bytes, double& value) {
    if (bytes.size() != binaryDoubleSize) {
        return false;
    }
    value = std::bit_cast<double>(oracledatetime::fromOrderPreservingBits<std::uint64_t>(bytes));
    return true;
}

} // namespace vantorel
