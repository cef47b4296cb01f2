#pragma once

// The writers of dates and times: datetime and smalldatetime as DATETIMN, which every server takes, and date, time,
// datetime2 and datetimeoffset for servers of TDS 7.3 and later.

#include "framework/convert/value.h"
#include "support/base/bytes.h"
#include "tds/writers/data_writer.h"

#include <cstdint>

namespace vantorel {

/// Refuses a year that datetime and smalldatetime cannot hold, with 22008.
Status checkDateTimeYear(SQLSMALLINT year);

/// Finds the time-zone offset that may follow the seconds (and any fraction) of a timestamp's text: blanks, a sign
/// or both, the hours, and optionally a colon and the minutes. `length` becomes the bytes of the text in front of it;
/// without a suffix the offset is 0 and the text stays whole. The text is in code units of `unitSize` bytes whose
/// ASCII byte is the one at `lowByte`. Minutes above 59 and offsets beyond 14 hours fail with 22008.
Status splitTimeZoneSuffix(ByteView text, std::size_t unitSize, std::size_t lowByte, std::int16_t& offsetMinutes,
                           std::size_t& length);

/// What datetime and smalldatetime share: a timestamp, converted at the precision and scale of the type, that goes as
/// a DATETIMN of the type's width.
class DateTimeNDataWriter : public DataWriter {
public:
    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

    virtual Status setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp) = 0;

    /// How a type converts, and the bytes of its value.
    struct Form {
        std::size_t precision;
        std::int16_t scale;
        std::uint8_t width;
    };

protected:
    DateTimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                        const Form& form)
        : DataWriter(statement, writer, number, fixedNullLength), form_(form) {}

    /// The value without its length.
    virtual Status writeFields() = 0;

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;

    const Form& form_;
};

class DateTimeDataWriter final : public DateTimeNDataWriter {
public:
    DateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    DateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    /// Rounds to the server's 1/300 second; the last instant of a day rounds into the next.
    Status setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp) override;
    std::int32_t days() const { return days_; }
    std::uint32_t ticks() const { return ticks_; }

private:
    Status writeFields() override;

    std::int32_t days_ = 0;
    std::uint32_t ticks_ = 0;
};

class SmallDateTimeDataWriter final : public DateTimeNDataWriter {
public:
    SmallDateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    SmallDateTimeDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    /// Holds 1900-01-01 to 2079-06-06 in minutes; seconds are cut, as a truncation of the value.
    Status setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp) override;
    std::uint16_t days() const { return days_; }
    std::uint16_t minutes() const { return minutes_; }

private:
    Status writeFields() override;

    std::uint16_t days_ = 0;
    std::uint16_t minutes_ = 0;
};

class DateNDataWriter final : public DataWriter {
public:
    DateNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    DateNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

    /// Refuses a date that the calendar does not have, with 22007.
    Status setFromDate(const SQL_DATE_STRUCT& date);
    std::uint32_t days() const { return days_; }

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;
    /// A date or timestamp structure that the application bound, which the writer reads itself.
    Status setFromStructure(SQLSMALLINT cType, const void* data);

    std::uint32_t days_ = 0;
};

class TimeNDataWriter final : public DataWriter {
public:
    TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);
    /// Of a time of the given scale, as a sql_variant carries one.
    TimeNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, std::uint8_t scale);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

    /// Rounds the fraction to the scale; a time that rounds to midnight stays at the last unit of the day. With
    /// `refuseFraction`, a fraction that scale 0 cannot hold fails with 22008.
    Status setFromTime(const TimeWithFraction& time, bool refuseFraction);
    std::uint64_t units() const { return units_; }
    std::uint8_t scale() const { return scale_; }

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;

    std::uint64_t units_ = 0;
    std::uint8_t scale_ = 0;
};

/// What datetime2 and datetimeoffset share: a timestamp of a scale, whose text may carry a time-zone offset.
class ZonedTimestampWriter : public DataWriter {
public:
    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;

    /// Rounds to the scale, carrying into the next day, and moves a local time of the offset to UTC. A result
    /// outside the years 1 to 9999 fails with 22008.
    Status setFromTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp, std::int16_t offsetMinutes);
    /// The time in the low bytes and the days from 0001-01-01 above them, in UTC.
    std::uint64_t encoded() const { return encoded_; }
    std::int16_t offsetMinutes() const { return offset_; }
    std::uint8_t wireScale() const { return wireScale_; }

protected:
    ZonedTimestampWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                         std::int16_t scale, bool keepsOffset);

    /// The precision as which the application's value is converted.
    virtual std::size_t conversionPrecision() const = 0;
    Status writeTimestamp(bool withOffset);

    std::uint64_t encoded_ = 0;
    std::int16_t offset_ = 0;
    /// As the record gives it, and as the wire can carry it.
    std::int16_t scale_ = 0;
    std::uint8_t wireScale_ = 0;
    bool keepsOffset_;
};

class DateTime2NDataWriter final : public ZonedTimestampWriter {
public:
    DateTime2NDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    DateTime2NDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status writeAsVariant(VariantDataWriter& variant) override;

private:
    std::size_t conversionPrecision() const override;
    Status writeTypeInfo() override;
    Status writeRowValue() override;
};

class DateTimeOffsetNDataWriter final : public ZonedTimestampWriter {
public:
    DateTimeOffsetNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    DateTimeOffsetNDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

private:
    std::size_t conversionPrecision() const override;
    Status writeTypeInfo() override;
    Status writeRowValue() override;
};

} // namespace vantorel
