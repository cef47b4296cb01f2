/*
 * Formats dates, times and timestamps into a buffer inside the object, which view exposes for as
 * long as the object lives. The constructors append the parts from left to right with size_ as the
 * write position, and a timestamp may then have trailing zeros taken back. The longest text, a
 * timestamp with a negative year and nine fractional digits, has 30 characters and fits the buffer
 * of 32.
 */
#include "framework/convert/datetime_text.h"

#include "framework/convert/calendar.h"
#include "framework/convert/digit_fields.h"

#include <cstdlib>

namespace vantorel {

bool exceedsScale(const SQL_TIMESTAMP_STRUCT& timestamp, int scale) {
    // 14:35:00 exceeds the scale of hours but not that of minutes.
    if (scale == timestampScaleHours && timestamp.minute != 0) {
        return true;
    }
    if ((scale == timestampScaleHours || scale == timestampScaleMinutes) && timestamp.second != 0) {
        return true;
    }
    return scale <= 0 ? timestamp.fraction != 0 : hasDigitsBeyond(timestamp.fraction, scale);
}

DateTimeText::DateTimeText(const SQL_DATE_STRUCT& date) {
    appendDate(date.year, date.month, date.day);
}

DateTimeText::DateTimeText(const TimeWithFraction& time, int scale) {
    appendTime(time.hour, time.minute, time.second);
    if (scale > 0) {
        appendFraction(time.fraction, scale);
    }
}

DateTimeText::DateTimeText(const SQL_TIMESTAMP_STRUCT& timestamp, int scale, std::size_t room) {
    const bool hasMinutes = scale != timestampScaleHours;
    const bool hasSeconds = hasMinutes && scale != timestampScaleMinutes;
    appendDate(timestamp.year, timestamp.month, timestamp.day);
    characters_[size_++] = ' ';
    // Parts that the scale lacks are written as zeros, not left out: at the scale of minutes
    // 14:35:20 becomes 14:35:00.
    appendTime(timestamp.hour, hasMinutes ? timestamp.minute : 0, hasSeconds ? timestamp.second : 0);
    if (scale <= 0) {
        return;
    }

    const std::size_t point = size_;
    // At scale 2 a fraction of 123400000 is written as .1234. It is not zero here, so a digit
    // stops the dropping before the point.
    if (hasDigitsBeyond(timestamp.fraction, scale)) {
        appendFraction(timestamp.fraction, nanosecondDigits);
        dropZerosDownTo(point);
        return;
    }
    appendFraction(timestamp.fraction, scale);
    // At scale 7 a fraction of 120000000 makes 27 characters, and a room of 23 shortens it to
    // .120. A digit other than zero ends this even if the text is still too long.
    dropZerosDownTo(room);
    // A fraction of zero can lose all its digits, and then the point goes too.
    if (size_ == point + 1) {
        size_ = point;
    }
}

void DateTimeText::appendDate(int year, std::uint16_t month, std::uint16_t day) {
    // The end of the last day of the calendar rolls over into this year.
    constexpr int yearAfterLast = 10000;
    constexpr std::size_t yearDigits = 4;
    if (year < 0) {
        characters_[size_++] = '-';
    } else if (year == yearAfterLast) {
        characters_[size_++] = '1';
        year = 0;
    }
    formatDigitField<yearDigits>(&characters_[size_], static_cast<std::uint32_t>(std::abs(year)));
    size_ += yearDigits;
    appendField('-', month);
    appendField('-', day);
}

void DateTimeText::appendTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
    formatTwoDigits(&characters_[size_], hour);
    size_ += 2;
    appendField(':', minute);
    appendField(':', second);
}

void DateTimeText::appendFraction(std::uint32_t nanoseconds, int digitCount) {
    characters_[size_++] = '.';
    // Nine digits are written at any scale, so the buffer needs room for them, but size_ takes in
    // only digitCount. Surplus digits are cut, not rounded.
    formatDigitField<nanosecondDigits>(&characters_[size_], nanoseconds);
    size_ += static_cast<std::size_t>(std::min(digitCount, nanosecondDigits));
}

void DateTimeText::appendField(char separator, std::uint16_t number) {
    characters_[size_++] = separator;
    formatTwoDigits(&characters_[size_], number);
    size_ += 2;
}

void DateTimeText::dropZerosDownTo(std::size_t size) {
    while (size_ > size && characters_[size_ - 1] == '0') {
        --size_;
    }
}

} // namespace vantorel
