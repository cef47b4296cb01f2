/*
 * Turns dates and times from application buffers, data-file text and sql_variant sources into the
 * binary TDS forms. Each setter first marks the value NULL, converts the input into a C structure,
 * and hands it to the type's own step, which checks the range, fits the value to the type's
 * resolution and sets the width in `length_` last. The write calls later send that width as a
 * length byte, where 0 is NULL, followed by the stored numbers. For datetime2 and datetimeoffset,
 * a time zone suffix is cut off the text before conversion and applied afterwards, when the value
 * is moved to UTC.
 */
#include "tds/writers/datetime_writers.h"

#include "framework/convert/calendar.h"
#include "framework/convert/code_units.h"
#include "framework/convert/datetime_conversion.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/datetime_wire.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/truncation.h"
#include "tds/types/wire_types.h"
#include "tds/writers/variant_writer.h"
#include "tds/writers/writer_support.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vantorel {
namespace {

using namespace tdsdate;

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

constexpr SQLSMALLINT firstDateTimeYear = 1753;
// The precisions are text widths: "yyyy-mm-dd hh:mm:ss.fff" has 23 characters, "yyyy-mm-dd hh:mm"
// has 16, and a bare date has 10.
constexpr std::size_t dateTimePrecision = 23;
constexpr std::size_t smallDateTimePrecision = 16;
/// smalldatetime keeps no seconds.
constexpr std::int16_t smallDateTimeScale = -2;
constexpr std::size_t datePrecision = 10;
// In minutes: 14 hours are 840, the largest distance from UTC that an offset may have in either
// direction.
constexpr std::int16_t largestOffset = 14 * 60;
// The last fraction that still rounds down at seven decimals: (999,999,949 + 50) / 100 is
// 9,999,999, while one nanosecond more gives 10,000,000, a full second.
constexpr std::uint32_t lastRoundedFraction = 999'999'949;
/// The width of the text in front of a fraction: "yyyy-mm-dd hh:mm:ss".
constexpr std::size_t timestampTextWidth = 19;
/// The width of a time of day without a fraction: "hh:mm:ss".
constexpr std::size_t timeTextWidth = 8;
/// The precisions as which a time parameter converts: that of scale 0, and for a fraction the scale above this.
constexpr std::size_t wholeSecondTimePrecision = 6;
constexpr std::size_t fractionTimePrecision = 7;
/// A datetimeoffset of a negative scale converts with the scale above this precision.
constexpr std::size_t negativeScaleOffsetPrecision = 18;

// This is day 65,535, the largest number that the unsigned 16-bit day count of a smalldatetime can
// hold.
constexpr std::int32_t smallDateTimeLastDay = daysSince1900(2079, 6, 6);

// Brings a scale into the range of the per-scale tables, which are indexed without a further
// check. A negative scale, which marks a value without seconds, becomes 0.
std::uint8_t clampScale(std::int16_t scale) {
    return static_cast<std::uint8_t>(std::clamp<std::int16_t>(scale, 0, maxScale));
}

/// The units of 10^-scale seconds of a time of day, the fraction rounded to the nearest unit.
std::uint64_t unitsOfTime(unsigned hour, unsigned minute, unsigned second, std::uint32_t fraction, std::uint8_t scale) {
    const std::uint64_t perUnit = nanosecondsPerUnit[scale];
    const std::uint64_t seconds = hour * 3600ULL + minute * 60ULL + second;
    // Half a unit rounds up: one second and 250,000,000 ns at scale 1 give 10 + 3 = 13. The sum
    // can reach a full day, as 23:59:59.96 at scale 1 gives 864,000, so each caller has to deal
    // with that case.
    return seconds * unitsPerSecond[scale] + (fraction + perUnit / 2) / perUnit;
}

Status overflow() {
    return fail(Error::DatetimeFieldOverflow);
}

Status invalidDateTime() {
    return fail(Error::InvalidDatetimeFormat);
}

SQLSMALLINT boundCType(TdsEngineStatement& statement, std::uint16_t number) {
    return statement.parameterRecord(number).getBoundCType();
}

/// The application's value as the framework converts it for a parameter of the SQL type.
template <typename Structure>
Status convertClientValue(TdsEngineStatement& statement, std::uint16_t number, const void* data, SQLLEN length,
                          SQLSMALLINT sqlType, std::size_t precision, std::int16_t scale, Structure& value) {
    // The description is built from the writer's own type, precision and scale instead of the
    // record's, so a writer decides how the framework converts for it. The count of written bytes
    // is dropped because the target is a structure of fixed size.
    const SqlDescription column{.sqlType = sqlType, .size = precision, .scale = scale, .number = number};
    std::size_t written = 0;
    return convertFromClient(statement, number, data, length, column, ValueTarget::of(value), written);
}

/// The text of a field of a data file as a structure.
template <typename Structure>
Status convertFieldText(TdsEngineStatement& statement, ByteView text, std::int32_t codePage, int scale,
                        Structure& value) {
    // A file field has no bound C type and no parameter record, so it goes straight to the date
    // and time conversion as text, with the scale as its only rule.
    const ConversionRules rules{.scale = scale};
    std::size_t written = 0;
    return convertDateTimeValue(statement.conversionTools(), ValueSource::text(text, codePage), ValueTarget::of(value),
                                rules, written);
}

ByteView fieldBytes(const void* data, SQLLEN length) {
    return bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
}

/// Reads the ASCII character of a code unit; 0 for a unit that is none.
class UnitText {
public:
    // `lowByte` is the index of the least significant byte within a unit: 0 for little-endian
    // UTF-16, 1 for big-endian. The division drops an incomplete unit at the end from the size.
    UnitText(ByteView text, std::size_t unitSize, std::size_t lowByte)
        : text_(text), unitSize_(unitSize), lowByte_(lowByte), size_(text.size() / unitSize) {}

