/*
 * Decodes the date and time types of a reply into ODBC structures and delivers them. A value is
 * read into the reader's own fields, checked against the range of its type before it is decoded,
 * and later handed on by convertCached; for output parameters both steps follow at once. In the
 * classes that can hold NULL, a kept length of 0 is the NULL marker, so failed reads must leave it
 * at 0. The two commonest types first try to read a value in place from the packet, and fall back
 * to a slower path that starts at the same byte.
 */
#include "tds/readers/datetime_readers.h"

#include "support/codepage/code_pages.h"
#include "support/os/local_time.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/records.h"
#include "tds/readers/variant_reader.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace vantorel {
namespace {

using namespace tdsdate;

constexpr std::u16string_view malformedText = u" The server sent a date or time value that its type cannot hold.";

// Day counts are relative to 1900-01-01 and signed: the range runs from -53690 for 1753-01-01 to
// 2958463 for 9999-12-31.
constexpr std::int32_t largestDateTimeDays = daysSince1900(9999, 12, 31);
constexpr std::int32_t smallestDateTimeDays = daysSince1900(1753, 1, 1);

/// Whether a datetime2 value of the scale has a day and a time of day that the type holds.
bool holdsDateTime2(std::uint64_t value, std::uint8_t scale) {
    // The time of day fills the low bytes and the day count lies above it. With a five-byte time,
    // timeBits is 40: the shift by 40 leaves the days, and the mask keeps the low 40 bits. Both
    // halves must be in range, since either field can hold more than the type allows.
    const unsigned timeBits = 8 * static_cast<unsigned>(timeWidth(scale));
    return (value >> timeBits) <= lastDay && (value & ((std::uint64_t{1} << timeBits) - 1)) < unitsPerDay(scale);
}

/// Whether a datetime's day and tick counts are a value that the type holds.
bool holdsDateTime(std::int32_t days, std::uint32_t ticks) {
    return days >= smallestDateTimeDays && days <= largestDateTimeDays && ticks < ticksPerDay;
}

} // namespace

// The shared part.

Status TemporalDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    // A value that could not be read is not delivered, so the output stays untouched when the read
    // fails.
    RETURN_IF_FAILED(readToCache());
    return convertCached(cType, output);
}

Status TemporalDataReader::deliverValue(SQLSMALLINT cType, const BaseOutString& output,
                                        const std::optional<ValueSource>& value, SQLSMALLINT sqlType) const {
    // An empty optional stands for NULL, which lets the callers express the NULL test and the
    // value in one argument.
    return value ? deliver(cType, output, *value, sqlType) : deliverNull(cType, output);
}

Status TemporalDataReader::malformed() const {
    return tdsProtocolError(statement(), malformedText);
}

// Accepts just two lengths: 0 for NULL and the full width of the type.
Status TemporalDataReader::readLength(std::uint8_t& length, std::size_t width) {
    RETURN_IF_FAILED(reply().readByte(length));
    if (length != 0 && length != width) {
        // The length is set to 0 before the error is reported because callers may pass their kept
        // length_ here. A refused length would otherwise mark an old value as present.
        const std::uint8_t wrong = std::exchange(length, 0);
        return badLength(wrong);
    }
    return Status::Ok;
}

Status TemporalDataReader::readUnsigned(std::size_t width, std::uint64_t& value) {
    // The quick path loads eight bytes whatever the width is, so eight must be available even for
    // a three-byte value. Near the end of a packet the path below reads exactly width bytes.
    if (const ByteView available = reply().available(); available.size() >= sizeof value && width <= sizeof value) {
        // The mask removes bytes that belong to whatever follows: width 3 gives 0xFFFFFF. Width 8
        // is handled apart because shifting a 64-bit number by 64 is undefined.
        const std::uint64_t mask = width == sizeof value ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
        value = loadLittleEndian<std::uint64_t>(available.data()) & mask;
        return reply().skipBytes(width);
    }
    // The bytes start as zero so that those beyond width do not add to the number. The width must
    // not exceed eight here.
    std::array<std::byte, sizeof value> bytes{};
    RETURN_IF_FAILED(reply().readBytes(ByteSpan(bytes).first(width)));
    value = loadLittleEndian<std::uint64_t>(bytes.data());
    return Status::Ok;
}

Status TemporalDataReader::readDateTime(SQL_TIMESTAMP_STRUCT& timestamp) {
    std::int32_t days = 0;
    std::uint32_t ticks = 0;
    RETURN_IF_FAILED(reply().readNumber(days));
    RETURN_IF_FAILED(reply().readNumber(ticks));
    // The check comes before decoding, and a refused value leaves the caller's timestamp as it
    // was.
    if (!holdsDateTime(days, ticks)) {
        return malformed();
    }
    timestamp = dateTimes_.decode(days, ticks);
    return Status::Ok;
}

