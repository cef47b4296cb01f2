/*
 * Checks the exact bytes that the date, time, GUID and variant writers put on the wire, and the
 * values they refuse. A test sets a value on a writer, then written() wraps it in a message of its
 * own and returns the payload as hex. Refusals are told apart by SQLSTATE: 22007 for a day that
 * does not exist, 22008 for a value that the type cannot hold. The parsing of time zone suffixes
 * is tested apart from the writers, on text in several character widths.
 */
#include "tds/packet/packet_writer.h"
#include "tds/writers/datetime_writers.h"
#include "tds/writers/guid_writer.h"
#include "tds/writers/variant_writer.h"
#include "tests/tds/readers/engine_double.h"

#include <cstring>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fraction is in nanoseconds, as ODBC defines it, so half a second is 500'000'000.
SQL_TIMESTAMP_STRUCT at(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day, SQLUSMALLINT hour = 0,
                        SQLUSMALLINT minute = 0, SQLUSMALLINT second = 0, SQLUINTEGER fraction = 0) {
    return {year, month, day, hour, minute, second, fraction};
}

class TemporalWriters : public EngineTest {
protected:
    /// What the writer puts into a message: its TYPE_INFO and value, or the value of a row.
    std::string written(DataWriter& writer, bool asParameter = true) {
        connection.wire.sent.clear();
        EXPECT_EQ(connection.writer.beginMessage(TdsPacketType::BulkLoad), Status::Ok);
        EXPECT_EQ(asParameter ? writer.writeParameter() : writer.writeValue(), Status::Ok) << errors.describe();
        EXPECT_EQ(connection.writer.endMessage(), Status::Ok);
        // The first 16 hex digits are the eight-byte packet header, which is cut off so that the
        // tests compare the payload alone.
        return connection.wire.sent.empty() ? "" : connection.wire.sent.back().substr(16);
    }

    // The writers under test must be built on this buffer, because written() opens and closes the
    // message on it.
    TdsNetWriteBuffer& out = connection.writer;
};

TEST_F(TemporalWriters, DateTimeRoundsToTheServersTicks) {
    struct Case {
        SQL_TIMESTAMP_STRUCT value;
        std::string wire;
    };
    // The wire has days since 1900 and then ticks of 1/300 second, both as four little-endian
    // bytes. 12:00:00.5 is 43200.5 * 300 = 12960150 ticks, 0xC5C196. A fraction of .999 is 299.7
    // ticks and rounds to a full second, which here carries into 2000-01-01, day 36524 or 0x8EAC.
    // Days before 1900 are negative: 1753-01-01 is -53690.
    const Case cases[] = {
        {at(1900, 1, 1), "6f08"
                         "08"
                         "00000000"
                         "00000000"},
        {at(2020, 2, 29, 12, 0, 0, 500'000'000), "6f08"
                                                 "08"
                                                 "70ab0000"
                                                 "96c1c500"},
        {at(1999, 12, 31, 23, 59, 59, 999'000'000), "6f08"
                                                    "08"
                                                    "ac8e0000"
                                                    "00000000"},
        {at(1753, 1, 1), "6f08"
                         "08"
                         "462effff"
                         "00000000"},
        {at(1900, 1, 1, 0, 0, 0, 3'333'333), "6f08"
                                             "08"
                                             "00000000"
                                             "01000000"},
    };
    DateTimeDataWriter writer(statement, out, 1);
    for (const Case& test : cases) {
        ASSERT_EQ(writer.setFromTimestamp(test.value), Status::Ok);
        EXPECT_EQ(written(writer), test.wire);
    }
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    EXPECT_EQ(written(writer), "6f08"
                               "00");
}

TEST_F(TemporalWriters, DatesOutsideTheTypeAreRefusedNotWrapped) {
    DateTimeDataWriter dateTime(statement, out, 1);
    SmallDateTimeDataWriter small(statement, out, 1);
    struct Case {
        DataWriter& writer;
        SQL_TIMESTAMP_STRUCT value;
    };
    // The second value lies in the last year but rounds up into the year 10000. For the small type
    // the days are sixteen bits wide: 2079-06-07 is day 65536 and would wrap to 0, which is
    // 1900-01-01.
    const Case refused[] = {
        {dateTime, at(1752, 12, 31)},      {dateTime, at(9999, 12, 31, 23, 59, 59, 999'000'000)},
        {small, at(1899, 12, 31, 23, 59)}, {small, at(2079, 6, 7)},
        {small, at(1753, 1, 1)},
    };
    for (const Case& test : refused) {
        errors.clear();
        // The case holds a DataWriter reference, which serves for length(); setFromTimestamp() is
        // called on the concrete writers, and the address tells which one is meant.
        const Status status =
            &test.writer == &dateTime ? dateTime.setFromTimestamp(test.value) : small.setFromTimestamp(test.value);
        EXPECT_EQ(status, Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("22008"));
        EXPECT_EQ(test.writer.length(), 0);
    }
    errors.clear();
    // The last value that fits: day 65535 is ffff, and 23:59 is minute 1439, 0x059F.
    ASSERT_EQ(small.setFromTimestamp(at(2079, 6, 6, 23, 59)), Status::Ok);
    EXPECT_EQ(written(small), "6f04"
                              "04"
                              "ffff"
                              "9f05");
    ASSERT_EQ(small.setFromTimestamp(at(1900, 1, 1)), Status::Ok);
    // The value of a row comes without the type bytes 6f04, since a bulk load describes its
    // columns once in front of the rows.
    EXPECT_EQ(written(small, false), "04"
                                     "0000"
                                     "0000");
}

