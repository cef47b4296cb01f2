#pragma once

#include "framework/convert/value.h"
#include "tds/readers/data_reader.h"
#include "tds/readers/datetime_wire.h"
#include "tds/readers/value_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

/// What the date and time readers share: a value is read and delivered at once for an output parameter, and a length
/// or a value that the server cannot have sent ends the reply.
class TemporalDataReader : public DataReader {
public:
    using DataReader::DataReader;

    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;

protected:
    Status deliverValue(SQLSMALLINT cType, const BaseOutString& output, const std::optional<ValueSource>& value,
                        SQLSMALLINT sqlType) const;
    [[gnu::cold]] Status malformed() const;
    /// Reads a length byte that must be 0 or `width`.
    Status readLength(std::uint8_t& length, std::size_t width);
    /// Reads the little-endian number of `width` bytes, up to 8.
    Status readUnsigned(std::size_t width, std::uint64_t& value);
    /// Read the day and tick counts of a datetime, or of a smalldatetime, that the type can hold.
    Status readDateTime(SQL_TIMESTAMP_STRUCT& timestamp);
    Status readSmallDateTime(SQL_TIMESTAMP_STRUCT& timestamp);
    /// Reads a DATETIMN's length byte of 8 and the datetime behind it when both lie whole in the packet at hand and
    /// the type holds the value; false, with nothing read, for any other.
    bool readDateTimeNInPacket(SQL_TIMESTAMP_STRUCT& timestamp);

private:
    tdsdate::DateTimeDecoder dateTimes_;
};

/// datetime: days from 1900-01-01 and 1/300-second ticks, never NULL.
class DateTimeDataReader final : public TemporalDataReader {
public:
    using TemporalDataReader::TemporalDataReader;

    Status skipValue() override;
    Status readToCache() override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;

    const SQL_TIMESTAMP_STRUCT& timestamp() const { return timestamp_; }

private:
    std::int16_t scaleInVariant() const override { return tdsdate::dateTimeScale; }

    SQL_TIMESTAMP_STRUCT timestamp_{1900, 1, 1, 0, 0, 0, 0};
};

/// smalldatetime: days from 1900-01-01 and minutes of the day, never NULL.
class SmallDateTimeDataReader final : public TemporalDataReader {
public:
    using TemporalDataReader::TemporalDataReader;

    Status skipValue() override;
    Status readToCache() override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;

    const SQL_TIMESTAMP_STRUCT& timestamp() const { return timestamp_; }

private:
    SQL_TIMESTAMP_STRUCT timestamp_{1900, 1, 1, 0, 0, 0, 0};
};

/// DATETIMN of length 8 (datetime) or 4 (smalldatetime); the length byte 0 is NULL.
class DateTimeNDataReader : public TemporalDataReader {
public:
    Status skipValue() override;
    Status readToCache() override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override;
    std::int64_t cachedLength() const override { return length_; }
    void clearCached() override { length_ = 0; }

    const SQL_TIMESTAMP_STRUCT& timestamp() const { return timestamp_; }

protected:
    template <typename... Binding>
    explicit DateTimeNDataReader(std::size_t width, Binding&&... binding)
        : TemporalDataReader(std::forward<Binding>(binding)...), width_(width) {}

private:
    /// `readToCache` for a value that does not lie whole in the packet at hand. Kept out of it, so that the values that
    /// do need no room on the stack.
    [[gnu::noinline]] Status readInParts();
    Status readValue();
    std::int16_t scaleInVariant() const override {
        return width_ == tdsdate::dateTimeWidth ? tdsdate::dateTimeScale : 0;
    }
    static bool deliverTimestamp(const void* source, const BaseOutString& output);

    std::size_t width_;
    std::uint8_t length_ = 0;
    SQL_TIMESTAMP_STRUCT timestamp_{};
};

class DateTimeN8DataReader final : public DateTimeNDataReader {
public:
    template <typename... Binding>
    explicit DateTimeN8DataReader(Binding&&... binding)
        : DateTimeNDataReader(tdsdate::dateTimeWidth, std::forward<Binding>(binding)...) {}
};

class DateTimeN4DataReader final : public DateTimeNDataReader {
public:
    template <typename... Binding>
    explicit DateTimeN4DataReader(Binding&&... binding)
        : DateTimeNDataReader(tdsdate::smallDateTimeWidth, std::forward<Binding>(binding)...) {}
};

/// date: days from 0001-01-01 in 3 bytes.
class DateNDataReader final : public TemporalDataReader {
public:
    using TemporalDataReader::TemporalDataReader;

    Status skipValue() override;
    Status readToCache() override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    std::int64_t cachedLength() const override { return length_; }
    void clearCached() override { length_ = 0; }