// Tries to read a length byte and a datetime straight from the packet. False means that nothing
// was consumed, whether the value is NULL, split between packets, of a wrong length or out of
// range. The caller can then read again from the length byte, and that path tells these cases
// apart and reports errors.
bool TemporalDataReader::readDateTimeNInPacket(SQL_TIMESTAMP_STRUCT& timestamp) {
    constexpr std::size_t lengthSize = 1;
    TdsNetReadBuffer& in = reply();
    const ByteView available = in.available();
    if (available.size() < lengthSize + dateTimeWidth || std::to_integer<std::size_t>(available[0]) != dateTimeWidth) {
        return false;
    }
    // The length is at offset 0, the days at 1 and the ticks at 5, nine bytes in all.
    const auto days = loadLittleEndian<std::int32_t>(available.data() + lengthSize);
    const auto ticks = loadLittleEndian<std::uint32_t>(available.data() + lengthSize + sizeof days);
    if (!holdsDateTime(days, ticks)) {
        return false;
    }
    // The position moves only after all checks have passed; moving it earlier would break the
    // fallback.
    in.skipAvailable(lengthSize + dateTimeWidth);
    timestamp = dateTimes_.decode(days, ticks);
    return true;
}

Status TemporalDataReader::readSmallDateTime(SQL_TIMESTAMP_STRUCT& timestamp) {
    std::uint16_t days = 0;
    std::uint16_t minutes = 0;
    RETURN_IF_FAILED(reply().readNumber(days));
    RETURN_IF_FAILED(reply().readNumber(minutes));
    // Only the minutes need a check: a 16-bit unsigned day count runs from 1900-01-01 to
    // 2079-06-06, and all of it is valid.
    if (minutes >= minutesPerDay) {
        return malformed();
    }
    timestamp = dateTimes_.decodeSmall(days, minutes);
    return Status::Ok;
}

// datetime

Status DateTimeDataReader::skipValue() {
    // This type has no length byte on the wire and so no NULL; its values are always eight bytes.
    return reply().skipBytes(dateTimeWidth);
}

Status DateTimeDataReader::readToCache() {
    return readDateTime(timestamp_);
}

Status DateTimeDataReader::readInVariant(VariantDataReader& variant) {
    // The variant already knows how many bytes the value has, so its length replaces the length
    // byte that the nullable types read.
    return variant.valueLength() == dateTimeWidth ? readToCache() : malformed();
}

Status DateTimeDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    return deliver(cType, output, ValueSource::of(timestamp_), SQL_TYPE_TIMESTAMP);
}

// smalldatetime

Status SmallDateTimeDataReader::skipValue() {
    return reply().skipBytes(smallDateTimeWidth);
}

Status SmallDateTimeDataReader::readToCache() {
    return readSmallDateTime(timestamp_);
}

Status SmallDateTimeDataReader::readInVariant(VariantDataReader& variant) {
    // Two 16-bit numbers follow, so any length other than four bytes is refused before anything is
    // read.
    return variant.valueLength() == smallDateTimeWidth ? readToCache() : malformed();
}

Status SmallDateTimeDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    return deliver(cType, output, ValueSource::of(timestamp_), SQL_TYPE_TIMESTAMP);
}

// DATETIMN

Status DateTimeNDataReader::skipValue() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(readLength(length, width_));
    // For NULL the length is 0, and nothing more is skipped.
    return reply().skipBytes(length);
}

Status DateTimeNDataReader::readToCache() {
    // Most values lie whole in the packet at hand, their length byte with them.
    if (width_ == dateTimeWidth && readDateTimeNInPacket(timestamp_)) [[likely]] {
        // The packet helper fills in the timestamp alone, so the length that marks it as not NULL
        // is set here.
        length_ = dateTimeWidth;
        return Status::Ok;
    }
    return readInParts();
}

// Reads the length directly into length_, so NULL needs no further step and a refused length has
// already become 0.
Status DateTimeNDataReader::readInParts() {
    RETURN_IF_FAILED(readLength(length_, width_));
    return length_ != 0 ? readValue() : Status::Ok;
}

Status DateTimeNDataReader::readInVariant(VariantDataReader& variant) {
    // A datetime and a smalldatetime differ only in width here, so a value of the other type's
    // width would be decoded as the wrong layout. It is refused, and the kept value becomes NULL.
    if (variant.valueLength() != width_) {
        length_ = 0;
        return malformed();
    }
    length_ = static_cast<std::uint8_t>(width_);
    return readValue();
}