    std::size_t size() const { return size_; }

    char at(std::size_t index) const {
        const ByteView unit = text_.subspan(index * unitSize_, unitSize_);
        for (std::size_t byte = 0; byte < unitSize_; ++byte) {
            // The other bytes of the unit must be zero. Without this test the little-endian unit
            // 3A 04, a Cyrillic letter, would pass for the colon 3A 00.
            if (byte != lowByte_ && unit[byte] != std::byte{0}) {
                return '\0';
            }
        }
        const auto character = static_cast<unsigned char>(unit[lowByte_]);
        return character < 0x80 ? static_cast<char>(character) : '\0';
    }

    std::size_t find(char character) const {
        std::size_t index = 0;
        while (index < size_ && at(index) != character) {
            ++index;
        }
        // An absent character yields the size and not a special marker, and `endOfTime` relies on
        // that.
        return index;
    }

private:
    ByteView text_;
    std::size_t unitSize_;
    std::size_t lowByte_;
    std::size_t size_;
};

/// The same for text of one byte a character, which most data files are.
class ByteText {
public:
    // Views the field's bytes without copying them, so the text must not outlive the buffer.
    explicit ByteText(ByteView text) : text_(reinterpret_cast<const char*>(text.data()), text.size()) {}

    std::size_t size() const { return text_.size(); }

    char at(std::size_t index) const {
        const char character = text_[index];
        return static_cast<unsigned char>(character) < 0x80 ? character : '\0';
    }

    // Turns `npos` into the size, so that both text classes report an absent character in the same
    // way.
    std::size_t find(char character) const { return std::min(text_.find(character), text_.size()); }

private:
    std::string_view text_;
};

template <typename Text>
bool isDigitAt(const Text& text, std::size_t index) {
    // An index at or past the end is allowed and is simply no digit, which lets the parsers look
    // ahead without testing the bounds themselves.
    if (index >= text.size()) {
        return false;
    }
    const char character = text.at(index);
    return character >= '0' && character <= '9';
}

template <typename Text>
bool isAt(const Text& text, std::size_t index, char character) {
    return index < text.size() && text.at(index) == character;
}

/// Passes over digits from `index`, and reads at most `most` of them as a number.
template <typename Text>
std::size_t readDigits(const Text& text, std::size_t index, unsigned& value, std::size_t most = 9) {
    // A result equal to `index` tells the caller that there was no digit. The default limit of
    // nine digits keeps the number within 32 bits, since 999,999,999 still fits.
    value = 0;
    std::size_t end = index;
    while (end - index < most && isDigitAt(text, end)) {
        value = value * 10 + static_cast<unsigned>(text.at(end) - '0');
        ++end;
    }
    return end;
}

/// Where the seconds of a time and any fraction end, from its first colon; 0 when the text has no time.
template <typename Text>
std::size_t endOfTime(const Text& text) {
    // In "2024-05-06 12:34:56.789 +02:00" the first colon is at index 13, the minutes end at 16,
    // the seconds at 19 and the fraction at 23, which is the result. Searching for the colon keeps
    // the hyphens of the date from being taken for the sign of an offset.
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == text.size() || !isDigitAt(text, colon - 1)) {
        return 0;
    }
    unsigned ignored = 0;
    std::size_t end = readDigits(text, colon + 1, ignored);
    if (end == colon + 1) {
        return 0;
    }
    if (isAt(text, end, ':')) {
        const std::size_t seconds = readDigits(text, end + 1, ignored);
        // A second colon without digits behind it, as in "12:34:", makes the whole text count as
        // having no time.
        if (seconds == end + 1) {
            return 0;
        }
        end = seconds;
        if (isAt(text, end, '.')) {
            // The number is of no interest here, so the digit limit is lifted to the text's size:
            // a fraction of any length must be passed over before an offset can be looked for.
            end = readDigits(text, end + 1, ignored, text.size());
        }
    }
    return end;
}

