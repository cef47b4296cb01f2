/*
 * Converts one value from text to a date, time or timestamp structure, back again, or from one
 * structure to another. The routes meet in a Moment: a structure is widened into it or text is
 * parsed into it, and the target is then written from it. Along the way the conversion object
 * collects the length of the result and a truncation flag. Once the target is written, run lets a
 * set flag pass silently or turns it into a warning or an error. Pairs that do not belong here go
 * to convertNumericValue.
 */
#include "framework/convert/datetime_conversion.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/datetime_parser.h"
#include "framework/convert/datetime_text.h"
#include "framework/convert/numeric_conversion.h"
#include "support/os/local_time.h"

namespace vantorel {
namespace {

// Size of the scratch space for reading text. Text that readAsAscii reports as cut is refused by
// readText, not parsed in part.
constexpr std::size_t longestNarrowedText = 128;

/// Any of the structures, with zeros in the fields that it does not have.
using Moment = SQL_TIMESTAMP_STRUCT;

bool hasDate(ValueKind kind) {
    return kind == ValueKind::Date || kind == ValueKind::Timestamp;
}

// Text would also count as having a time, so this may be asked only about the date and time kinds.
bool hasTime(ValueKind kind) {
    return kind != ValueKind::Date;
}

Moment momentOf(const TimeWithFraction& time) {
    return {0, 0, 0, time.hour, time.minute, time.second, time.fraction};
}

Moment momentOf(const SQL_TIME_STRUCT& time) {
    return {0, 0, 0, time.hour, time.minute, time.second};
}

// Expects a date, time or timestamp kind, since whatever is not a date or a time is read as a
// timestamp.
Moment loadMoment(const ValueSource& source) {
    switch (source.kind) {
    case ValueKind::Date: {
        const auto date = loadUnaligned<SQL_DATE_STRUCT>(source.data);
        return {date.year, date.month, date.day};
    }
    case ValueKind::Time:
        return momentOf(loadUnaligned<SQL_TIME_STRUCT>(source.data));
    case ValueKind::TimeWithFraction:
        return momentOf(loadUnaligned<TimeWithFraction>(source.data));
    default:
        return loadUnaligned<Moment>(source.data);
    }
}

// Sets the date fields alone. It has to run after the time has been filled in, because momentOf
// puts zeros into the date.
void setToToday(Moment& moment) {
    const auto now = bosdate();
    moment.year = static_cast<SQLSMALLINT>(now.year);
    moment.month = now.month;
    moment.day = now.day;
}

/// Whether the target has no place for a part of the time that is not zero.
bool losesTime(const Moment& moment, ValueKind target) {
    // 07:08:09.5 loses something as a Date and as a Time, 07:08:09 only as a Date. A date that is
    // dropped does not count as a loss.
    if (target == ValueKind::Date) {
        return (moment.hour | moment.minute | moment.second | moment.fraction) != 0;
    }
    return target == ValueKind::Time && moment.fraction != 0;
}

// Handles a single value: length_ and truncated_ are not reset, so another value needs a new
// object. The references are to the caller's arguments, which must outlive it.
class DateTimeConversion {
public:
    DateTimeConversion(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                       const ConversionRules& rules)
        : context_(context), settings_(*context.settings), source_(source), target_(target), rules_(rules) {}

    // The value is stored before the flag is judged, so a forbidden truncation fails with the
    // target already written. length is set only on success.
    Status run(std::size_t& length) {
        RETURN_IF_FAILED(target_.kind == ValueKind::Text ? writeText() : writeStructure());
        if (truncated_ && rules_.truncation != TruncationMode::Silent) {
            if (forbidsTruncation(settings_, rules_)) {
                return failTooLong();
            }
            warn(target_.kind == ValueKind::Text ? Error::DataTruncated : Error::FractionalTruncation);
        }
        length = length_;
        return Status::Ok;
    }

private:
    Status failTooLong() const {
        const bool isTextParameter = target_.kind == ValueKind::Text && isStrictParameter(settings_, rules_);
        return fail(isTextParameter ? Error::StringRightTruncated : Error::NumericOutOfRange);
    }

    Status writeText();
    Status storeText(const DateTimeText& text, std::size_t smallestCapacity);
    Status writeStructure();
    Status readStructure(Moment& moment);
    Status readText(Moment& moment);
    Status parseForTime(std::string_view text, const DateTimeSyntax& syntax, Moment& moment) const;
    Status parseForTimestamp(std::string_view text, DateTimeSyntax syntax, Moment& moment) const;
    void storeStructure(Moment moment);

