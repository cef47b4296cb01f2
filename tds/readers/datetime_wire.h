#pragma once

// The day and tick counts in which the TDS date and time types travel, and the calendar values that they stand for.
// The readers decode them and the writers encode them, so both sides share one set of tables.

#include "framework/convert/value.h"
#include "support/os/calendar.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantorel::tdsdate {

/// The largest scale of time, datetime2 and datetimeoffset.
inline constexpr std::uint8_t maxScale = 7;
/// datetime and smalldatetime count their days from 1900-01-01, the newer types from 0001-01-01.
inline constexpr std::int32_t julianDayOf1900 = 2415021;
inline constexpr std::int32_t julianDayOfYearOne = vantorel::julianDayOfYearOne;

inline constexpr std::size_t dateWidth = 3;
inline constexpr std::size_t offsetWidth = 2;
inline constexpr std::size_t dateTimeWidth = 8;
inline constexpr std::size_t smallDateTimeWidth = 4;
/// The fractional digits that datetime shows, in milliseconds.
inline constexpr std::int16_t dateTimeScale = 3;

/// datetime counts the time of day in 1/300 seconds.
inline constexpr std::uint32_t ticksPerSecond = 300;
inline constexpr std::uint32_t ticksPerMinute = 60 * ticksPerSecond;
inline constexpr std::uint32_t ticksPerHour = 60 * ticksPerMinute;
inline constexpr std::uint32_t ticksPerDay = 24 * ticksPerHour;
inline constexpr std::uint32_t minutesPerDay = 24 * 60;
inline constexpr std::uint32_t secondsPerDay = 24 * 60 * 60;

/// The bytes of the time part, by scale.
inline constexpr std::array<std::uint8_t, maxScale + 1> timeWidths = {3, 3, 3, 4, 4, 5, 5, 5};
/// The units of the time part in a second, by scale.
inline constexpr std::array<std::uint64_t, maxScale + 1> unitsPerSecond = {1,      10,      100,       1'000,
                                                                           10'000, 100'000, 1'000'000, 10'000'000};
/// The nanoseconds in a unit of the time part, by scale.
inline constexpr std::array<std::uint32_t, maxScale + 1> nanosecondsPerUnit = {
    1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100};

constexpr std::size_t timeWidth(std::uint8_t scale) {
    return timeWidths[scale];
}

constexpr std::uint64_t unitsPerDay(std::uint8_t scale) {
    return secondsPerDay * unitsPerSecond[scale];
}

/// A datetime: days from 1900-01-01 (negative back to 1753) and 1/300-second ticks.
SQL_TIMESTAMP_STRUCT decodeDateTime(std::int32_t days, std::uint32_t ticks);
/// A smalldatetime: days from 1900-01-01 and minutes of the day.
SQL_TIMESTAMP_STRUCT decodeSmallDateTime(std::uint16_t days, std::uint16_t minutes);

/// Decodes the datetime and smalldatetime values of one column. They mostly share their days with the value before, so
/// the date of the last day is kept.
class DateTimeDecoder {
public:
    /// On the way of every datetime value, so its steps are open to the reader that calls it.
    SQL_TIMESTAMP_STRUCT decode(std::int32_t days, std::uint32_t ticks) {
        // A tick is 3 1/3 ms; the milliseconds are rounded as the server rounds them, so 1 tick is 3 ms and 2 are 7 ms.
        constexpr std::uint32_t nanosecondsPerMillisecond = 1'000'000;
        const std::uint32_t seconds = ticks / ticksPerSecond;
        const std::uint32_t minutes = seconds / 60;
        const std::uint32_t milliseconds = ((ticks - seconds * ticksPerSecond) * 10 + 1) / 3;
        const CalendarDate& date = dateOf(days);
        SQL_TIMESTAMP_STRUCT timestamp{};
        timestamp.year = date.year;
        timestamp.month = date.month;
        timestamp.day = date.day;
        timestamp.hour = static_cast<SQLUSMALLINT>(minutes / 60);
        timestamp.minute = static_cast<SQLUSMALLINT>(minutes % 60);
        timestamp.second = static_cast<SQLUSMALLINT>(seconds - minutes * 60);
        timestamp.fraction = milliseconds * nanosecondsPerMillisecond;
        return timestamp;
    }
    SQL_TIMESTAMP_STRUCT decodeSmall(std::uint16_t days, std::uint16_t minutes);

private:
    const CalendarDate& dateOf(std::int32_t days) {
        if (days != days_) [[unlikely]] {
            learnDate(days);
        }
        return date_;
    }
    void learnDate(std::int32_t days);