/// The offset after the time, in minutes, and the number of characters in front of it.
template <typename Text>
Status splitOffset(const Text& units, std::int16_t& offsetMinutes, std::size_t& kept) {
    // The outputs are touched only once a complete offset has been accepted; on each other way out
    // they keep what the caller put there. For "12:34:56 +05:30" the time ends at 8, the offset is
    // 5 * 60 + 30 = 330, and `kept` becomes 8, so the blank goes as well.
    const std::size_t start = endOfTime(units);
    if (start == 0) {
        return Status::Ok;
    }
    std::size_t at = start;
    while (isAt(units, at, ' ')) {
        ++at;
    }
    const bool negative = isAt(units, at, '-');
    const bool signed_ = negative || isAt(units, at, '+');
    // Something must separate the offset from the time: a sign, or at least one blank. "12:34:56
    // 05:30" therefore counts as +05:30, while "12:34:56Z" is left whole for the conversion.
    if (at == start && !signed_) {
        return Status::Ok;
    }
    at += signed_ ? 1 : 0;
    unsigned hours = 0;
    unsigned minutes = 0;
    // Two digits at most, so "+0530" reads 05 and stops before the 3; the rest then fails the test
    // for the end of the text, and no offset is taken.
    std::size_t end = readDigits(units, at, hours, 2);
    if (end == at) {
        return Status::Ok;
    }
    if (isAt(units, end, ':')) {
        const std::size_t minuteEnd = readDigits(units, end + 1, minutes, 2);
        if (minuteEnd == end + 1) {
            return Status::Ok;
        }
        end = minuteEnd;
    }
    // Blanks behind the offset are accepted, as text from a fixed-width field is often filled up
    // with them.
    while (isAt(units, end, ' ')) {
        ++end;
    }
    if (end != units.size()) {
        // Whatever follows is no offset; the conversion judges the text as it is.
        return Status::Ok;
    }
    const unsigned total = hours * 60 + minutes;
    // The text has the form of an offset by now, so a bad number is an error and not a reason to
    // ignore it. "+14:00" is 840 and passes; "+14:01" and "+05:75" overflow.
    if (minutes > 59 || total > static_cast<unsigned>(largestOffset)) {
        return overflow();
    }
    // The total is unsigned, so it is made signed before it is negated.
    offsetMinutes = static_cast<std::int16_t>(negative ? -static_cast<int>(total) : static_cast<int>(total));
    kept = start;
    return Status::Ok;
}

} // namespace

// Looks at the lower bound alone. The upper one is tested in `setFromTimestamp`, after rounding,
// which may still move the date.
Status checkDateTimeYear(SQLSMALLINT year) {
    return year < firstDateTimeYear ? overflow() : Status::Ok;
}

Status splitTimeZoneSuffix(ByteView text, std::size_t unitSize, std::size_t lowByte, std::int16_t& offsetMinutes,
                           std::size_t& length) {
    offsetMinutes = 0;
    // `kept` counts code units and starts as the whole text, which is the answer if no offset is
    // found.
    std::size_t kept = text.size() / unitSize;
    const Status status = unitSize == 1 ? splitOffset(ByteText(text), offsetMinutes, kept)
                                        : splitOffset(UnitText(text, unitSize, lowByte), offsetMinutes, kept);
    // Converts units back to bytes: 23 kept units of UTF-16 are 46 bytes. If nothing was cut, the
    // full byte size is returned, so an incomplete last unit stays visible to the conversion.
    length = kept == text.size() / unitSize ? text.size() : kept * unitSize;
    return status;
}

// datetime and smalldatetime

namespace {

// Each form gives the precision and scale for the conversion, then the width in bytes, which
// serves both in the TYPE_INFO and as the length of a value.
constexpr DateTimeNDataWriter::Form dateTimeForm{dateTimePrecision, dateTimeScale, dateTimeWidth};
constexpr DateTimeNDataWriter::Form smallDateTimeForm{smallDateTimePrecision, smallDateTimeScale, smallDateTimeWidth};

} // namespace