    const SQL_DATE_STRUCT& date() const { return date_; }

private:
    Status readValue(std::uint8_t length);

    std::uint8_t length_ = 0;
    SQL_DATE_STRUCT date_{};
};

/// The readers whose values have a scale: time, datetime2 and datetimeoffset. The scale comes from the TYPE_INFO, or
/// inside a sql_variant from its property.
class ScaledTemporalReader : public TemporalDataReader {
public:
    Status skipValue() override;
    Status readToCache() override;
    Status readInVariant(VariantDataReader& variant) override;
    std::int64_t cachedLength() const override { return length_; }
    void clearCached() override { length_ = 0; }

    std::uint8_t scale() const { return scale_; }

    template <typename... Binding>
    explicit ScaledTemporalReader(Binding&&... binding)
        : TemporalDataReader(std::forward<Binding>(binding)...), scale_(fields_ != nullptr ? fields_->wire.scale : 0) {}

protected:
    std::int16_t scaleInVariant() const override { return scale_; }
    /// The bytes of a value of the reader's scale.
    virtual std::size_t width() const = 0;
    /// Decodes a value that has been checked to have `width` bytes.
    virtual Status readValue() = 0;

    std::uint8_t length_ = 0;
    std::uint8_t scale_ = 0;
};

/// time: 10^-scale seconds since midnight. Delivered as a time, or with `FetchTWFSasTime` off as today's timestamp.
class TimeNDataReader final : public ScaledTemporalReader {
public:
    using ScaledTemporalReader::ScaledTemporalReader;

    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;

    const TimeWithFraction& time() const { return time_; }

private:
    std::size_t width() const override { return tdsdate::timeWidth(scale_); }
    Status readValue() override;

    TimeWithFraction time_{};
};

/// datetime2: the time part, then 3 bytes of days from 0001-01-01.
class DateTime2NDataReader final : public ScaledTemporalReader {
public:
    using ScaledTemporalReader::ScaledTemporalReader;

    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// SQL_C_TYPE_TIMESTAMP, for a column whose scale keeps every digit of the fraction.
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override;

    Status readToCache() override;

    const SQL_TIMESTAMP_STRUCT& timestamp() const { return timestamp_; }

private:
    std::size_t width() const override { return tdsdate::timeWidth(scale_) + tdsdate::dateWidth; }
    Status readValue() override;
    /// `readToCache` for a value that does not lie whole in the packet at hand, or is not one that the type holds.
    [[gnu::noinline]] Status readInParts();
    /// NULL is left to `convertCached`.
    static bool deliverTimestamp(const void* source, const BaseOutString& output);

    tdsdate::DateTime2Decoder decoder_;
    SQL_TIMESTAMP_STRUCT timestamp_{};
};

/// datetimeoffset: a datetime2 in UTC, then the offset in minutes. It is delivered as the local time of the offset;
/// where the column is described as text, as the text of that time with the offset behind it, which the framework
/// then brings into the C type's code page, cuts and measures as any text.
class DateTimeOffsetNDataReader final : public ScaledTemporalReader {
public:
    /// The offsets that the type allows, in minutes.
    static constexpr std::int16_t largestOffset = 14 * 60;

    template <typename... Binding>
    explicit DateTimeOffsetNDataReader(Binding&&... binding)
        : ScaledTemporalReader(std::forward<Binding>(binding)...), describedType_(describedTypeOf()) {}

    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;

    /// The local time of the offset.
    const SQL_TIMESTAMP_STRUCT& timestamp() const { return timestamp_; }
    std::int16_t offsetMinutes() const { return offset_; }

private:
    std::size_t width() const override {
        return tdsdate::timeWidth(scale_) + tdsdate::dateWidth + tdsdate::offsetWidth;
    }
    Status readValue() override;
    /// The SQL type of the column or parameter: a timestamp, or text that carries the offset.
    SQLSMALLINT describedTypeOf() const;

    SQL_TIMESTAMP_STRUCT timestamp_{};
    std::int16_t offset_ = 0;
    SQLSMALLINT describedType_ = SQL_TYPE_TIMESTAMP;
};

/// The text of a datetimeoffset as a column described as text shows it: the local time with as many fractional
/// digits as the scale, a blank, and the offset as "+hh:mm" or "-hh:mm".
struct OffsetTimestampText {
    /// "yyyy-mm-dd hh:mm:ss.fffffff +hh:mm"
    static constexpr std::size_t longest = 34;

    OffsetTimestampText(const SQL_TIMESTAMP_STRUCT& local, std::uint8_t scale, std::int16_t offsetMinutes);

    std::string_view text() const { return {characters.data(), length}; }

    std::array<char, longest + 1> characters{};
    std::size_t length = 0;
};

} // namespace vantorel