Status DateTimeNDataReader::readValue() {
    // The width alone selects the layout: eight bytes for datetime, otherwise smalldatetime.
    const Status status = width_ == dateTimeWidth ? readDateTime(timestamp_) : readSmallDateTime(timestamp_);
    if (failed(status)) {
        // Both callers set length_ before they come here, so a failure must take it back.
        // Otherwise the timestamp of an earlier row would pass for the new value.
        length_ = 0;
    }
    return status;
}

Status DateTimeNDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    return deliverValue(cType, output, length_ != 0 ? std::optional(ValueSource::of(timestamp_)) : std::nullopt,
                        SQL_TYPE_TIMESTAMP);
}

BoundColumnDelivery DateTimeNDataReader::boundDelivery(SQLSMALLINT cType) {
    // Whole milliseconds, or whole minutes, need no digit beyond a scale that is no smaller, and a time of day that was
    // read is below 24 hours: the conversion would copy every value as it is.
    if (cType != SQL_C_TYPE_TIMESTAMP || !deliversAsColumn() ||
        record_->description(number_).scale < scaleInVariant()) {
        return {};
    }
    // The delivery holds a pointer to this reader and looks at its kept value each time, so one
    // delivery serves all rows but must not outlive the reader.
    return {deliverTimestamp, this};
}

// Answers false for NULL, which leaves it to convertCached, where the terminator and the NULL
// indicator are dealt with.
bool DateTimeNDataReader::deliverTimestamp(const void* source, const BaseOutString& output) {
    const auto& reader = *static_cast<const DateTimeNDataReader*>(source);
    if (reader.length_ == 0) {
        return false;
    }
    output.setFixed(reader.timestamp_);
    return true;
}

// date

Status DateNDataReader::skipValue() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(readLength(length, dateWidth));
    return reply().skipBytes(length);
}

Status DateNDataReader::readToCache() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(readLength(length, dateWidth));
    return readValue(length);
}

Status DateNDataReader::readInVariant(VariantDataReader& variant) {
    if (variant.valueLength() != dateWidth) {
        length_ = 0;
        return malformed();
    }
    return readValue(static_cast<std::uint8_t>(dateWidth));
}

Status DateNDataReader::readValue(std::uint8_t length) {
    // The length is cleared first and set last, so each early return, by NULL or by failure,
    // leaves the value NULL.
    length_ = 0;
    if (length == 0) {
        return Status::Ok;
    }
    std::uint64_t days = 0;
    RETURN_IF_FAILED(readUnsigned(dateWidth, days));
    // Three bytes can count up to 16777215 days, far beyond the last day of the type, so the
    // number must be checked before it is decoded.
    if (days > lastDay) {
        return malformed();
    }
    date_ = decodeDate(static_cast<std::uint32_t>(days));
    length_ = length;
    return Status::Ok;
}

Status DateNDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    return deliverValue(cType, output, length_ != 0 ? std::optional(ValueSource::of(date_)) : std::nullopt,
                        SQL_TYPE_DATE);
}

// time, datetime2 and datetimeoffset

Status ScaledTemporalReader::skipValue() {
    // The scale is checked before width() is asked, since the width of these types depends on it.
    if (scale_ > maxScale) {
        return malformed();
    }
    std::uint8_t length = 0;
    RETURN_IF_FAILED(readLength(length, width()));
    return reply().skipBytes(length);
}

Status ScaledTemporalReader::readToCache() {
    // The kept value is NULL until the new one has been read completely. The derived readValue
    // does not touch length_, so this method alone decides when the value counts.
    length_ = 0;
    if (scale_ > maxScale) {
        return malformed();
    }
    std::uint8_t length = 0;
    RETURN_IF_FAILED(readLength(length, width()));
    if (length == 0) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(readValue());
    length_ = length;
    return Status::Ok;
}

Status ScaledTemporalReader::readInVariant(VariantDataReader& variant) {
    length_ = 0;
    // Each value in a sql_variant brings its own scale, which replaces the one kept from the value
    // before. It must be read before the width can be compared.
    RETURN_IF_FAILED(reply().readByte(scale_));
    // The scale is the one property, and the rest is the value; no value at all stands for NULL.
    const std::size_t length = variant.valueLength();
    if (scale_ > maxScale || (length != 0 && length != width())) {
        // A refused scale is not kept, because later steps use scale_ to choose widths and units.
        scale_ = 0;
        return malformed();
    }
    if (length == 0) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(readValue());
    length_ = static_cast<std::uint8_t>(length);
    return Status::Ok;
}