Status DateTimeNDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    // Cleared before the conversion, so that a failure leaves NULL behind and not the length of
    // the previous value.
    length_ = fixedNullLength;
    SQL_TIMESTAMP_STRUCT timestamp{};
    RETURN_IF_FAILED(convertClientValue(statement_, number_, data, length, SQL_TYPE_TIMESTAMP, form_.precision,
                                        form_.scale, timestamp));
    return setFromTimestamp(timestamp);
}

Status DateTimeNDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                          std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    SQL_TIMESTAMP_STRUCT timestamp{};
    RETURN_IF_FAILED(convertFieldText(statement_, fieldBytes(data, length), codePage, form_.scale, timestamp));
    return setFromTimestamp(timestamp);
}

Status DateTimeNDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::DateTimeN)));
    // datetime and smalldatetime share one type byte; this width is what tells the server which of
    // them follows.
    return writer_.appendByte(form_.width);
}

Status DateTimeNDataWriter::writeRowValue() {
    // A length byte of 0 is the NULL marker and ends the value. The marker for DEFAULT does not
    // reach this cast, because `writeParameter` and `writeValue` refuse it first.
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    return writeFields();
}

// Converts and checks first, then writes: `writeHeader` is given this writer, whose value and
// length must be current by then. The fields follow without the length byte that a row value has.
Status DateTimeNDataWriter::writeAsVariant(VariantDataWriter& variant) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    RETURN_IF_FAILED(
        variant.convertValue(SQL_TYPE_TIMESTAMP, form_.precision, form_.scale, ValueTarget::of(timestamp)));
    RETURN_IF_FAILED(setFromTimestamp(timestamp));
    RETURN_IF_FAILED(variant.writeHeader(*this));
    return writeFields();
}

DateTimeDataWriter::DateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : DateTimeNDataWriter(statement, writer, number, dateTimeForm) {}

// The column is not consulted, since the type alone fixes the form. Number 0 marks a writer
// without a parameter record.
DateTimeDataWriter::DateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                       const SswpIRDRecord& /*column*/)
    : DateTimeNDataWriter(statement, writer, 0, dateTimeForm) {}

Status DateTimeDataWriter::setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp) {
    length_ = fixedNullLength;
    RETURN_IF_FAILED(checkDateTimeYear(timestamp.year));
    std::int32_t days = daysSince1900(timestamp.year, timestamp.month, timestamp.day);
    // The fraction in nanoseconds, rounded to the nearest 1/300 second.
    std::uint64_t ticks = timestamp.hour * std::uint64_t{ticksPerHour} +
                          timestamp.minute * std::uint64_t{ticksPerMinute} +
                          timestamp.second * std::uint64_t{ticksPerSecond} +
                          (std::uint64_t{timestamp.fraction} * 3 + 5'000'000) / 10'000'000;
    // Rounding can fill up the day. A fraction of .997 gives 299 ticks, but .999 gives 300, so
    // 23:59:59.999 becomes midnight of the next day.
    if (ticks >= ticksPerDay) {
        ++days;
        ticks -= ticksPerDay;
    }
    // Tested after the carry, since the last moments of 9999-12-31 may have been rounded into a
    // year that the type does not have.
    if (days > daysSince1900(9999, 12, 31)) {
        return overflow();
    }
    days_ = days;
    ticks_ = static_cast<std::uint32_t>(ticks);
    length_ = dateTimeWidth;
    return Status::Ok;
}

Status DateTimeDataWriter::writeFields() {
    // The day count is signed: dates before 1900 are negative, down to -53,690 for 1753-01-01. The
    // days go out ahead of the ticks.
    RETURN_IF_FAILED(writer_.appendNumber<std::int32_t>(days_));
    return writer_.appendNumber<std::uint32_t>(ticks_);
}

SmallDateTimeDataWriter::SmallDateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                 std::uint16_t number)
    : DateTimeNDataWriter(statement, writer, number, smallDateTimeForm) {}

SmallDateTimeDataWriter::SmallDateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                 const SswpIRDRecord& /*column*/)
    : DateTimeNDataWriter(statement, writer, 0, smallDateTimeForm) {}