    /// No value has this count of days.
    static constexpr std::int32_t noDays = INT32_MIN;

    std::int32_t days_ = noDays;
    CalendarDate date_{};
};
/// Days from 0001-01-01.
SQL_DATE_STRUCT decodeDate(std::uint32_t days);
/// Units of 10^-scale seconds since midnight, no more than the time part of the scale holds.
TimeWithFraction decodeTime(std::uint64_t units, std::uint8_t scale);
/// A datetime2: the time part in the low bytes, the days above them.
SQL_TIMESTAMP_STRUCT decodeDateTime2(std::uint64_t value, std::uint8_t scale);

/// Decodes the datetime2 values of one column. They mostly share their days with the value before, so the date of the
/// last day is kept.
class DateTime2Decoder {
public:
    /// Writes every field of the timestamp. On the way of every datetime2 value: the steps of the scale, chosen when
    /// the scale changes, know its widths and divisors when they are compiled.
    void decode(std::uint64_t value, std::uint8_t scale, SQL_TIMESTAMP_STRUCT& timestamp) {
        if (scale != scale_) [[unlikely]] {
            learnScale(scale);
        }
        decodeOfScale_(*this, value, timestamp);
    }

private:
    template <std::uint8_t Scale>
    static void decodeOfScale(DateTime2Decoder& decoder, std::uint64_t value, SQL_TIMESTAMP_STRUCT& timestamp);
    void learnDate(std::uint32_t days);
    void learnScale(std::uint8_t scale);

    /// No day has this count, and no time this scale.
    static constexpr std::uint32_t noDays = 0xFFFFFFFF;
    static constexpr std::uint8_t noScale = 0xFF;

    std::uint32_t days_ = noDays;
    SQL_DATE_STRUCT date_{};
    std::uint8_t scale_ = noScale;
    /// `decodeOfScale` of `scale_`.
    void (*decodeOfScale_)(DateTime2Decoder& decoder, std::uint64_t value, SQL_TIMESTAMP_STRUCT& timestamp) = nullptr;
};

/// The datetime2 form of days and a time of day.
constexpr std::uint64_t composeDateTime2(std::uint32_t days, std::uint64_t time, std::uint8_t scale) {
    return (static_cast<std::uint64_t>(days) << (8 * timeWidth(scale))) + time;
}

/// Moves a datetime2 value by an offset in minutes, carrying into the days. False, with the value unchanged, when the
/// result would lie outside the years 1 to 9999.
[[nodiscard]] bool applyTimeZoneOffset(std::uint64_t& value, std::int16_t offsetMinutes, std::uint8_t scale);

/// Days from 0001-01-01 of a date that the caller has checked.
constexpr std::uint32_t daysSinceYearOne(std::int32_t year, std::int32_t month, std::int32_t day) {
    return static_cast<std::uint32_t>(BaseDateToJulian(year, month, day) - julianDayOfYearOne);
}

/// Days from 1900-01-01 of a date that the caller has checked.
constexpr std::int32_t daysSince1900(std::int32_t year, std::int32_t month, std::int32_t day) {
    return BaseDateToJulian(year, month, day) - julianDayOf1900;
}

/// The days from 0001-01-01 of 9999-12-31, the last day that the newer types hold.
inline constexpr std::uint32_t lastDay = daysSinceYearOne(9999, 12, 31);

} // namespace vantorel::tdsdate
