#pragma once

// Dates as Julian day numbers: 1721426 is 1 January of year 1, 2440588 is 1 January 1970.

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantorel {

struct CalendarDate {
    std::int16_t year = 1;
    std::uint16_t month = 1;
    std::uint16_t day = 1;

    friend constexpr bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

inline constexpr std::int32_t julianDayOfYearOne = 1721426;

namespace calendar {

inline constexpr std::int32_t daysInYear = 365;
inline constexpr std::int32_t daysIn4Years = 4 * daysInYear + 1;
inline constexpr std::int32_t daysInCentury = 25 * daysIn4Years - 1;
inline constexpr std::int32_t daysIn400Years = 4 * daysInCentury + 1;
inline constexpr std::int32_t leapDayIndex = 31 + 28;
inline constexpr std::int32_t longestMonth = 31;
inline constexpr std::int32_t monthsInYear = 12;

/// In a leap year; the last entry is the whole year.
inline constexpr std::array<std::int32_t, monthsInYear + 1> daysBeforeMonth = {0,   31,  60,  91,  121, 152, 182,
                                                                               213, 244, 274, 305, 335, 366};

constexpr bool isLeapYear(std::int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

/// Counted from 0.
constexpr std::int32_t dayOfYear(std::int32_t month, std::int32_t day, bool leap) {
    const auto index = static_cast<std::size_t>(std::clamp(month, 1, monthsInYear + 1) - 1);
    return daysBeforeMonth[index] - (month > 2 && !leap ? 1 : 0) + day - 1;
}

/// The date so many days after the start of a year that follows a multiple of four, within that century.
constexpr CalendarDate dateAfter(std::int32_t firstYear, std::int32_t days, bool (*isLeap)(std::int32_t)) {
    const std::int32_t years = std::min(days % daysIn4Years / daysInYear, 3);
    const std::int32_t year = firstYear + 4 * (days / daysIn4Years) + years;
    std::int32_t day = days % daysIn4Years - years * daysInYear;
    if (day >= leapDayIndex && !isLeap(year)) {
        ++day;
    }
    auto month = static_cast<std::size_t>(day / longestMonth);
    if (day >= daysBeforeMonth[month + 1]) {
        ++month;
    }
    return {static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month + 1),
            static_cast<std::uint16_t>(day - daysBeforeMonth[month] + 1)};
}

constexpr std::int32_t daysSinceYearOne(std::int32_t dayNumber) {
    return std::max(dayNumber, julianDayOfYearOne) - julianDayOfYearOne;
}

} // namespace calendar

/// For the Gregorian calendar, extended back to year 1. The day is not checked: day 0 is the last of the previous
/// month. The caller checks the year (from 1) and the month; a wrong one gives a meaningless number.
constexpr std::int32_t BaseDateToJulian(std::int32_t year, std::int32_t month, std::int32_t day) {
    const std::int32_t past = year - 1;
    return julianDayOfYearOne + calendar::daysInYear * past + past / 4 - past / 100 + past / 400 +
           calendar::dayOfYear(month, day, calendar::isLeapYear(year));
}

/// The caller checks that the day lies in the years 1 to 32767; any other gives a meaningless date.
constexpr CalendarDate BaseJulianToDate(std::int32_t dayNumber) {
    using namespace calendar;
    const std::int32_t days = daysSinceYearOne(dayNumber);
    const std::int32_t centuries = std::min(days % daysIn400Years / daysInCentury, 3);
    return dateAfter(1 + 400 * (days / daysIn400Years) + 100 * centuries,
                     days % daysIn400Years - centuries * daysInCentury, isLeapYear);
}

/// The same pair for a calendar in which every fourth year is a leap year.
constexpr std::int32_t BaseDate4ToJulian(std::int32_t year, std::int32_t month, std::int32_t day) {
    const std::int32_t past = year - 1;
    return julianDayOfYearOne + calendar::daysInYear * past + past / 4 + calendar::dayOfYear(month, day, year % 4 == 0);
}

constexpr CalendarDate BaseJulianToDate4(std::int32_t dayNumber) {
    return calendar::dateAfter(1, calendar::daysSinceYearOne(dayNumber),
                               [](std::int32_t year) { return year % 4 == 0; });
}

} // namespace vantorel