Status SmallDateTimeDataWriter::setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp) {
    length_ = fixedNullLength;
    // The days are an unsigned 16-bit count: any other date would arrive as another one.
    const std::int32_t days =
        timestamp.year < 1900 ? -1 : daysSince1900(timestamp.year, timestamp.month, timestamp.day);
    // A year before 1900 was mapped to -1 above, so this single test covers both ends. The
    // accepted range of 0 to 65,535 is what makes the later cast to 16 bits lossless.
    if (days < 0 || days > smallDateTimeLastDay) {
        return overflow();
    }
    // Seconds are cut off and not rounded: 12:34:59 is sent as 12:34. The loss is reported first,
    // and if that report comes back as a failure the value stays NULL.
    if (timestamp.second != 0 || timestamp.fraction != 0) {
        RETURN_IF_FAILED(reportParameterTruncation(statement_));
    }
    days_ = static_cast<std::uint16_t>(days);
    minutes_ = static_cast<std::uint16_t>(timestamp.hour * 60 + timestamp.minute);
    length_ = smallDateTimeWidth;
    return Status::Ok;
}

Status SmallDateTimeDataWriter::writeFields() {
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(days_));
    return writer_.appendNumber<std::uint16_t>(minutes_);
}

// date

DateNDataWriter::DateNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : DataWriter(statement, writer, number, fixedNullLength) {}

DateNDataWriter::DateNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                 const SswpIRDRecord& /*column*/)
    : DataWriter(statement, writer, 0, fixedNullLength) {}

Status DateNDataWriter::setFromDate(const SQL_DATE_STRUCT& date) {
    length_ = fixedNullLength;
    // The check comes before the count, because a day that does not exist would otherwise be
    // turned into the number of some other date.
    if (!isValidDate(date.year, date.month, date.day, false)) {
        return invalidDateTime();
    }
    days_ = daysSinceYearOne(date.year, date.month, date.day);
    length_ = dateWidth;
    return Status::Ok;
}

// Expects one of the date or timestamp C types; whatever is not a date type is read as a timestamp
// structure.
Status DateNDataWriter::setFromStructure(SQLSMALLINT cType, const void* data) {
    if (cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT date;
        // Copied and not read through a cast pointer, as the application's buffer need not be
        // aligned for the structure.
        std::memcpy(&date, data, sizeof date);
        return setFromDate(date);
    }
    SQL_TIMESTAMP_STRUCT timestamp;
    std::memcpy(&timestamp, data, sizeof timestamp);
    length_ = fixedNullLength;
    // The time is checked although it is not sent, so a structure with an impossible hour or
    // fraction is refused as a whole.
    if (timestamp.hour > 23 || timestamp.minute > 59 || timestamp.second > 59 ||
        timestamp.fraction >= nanosecondsPerSecond) {
        return invalidDateTime();
    }
    // The time is dropped, but not a time that the server would round into the next day.
    if (timestamp.hour == 23 && timestamp.minute == 59 && timestamp.second == 59 &&
        timestamp.fraction > lastRoundedFraction) {
        // 23:59:59 with a fraction of 999,999,950 is refused, while 999,999,949 passes and keeps
        // its date.
        return overflow();
    }
    return setFromDate({timestamp.year, timestamp.month, timestamp.day});
}

Status DateNDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    const SQLSMALLINT cType = boundCType(statement_, number_);
    // Structures that already contain a date bypass the framework's conversion, so the rule for
    // the dropped time is the one in `setFromStructure`. Other C types are converted below.
    if (cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE || cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP) {
        return setFromStructure(cType, data);
    }
    length_ = fixedNullLength;
    SQL_DATE_STRUCT date{};
    RETURN_IF_FAILED(convertClientValue(statement_, number_, data, length, SQL_TYPE_DATE, datePrecision, 0, date));
    return setFromDate(date);
}

Status DateNDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/, std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    SQL_DATE_STRUCT date{};
    RETURN_IF_FAILED(convertFieldText(statement_, fieldBytes(data, length), codePage, 0, date));
    return setFromDate(date);
}

Status DateNDataWriter::writeTypeInfo() {
    // The type byte is the whole TYPE_INFO: a date has neither a width nor a scale to declare.
    return writer_.appendByte(wire(TdsType::DateN));
}

Status DateNDataWriter::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    std::byte days[sizeof days_];
    // Stored little-endian in four bytes, of which the low three are sent. The highest is zero for
    // any valid date, as 9999-12-31 is day 3,652,058, below 2^24.
    storeLittleEndian<std::uint32_t>(days, days_);
    return writer_.appendBytes(ByteView(days).first(dateWidth));
}

