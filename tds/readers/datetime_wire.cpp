/*
 * Turns the day counts and time units of the TDS date and time types into ODBC calendar
 * structures, and moves datetime2 values between offsets. The free functions for datetime,
 * smalldatetime and datetime2 build a decoder for one value, so single values and whole columns
 * take the same steps. A decoder that is kept remembers its last date, and the datetime2 one also
 * the function for its scale. Scales index the tables unchecked, so a caller must pass 0 to
 * maxScale.
 */
#include "tds/readers/datetime_wire.h"

#include <utility>

namespace vantorel::tdsdate {
namespace {

// The fraction is already in nanoseconds, the unit of SQL_TIMESTAMP_STRUCT, so it is copied
// unscaled.
SQL_TIMESTAMP_STRUCT timestampOf(const CalendarDate& date, const TimeWithFraction& time) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    timestamp.year = date.year;
    timestamp.month = date.month;
    timestamp.day = date.day;
    timestamp.hour = time.hour;
    timestamp.minute = time.minute;
    timestamp.second = time.second;
    timestamp.fraction = time.fraction;
    return timestamp;
}

} // namespace

SQL_TIMESTAMP_STRUCT decodeDateTime(std::int32_t days, std::uint32_t ticks) {
    return DateTimeDecoder().decode(days, ticks);
}

SQL_TIMESTAMP_STRUCT decodeSmallDateTime(std::uint16_t days, std::uint16_t minutes) {
    return DateTimeDecoder().decodeSmall(days, minutes);
}

// Day 0 becomes Julian day 2415021, which is 1900-01-01. The date and its count must change
// together, because dateOf returns date_ for any count equal to days_.
void DateTimeDecoder::learnDate(std::int32_t days) {
    date_ = BaseJulianToDate(days + julianDayOf1900);
    days_ = days;
}

SQL_TIMESTAMP_STRUCT DateTimeDecoder::decodeSmall(std::uint16_t days, std::uint16_t minutes) {
    // 605 minutes give 10:05. The count must stay below 1440, as nothing here carries into the
    // day.
    const TimeWithFraction time{static_cast<std::uint16_t>(minutes / 60), static_cast<std::uint16_t>(minutes % 60), 0,
                                0};
    return timestampOf(dateOf(days), time);
}

SQL_DATE_STRUCT decodeDate(std::uint32_t days) {
    const CalendarDate date = BaseJulianToDate(static_cast<std::int32_t>(days) + julianDayOfYearOne);
    return {date.year, date.month, date.day};
}

namespace {

/// With the scale known when it is compiled, the divisions become multiplications.
template <std::uint8_t Scale>
TimeWithFraction decodeTimeOfScale(std::uint64_t units) {
    // With scale 3, 45296789 units split into 45296 seconds and a remainder of 789, giving
    // 12:34:56 and 789000000 nanoseconds. The remainder is below one second, so its product with
    // the nanoseconds per unit fits 32 bits.
    constexpr std::uint64_t perSecond = unitsPerSecond[Scale];
    // The seconds of a time part of any width fit 32 bits, whose divisions are the cheaper.
    const auto seconds = static_cast<std::uint32_t>(units / perSecond);
    const auto fraction = static_cast<std::uint32_t>(units - std::uint64_t{seconds} * perSecond);
    const std::uint32_t minutes = seconds / 60;
    return {
        static_cast<std::uint16_t>(minutes / 60),
        static_cast<std::uint16_t>(minutes % 60),
        static_cast<std::uint16_t>(seconds - minutes * 60),
        fraction * nanosecondsPerUnit[Scale],
    };
}

template <std::size_t... Scales>
TimeWithFraction decodeTimeByScale(std::uint64_t units, std::uint8_t scale, std::index_sequence<Scales...>) {
    using Decoder = TimeWithFraction (*)(std::uint64_t);
    // Entry n decodes scale n, since the index sequence counts up from 0.
    static constexpr std::array<Decoder, sizeof...(Scales)> decoders = {decodeTimeOfScale<Scales>...};
    return decoders[scale](units);
}

} // namespace

TimeWithFraction decodeTime(std::uint64_t units, std::uint8_t scale) {
    return decodeTimeByScale(units, scale, std::make_index_sequence<maxScale + 1>());
}

template <std::uint8_t Scale>
void DateTime2Decoder::decodeOfScale(DateTime2Decoder& decoder, std::uint64_t value, SQL_TIMESTAMP_STRUCT& timestamp) {
    // At scale 7 the time takes the low 40 bits and the days start at bit 40; at scale 0 they
    // start at bit 24.
    constexpr unsigned timeBits = 8 * static_cast<unsigned>(timeWidth(Scale));
    const auto days = static_cast<std::uint32_t>(value >> timeBits);
    // The remembered date outlives a change of scale, as a day count means the same at each scale.
    if (days != decoder.days_) [[unlikely]] {
        decoder.learnDate(days);
    }
    const TimeWithFraction time = decodeTimeOfScale<Scale>(value & ((std::uint64_t{1} << timeBits) - 1));
    timestamp.year = decoder.date_.year;
    timestamp.month = decoder.date_.month;
    timestamp.day = decoder.date_.day;
    timestamp.hour = time.hour;
    timestamp.minute = time.minute;
    timestamp.second = time.second;
    timestamp.fraction = time.fraction;
}

void DateTime2Decoder::learnScale(std::uint8_t scale) {
    using Decode = void (*)(DateTime2Decoder&, std::uint64_t, SQL_TIMESTAMP_STRUCT&);
    static constexpr std::array<Decode, maxScale + 1> decoders = {
        decodeOfScale<0>, decodeOfScale<1>, decodeOfScale<2>, decodeOfScale<3>,
        decodeOfScale<4>, decodeOfScale<5>, decodeOfScale<6>, decodeOfScale<7>,
    };
    decodeOfScale_ = decoders[scale];
    scale_ = scale;
}

SQL_TIMESTAMP_STRUCT decodeDateTime2(std::uint64_t value, std::uint8_t scale) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    DateTime2Decoder().decode(value, scale, timestamp);
    return timestamp;
}

void DateTime2Decoder::learnDate(std::uint32_t days) {
    date_ = decodeDate(days);
    days_ = days;
}

bool applyTimeZoneOffset(std::uint64_t& value, std::int16_t offsetMinutes, std::uint8_t scale) {
    if (offsetMinutes == 0) {
        return true;
    }
    const unsigned timeBits = 8 * static_cast<unsigned>(timeWidth(scale));
    const auto perDay = static_cast<std::int64_t>(unitsPerDay(scale));
    auto days = static_cast<std::int64_t>(value >> timeBits);
    auto time = static_cast<std::int64_t>(value & ((std::uint64_t{1} << timeBits) - 1));
    time += std::int64_t{offsetMinutes} * 60 * static_cast<std::int64_t>(unitsPerSecond[scale]);
    // Division truncates toward zero, so a time before midnight leaves a negative remainder and
    // must borrow a day. At scale 0, 01:00 moved by -120 minutes is -3600, which becomes 82800
    // (23:00) on the day before.
    days += time / perDay;
    time %= perDay;
    if (time < 0) {
        time += perDay;
        --days;
    }
    // Checked before the value is composed, so a refused move leaves the caller's value as it was.
    if (days < 0 || days > lastDay) {
        return false;
    }
    value = composeDateTime2(static_cast<std::uint32_t>(days), static_cast<std::uint64_t>(time), scale);
    return true;
}

} // namespace vantorel::tdsdate