TEST_F(TemporalWriters, DateAndTimeTakeTheirOwnWidths) {
    DateNDataWriter date(statement, out, 1);
    // Days are counted from 0001-01-01 in three bytes: 2020-01-01 is day 737424, 0x0B4090.
    ASSERT_EQ(date.setFromDate({2020, 1, 1}), Status::Ok);
    EXPECT_EQ(written(date), "28"
                             "03"
                             "90400b");
    EXPECT_EQ(date.setFromDate({2021, 2, 29}), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22007"));
    errors.clear();

    TimeNDataWriter time7(statement, out, 1, 7);
    // The digits beyond the scale are cut off: 999'999'990 ns becomes 9999999 units of 100 ns.
    // Rounding up would give 24:00:00, which a time cannot hold. The count needs five bytes at
    // scale 7, four at scale 3 and three at scale 0.
    ASSERT_EQ(time7.setFromTime({23, 59, 59, 999'999'990}, true), Status::Ok);
    EXPECT_EQ(written(time7), "2907"
                              "05"
                              "ffbf692ac9");
    TimeNDataWriter time3(statement, out, 1, 3);
    ASSERT_EQ(time3.setFromTime({12, 34, 56, 789'400'000}, true), Status::Ok);
    EXPECT_EQ(written(time3), "2903"
                              "04"
                              "952cb302");
    TimeNDataWriter time0(statement, out, 1, 0);
    // Scale 0 has no room for the half second, and the value is refused instead of losing it
    // without notice.
    EXPECT_EQ(time0.setFromTime({10, 0, 0, 500'000'000}, true), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22008"));
    errors.clear();
    ASSERT_EQ(time0.setFromTime({10, 0, 0, 0}, true), Status::Ok);
    EXPECT_EQ(written(time0), "2900"
                              "03"
                              "a08c00");
}

/// The shared part of datetime2 and datetimeoffset, at a scale of its own.
class ZonedWriter final : public ZonedTimestampWriter {
public:
    ZonedWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::int16_t scale, bool keepsOffset)
        : ZonedTimestampWriter(statement, writer, 1, scale, keepsOffset) {}

private:
    std::size_t conversionPrecision() const override { return 27; }
    // Writes no type, so the expected strings below begin with the length byte of the value.
    Status writeTypeInfo() override { return Status::Ok; }
    Status writeRowValue() override { return writeTimestamp(keepsOffset_); }
};

TEST_F(TemporalWriters, TimestampsCarryIntoTheNextDayAndMoveToUtc) {
    ZonedWriter dateTime2(statement, out, 7, false);
    ZonedWriter offset(statement, out, 7, true);
    // Unlike the time above, a timestamp has a date to carry into, so the same fraction rounds up
    // to midnight of the next day: day 737425, 0x0B4091, with a time of zero.
    ASSERT_EQ(dateTime2.setFromTimestamp(at(2020, 1, 1, 23, 59, 59, 999'999'990), 0), Status::Ok);
    EXPECT_EQ(written(dateTime2), "08"
                                  "0000000000"
                                  "91400b");

    // 2020-01-01 10:00:00.1234567 -05:00 is 15:00:00.1234567 UTC.
    ASSERT_EQ(offset.setFromTimestamp(at(2020, 1, 1, 10, 0, 0, 123'456'700), -300), Status::Ok);
    // The length 0a is five bytes of time, three of date and two of offset. The time and date are
    // in UTC, and d4fe is -300 in little-endian order, so a reader can restore the local time.
    EXPECT_EQ(written(offset), "0a"
                               "87ee94ba7d"
                               "90400b"
                               "d4fe");
    // Without a stored offset the value is still moved to UTC; the offset is then gone, and
    // offsetMinutes() reports 0.
    ASSERT_EQ(dateTime2.setFromTimestamp(at(2020, 1, 1, 10, 0, 0, 123'456'700), -300), Status::Ok);
    EXPECT_EQ(written(dateTime2), "08"
                                  "87ee94ba7d"
                                  "90400b");
    EXPECT_EQ(dateTime2.offsetMinutes(), 0);

    // The range is checked after the move to UTC and after rounding. 9999-12-31 23:30 at -60
    // minutes becomes 00:30 in the year 10000, 00:30 on the first day at +60 falls before year 1,
    // and the third value rounds past the end.
    for (const auto& [value, minutes] :
         {std::pair{at(9999, 12, 31, 23, 30), std::int16_t{-60}}, std::pair{at(1, 1, 1, 0, 30), std::int16_t{60}},
          std::pair{at(9999, 12, 31, 23, 59, 59, 999'999'999), std::int16_t{0}}}) {
        errors.clear();
        EXPECT_EQ(offset.setFromTimestamp(value, minutes), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("22008"));
    }
    errors.clear();
    EXPECT_EQ(offset.setFromTimestamp(at(2021, 2, 30), 0), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22007"));
}

// Spreads single-byte text over wider characters, with low as the place of the significant byte:
// unit 2 with low 1 is big-endian UTF-16. The other bytes stay zero from the construction of the
// vector.
std::vector<std::byte> inUnits(std::string_view text, std::size_t unit, std::size_t low) {
    std::vector<std::byte> bytes(text.size() * unit);
    for (std::size_t index = 0; index < text.size(); ++index) {
        bytes[index * unit + low] = std::byte(text[index]);
    }
    return bytes;
}

TEST(TimeZoneSuffix, IsReadRightAfterTheSecondsInAnyForm) {
    struct Case {
        std::string_view text;
        std::int16_t offset;
        std::size_t kept;
    };
    // Kept is the length in characters before the suffix and the blank in front of it. Hours alone
    // count, so " 05" is 300 minutes. A tail that is no complete suffix, such as "PM" or one with
    // text behind it, leaves the whole text and offset 0. The last case ends in 0xB0, which is '0'
    // with its high bit set and must not pass as a digit.
    const Case cases[] = {
        {"2020-01-01 10:00:00.1234567 -05:00", -300, 27},
        {"2020-01-01 10:00:00 -05:00", -300, 19},
        {"2020-01-01 10:00:00-05:00", -300, 19},
        {"2020-01-01 10:00:00.5+05:30", 330, 21},
        {"2020-01-01 10:00:00 05", 300, 19},
        {"2020-01-01 10:00:00 +14:00 ", 840, 19},
        {"2020-01-01 10:00 -01:00", -60, 16},
        {"2020-01-01 10:00:00", 0, 19},
        {"2020-01-01 10:00:00.123", 0, 23},
        {"2020-01-01", 0, 10},
        {"2020-01-01 10:00:00 PM", 0, 22},
        {"2020-01-01 10:00:00 -05:00 x", 0, 28},
        {"2020-01-01 10:00:00 -05:0\xB0", 0, 26},
    };
    for (const auto& [unit, low] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{2, 1}, std::pair{4, 0}}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << test.text << " in units of " << unit);
            CapturedErrors errors;
            const std::vector<std::byte> text = inUnits(test.text, unit, low);
            // Starts at 1 so that an expected 0 proves that the function wrote the offset.
            std::int16_t offset = 1;
            std::size_t kept = 0;
            ASSERT_EQ(splitTimeZoneSuffix(text, unit, low, offset, kept), Status::Ok);
            EXPECT_EQ(offset, test.offset);
            EXPECT_EQ(kept, test.kept * unit);
        }
    }
    // These have the form of a suffix but lie out of range, so they fail instead of being kept as
    // text. The limit for hours lies at 14, since +14:00 is accepted above.
    for (const std::string_view text : {"2020-01-01 10:00:00 -05:60", "2020-01-01 10:00:00 +15:00"}) {
        CapturedErrors errors;
        std::int16_t offset = 0;
        std::size_t kept = 0;
        const std::vector<std::byte> bytes = inUnits(text, 1, 0);
        EXPECT_EQ(splitTimeZoneSuffix(bytes, 1, 0, offset, kept), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("22008"));
    }
}

