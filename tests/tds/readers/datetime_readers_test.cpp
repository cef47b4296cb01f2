/*
 * Checks the readers of the server's date and time types, the text form of an offset timestamp,
 * and the arithmetic that shifts a packed datetime2 by minutes. A Kind pairs a function that
 * builds one reader type with one that shows its cached value as text, so a single table can mix
 * reader types. The reader tests make a reader, script the reply, read or skip, and compare; after
 * a reply that breaks the connection, reconnect() must come before the next case. For random
 * datetime2 values the expected text comes from a separate calendar calculation, itself checked
 * first against known dates.
 */
#include "tds/readers/datetime_readers.h"
#include "tests/tds/readers/engine_double.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fields have fixed widths down to nine digits of nanoseconds, so one string comparison covers
// the whole value.
std::string textOf(const SQL_TIMESTAMP_STRUCT& value) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%09u", value.year, value.month, value.day,
                  value.hour, value.minute, value.second, static_cast<unsigned>(value.fraction));
    return text;
}

std::string textOf(const SQL_DATE_STRUCT& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", value.year, value.month, value.day);
    return text;
}

std::string textOf(const TimeWithFraction& value) {
    char text[48];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%09u", value.hour, value.minute, value.second,
                  static_cast<unsigned>(value.fraction));
    return text;
}

/// Reads one value with a fresh reader of the kind and scale, and tells what it holds.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<DataReader>(const ReaderBinding&)> make;
    // Looks at the cached value only, so it has to follow a successful readToCache() on the same
    // reader.
    std::function<std::string(const DataReader&)> show;
};

template <typename Reader>
Kind kind(const char* name) {
    return {name, [](const ReaderBinding& binding) { return std::make_unique<Reader>(binding); },
            [](const DataReader& reader) {
                // The cast is unchecked: show must be given a reader that make of the same Kind
                // built, otherwise the behaviour is undefined.
                const auto& typed = static_cast<const Reader&>(reader);
                // Which accessor Reader offers decides the branch at compile time. timestamp() is
                // asked for first, and a reader with neither timestamp() nor date() has to offer
                // time(), or this does not compile.
                if constexpr (requires { typed.timestamp(); }) {
                    return textOf(typed.timestamp());
                } else if constexpr (requires { typed.date(); }) {
                    return textOf(typed.date());
                } else {
                    return textOf(typed.time());
                }
            }};
}

const Kind dateTime = kind<DateTimeDataReader>("datetime");
const Kind smallDateTime = kind<SmallDateTimeDataReader>("smalldatetime");
const Kind dateTimeN8 = kind<DateTimeN8DataReader>("datetimn 8");
const Kind dateTimeN4 = kind<DateTimeN4DataReader>("datetimn 4");
const Kind date = kind<DateNDataReader>("date");
const Kind time = kind<TimeNDataReader>("time");
const Kind dateTime2 = kind<DateTime2NDataReader>("datetime2");
const Kind dateTimeOffset = kind<DateTimeOffsetNDataReader>("datetimeoffset");

class TemporalReaders : public EngineTest {
protected:
    std::unique_ptr<DataReader> makeReader(const Kind& kind, std::uint8_t scale) {
        // All readers of a test share these fields, and each call overwrites the scale. A reader
        // therefore has to take its scale when it is built: ValueCutByAPacketBoundaryReadsTheSame
        // makes one of scale 7 and then three of scale 0 before the first read.
        fields.wire.scale = scale;
        return kind.make(ReaderBinding{&statement, nullptr, &fields, 1, ReaderOwner::Column});
    }

    // Gives the next case an empty error list, an empty script and a freshly attached packet
    // reader. The malformed cases need it because each of them leaves the connection broken.
    void reconnect() {
        errors.clear();
        connection.wire.script.clear();
        ASSERT_EQ(connection.reader.attach(connection), Status::Ok);
    }

    TdsValueFields fields;
};

