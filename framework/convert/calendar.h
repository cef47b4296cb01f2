#pragma once

#include "framework/convert/value.h"
#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

constexpr unsigned hoursPerDay = 24;
constexpr std::uint32_t nanosecondsPerSecond = 1'000'000'000;
constexpr int nanosecondDigits = 9;

/// By a fraction's digit count, the nanoseconds of its last digit. At namespace scope, so that a call does not build
/// the table on its stack.
inline constexpr std::uint32_t nanosecondsOfLastDigit[nanosecondDigits] = {
    nanosecondsPerSecond, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10};

/// Whether a fraction needs more than so many digits, which are not negative.
constexpr bool hasDigitsBeyond(std::uint32_t nanoseconds, int digitCount) {
    return digitCount < nanosecondDigits && nanoseconds % nanosecondsOfLastDigit[digitCount] != 0;
}

/// The years 1 to 9999 of the Gregorian calendar, and with `allowNegativeYears` also -9999 to -1.
bool isValidDate(int year, unsigned month, unsigned day, bool allowNegativeYears);

/// Fails with 22007 unless `isValidDate`.
Status validateDate(int year, unsigned month, unsigned day, bool allowNegativeYears);

/// With `acceptHour24` the end of the day, exactly 24:00:00, is a time too.
bool isValidTime(const TimeWithFraction& time, unsigned largestSecond, bool acceptHour24);

/// An hour above 23 becomes 0; a timestamp moves on to the next day.
void rollOverHour24(SQL_TIME_STRUCT& time);
void rollOverHour24(TimeWithFraction& time);
void rollOverHour24(SQL_TIMESTAMP_STRUCT& timestamp);

} // namespace vantorel