Status DateNDataWriter::writeAsVariant(VariantDataWriter& variant) {
    SQL_DATE_STRUCT date{};
    RETURN_IF_FAILED(variant.convertValue(SQL_TYPE_DATE, datePrecision, 0, ValueTarget::of(date)));
    RETURN_IF_FAILED(setFromDate(date));
    RETURN_IF_FAILED(variant.writeHeader(*this));
    std::byte days[sizeof days_];
    storeLittleEndian<std::uint32_t>(days, days_);
    return writer_.appendBytes(ByteView(days).first(dateWidth));
}

// time

TimeNDataWriter::TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : DataWriter(statement, writer, number, fixedNullLength), scale_(clampScale(parameterRecord().scale)) {}

TimeNDataWriter::TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column)
    : DataWriter(statement, writer, 0, fixedNullLength), scale_(clampScale(column.scale)) {}

// For a caller that fixes the scale itself instead of having it read from the parameter's record.
TimeNDataWriter::TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                                 std::uint8_t scale)
    : DataWriter(statement, writer, number, fixedNullLength), scale_(clampScale(scale)) {}

Status TimeNDataWriter::setFromTime(const TimeWithFraction& time, bool refuseFraction) {
    length_ = fixedNullLength;
    if (time.hour > 23 || time.minute > 59 || time.second > 59 || time.fraction >= nanosecondsPerSecond) {
        return invalidDateTime();
    }
    // Only `setFromClient` asks for this refusal, and only scale 0 triggers it. At a higher scale
    // surplus digits are rounded, as they are for fields of a file.
    if (refuseFraction && scale_ == 0 && time.fraction != 0) {
        return overflow();
    }
    // A time of day cannot round into the next day; it keeps the last unit of this one.
    units_ = std::min(unitsOfTime(time.hour, time.minute, time.second, time.fraction, scale_), unitsPerDay(scale_) - 1);
    // The width follows from the scale: three bytes up to scale 2, four up to scale 4, five up to
    // scale 7.
    length_ = static_cast<SQLLEN>(timeWidth(scale_));
    return Status::Ok;
}

Status TimeNDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    length_ = fixedNullLength;
    TimeWithFraction time{};
    // Scale 0 converts with precision 6, scale 3 with 3 + 7 = 10.
    const std::size_t precision = scale_ == 0 ? wholeSecondTimePrecision : scale_ + fractionTimePrecision;
    RETURN_IF_FAILED(convertClientValue(statement_, number_, data, length, SQL_TYPE_TIME, precision, scale_, time));
    return setFromTime(time, true);
}

Status TimeNDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/, std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    TimeWithFraction time{};
    RETURN_IF_FAILED(convertFieldText(statement_, fieldBytes(data, length), codePage, scale_, time));
    return setFromTime(time, false);
}

Status TimeNDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::TimeN)));
    // The scale takes the place of a width here; the server derives the number of bytes from it,
    // so it must be the same `scale_` with which the units were computed.
    return writer_.appendByte(scale_);
}

Status TimeNDataWriter::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    std::byte units[sizeof units_];
    // The low bytes come first, so cutting the array after the width drops zeros only. Even at
    // scale 7 a day has 864,000,000,000 units, which fit into five bytes.
    storeLittleEndian<std::uint64_t>(units, units_);
    return writer_.appendBytes(ByteView(units).first(timeWidth(scale_)));
}

Status TimeNDataWriter::writeAsVariant(VariantDataWriter& variant) {
    // A time in a sql_variant has whole seconds, as the C time structures have, and the scale 0.
    TimeWithFraction time{};
    RETURN_IF_FAILED(variant.convertValue(SQL_TYPE_TIME, timeTextWidth, 0, ValueTarget::of(time)));
    // Cleared ahead of the rounding in `setFromTime`, so a fraction is cut off and cannot push the
    // time to the next second.
    time.fraction = 0;
    RETURN_IF_FAILED(setFromTime(time, false));
    RETURN_IF_FAILED(variant.writeHeader(*this));
    // The scale is the type's property within the variant, and stands between the header and the
    // value.
    RETURN_IF_FAILED(writer_.appendByte(scale_));
    std::byte units[sizeof units_];
    storeLittleEndian<std::uint64_t>(units, units_);
    return writer_.appendBytes(ByteView(units).first(timeWidth(scale_)));
}

// datetime2 and datetimeoffset

ZonedTimestampWriter::ZonedTimestampWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           std::uint16_t number, std::int16_t scale, bool keepsOffset)
    : DataWriter(statement, writer, number, fixedNullLength), scale_(scale), wireScale_(clampScale(scale)),
      keepsOffset_(keepsOffset) {}