struct DecodeCase {
    // A reference is enough, as the Kind constants above live as long as the tables that name
    // them.
    const Kind& kind;
    std::uint8_t scale;
    // Hexadecimal bytes with the low byte first. The datetime day count is signed from 1900-01-01:
    // 462effff is -53690, which is 1753-01-01. The nullable types have their length byte in front.
    std::string wire;
    std::string expected;
};

// The day counts are those of the calendar: 2020-01-01 is day 737424 after 0001-01-01 (0x0B4090).
const DecodeCase decodeCases[] = {
    {dateTime, 0, "0000000001000000", "1900-01-01 00:00:00.003000000"},
    {dateTime, 0, "00000000ff818b01", "1900-01-01 23:59:59.997000000"},
    {dateTime, 0,
     "2e2d0000"
     "02000000",
     "1931-09-02 00:00:00.007000000"},
    {dateTime, 0, "462effff00000000", "1753-01-01 00:00:00.000000000"},
    {smallDateTime, 0, "00009f05", "1900-01-01 23:59:00.000000000"},
    {smallDateTime, 0, "ffff0000", "2079-06-06 00:00:00.000000000"},
    {dateTimeN8, 0,
     "08"
     "0000000001000000",
     "1900-01-01 00:00:00.003000000"},
    {dateTimeN4, 0,
     "04"
     "00009f05",
     "1900-01-01 23:59:00.000000000"},
    {date, 0, "03000000", "0001-01-01"},
    {date, 0, "0390400b", "2020-01-01"},
    {date, 0, "03dab937", "9999-12-31"},
    {time, 7, "05ffbf692ac9", "23:59:59.999999900"},
    {time, 0, "03a08c00", "10:00:00.000000000"},
    {time, 3, "04ffffff00", "04:39:37.215000000"},
    {dateTime2, 0, "06a08c0090400b", "2020-01-01 10:00:00.000000000"},
    {dateTime2, 7, "08ffbf692ac990400b", "2020-01-01 23:59:59.999999900"},
    {dateTimeOffset, 0,
     "08"
     "080700"
     "90400b"
     "c4ff",
     "2019-12-31 23:30:00.000000000"},
    {dateTimeOffset, 0,
     "08"
     "401901"
     "90400b"
     "5802",
     "2020-01-02 06:00:00.000000000"},
    {dateTimeOffset, 7,
     "0a"
     "0000000000"
     "90400b"
     "0000",
     "2020-01-01 00:00:00.000000000"},
};

// Two cases traced: datetime ticks ff818b01 are 0x018B81FF = 25919999, one short of the 300 *
// 86400 in a day, so 23:59:59.99667, rounded to .997. For datetimeoffset, 080700 is 1800 seconds
// and c4ff is -60 minutes, so 00:30 UTC on 2020-01-01 shows as 23:30 on the day before.
TEST_F(TemporalReaders, DecodeTheServersDayAndTickCounts) {
    for (const DecodeCase& test : decodeCases) {
        SCOPED_TRACE(std::string(test.kind.name) + " " + test.wire);
        const auto reader = makeReader(test.kind, test.scale);
        replyWith(test.wire);
        ASSERT_EQ(reader->readToCache(), Status::Ok) << errors.describe();
        EXPECT_EQ(test.kind.show(*reader), test.expected);
        EXPECT_NE(reader->cachedLength(), -1);
        bool usedUp = false;
        // The reader has to consume exactly the bytes of its value. The loop does not reconnect,
        // so bytes left over would also stand in the way of the next reply.
        ASSERT_EQ(connection.reader.checkReplyUsedUp(usedUp), Status::Ok);
        EXPECT_TRUE(usedUp);
    }
}

