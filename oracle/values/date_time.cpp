/*
 * Decodes Oracle's date bytes, moves them by a zone offset and writes zoned timestamps as text.
 * Formatting reads the offset from the value itself, decodes the date with it and prints the
 * shifted time followed by that offset. A shift carries from minutes to hours to the day, and goes
 * through Julian day numbers only when the day may leave its month. Offsets are checked before a
 * value is touched, so a refused shift changes nothing.
 */
#include "oracle/values/date_time.h"

#include "support/os/calendar.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vantorel {
namespace {

using namespace oracledatetime;

// Zone bytes are stored with these biases added so that negative offsets fit: bytes 25 and 90 mean
// +5:30, bytes 12 and 60 mean -8:00.
constexpr int zoneHourBias = 20;
constexpr int zoneMinuteBias = 60;
constexpr int minutesPerHour = 60;
constexpr int hoursPerDay = 24;
// From a day up to 27 the next day exists in every month, February included, so no calendar is
// needed.
constexpr int lastDayOfEveryMonth = 27;
/// A year with the leap rule of every BC year y is 399 - y (1 BC, year -1, leaps as 400 does).
constexpr int bcYearMirror = 399;
constexpr int yearZeroStandIn = 400;

CalendarDate movedByDays(int year, int month, int day, int days) {
    return BaseJulianToDate(BaseDateToJulian(year, month, day) + days);
}

/// Moves the date one day, which the hour carried, in the Julian day numbers of years from 1.
void moveDateOneDay(OracleDateTime& value, int carry) {
    const int year = value.year;
    const int month = value.month;
    const int day = value.day;
    auto store = [&](int newYear, const CalendarDate& date) {
        value.year = static_cast<std::int16_t>(newYear);
        value.month = static_cast<std::int16_t>(date.month);
        value.day = date.day;
    };
    // Year 0 is computed as year 400, a leap year. Its two outer edges are handled first, so the
    // remaining moves stay inside year 400 and the subtraction gives 0 again.
    if (year == 0) {
        if (month == 12 && day == 31 && carry > 0) {
            store(1, CalendarDate{1, 1, 1});
        } else if (month == 1 && day == 1 && carry < 0) {
            store(-1, CalendarDate{-1, 12, 31});
        } else {
            const CalendarDate moved = movedByDays(yearZeroStandIn, month, day, carry);
            store(moved.year - yearZeroStandIn, moved);
        }
    } else if (year < 0) {
        const int standIn = bcYearMirror - year;
        const CalendarDate moved = movedByDays(standIn, month, day, carry);
        if (moved.year == standIn) {
            store(year, moved);
        } else if (moved.year < standIn) {
            store(year - 1, moved);
        } else {
            // The year after 1 BC is AD 1: there is no year 0.
            store(year == -1 ? 1 : year + 1, moved);
        }
    } else if (year == 1 && month == 1 && day == 1 && carry < 0) {
        // Going back from year 1 skips year 0, just as going forward from year -1 does.
        store(-1, CalendarDate{-1, 12, 31});
    } else {
        const CalendarDate moved = movedByDays(year, month, day, carry);
        store(moved.year, moved);
    }
}

// Writes without any bounds check, so the caller must have made sure of the room beforehand.
class TextWriter {
public:
    explicit TextWriter(char* start) : next_(start) {}