Status TimeNDataReader::readValue() {
    std::uint64_t units = 0;
    RETURN_IF_FAILED(readUnsigned(timeWidth(scale_), units));
    // The number counts units since midnight. At scale 3 a day has 86400000 units, so noon is
    // 43200000 and 86400000 itself is refused.
    if (units >= unitsPerDay(scale_)) {
        return malformed();
    }
    time_ = decodeTime(units, scale_);
    return Status::Ok;
}

Status TimeNDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (length_ == 0) {
        return deliverNull(cType, output);
    }
    // With the option set, the value goes out as a time. Otherwise it is made a timestamp, which
    // needs a date.
    if (engineConnection().engineOptions.fetchTwfsAsTime) {
        return deliver(cType, output, ValueSource::of(time_), SQL_TYPE_TIME);
    }
    // The date is taken when the value is converted and not when it is read. A kept value of 10:15
    // that is converted twice, before and after midnight, therefore gets two different dates.
    const os_time today = bosdate();
    SQL_TIMESTAMP_STRUCT timestamp{static_cast<SQLSMALLINT>(today.year),
                                   today.month,
                                   today.day,
                                   time_.hour,
                                   time_.minute,
                                   time_.second,
                                   time_.fraction};
    return deliver(cType, output, ValueSource::of(timestamp), SQL_TYPE_TIMESTAMP);
}

Status DateTime2NDataReader::readValue() {
    std::uint64_t value = 0;
    // At the highest scale the time takes five bytes and the date three, which just fills the
    // 64-bit number.
    RETURN_IF_FAILED(readUnsigned(width(), value));
    if (!holdsDateTime2(value, scale_)) {
        return malformed();
    }
    decoder_.decode(value, scale_, timestamp_);
    return Status::Ok;
}

Status DateTime2NDataReader::readToCache() {
    // Mostly the length and a whole word behind it are in the packet, and the value is read in place. Anything else,
    // NULL and a value that is wrong included, is left to the general path, which reads it from the same place.
    TdsNetReadBuffer& in = reply();
    const ByteView available = in.available();
    // More than eight bytes must be there: the length byte and a full word. The scale is tested
    // first because width() depends on it.
    if (scale_ <= maxScale && available.size() > sizeof(std::uint64_t)) [[likely]] {
        const std::size_t valueWidth = width();
        if (std::to_integer<std::size_t>(available[0]) == valueWidth) {
            // Shifting left and back right clears the bytes that follow the value. For a six-byte
            // value spareBits is 16, and the top two bytes go; for eight bytes it is 0 and the
            // word stays whole, so no special case is needed.
            const unsigned spareBits = 8 * static_cast<unsigned>(sizeof(std::uint64_t) - valueWidth);
            const std::uint64_t value = loadLittleEndian<std::uint64_t>(available.data() + 1) << spareBits >> spareBits;
            if (holdsDateTime2(value, scale_)) {
                // Up to here the packet was only looked at. Once the value has passed, the length
                // byte and the value are consumed together.
                in.skipAvailable(1 + valueWidth);
                length_ = static_cast<std::uint8_t>(valueWidth);
                decoder_.decode(value, scale_, timestamp_);
                return Status::Ok;
            }
        }
    }
    return readInParts();
}

Status DateTime2NDataReader::readInParts() {
    // The base class must be named. An unqualified call would reach the override above, which
    // calls this method again without end when the value is not readable in place.
    return ScaledTemporalReader::readToCache();
}

Status DateTime2NDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    return deliverValue(cType, output, length_ != 0 ? std::optional(ValueSource::of(timestamp_)) : std::nullopt,
                        SQL_TYPE_TIMESTAMP);
}

BoundColumnDelivery DateTime2NDataReader::boundDelivery(SQLSMALLINT cType) {
    // A fraction of the wire's scale has no digit beyond a scale that is no smaller, and a time of day that was read
    // is below 24 hours: the conversion would copy every value as it is.
    if (cType != SQL_C_TYPE_TIMESTAMP || !deliversAsColumn() || record_->description(number_).scale < scale_) {
        return {};
    }
    // As the source is the reader itself, the scale was compared once for the column while the
    // values are looked up per row.
    return {deliverTimestamp, this};
}

bool DateTime2NDataReader::deliverTimestamp(const void* source, const BaseOutString& output) {
    const auto& reader = *static_cast<const DateTime2NDataReader*>(source);
    // NULL is not delivered here; the caller takes false as the sign to use convertCached.
    if (reader.length_ == 0) {
        return false;
    }
    output.setFixed(reader.timestamp_);
    return true;
}

