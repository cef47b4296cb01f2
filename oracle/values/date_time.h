#pragma once

// The byte forms of Oracle's DATE, TIMESTAMP, TIMESTAMP WITH TIME ZONE and WITH LOCAL TIME ZONE values, and of
// BINARY_FLOAT and BINARY_DOUBLE. A date and time is century + 100, year of the century + 100, month, day, hour + 1,
// minute + 1 and second + 1; a TIMESTAMP may add the nanoseconds (32 bits, most significant first), and one WITH TIME
// ZONE holds its time in UTC followed by the zone's hours + 20 and minutes + 60.
//
// Pure functions over one value's bytes: they allocate nothing and never read or write beyond the bytes given, so
// the row decoder calls them per value straight on the packet or the element buffer.

#include "support/base/bytes.h"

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

/// BINARY_FLOAT and BINARY_DOUBLE in their order-preserving wire form: a set top bit marks a positive value and is
/// cleared; a clear one marks a negative value, whose bits are all inverted. False for a wrong length.
[[nodiscard]] bool decodeBinaryFloat(ByteView bytes, float& value);
[[nodiscard]] bool decodeBinaryDouble(ByteView bytes, double& value);

} // namespace vantorel