TEST_F(TemporalReaders, EachValueOfAColumnHasItsOwnDayWhetherItRepeatsOrChanges) {
    // One reader reads a column's values in turn: the day of the value before must not leak into the next.
    const struct {
        std::string wire;
        std::string expected;
    } values[] = {
        {"2e2d000002000000", "1931-09-02 00:00:00.007000000"}, {"2e2d0000ff818b01", "1931-09-02 23:59:59.997000000"},
        {"0000000001000000", "1900-01-01 00:00:00.003000000"}, {"2e2d000000000000", "1931-09-02 00:00:00.000000000"},
        {"2f2d000000000000", "1931-09-03 00:00:00.000000000"}, {"462effff00000000", "1753-01-01 00:00:00.000000000"},
    };
    std::string wire;
    for (const auto& value : values) {
        // All six values go into one reply, each behind its length byte, so that a single reader
        // meets them one after the other.
        wire += "08" + value.wire;
    }
    const auto reader = makeReader(dateTimeN8, 0);
    replyWith(wire);
    for (const auto& value : values) {
        ASSERT_EQ(reader->readToCache(), Status::Ok) << errors.describe();
        EXPECT_EQ(dateTimeN8.show(*reader), value.expected) << value.wire;
    }
}

TEST_F(TemporalReaders, LengthByteZeroIsNullAndSkipsNothingMore) {
    // datetime and smalldatetime are absent because their values have no length byte that could be
    // zero.
    for (const Kind* kind : {&dateTimeN8, &dateTimeN4, &date, &time, &dateTime2, &dateTimeOffset}) {
        SCOPED_TRACE(kind->name);
        const auto reader = makeReader(*kind, 7);
        // One byte is for the read and one for the skip. Taking more than the length byte in
        // either step would run past the data, and taking less would leave the reply not used up.
        replyWith("00"
                  "00");
        ASSERT_EQ(reader->readToCache(), Status::Ok);
        EXPECT_EQ(reader->cachedLength(), 0);
        ASSERT_EQ(reader->skipValue(), Status::Ok);
        bool usedUp = false;
        ASSERT_EQ(connection.reader.checkReplyUsedUp(usedUp), Status::Ok);
        EXPECT_TRUE(usedUp);
    }
}

TEST_F(TemporalReaders, ValueCutByAPacketBoundaryReadsTheSame) {
    const std::string wire = "0a"
                             "ffbf692ac9"
                             "dab937"
                             "e4fd"
                             "0000000001000000"
                             "06a08c0090400b"
                             "08"
                             "2e2d0000ff818b01";
    // The bound counts 8 bytes of packet header, the token byte and 35 bytes of values, 44
    // together, so cuts 1 to 43 fall between every two neighbouring bytes, those of the header
    // included.
    for (std::size_t cut = 1; cut < 8 + 1 + wire.size() / 2; ++cut) {
        SCOPED_TRACE(cut);
        const auto offsetReader = makeReader(dateTimeOffset, 7);
        const auto dateTimeReader = makeReader(dateTime, 0);
        const auto dateTime2Reader = makeReader(dateTime2, 0);
        const auto dateTimeNReader = makeReader(dateTimeN8, 0);
        replyWith(wire, cut);
        ASSERT_EQ(offsetReader->readToCache(), Status::Ok);
        // Skipping has to cope with the cut as well: if it dropped a wrong number of bytes, the
        // datetime2 after it would start at the wrong place.
        ASSERT_EQ(dateTimeReader->skipValue(), Status::Ok);
        ASSERT_EQ(dateTime2Reader->readToCache(), Status::Ok);
        ASSERT_EQ(dateTimeNReader->readToCache(), Status::Ok);
        EXPECT_EQ(dateTimeN8.show(*dateTimeNReader), "1931-09-02 23:59:59.997000000");
        // 9999-12-31 23:59:59.9999999 UTC is 9999-12-31 14:59:59.9999999 at -09:00.
        EXPECT_EQ(dateTimeOffset.show(*offsetReader), "9999-12-31 14:59:59.999999900");
        // The minutes e4fd are 0xFDE4, which is -540 as a signed 16-bit number. They are not part
        // of the shown text, so the concrete reader type is needed to get at them.
        EXPECT_EQ(static_cast<DateTimeOffsetNDataReader&>(*offsetReader).offsetMinutes(), -540);
        EXPECT_EQ(dateTime2.show(*dateTime2Reader), "2020-01-01 10:00:00.000000000");
    }
}

