/*
 * Checks conversions between day numbers and calendar dates, and the parsing and comparison of
 * time stamps. Day numbers are converted to a date and back over the whole supported range, with
 * the standard library as a second opinion for the early years. A helper turns stamps into time
 * objects for the comparisons.
 */
#include "support/os/calendar.h"
#include "support/os/local_time.h"

#include <chrono>
#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

TEST(Calendar, EveryDayAgreesWithTheStandardLibraryAndComesBack) {
    constexpr std::int32_t unixEpoch = 2440588;
    constexpr std::int32_t lastDay = 13689325;
    for (std::int32_t number = julianDayOfYearOne; number <= lastDay; ++number) {
        const CalendarDate date = BaseJulianToDate(number);
        // The calendar repeats after 400 years, so the slower comparison need not go on.
        if (date.year <= 2001) {
            // Day 2440588 is 1 January 1970, where the standard library starts counting.
            const std::chrono::year_month_day expected{std::chrono::sys_days(std::chrono::days(number - unixEpoch))};
            if (int(expected.year()) != date.year || unsigned(expected.month()) != date.month ||
                unsigned(expected.day()) != date.day) {
                // Stops at the first mismatch; going on could report millions of days.
                FAIL() << number;
            }
        }
        if (BaseDateToJulian(date.year, date.month, date.day) != number) {
            FAIL() << number;
        }
    }
    EXPECT_EQ(BaseJulianToDate(lastDay), (CalendarDate{32767, 12, 31}));
    // Day 0 of March is the last day of February.
    EXPECT_EQ(BaseDateToJulian(2000, 3, 0), BaseDateToJulian(2000, 2, 29));
}

TEST(Calendar, TheFourYearRuleHasALeapDayInEveryCentury) {
    // The Gregorian number is 2451545. Of the centuries from 100 to 1900, 15 have no leap day
    // there but have one here, which gives 2451560.
    EXPECT_EQ(BaseDate4ToJulian(2000, 1, 1), 2451560);
    EXPECT_EQ(BaseJulianToDate4(BaseDate4ToJulian(1900, 2, 28) + 1), (CalendarDate{1900, 2, 29}));
    EXPECT_EQ(BaseJulianToDate4(BaseDate4ToJulian(4, 12, 31)), (CalendarDate{4, 12, 31}));
    EXPECT_EQ(BaseJulianToDate4(BaseDate4ToJulian(4, 12, 31) + 1), (CalendarDate{5, 1, 1}));
}

TEST(Calendar, NumbersOutOfRangeReadNothingOutsideTheTables) {
    for (const std::int32_t number : {INT32_MIN, -1, 0, INT32_MAX}) {
        EXPECT_LE(BaseJulianToDate(number).month, 12);
    }
    // Both months are outside 1 to 12, yet the results must still be in order.
    EXPECT_LT(BaseDateToJulian(2000, 0, 1), BaseDateToJulian(2000, 65535, 1));
}

ZoTime timeOf(const char* stamp) {
    ZoTime time;
    EXPECT_TRUE(time.initialize(stamp)) << stamp;
    return time;
}

TEST(TimeStamps, AreReadOnlyWhenWellFormed) {
    EXPECT_EQ(timeOf("02:03:2012:09:05:07.98").time(), (os_time{2012, 2, 3, 9, 5, 7, 98}));
    // The month, the year and the hour are out of range in turn. 65538 is 65536 + 2, so a month
    // cut to 16 bits would pass as February.
    for (const char* stamp : {"13:03:2012:09:05:07.98", "02:03:2101:09:05:07.98", "02:03:2012:24:05:07.98",
                              "65538:03:2012:09:05:07.98", "no stamp", ""}) {
        ZoTime time;
        EXPECT_FALSE(time.initialize(stamp)) << stamp;
        // A refused stamp leaves the object as it was created.
        EXPECT_EQ(time, ZoTime());
    }
    EXPECT_THAT(ZoTime::getCurrentTimeStamp(), ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}"));
    EXPECT_GT(timeOf(ZoTime::getCurrentDayTimeStamp().c_str()), timeOf("01:01:2020:00:00:00.00"));
}

TEST(TimeStamps, CompareChronologically) {
    const ZoTime ten = timeOf("12:31:2011:10:00:00.00");
    const ZoTime almostEleven = timeOf("12:31:2011:10:59:00.00");
    const ZoTime halfPastEleven = timeOf("12:31:2011:11:30:00.00");
    // As text this stamp sorts before the others, since the month comes first; as a time it is the
    // latest.
    const ZoTime newYear = timeOf("01:01:2012:00:00:00.00");
    EXPECT_TRUE(ten < halfPastEleven && newYear > halfPastEleven);
    EXPECT_FALSE(almostEleven.anHourElapsed(ten));
    // Only 31 minutes apart, but the clock hour has changed from 10 to 11. From 10:00 to 10:59 it
    // has not, so what counts is the hour on the clock and not sixty minutes.
    EXPECT_TRUE(halfPastEleven.anHourElapsed(almostEleven));
    EXPECT_FALSE(halfPastEleven.aDayElapsed(ten));
    EXPECT_TRUE(newYear.aDayElapsed(halfPastEleven) && newYear.anHourElapsed(halfPastEleven));
}

} // namespace
} // namespace vantorel::test