    const ConversionContext& context_;
    const ConversionSettings& settings_;
    const ValueSource& source_;
    const ValueTarget& target_;
    const ConversionRules& rules_;
    std::size_t length_ = 0;
    bool truncated_ = false;
};

Status DateTimeConversion::writeText() {
    const Moment moment = loadMoment(source_);
    if (source_.kind == ValueKind::Date) {
        return storeText(DateTimeText(SQL_DATE_STRUCT{moment.year, moment.month, moment.day}), dateTextLength);
    }
    if (source_.kind == ValueKind::Timestamp) {
        // Judged from the value before the text is stored; storeText can add to the flag but not
        // clear it. At scale 3 a fraction of 123456789 sets it and one of 120000000 does not.
        truncated_ = !settings_.silentTimestampTruncation && exceedsScale(moment, rules_.scale);
        return storeText(DateTimeText(moment, rules_.scale, asciiRoomOf(target_).size()), timestampTextLength);
    }
    // A SQL_TIME_STRUCT holds no fraction, so scale 0 keeps a point and a row of zeros out of the
    // text.
    const int scale = source_.kind == ValueKind::Time ? 0 : rules_.scale;
    return storeText(DateTimeText({moment.hour, moment.minute, moment.second, moment.fraction}, scale), timeTextLength);
}

// smallestCapacity is the length without a fraction. A target below it gets an error and no text;
// a larger one may still receive a cut text.
Status DateTimeConversion::storeText(const DateTimeText& text, std::size_t smallestCapacity) {
    if (target_.capacity < smallestCapacity) {
        return failTooLong();
    }
    RETURN_IF_FAILED(storeAscii(context_, text.view(), target_, length_));
    const std::size_t unitSize = codeUnitSize(target_.codePage);
    const std::size_t wholeLength = text.view().size() * unitSize;
    if (length_ < wholeLength) {
        // The check above compares the capacity with a number of characters, which proves room for
        // the seconds only if a character takes one byte. In two-byte units 19 characters take 38
        // bytes, so the stored length must show that only the fraction was lost before the setting
        // may hide it.
        const bool keptSeconds = unitSize == 1 || length_ >= timestampTextLength * unitSize;
        truncated_ |= !(settings_.silentTimestampTruncation && keptSeconds);
        // In silent mode the caller learns the length of the whole text: 46 bytes for 23 two-byte
        // characters, even if only 38 were stored.
        if (rules_.truncation == TruncationMode::Silent) {
            length_ = wholeLength;
        }
    }
    return Status::Ok;
}

Status DateTimeConversion::writeStructure() {
    length_ = fixedSizeOfKind(target_.kind);
    if (target_.capacity < length_) {
        return failValueDoesNotFit();
    }
    Moment moment{};
    RETURN_IF_FAILED(source_.kind == ValueKind::Text ? readText(moment) : readStructure(moment));
    // When time text was read into a SQL_TIME_STRUCT, the parser has already dropped the fraction
    // and given any warning, so nothing is flagged a second time.
    truncated_ = losesTime(moment, target_.kind);
    storeStructure(moment);
    return Status::Ok;
}

Status DateTimeConversion::readStructure(Moment& moment) {
    // Source and target must share a date or a time part. A timestamp converts to and from the
    // others, but a date and a time do not convert to each other.
    if (!(hasDate(source_.kind) && hasDate(target_.kind)) && !(hasTime(source_.kind) && hasTime(target_.kind))) {
        return fail(Error::RestrictedDataType);
    }
    moment = loadMoment(source_);
    if (target_.kind != ValueKind::Timestamp) {
        // A strict parameter fails here. Otherwise the loss passes as Ok, and writeStructure
        // records it in truncated_.
        return losesTime(moment, target_.kind) && isStrictParameter(settings_, rules_)
                   ? fail(Error::DatetimeFieldOverflow)
                   : Status::Ok;
    }
    if (!hasDate(source_.kind)) {
        setToToday(moment);
    }
    // Digits beyond the scale would stay in the stored timestamp and losesTime would not flag
    // them, so they are caught here.
    const bool checksScale = source_.kind == ValueKind::Timestamp && !settings_.silentTimestampTruncation;
    return checksScale && exceedsScale(moment, rules_.scale) ? fail(Error::DatetimeFieldOverflow) : Status::Ok;
}

Status DateTimeConversion::readText(Moment& moment) {
    // acceptHour24 and reportLostDigits keep their defaults, false and true; only
    // parseForTimestamp changes them.
    const DateTimeSyntax syntax{.odbc2 = settings_.odbc2,
                                .direction = rules_.direction,
                                .largestSecond = settings_.largestSecond,
                                .allowNegativeYears = settings_.allowNegativeYears,
                                .acceptZoneSuffix = settings_.acceptZoneSuffix};
    std::array<char, longestNarrowedText> scratch;
    AsciiText ascii;
    RETURN_IF_FAILED(readAsAscii(context_, source_, scratch, ascii));
    if (ascii.cut) {
        return failUnreadableDateTime(syntax);
    }
    switch (target_.kind) {
    case ValueKind::Date:
        // The time is parsed along with the date, so that losesTime can notice one that is not
        // midnight.
        return parseTimestampText(ascii.text, syntax, moment);
    case ValueKind::Timestamp:
        return parseForTimestamp(ascii.text, syntax, moment);
    default:
        return parseForTime(ascii.text, syntax, moment);
    }
}

Status DateTimeConversion::parseForTime(std::string_view text, const DateTimeSyntax& syntax, Moment& moment) const {
    // Both forms are recognised before parsing, because the parser reads fixed positions and does
    // not check the separators. The date of a timestamp text is ignored later by storeStructure.
    if (!looksLikeTimeText(text, syntax.acceptZoneSuffix)) {
        return looksLikeTimestampText(text, syntax.acceptZoneSuffix) ? parseTimestampText(text, syntax, moment)
                                                                     : failUnreadableDateTime(syntax);
    }
    // The type of the argument picks the overload of parseTimeText: SQL_TIME_STRUCT drops the
    // fraction, TimeWithFraction keeps it. moment stays untouched if parsing fails.
    const auto parseAs = [&](auto time) {
        RETURN_IF_FAILED(parseTimeText(text, syntax, time));
        moment = momentOf(time);
        return Status::Ok;
    };
    return target_.kind == ValueKind::Time ? parseAs(SQL_TIME_STRUCT{}) : parseAs(TimeWithFraction{});
}

Status DateTimeConversion::parseForTimestamp(std::string_view text, DateTimeSyntax syntax, Moment& moment) const {
    // syntax is a copy, so these changes end with the call. Hour 24 can be accepted only if the
    // text brings its own date; a time alone keeps acceptHour24 false.
    syntax.reportLostDigits = !settings_.silentTimestampTruncation;
    if (!looksLikeTimeText(text, syntax.acceptZoneSuffix)) {
        syntax.acceptHour24 = settings_.acceptHour24;
        return parseTimestampText(text, syntax, moment);
    }
    TimeWithFraction time{};
    RETURN_IF_FAILED(parseTimeOfTimestamp(text, syntax, time));
    moment = momentOf(time);
    setToToday(moment);
    return Status::Ok;
}

void DateTimeConversion::storeStructure(Moment moment) {
    // The roll-over works on a copy of the finished structure, after the truncation check and
    // before the store. A date has no hour field and bypasses it.
    const auto store = [&](auto value) {
        if (!settings_.keepHour24) {
            rollOverHour24(value);
        }
        storeUnaligned(target_.data, value);
    };
    switch (target_.kind) {
    case ValueKind::Date:
        return storeUnaligned(target_.data, SQL_DATE_STRUCT{moment.year, moment.month, moment.day});
    case ValueKind::Time:
        return store(SQL_TIME_STRUCT{moment.hour, moment.minute, moment.second});
    case ValueKind::TimeWithFraction:
        return store(TimeWithFraction{moment.hour, moment.minute, moment.second, moment.fraction});
    default:
        return store(moment);
    }
}

} // namespace

Status convertDateTimeValue(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                            const ConversionRules& rules, std::size_t& length) {
    // Text to text is not handled by the class either and goes to convertNumericValue, like the
    // pairs with a number.
    const bool isOurs = isDateTimeKind(source.kind) ? isDateTimeKind(target.kind) || target.kind == ValueKind::Text
                                                    : isDateTimeKind(target.kind) && source.kind == ValueKind::Text;
    if (!isOurs) {
        return convertNumericValue(context, source, target, rules, length);
    }
    return DateTimeConversion(context, source, target, rules).run(length);
}

} // namespace vantorel