Status ZonedTimestampWriter::setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp, std::int16_t offsetMinutes) {
    length_ = fixedNullLength;
    // The parts are checked before any arithmetic, since the day count and the per-day limit below
    // are meaningful only for a real date and time.
    if (!isValidDate(timestamp.year, timestamp.month, timestamp.day, false) || timestamp.hour > 23 ||
        timestamp.minute > 59 || timestamp.second > 59 || timestamp.fraction >= nanosecondsPerSecond) {
        return invalidDateTime();
    }
    std::uint32_t days = daysSinceYearOne(timestamp.year, timestamp.month, timestamp.day);
    std::uint64_t time =
        unitsOfTime(timestamp.hour, timestamp.minute, timestamp.second, timestamp.fraction, wireScale_);
    // Unlike a bare time, a timestamp has a day to carry into: 23:59:59.96 at scale 1 becomes
    // midnight of the following day.
    if (time >= unitsPerDay(wireScale_)) {
        time -= unitsPerDay(wireScale_);
        ++days;
    }
    // The composed value is still local time. The offset is subtracted next, so 12:00 with +02:00
    // is stored as 10:00.
    std::uint64_t value = composeDateTime2(days, time, wireScale_);
    // The text was local to the offset; the server keeps UTC.
    if (days > lastDay || !applyTimeZoneOffset(value, static_cast<std::int16_t>(-offsetMinutes), wireScale_)) {
        return overflow();
    }
    encoded_ = value;
    // The shift to UTC happens for both types, but datetime2 has no place for the offset: it sends
    // the UTC time and forgets where it came from.
    offset_ = keepsOffset_ ? offsetMinutes : 0;
    // At scale 7 this is 5 + 3 = 8 bytes, and 10 with the offset.
    length_ = static_cast<SQLLEN>(timeWidth(wireScale_) + dateWidth + (keepsOffset_ ? offsetWidth : 0));
    return Status::Ok;
}

Status ZonedTimestampWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    length_ = fixedNullLength;
    const SQLSMALLINT cType = boundCType(statement_, number_);
    const ConversionSettings& settings = statement_.conversion();
    std::int16_t offset = 0;
    SQLLEN valueLength = length;
    // Only text can carry an offset suffix. For the C structures the offset stays 0 and their time
    // is taken as UTC.
    if ((cType == SQL_C_CHAR || cType == SQL_C_WCHAR) && length > 0) {
        const std::int32_t codePage = cType == SQL_C_CHAR ? settings.applicationCodePage : settings.wideCodePage;
        // Text in a negative code page is not searched for an offset and goes to the conversion
        // whole.
        if (codePage >= 0) {
            std::size_t kept = 0;
            RETURN_IF_FAILED(splitTimeZoneSuffix(fieldBytes(data, length), codeUnitSize(codePage),
                                                 lowByteOfCodeUnit(codePage), offset, kept));
            valueLength = static_cast<SQLLEN>(kept);
        }
    }
    SQL_TIMESTAMP_STRUCT timestamp{};
    // A negative scale marks a datetime2 parameter that stands for a smalldatetime. This path
    // needs the legacy option and a timestamp structure; text goes through the ordinary conversion
    // even then.
    if (scale_ < 0 && !keepsOffset_ && connection().engineOptions.legacySmallDateTime &&
        cType == SQL_C_TYPE_TIMESTAMP) {
        // The legacy form of a smalldatetime parameter drops the seconds before anything else.
        std::memcpy(&timestamp, data, sizeof timestamp);
        // With seconds and fraction at zero the conversion finds nothing to round or to complain
        // about: 12:34:59 arrives as 12:34:00.
        timestamp.second = 0;
        timestamp.fraction = 0;
        RETURN_IF_FAILED(convertClientValue(statement_, number_, &timestamp, sizeof timestamp, SQL_TYPE_TIMESTAMP,
                                            conversionPrecision(), scale_, timestamp));
    } else {
        RETURN_IF_FAILED(convertClientValue(statement_, number_, data, valueLength, SQL_TYPE_TIMESTAMP,
                                            conversionPrecision(), scale_, timestamp));
    }
    // The offset goes in separately, because the conversion has seen just the text in front of it.
    return setFromTimestamp(timestamp, offset);
}

Status ZonedTimestampWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                           std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    ByteView text = fieldBytes(data, length);
    std::int16_t offset = 0;
    if (codePage >= 0) {
        std::size_t kept = 0;
        RETURN_IF_FAILED(splitTimeZoneSuffix(text, codeUnitSize(codePage), lowByteOfCodeUnit(codePage), offset, kept));
        // The suffix is removed before the conversion, to which only the timestamp in front of it
        // is passed.
        text = text.first(kept);
    }
    SQL_TIMESTAMP_STRUCT timestamp{};
    RETURN_IF_FAILED(convertFieldText(statement_, text, codePage, scale_, timestamp));
    return setFromTimestamp(timestamp, offset);
}