    void put(char character) { *next_++ = character; }
    // Fills the field from the right, padding with zeros and losing digits that do not fit: 7 in
    // width 2 gives 07, 123 gives 23.
    void putDigits(unsigned value, int width) {
        char* const end = next_ + width;
        for (char* digit = end; digit != next_;) {
            *--digit = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        next_ = end;
    }
    char* next() const { return next_; }

private:
    char* next_;
};

constexpr int digitCount(unsigned value) {
    int count = 1;
    for (; value >= 10; value /= 10) {
        ++count;
    }
    return count;
}

// Exponents up to 9 fit 32 bits, and the callers here need no more.
constexpr std::uint32_t powerOfTen(int exponent) {
    std::uint32_t value = 1;
    for (; exponent > 0; --exponent) {
        value *= 10;
    }
    return value;
}

constexpr int maxFractionDigits = 9;

} // namespace

OracleZoneOffset oracleZoneOffsetOf(ByteView zonedTimestamp) {
    return {static_cast<std::int16_t>(byteOf(zonedTimestamp, DateByte::ZoneHours) - zoneHourBias),
            static_cast<std::int16_t>(byteOf(zonedTimestamp, DateByte::ZoneMinutes) - zoneMinuteBias)};
}

bool shiftDateTime(OracleDateTime& value, OracleZoneOffset offset) {
    if (!isShiftableOffset(offset)) {
        return false;
    }
    // Adding 0:30 to 23:50 on 28 February 2023 gives minute 80, so 20 with an hour carried, then
    // hour 24, so 0 with a day carried. Day 28 is past the shortcut below, and the calendar makes
    // it 1 March.
    int minute = value.minute + offset.minutes;
    int hourCarry = 0;
    if (minute < 0) {
        minute += minutesPerHour;
        hourCarry = -1;
    } else if (minute >= minutesPerHour) {
        minute -= minutesPerHour;
        hourCarry = 1;
    }
    int hour = value.hour + offset.hours + hourCarry;
    int dayCarry = 0;
    if (hour < 0) {
        hour += hoursPerDay;
        dayCarry = -1;
    } else if (hour >= hoursPerDay) {
        hour -= hoursPerDay;
        dayCarry = 1;
    }
    value.minute = static_cast<std::int16_t>(minute);
    value.hour = static_cast<std::int16_t>(hour);
    if (dayCarry > 0 && value.day <= lastDayOfEveryMonth) {
        ++value.day;
    } else if (dayCarry < 0 && value.day > 1) {
        --value.day;
    } else if (dayCarry != 0) {
        moveDateOneDay(value, dayCarry);
    }
    return true;
}

bool decodeOracleDateTime(ByteView bytes, OracleZoneOffset offset, OracleDateTime& value) {
    if (bytes.size() < oracleDateSize || !isShiftableOffset(offset)) {
        return false;
    }
    readOracleDateTime(bytes, value);
    // The shift cannot refuse here, since the offset has already passed the same check.
    if (offset.hours != 0 || offset.minutes != 0) {
        (void)shiftDateTime(value, offset);
    }
    return true;
}

bool formatZonedTimestamp(ByteView zonedTimestamp, std::size_t capacity, std::span<char> text, std::size_t& length) {
    length = 0;
    if (zonedTimestamp.size() < oracleZonedTimestampSize) {
        return false;
    }
    OracleZoneOffset offset = oracleZoneOffsetOf(zonedTimestamp);
    // An offset that cannot be applied is replaced by zero, so the text shows the stored time
    // unshifted with +00:00.
    if (!isShiftableOffset(offset)) {
        offset = {};
    }
    OracleDateTime value;
    (void)decodeOracleDateTime(zonedTimestamp, offset, value);

    // The capacity only decides the number of fraction digits: three characters beyond the base
    // give three digits, and nine is the most. Whether the text really fits is checked separately
    // against the span.
    const int fractionDigits =
        capacity > zonedTimestampTextBase
            ? static_cast<int>(std::min<std::size_t>(capacity - zonedTimestampTextBase, maxFractionDigits))
            : 0;
    const auto yearMagnitude = static_cast<unsigned>(std::abs(value.year));
    const int yearDigits = std::max(digitCount(yearMagnitude), 4);
    // "yyyy-mm-dd hh:mi:ss" + ".f" + " +hh:mi"
    const std::size_t needed = (value.year < 0 ? 1 : 0) + static_cast<std::size_t>(yearDigits) + 15 +
                               (fractionDigits > 0 ? 1 + static_cast<std::size_t>(fractionDigits) : 0) + 7;
    // Year 2024 with three fraction digits needs 4 + 15 + 4 + 7 = 30 characters; no terminator is
    // counted or written.
    if (text.size() < needed) {
        return false;
    }
    TextWriter writer(text.data());
    if (value.year < 0) {
        writer.put('-');
    }
    writer.putDigits(yearMagnitude, yearDigits);
    writer.put('-');
    writer.putDigits(static_cast<unsigned>(value.month) % 100, 2);
    writer.put('-');
    writer.putDigits(value.day % 100U, 2);
    writer.put(' ');
    writer.putDigits(static_cast<unsigned>(value.hour) % 100, 2);
    writer.put(':');
    writer.putDigits(static_cast<unsigned>(value.minute) % 100, 2);
    writer.put(':');
    writer.putDigits(value.second % 100U, 2);
    if (fractionDigits > 0) {
        writer.put('.');
        // Cuts the fraction off without rounding: 123456789 nanoseconds at three digits are
        // divided by 1000000 and give 123.
        writer.putDigits(value.nanoseconds / powerOfTen(maxFractionDigits - fractionDigits) %
                             powerOfTen(fractionDigits),
                         fractionDigits);
    }
    writer.put(' ');
    // With zero hours the sign can come only from the minutes: an offset of -30 minutes prints as
    // -00:30.
    writer.put(offset.hours < 0 || (offset.hours == 0 && offset.minutes < 0) ? '-' : '+');
    writer.putDigits(static_cast<unsigned>(std::abs(offset.hours)), 2);
    writer.put(':');
    writer.putDigits(static_cast<unsigned>(std::abs(offset.minutes)), 2);
    length = static_cast<std::size_t>(writer.next() - text.data());
    return true;
}

} // namespace vantorel
