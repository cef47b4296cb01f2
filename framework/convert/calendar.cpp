/*
 * Checks dates and times against the Gregorian calendar, and turns hour 24 into hour 0, which
 * moves a timestamp to the next day. The checks change nothing and the rollovers check nothing, so
 * a check belongs before the rollover, which would also turn an hour of 25 into 0. Both use the
 * same table of month lengths.
 */
#include "framework/convert/calendar.h"

#include "framework/diag/errors.h"
#include "support/os/calendar.h"

namespace vantorel {
namespace {

constexpr int lastYear = 9999;
constexpr unsigned february = 2;
constexpr unsigned december = 12;
constexpr unsigned lastMinute = 59;

bool isLeapYear(int year) {
    // There is no year 0, so the year -1 is the leap year that begins a cycle.
    return calendar::isLeapYear(year < 0 ? 399 - year : year);
}

/// 0 for a month that does not exist.
unsigned daysInMonth(int year, unsigned month) {
    constexpr std::uint8_t days[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month 0 passes the bound and reads the table's leading 0, so no day fits it. In a leap year
    // the condition adds 1 to February.
    return month > december ? 0 : days[month] + (month == february && isLeapYear(year));
}

void moveToNextDay(SQL_TIMESTAMP_STRUCT& timestamp) {
    // 2024-02-28 stops here as day 29; 2023-02-28 also becomes 29, exceeds 28 and goes on to March
    // 1.
    if (++timestamp.day <= daysInMonth(timestamp.year, timestamp.month)) {
        return;
    }
    timestamp.day = 1;
    if (++timestamp.month > december) {
        timestamp.month = 1;
        // Year 0 is skipped, so the last day of -1 leads to the first of 1.
        timestamp.year = static_cast<SQLSMALLINT>(timestamp.year == -1 ? 1 : timestamp.year + 1);
    }
}

template <typename Time>
bool wrapHour(Time& time) {
    const bool wraps = time.hour >= hoursPerDay;
    if (wraps) {
        time.hour = 0;
    }
    return wraps;
}

} // namespace

bool isValidDate(int year, unsigned month, unsigned day, bool allowNegativeYears) {
    const int firstYear = allowNegativeYears ? -lastYear : 1;
    return year >= firstYear && year <= lastYear && year != 0 && day >= 1 && day <= daysInMonth(year, month);
}

Status validateDate(int year, unsigned month, unsigned day, bool allowNegativeYears) {
    return isValidDate(year, month, day, allowNegativeYears) ? Status::Ok : fail(Error::InvalidDatetimeFormat);
}

bool isValidTime(const TimeWithFraction& time, unsigned largestSecond, bool acceptHour24) {
    if (time.hour >= hoursPerDay) {
        return acceptHour24 && time.hour == hoursPerDay && time.minute == 0 && time.second == 0 && time.fraction == 0;
    }
    return time.minute <= lastMinute && time.second <= largestSecond && time.fraction < nanosecondsPerSecond;
}

void rollOverHour24(SQL_TIME_STRUCT& time) {
    wrapHour(time);
}

void rollOverHour24(TimeWithFraction& time) {
    wrapHour(time);
}

void rollOverHour24(SQL_TIMESTAMP_STRUCT& timestamp) {
    if (wrapHour(timestamp)) {
        moveToNextDay(timestamp);
    }
}

} // namespace vantorel