/// The date of a day from 0001-01-01, by the days-to-civil algorithm of the proleptic Gregorian calendar on eras of
/// 400 years that begin on the first of March.
std::string civilDateOf(std::int64_t days) {
    constexpr std::int64_t daysFromMarchOfYearZero = 306;
    constexpr std::int64_t daysInEra = 146097;
    const std::int64_t shifted = days + daysFromMarchOfYearZero;
    const std::int64_t era = shifted / daysInEra;
    const std::int64_t dayOfEra = shifted - era * daysInEra;
    // Takes the leap days out before dividing by 365. Without the last term, day 146096, the 29
    // February that closes an era, would count as year 400 instead of 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, the month lengths repeat in groups of five months with 153 days, so a linear
    // formula finds the month; 0 is March and 11 is February. A year that begins in March has its
    // leap day at the end, where it shifts no other month.
    const std::int64_t marchMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * marchMonth + 2) / 5 + 1;
    const std::int64_t month = marchMonth < 10 ? marchMonth + 3 : marchMonth - 9;
    // January and February close the March-based year but belong to the next calendar year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

// Plain integer arithmetic that shares nothing with the reader under test. At scale 7,
// 863999999999 units are 86399 seconds and 9999999 left over, which times 100 gives 999999900
// nanoseconds: 23:59:59.999999900.
std::string timeOfDayOf(std::uint64_t units, std::uint8_t scale) {
    std::uint64_t perSecond = 1;
    for (std::uint8_t digit = 0; digit < scale; ++digit) {
        perSecond *= 10;
    }
    const std::uint64_t seconds = units / perSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%09llu", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                  static_cast<unsigned long long>(units % perSecond * (1'000'000'000 / perSecond)));
    return text;
}

// The edge days sit around 29 February: 1600 and 2000 have one, while 1700 and 2100 go from 28
// February, such as day 620605, straight to 1 March, day 620606.
TEST_F(TemporalReaders, Datetime2OfEveryScaleReadsAsTheCalendarCountsIt) {
    using namespace tdsdate;
    // 0001-01-01, 1600-02-29, 1700-02-28 and 03-01, 1900-03-01, 2000-02-29, 2100-02-28 and 03-01, 9999-12-31.
    const std::vector<std::uint32_t> edges = {0, 584081, 620605, 620606, 693654, 730178, 766702, 766703, lastDay};
    // The expected dates are only as good as civilDateOf, so it has to give three known dates
    // before it judges the reader.
    ASSERT_EQ(civilDateOf(edges[1]) + civilDateOf(edges[3]) + civilDateOf(edges.back()),
              "1600-02-291700-03-019999-12-31");
    // With a fixed seed every run draws the same values, so a failure can be repeated.
    std::mt19937_64 random(20261229);
    for (std::uint8_t scale = 0; scale <= maxScale; ++scale) {
        SCOPED_TRACE(static_cast<int>(scale));
        const std::size_t width = timeWidth(scale) + dateWidth;
        struct Value {
            std::uint32_t days;
            std::uint64_t units;
        };
        std::vector<Value> values;
        for (const std::uint32_t days : edges) {
            // The first, the second and the last unit of the day; one unit more than the last
            // would be 24 hours, which the reader refuses.
            for (const std::uint64_t units : {std::uint64_t{0}, std::uint64_t{1}, unitsPerDay(scale) - 1}) {
                values.push_back({days, units});
            }
        }
        // Every third round takes the day of the value before it, since two random days out of
        // some 3.6 million would hardly ever be equal.
        for (int round = 0; round < 600; ++round) {
            // Neighbouring values share their day now and then.
            const auto days = round % 3 == 0 && !values.empty() ? values.back().days
                                                                : static_cast<std::uint32_t>(random() % (lastDay + 1));
            values.push_back({days, random() % unitsPerDay(scale)});
        }
        constexpr std::size_t valuesInReply = 100;
        for (std::size_t first = 0; first < values.size(); first += valuesInReply) {
            const std::size_t end = std::min(values.size(), first + valuesInReply);
            std::string wire;
            for (std::size_t index = first; index < end; ++index) {
                // The width depends on the scale: 3 to 5 bytes of time and 3 of date, so the
                // length byte is between 6 and 8.
                wire += le(width, 1) + le(values[index].units, timeWidth(scale)) + le(values[index].days, dateWidth);
            }
            // Whole in one packet, where a value is mostly read in place, and cut in two.
            for (const std::size_t cut : {std::size_t{0}, std::size_t{12 + width}}) {
                reconnect();
                const auto reader = makeReader(dateTime2, scale);
                // A cut at 12 + width comes after the header (8), the token byte (1), the first
                // value (1 + width) and two bytes of the second, so it splits the second value's
                // time. Even the last, shorter reply of a scale has 27 values, so there is always
                // a second one.
                replyWith(wire, cut);
                for (std::size_t index = first; index < end; ++index) {
                    ASSERT_EQ(reader->readToCache(), Status::Ok) << errors.describe();
                    EXPECT_EQ(reader->cachedLength(), static_cast<std::int64_t>(width));
                    EXPECT_EQ(dateTime2.show(*reader),
                              civilDateOf(values[index].days) + " " + timeOfDayOf(values[index].units, scale))
                        << values[index].days << " " << values[index].units << " cut at " << cut;
                }
            }
        }
    }
}

