#pragma once

#include "framework/convert/value.h"

#include <array>
#include <string_view>

namespace vantorel {

// The scales of a timestamp that has no seconds, or neither minutes nor seconds.
constexpr int timestampScaleMinutes = -2;
constexpr int timestampScaleHours = -4;

/// Whether a timestamp has anything but zeros below the place that the scale names.
bool exceedsScale(const SQL_TIMESTAMP_STRUCT& timestamp, int scale);

/// A date, time or timestamp in the ODBC literal form.
class DateTimeText {
public:
    explicit DateTimeText(const SQL_DATE_STRUCT& date);

    /// With as many fractional digits as the scale says.
    DateTimeText(const TimeWithFraction& time, int scale);

    /// With a positive scale no fractional digit is lost: a fraction that exceeds it is written whole. Trailing zeros
    /// are dropped as far as that makes the text fit `room` characters.
    DateTimeText(const SQL_TIMESTAMP_STRUCT& timestamp, int scale, std::size_t room);

    std::string_view view() const { return {characters_.data(), size_}; }

private:
    void appendDate(int year, std::uint16_t month, std::uint16_t day);
    void appendTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second);
    void appendFraction(std::uint32_t nanoseconds, int digitCount);
    void appendField(char separator, std::uint16_t number);
    void dropZerosDownTo(std::size_t size);

    std::array<char, 32> characters_;
    std::size_t size_ = 0;
};

} // namespace vantorel