TEST_F(TemporalWriters, GuidGoesOutAsTheServerOrdersItsBytes) {
    UniqueIdentifierDataWriter writer(statement, out, 1);
    // The first three fields go out in little-endian order and the last eight bytes as they stand,
    // so 00112233 becomes 33221100.
    const SQLGUID guid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    writer.setGuid(guid);
    EXPECT_EQ(written(writer), "2410"
                               "10"
                               "33221100"
                               "5544"
                               "7766"
                               "8899aabbccddeeff");
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    // A null GUID also sets the length in its type to 0, whereas a null datetime keeps the type's
    // length of 8.
    EXPECT_EQ(written(writer), "2400"
                               "00");
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_DEFAULT_PARAM), Status::Ok);
    EXPECT_TRUE(writer.holdsDefault());
}

TEST_F(TemporalWriters, NullVariantHasBothLengthsZero) {
    VariantDataWriter writer(statement, out, 1);
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    // After the type byte 62 come the maximum length and the length of the value, four bytes each;
    // a length of 0 is what makes the value null.
    EXPECT_EQ(written(writer), "62"
                               "00000000"
                               "00000000");
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_DEFAULT_PARAM), Status::Ok);
    EXPECT_TRUE(writer.holdsDefault());
}

} // namespace
} // namespace vantorel::test