struct MalformedCase {
    const Kind& kind;
    std::uint8_t scale;
    std::string wire;
};

// The cases are wrong in their length for the type and scale, in a scale of 8, or in their value.
// In time(0), 805101 is 86400 seconds, one past the last of the day; an offset of 8403 is 900
// minutes, beyond 14 hours; day 0 at midnight with -60 minutes would fall before year one.
// ImpossibleLengthIsRefusedWhenSkippingToo picks entries by index, so add new ones at the end.
const MalformedCase malformedCases[] = {
    {date, 0,
     "02"
     "0000"},
    {date, 0,
     "04"
     "00000000"},
    {time, 7,
     "03"
     "000000"},
    {time, 0,
     "05"
     "0000000000"},
    {time, 8,
     "05"
     "0000000000"},
    {time, 0,
     "03"
     "805101"},
    {dateTime2, 0,
     "08"
     "0000000000000000"},
    {dateTime2, 7,
     "06"
     "000000000000"},
    {dateTimeOffset, 0,
     "01"
     "00"},
    {dateTimeOffset, 0,
     "06"
     "000000000000"},
    {dateTimeOffset, 0,
     "08"
     "000000"
     "90400b"
     "8403"},
    {dateTimeOffset, 0,
     "08"
     "000000"
     "000000"
     "c4ff"},
    {dateTimeN8, 0,
     "04"
     "00000000"},
    // A time of day of 24 hours, and the days before 1753-01-01 and after 9999-12-31.
    {dateTimeN8, 0,
     "08"
     "00000000"
     "00c18b01"},
    {dateTimeN8, 0,
     "08"
     "452effff"
     "00000000"},
    {dateTimeN8, 0,
     "08"
     "80242d00"
     "00000000"},
    {dateTimeN4, 0,
     "08"
     "0000000000000000"},
    {dateTime, 0,
     "00000000"
     "00c18b01"},
    {smallDateTime, 0,
     "0000"
     "a005"},
    // A time of day of 24 hours, and the day after 9999-12-31.
    {dateTime2, 0,
     "06"
     "805101"
     "90400b"},
    {dateTime2, 7,
     "08"
     "00c0692ac9"
     "90400b"},
    {dateTime2, 3,
     "07"
     "00000000"
     "dbb937"},
};

TEST_F(TemporalReaders, ImpossibleLengthOrValueEndsTheReplyWithAnError) {
    for (const MalformedCase& test : malformedCases) {
        SCOPED_TRACE(std::string(test.kind.name) + " " + test.wire);
        reconnect();
        const auto reader = makeReader(test.kind, test.scale);
        // The ten spare bytes ensure that the failure comes from the check of the value and not
        // from the reply running out.
        replyWith(test.wire + "00000000000000000000");
        EXPECT_EQ(reader->readToCache(), Status::Failed);
        // Exactly one diagnostic is expected; reconnect() has emptied the list, so none is left
        // from the case before.
        EXPECT_THAT(errors.states(), ElementsAre("HY000"));
        EXPECT_TRUE(connection.broken());
        EXPECT_EQ(reader->cachedLength(), 0);
    }
}

