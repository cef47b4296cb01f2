/*
 * Reads dates, times and timestamps from text by position: fields are cut from fixed columns,
 * turned into numbers and checked for their range. A timestamp is split after the date, and both
 * halves go through the same routines as a date or time that stands alone. Separators are not
 * checked while parsing, so a caller that must tell the forms apart asks the looksLike functions
 * first. The syntax settings travel through the steps and decide what is accepted, which error is
 * posted and whether lost digits are reported.
 */
#include "framework/convert/datetime_parser.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/diag/errors.h"
#include "support/text/characters.h"

#include <optional>

namespace vantorel {
namespace {

/// Where a number stands in yyyy-mm-dd or in hh:mm:ss.
struct Field {
    std::size_t start;
    std::size_t width;

    constexpr std::size_t end() const { return start + width; }
};

constexpr Field yearField{0, 4};
constexpr Field monthField{5, 2};
constexpr Field dayField{8, 2};
constexpr Field hourField{0, 2};
constexpr Field minuteField{3, 2};
constexpr Field secondField{6, 2};

// The one character between date and time is skipped without being looked at.
constexpr std::size_t timeStart = dateTextLength + 1;

/// White space and plus signs may stand before the digits, and white space after them. No digits read as 0.
std::optional<std::uint16_t> readField(std::string_view text, Field field) {
    // The callers check the length of the text first, because substr throws when the start lies
    // beyond the end.
    std::string_view rest = text.substr(field.start, field.width);
    if (rest.size() == field.width) {
        // The usual field is its digits alone.
        unsigned value = 0;
        std::size_t index = 0;
        for (; index < rest.size(); ++index) {
            // Characters below '0' wrap around to large values, so one comparison with 9 catches
            // both sides.
            const auto digit = static_cast<unsigned>(static_cast<unsigned char>(rest[index]) - '0');
            if (digit > 9) {
                break;
            }
            value = value * 10 + digit;
        }
        if (index == rest.size()) {
            return static_cast<std::uint16_t>(value);
        }
    }
    // Padded fields end up here: "+7" and "7 " give 7, while "7x" and "-7" leave a rest and are
    // refused. With four characters at most, the value fits 16 bits.
    do {
        rest = skipAsciiSpace(rest);
    } while (takeCharacter(rest, '+'));
    unsigned value = 0;
    for (; !rest.empty() && isAsciiDigit(static_cast<unsigned char>(rest.front())); rest.remove_prefix(1)) {
        value = value * 10 + static_cast<unsigned>(rest.front() - '0');
    }
    return skipAsciiSpace(rest).empty() ? std::optional(static_cast<std::uint16_t>(value)) : std::nullopt;
}

bool isZoneSign(char character) {
    return character == '+' || character == '-';
}

/// What follows the seconds.
struct Fraction {
    std::uint32_t nanoseconds = 0;
    // Set by a digit other than zero after the ninth place.
    bool hasFinerDigits = false;
    bool endsInZone = false;
    bool isReadable = true;
};

Fraction readFraction(std::string_view text, bool acceptZoneSuffix) {
    Fraction fraction;
    if (takeCharacter(text, '.')) {
        // Each digit adds its own weight: .25 gives 200000000 + 50000000. At the tenth digit the
        // weight has reached 0, so further digits add nothing and are only noted if they are not
        // zero.
        std::uint32_t weight = nanosecondsPerSecond;
        for (; !text.empty() && isAsciiDigit(static_cast<unsigned char>(text.front())); text.remove_prefix(1)) {
            const auto digit = static_cast<std::uint32_t>(text.front() - '0');
            weight /= 10;
            fraction.nanoseconds += digit * weight;
            fraction.hasFinerDigits |= weight == 0 && digit != 0;
        }
    }
    // The sign alone marks a zone, with or without a fraction before it. The characters after the
    // sign are not read.
    fraction.endsInZone = acceptZoneSuffix && !text.empty() && isZoneSign(text.front());
    fraction.isReadable = text.empty() || fraction.endsInZone;
    return fraction;
}

// Serves both overloads of parseTimeText, which differ in keepFraction. time is assigned before it
// is validated, so its contents count only if the result is Ok.
Status readTime(std::string_view text, const DateTimeSyntax& syntax, bool keepFraction, TimeWithFraction& time) {
    if (text.size() < timeTextLength) {
        return failUnreadableDateTime(syntax);
    }
    const auto hour = readField(text, hourField);
    const auto minute = readField(text, minuteField);
    const auto second = readField(text, secondField);
    const Fraction fraction = readFraction(text.substr(timeTextLength), syntax.acceptZoneSuffix);
    // Without keepFraction, unexpected characters after the seconds are ignored.
    if (!hour || !minute || !second || (keepFraction && !fraction.isReadable)) {
        return failUnreadableDateTime(syntax);
    }
    time = {*hour, *minute, *second, fraction.nanoseconds};
    if (!isValidTime(time, syntax.largestSecond, syntax.acceptHour24)) {
        return failUnreadableDateTime(syntax);
    }

    // "12:34:56.5" loses a digit only if the fraction is not kept; "12:34:56.1234567891" loses one
    // either way.
    const bool losesDigits = fraction.hasFinerDigits || (!keepFraction && fraction.nanoseconds != 0);
    // For an ODBC 2 application, lost digits are reported only on the way to the server. Text with
    // a zone suffix gets no warning in either direction.
    const bool reports =
        syntax.reportLostDigits && (!syntax.odbc2 || syntax.direction == ConversionDirection::ToServer);
    if (losesDigits && reports && !fraction.endsInZone) {
        warn(Error::FractionalTruncation);
    }
    return Status::Ok;
}

/// The timestamp of an ODBC 3 parameter has no more characters than nanoseconds need.
Status checkTimestampLength(std::size_t length, const DateTimeSyntax& syntax) {
    // 19 characters, the point and 9 digits make 29. Only the length counts, so surplus zeros at
    // the end are refused too.
    constexpr std::size_t longestTimestamp = timestampTextLength + 1 + nanosecondDigits;
    const bool isStrict = syntax.reportLostDigits && !syntax.odbc2 && syntax.direction == ConversionDirection::ToServer;
    return isStrict && length > longestTimestamp ? fail(Error::DatetimeFieldOverflow) : Status::Ok;
}

// Reads position 5 without a check, so the text needs at least six characters; both callers make
// sure of that.
bool hasColonsOfTime(std::string_view time) {
    return time[hourField.end()] == ':' && time[minuteField.end()] == ':';
}

// A time that stops at or before the seconds passes as well, so a caller that needs the seconds
// checks the length itself.
bool endsAfterSeconds(std::string_view time, bool acceptZoneSuffix) {
    return time.size() <= timeTextLength || time[timeTextLength] == '.' ||
           (acceptZoneSuffix && isZoneSign(time[timeTextLength]));
}

} // namespace

Status failUnreadableDateTime(const DateTimeSyntax& syntax) {
    return fail(syntax.odbc2 ? Error::DatetimeFieldOverflow : Error::InvalidCharacterValue);
}

// Characters after the tenth are ignored, so a whole timestamp can be passed in. date is set only
// on success.
Status parseDateText(std::string_view text, const DateTimeSyntax& syntax, SQL_DATE_STRUCT& date) {
    if (text.size() < dateTextLength) {
        return failUnreadableDateTime(syntax);
    }
    const auto year = readField(text, yearField);
    const auto month = readField(text, monthField);
    const auto day = readField(text, dayField);
    if (!year || !month || !day || !isValidDate(*year, *month, *day, syntax.allowNegativeYears)) {
        return failUnreadableDateTime(syntax);
    }
    date = {static_cast<SQLSMALLINT>(*year), *month, *day};
    return Status::Ok;
}

Status parseTimeText(std::string_view text, const DateTimeSyntax& syntax, SQL_TIME_STRUCT& time) {
    TimeWithFraction read{};
    RETURN_IF_FAILED(readTime(text, syntax, false, read));
    time = {read.hour, read.minute, read.second};
    return Status::Ok;
}

Status parseTimeText(std::string_view text, const DateTimeSyntax& syntax, TimeWithFraction& time) {
    return readTime(text, syntax, true, time);
}

Status parseTimeOfTimestamp(std::string_view text, const DateTimeSyntax& syntax, TimeWithFraction& time) {
    // Adds the 11 characters of the absent date and separator, so 12:34:56.123456789 with its 18
    // characters just reaches the limit of 29.
    RETURN_IF_FAILED(checkTimestampLength(timeStart + text.size(), syntax));
    return parseTimeText(text, syntax, time);
}

Status parseTimestampText(std::string_view text, const DateTimeSyntax& syntax, SQL_TIMESTAMP_STRUCT& timestamp) {
    RETURN_IF_FAILED(checkTimestampLength(text.size(), syntax));
    SQL_DATE_STRUCT date{};
    RETURN_IF_FAILED(parseDateText(text, syntax, date));

    // For text that ends with the date, the minimum gives an empty time instead of an exception
    // from substr.
    std::string_view timeText = text.substr(std::min(timeStart, text.size()));
    char completed[] = "00:00:00";
    if (timeText.size() < timeTextLength) {
        // The characters present overlay the zeros: "12:34" becomes "12:34:00", and an empty time
        // becomes midnight. completed must live as long as timeText, which now refers to it.
        timeText.copy(completed, timeText.size());
        timeText = completed;
    }
    TimeWithFraction time{};
    RETURN_IF_FAILED(parseTimeText(timeText, syntax, time));
    timestamp = {date.year, date.month, date.day, time.hour, time.minute, time.second, time.fraction};
    return Status::Ok;
}

bool looksLikeTimeText(std::string_view text, bool acceptZoneSuffix) {
    return text.size() >= timeTextLength && hasColonsOfTime(text) && endsAfterSeconds(text, acceptZoneSuffix);
}

bool looksLikeTimestampText(std::string_view text, bool acceptZoneSuffix) {
    // Up to 16 characters, as in "2024-05-06 12:34", the second colon is out of reach, so the text
    // passes only if zone suffixes are accepted and something follows the date. Longer text leaves
    // the six characters that hasColonsOfTime needs.
    if (text.size() <= timeStart + minuteField.end()) {
        return acceptZoneSuffix && text.size() > dateTextLength;
    }
    const std::string_view time = text.substr(timeStart);
    return hasColonsOfTime(time) && endsAfterSeconds(time, acceptZoneSuffix);
}

} // namespace vantorel
