#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

#include <string_view>

namespace vantorel {

constexpr std::size_t dateTextLength = 10;
constexpr std::size_t timeTextLength = 8;
/// Without a fraction.
constexpr std::size_t timestampTextLength = dateTextLength + 1 + timeTextLength;

/// What the text of a date or a time may hold, and how its faults are reported.
struct DateTimeSyntax {
    bool odbc2 = false;
    ConversionDirection direction = ConversionDirection::ToApplication;
    std::uint16_t largestSecond = 59;
    bool allowNegativeYears = false;
    bool acceptHour24 = false;
    bool acceptZoneSuffix = false;
    bool reportLostDigits = true;
};

// Fields are read from fixed positions, whatever stands between them. Unreadable text fails with 22018, or 22008 for
// an ODBC 2 application.

/// Reads the first ten characters as yyyy-mm-dd.
Status parseDateText(std::string_view text, const DateTimeSyntax& syntax, SQL_DATE_STRUCT& date);

/// Reads hh:mm:ss and a fraction. Digits that the result has no place for are lost, with the warning 01S07.
Status parseTimeText(std::string_view text, const DateTimeSyntax& syntax, SQL_TIME_STRUCT& time);
Status parseTimeText(std::string_view text, const DateTimeSyntax& syntax, TimeWithFraction& time);

/// Reads a time by the rules for the part of a timestamp that follows the date.
Status parseTimeOfTimestamp(std::string_view text, const DateTimeSyntax& syntax, TimeWithFraction& time);

/// Reads a date and as much of a time as follows it.
Status parseTimestampText(std::string_view text, const DateTimeSyntax& syntax, SQL_TIMESTAMP_STRUCT& timestamp);

bool looksLikeTimeText(std::string_view text, bool acceptZoneSuffix);
bool looksLikeTimestampText(std::string_view text, bool acceptZoneSuffix);

/// Posts the error of unreadable text.
Status failUnreadableDateTime(const DateTimeSyntax& syntax);

} // namespace vantorel