TEST_F(TemporalReaders, ImpossibleLengthIsRefusedWhenSkippingToo) {
    // Only cases with an impossible length byte fit here (date with 2, time(7) with 3,
    // datetimeoffset(0) with 1), because skipping is tested for the length and not for the value.
    for (const MalformedCase& test : {malformedCases[0], malformedCases[2], malformedCases[8]}) {
        reconnect();
        const auto reader = makeReader(test.kind, test.scale);
        replyWith(test.wire + "00000000000000000000");
        EXPECT_EQ(reader->skipValue(), Status::Failed);
        EXPECT_TRUE(connection.broken());
    }
}

// The time passed in is already local: the offset is only appended and shifts nothing. The
// fraction is cut to the scale, so 123456700 nanoseconds at scale 3 give .123, and scale 0 leaves
// out the point too.
TEST(OffsetText, FollowsTheLocalTimeAtTheColumnsScale) {
    struct Case {
        SQL_TIMESTAMP_STRUCT local;
        std::uint8_t scale;
        // Minutes with a sign, written as hours and minutes: 345 becomes +05:45 and -60 becomes
        // -01:00.
        std::int16_t offset;
        std::string_view text;
    };
    const Case cases[] = {
        {{2019, 12, 31, 23, 30, 0, 0}, 7, -60, "2019-12-31 23:30:00.0000000 -01:00"},
        {{2020, 1, 2, 6, 0, 0, 0}, 0, 600, "2020-01-02 06:00:00 +10:00"},
        {{1, 1, 1, 0, 0, 0, 123'456'700}, 3, 0, "0001-01-01 00:00:00.123 +00:00"},
        {{9999, 12, 31, 14, 59, 59, 999'999'900}, 7, -840, "9999-12-31 14:59:59.9999999 -14:00"},
        {{2020, 6, 1, 12, 0, 5, 500'000'000}, 1, 345, "2020-06-01 12:00:05.5 +05:45"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(OffsetTimestampText(test.local, test.scale, test.offset).text(), test.text);
    }
}

TEST(TimeZoneOffset, CarriesIntoTheDaysBothWays) {
    using namespace tdsdate;
    // Half past midnight, so that one hour back has to borrow from the day and the year.
    const std::uint64_t newYear = composeDateTime2(daysSinceYearOne(2020, 1, 1), 1800, 0);
    std::uint64_t value = newYear;
    ASSERT_TRUE(applyTimeZoneOffset(value, -60, 0));
    EXPECT_EQ(textOf(decodeDateTime2(value, 0)), "2019-12-31 23:30:00.000000000");
    // The opposite offset has to restore the very same packed number, not just the same text.
    ASSERT_TRUE(applyTimeZoneOffset(value, 60, 0));
    EXPECT_EQ(value, newYear);
    // 20:00 plus 600 minutes is 30:00, which carries into 29 February of a leap year. At scale 7
    // the seconds must first be multiplied up to units.
    value = composeDateTime2(daysSinceYearOne(2020, 2, 28), 20 * 3600 * unitsPerSecond[7], 7);
    ASSERT_TRUE(applyTimeZoneOffset(value, 600, 7));
    EXPECT_EQ(textOf(decodeDateTime2(value, 7)), "2020-02-29 06:00:00.000000000");

    value = composeDateTime2(0, 0, 0);
    // One minute before the first day cannot be represented: the call reports false and leaves the
    // value as it was.
    EXPECT_FALSE(applyTimeZoneOffset(value, -1, 0));
    EXPECT_EQ(value, 0U);
    // The other end: the last millisecond of 9999-12-31 cannot move a minute later.
    value = composeDateTime2(lastDay, unitsPerDay(3) - 1, 3);
    EXPECT_FALSE(applyTimeZoneOffset(value, 1, 3));
}

} // namespace
} // namespace vantorel::test