SQLSMALLINT DateTimeOffsetNDataReader::describedTypeOf() const {
    // A column is described by its type row when it has one. A parameter, or a column without a
    // row, goes by its record, and a reader without a record falls back to a timestamp.
    if (fields_ != nullptr && fields_->typeRow != nullptr && owner_ == ReaderOwner::Column) {
        return fields_->typeRow->sqlType;
    }
    return record_ != nullptr ? record_->type : SQLSMALLINT{SQL_TYPE_TIMESTAMP};
}

Status DateTimeOffsetNDataReader::readInVariant(VariantDataReader& variant) {
    // Inside a sql_variant the value is a timestamp whatever the column is described as.
    describedType_ = SQL_TYPE_TIMESTAMP;
    return ScaledTemporalReader::readInVariant(variant);
}

Status DateTimeOffsetNDataReader::readValue() {
    // The offset is left out of this width because the whole value can be ten bytes: five of time,
    // three of date and two of offset. The 64-bit number takes eight, and the offset is read
    // separately.
    const std::size_t dateTimeBytes = timeWidth(scale_) + dateWidth;
    std::uint64_t value = 0;
    std::int16_t offset = 0;
    RETURN_IF_FAILED(readUnsigned(dateTimeBytes, value));
    RETURN_IF_FAILED(reply().readNumber(offset));
    // The order matters: the offset is applied only to a value already known to be in range, and
    // applying it can fail too. Afterwards value holds the local date and time, which is what gets
    // decoded and kept.
    if (!holdsDateTime2(value, scale_) || std::abs(offset) > largestOffset ||
        !applyTimeZoneOffset(value, offset, scale_)) {
        return malformed();
    }
    timestamp_ = decodeDateTime2(value, scale_);
    offset_ = offset;
    return Status::Ok;
}

Status DateTimeOffsetNDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (length_ == 0) {
        return deliverNull(cType, output);
    }
    // A column that is described as text converts from text; only the structures take the timestamp alone.
    if (describedType_ == SQL_WVARCHAR && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY)) {
        // The source given to deliver refers to the characters inside this object, so the object
        // has to live until the call returns.
        const OffsetTimestampText text(timestamp_, scale_, offset_);
        return deliver(cType, output, ValueSource::text(bytesOf(text.text().data(), text.length), codePageUtf8),
                       SQL_WVARCHAR);
    }
    // The structure has no place for an offset, so what is delivered here is the local time
    // without it.
    return deliver(cType, output, ValueSource::of(timestamp_), SQL_TYPE_TIMESTAMP);
}

// Builds the text piece by piece at the end of what is there. At scale 3, 7:08:09.12 on 5 March
// 2024 with an offset of 330 minutes gives 2024-03-05 07:08:09.120 +05:30.
OffsetTimestampText::OffsetTimestampText(const SQL_TIMESTAMP_STRUCT& local, std::uint8_t scale,
                                         std::int16_t offsetMinutes) {
    const auto put = [this](unsigned value, std::size_t digits) {
        // Digits are written from the last place to the first, which pads with zeros: 7 in two
        // digits becomes 07. Digits that do not fit are dropped, so the text keeps its fixed
        // layout.
        for (std::size_t place = digits; place > 0; --place) {
            characters[length + place - 1] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        length += digits;
    };
    const auto mark = [this](char character) { characters[length++] = character; };
    // A negative year would become a huge number in the conversion to unsigned, so it is raised to
    // 0.
    put(static_cast<unsigned>(std::max<SQLSMALLINT>(local.year, 0)), 4);
    mark('-');
    put(local.month, 2);
    mark('-');
    put(local.day, 2);
    mark(' ');
    put(local.hour, 2);
    mark(':');
    put(local.minute, 2);
    mark(':');
    put(local.second, 2);
    // The limit keeps the index into nanosecondsPerUnit within the known scales.
    scale = std::min(scale, maxScale);
    if (scale != 0) {
        mark('.');
        // The fraction is in nanoseconds: at scale 3, 120000000 divided by 1000000 gives 120.
        // Digits beyond the scale are cut off and not rounded, and scale 0 has no point at all.
        put(local.fraction / nanosecondsPerUnit[scale], scale);
    }
    // The sign is written apart from the digits, so hours and minutes come from the absolute
    // value: -90 gives 1 and 30, written as -01:30.
    const auto absolute = static_cast<unsigned>(std::abs(offsetMinutes));
    mark(' ');
    mark(offsetMinutes < 0 ? '-' : '+');
    put(absolute / 60, 2);
    mark(':');
    put(absolute % 60, 2);
}

} // namespace vantorel