// `withOffset` must agree with the `keepsOffset_` of the constructor, as `length_` already counts
// the offset's bytes. Both subclasses pass the same answer in both places.
Status ZonedTimestampWriter::writeTimestamp(bool withOffset) {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    std::byte value[sizeof encoded_];
    storeLittleEndian<std::uint64_t>(value, encoded_);
    // The time units occupy the low bytes and the days those above them, so one little-endian
    // store puts them in wire order. At scale 0 the 3 + 3 low bytes are sent.
    RETURN_IF_FAILED(writer_.appendBytes(ByteView(value).first(timeWidth(wireScale_) + dateWidth)));
    return withOffset ? writer_.appendNumber<std::int16_t>(offset_) : Status::Ok;
}

DateTime2NDataWriter::DateTime2NDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           std::uint16_t number)
    : ZonedTimestampWriter(statement, writer, number, statement.parameterRecord(number).scale, false) {}

DateTime2NDataWriter::DateTime2NDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           const SswpIRDRecord& column)
    : ZonedTimestampWriter(statement, writer, 0, column.scale, false) {}

// The width of the timestamp's text at the scale: 19 without a fraction, 3 + 19 + 1 = 23 for three
// decimals and their point, and 16 for a negative scale, which has no seconds.
std::size_t DateTime2NDataWriter::conversionPrecision() const {
    if (scale_ == 0) {
        return timestampTextWidth;
    }
    return scale_ > 0 ? static_cast<std::size_t>(scale_) + timestampTextWidth + 1 : smallDateTimePrecision;
}

Status DateTime2NDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::DateTime2N)));
    // The clamped scale is declared, since the raw one may be negative and the value was encoded
    // with the clamped one.
    return writer_.appendByte(wireScale_);
}

Status DateTime2NDataWriter::writeRowValue() {
    return writeTimestamp(false);
}

Status DateTime2NDataWriter::writeAsVariant(VariantDataWriter& variant) {
    // The writer lives as long as the parameter, whose decimal digits may be set anew before each execution.
    scale_ = parameterRecord().scale;
    wireScale_ = clampScale(scale_);
    SQL_TIMESTAMP_STRUCT timestamp{};
    // The precision comes from the raw scale but the conversion gets the clamped one: a scale of
    // -2 converts with precision 16 and scale 0.
    RETURN_IF_FAILED(
        variant.convertValue(SQL_TYPE_TIMESTAMP, conversionPrecision(), wireScale_, ValueTarget::of(timestamp)));
    RETURN_IF_FAILED(setFromTimestamp(timestamp, 0));
    RETURN_IF_FAILED(variant.writeHeader(*this));
    // As with a time, the scale stands between the variant's header and the value. It has to be
    // the one just used to encode, because it tells the server how many bytes belong to the time.
    RETURN_IF_FAILED(writer_.appendByte(wireScale_));
    std::byte value[sizeof encoded_];
    storeLittleEndian<std::uint64_t>(value, encoded_);
    return writer_.appendBytes(ByteView(value).first(timeWidth(wireScale_) + dateWidth));
}

DateTimeOffsetNDataWriter::DateTimeOffsetNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                     std::uint16_t number)
    : ZonedTimestampWriter(statement, writer, number, statement.parameterRecord(number).scale, true) {}

DateTimeOffsetNDataWriter::DateTimeOffsetNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                     const SswpIRDRecord& column)
    : ZonedTimestampWriter(statement, writer, 0, column.scale, true) {}

std::size_t DateTimeOffsetNDataWriter::conversionPrecision() const {
    if (scale_ == 0) {
        return timestampTextWidth;
    }
    // Scale 3 gives 3 + 20 = 23, as for datetime2. A negative scale is added to 18, so -2 gives
    // 16.
    return static_cast<std::size_t>(
        scale_ + static_cast<std::int16_t>(scale_ > 0 ? timestampTextWidth + 1 : negativeScaleOffsetPrecision));
}

Status DateTimeOffsetNDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::DateTimeOffsetN)));
    return writer_.appendByte(wireScale_);
}

Status DateTimeOffsetNDataWriter::writeRowValue() {
    // Passes true to match the constructors above: the UTC value is followed by the original
    // offset, from which the server can show the local time again.
    return writeTimestamp(true);
}

} // namespace vantorel
