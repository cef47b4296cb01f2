/*
 * Checks the decoding, zone shifting and formatting of Oracle dates and timestamps, and the
 * decoding of binary floating point numbers, against values worked out by hand. dateBytes and
 * zonedBytes build the wire form from readable numbers, and textOf and fieldsOf turn results into
 * text, so a failed comparison shows the whole value. Refused input is tested next to accepted
 * input, often just one byte or one minute beyond the limit. The tests share no state and can run
 * in any order.
 */
#include "oracle/values/date_time.h"

#include <array>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Expected dates are worked out on the proleptic Gregorian calendar, in which 1 BC (year -1) is a leap year and
// is followed by AD 1.

namespace vantorel {
namespace {

// Takes ints because std::byte has no implicit conversion from a number; each value should lie
// within 0 to 255.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<std::byte>(value));
    }
    return bytes;
}

/// The wire form of a date and time, in UTC when a zone follows.
std::vector<std::byte> dateBytes(int year, int month, int day, int hour, int minute, int second) {
    // Century and year of the century, each + 100; BC years count down from 100.
    const int century = year >= 0 ? 100 + year / 100 : 100 - -year / 100;
    // 2004 becomes 120 and 104. For -44 both parts are subtracted from 100, which gives 100 and
    // 56.
    const int yearOfCentury = year >= 0 ? 100 + year % 100 : 100 - -year % 100;
    // Hour, minute and second are stored one higher, so midnight is 1, 1, 1; month and day are
    // stored as they are.
    return bytesOf({century, yearOfCentury, month, day, hour + 1, minute + 1, second + 1});
}

// Appends the nanoseconds as four big-endian bytes and then the zone, which makes 13 bytes from a
// 7-byte date. The zone bytes are the offset hours + 20 and minutes + 60, so +05:30 is 25, 90 and
// -08:00 is 12, 60.
std::vector<std::byte> zonedBytes(std::vector<std::byte> date, std::uint32_t nanoseconds, int zoneByte11,
                                  int zoneByte12) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        date.push_back(static_cast<std::byte>(nanoseconds >> shift));
    }
    date.push_back(static_cast<std::byte>(zoneByte11));
    date.push_back(static_cast<std::byte>(zoneByte12));
    return date;
}

// The capacity serves both as the column capacity and as the room for the text, so it must not
// exceed the 128 characters of the array.
std::string textOf(ByteView bytes, std::size_t capacity) {
    std::array<char, 128> text{};
    std::size_t length = 0;
    EXPECT_TRUE(formatZonedTimestamp(bytes, capacity, std::span(text).first(capacity), length));
    return {text.data(), length};
}

// Nanoseconds are padded to nine digits, so that 5 reads as .000000005 and cannot be mistaken for
// .5.
std::string fieldsOf(const OracleDateTime& value) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%09u", value.year, value.month, value.day, value.hour,
                  value.minute, value.second, value.nanoseconds);
    return text;
}

TEST(OracleZonedTimestamp, ReadsInTheTimeOfItsZone) {
    const std::vector<std::byte> value = zonedBytes(dateBytes(2004, 2, 29, 7, 35, 6), 123'000'000, 25, 90);
    // Compares the helpers with literal bytes first, so that a mistake in them is not taken for
    // one in the formatter.
    ASSERT_EQ(value, bytesOf({0x78, 0x68, 0x02, 0x1D, 0x08, 0x24, 0x07, 0x07, 0x54, 0xD4, 0xC0, 25, 90}));
    // The capacity decides the number of fraction digits: 53 gives none and no point, 57 gives
    // three and 63 gives nine, which is 54 + n for n digits. The time is 07:35 UTC moved by 5:30.
    EXPECT_EQ(textOf(value, 57), "2004-02-29 13:05:06.123 +05:30");
    EXPECT_EQ(textOf(value, 53), "2004-02-29 13:05:06 +05:30");
    EXPECT_EQ(textOf(value, 63), "2004-02-29 13:05:06.123000000 +05:30");
    EXPECT_EQ(textOf(value, 80), "2004-02-29 13:05:06.123000000 +05:30"); // never more than nine digits
}

TEST(OracleZonedTimestamp, OffsetsAcrossDaysAndSigns) {
    struct Case {
        std::vector<std::byte> bytes;
        std::size_t capacity;
        const char* text;
    };
    // The fraction is cut, not rounded: .999999999 with room for one digit is .9. One hour before
    // AD 1 is year -1, with no year 0 between. Zone bytes 44, 60 mean 24 hours, and minute bytes
    // 120 and 0 mean +60 and -60; these are outside the range, yet formatting still succeeds.
    const Case cases[] = {
        {zonedBytes(dateBytes(2000, 3, 1, 3, 0, 0), 0, 12, 60), 53, "2000-02-29 19:00:00 -08:00"},
        {zonedBytes(dateBytes(1999, 12, 31, 23, 59, 59), 999'999'999, 20, 61), 55, "2000-01-01 00:00:59.9 +00:01"},
        {zonedBytes(dateBytes(2010, 6, 15, 0, 10, 0), 0, 20, 30), 55, "2010-06-14 23:40:00.0 -00:30"},
        {zonedBytes(dateBytes(-44, 3, 15, 12, 0, 0), 0, 21, 60), 53, "-0044-03-15 13:00:00 +01:00"},
        {zonedBytes(dateBytes(1, 1, 1, 0, 0, 0), 0, 19, 60), 53, "-0001-12-31 23:00:00 -01:00"},
        // A region (top bit of byte 11) or an offset beyond a day is no offset to move by: UTC is written.
        {zonedBytes(dateBytes(2004, 2, 29, 7, 35, 6), 123'000'000, 0x80 | 0x21, 0x5C), 57,
         "2004-02-29 07:35:06.123 +00:00"},
        {zonedBytes(dateBytes(2004, 12, 31, 23, 0, 0), 0, 44, 60), 53, "2004-12-31 23:00:00 +00:00"},
        {zonedBytes(dateBytes(2004, 12, 31, 23, 0, 0), 0, 20, 120), 53, "2004-12-31 23:00:00 +00:00"},
        {zonedBytes(dateBytes(2004, 12, 31, 23, 0, 0), 0, 20, 0), 53, "2004-12-31 23:00:00 +00:00"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(textOf(item.bytes, item.capacity), item.text);
    }
}

TEST(OracleZonedTimestamp, ShortValuesAndShortRoomAreRefused) {
    const std::vector<std::byte> value = zonedBytes(dateBytes(2004, 2, 29, 7, 35, 6), 0, 25, 90);
    std::array<char, 64> text{};
    // Starts at a value other than zero so that the check below proves that a refusal clears it.
    std::size_t length = 7;
    EXPECT_FALSE(formatZonedTimestamp(ByteView(value).first(12), 57, text, length));
    EXPECT_EQ(length, 0U);
    // The text with three fraction digits takes exactly 30 characters, so 29 are refused and 30
    // suffice, with no extra room for a terminator.
    EXPECT_FALSE(formatZonedTimestamp(value, 57, std::span(text).first(29), length));
    EXPECT_TRUE(formatZonedTimestamp(value, 57, std::span(text).first(30), length));
    EXPECT_EQ(length, 30U);
}

TEST(OracleDateTime, DecodesDateAndTimestampForms) {
    const std::vector<std::byte> date = bytesOf({0x77, 0x6A, 0x0C, 0x1F, 0x18, 0x3C, 0x3C});
    OracleDateTime value;
    ASSERT_TRUE(decodeOracleDateTime(date, {}, value));
    EXPECT_EQ(fieldsOf(value), "1906-12-31 23:59:59.000000000");
    // One minute carries through hour, day, month and year, while the seconds stay at 59.
    ASSERT_TRUE(decodeOracleDateTime(date, {0, 1}, value));
    EXPECT_EQ(fieldsOf(value), "1907-01-01 00:00:59.000000000");

    // The 5 lands in the last of the four fraction bytes, at index 10, so a byte order mistake
    // would show as a far larger number.
    std::vector<std::byte> timestamp = zonedBytes(dateBytes(2024, 2, 29, 12, 0, 0), 5, 0, 0);
    timestamp.resize(oracleTimestampSize);
    ASSERT_TRUE(decodeOracleDateTime(timestamp, {}, value));
    EXPECT_EQ(fieldsOf(value), "2024-02-29 12:00:00.000000005");
    // Ten bytes end just before the byte that holds the 5. The date still decodes, and the zero
    // shows that the nanoseconds left in value by the previous call were overwritten.
    ASSERT_TRUE(decodeOracleDateTime(ByteView(timestamp).first(10), {}, value));
    EXPECT_EQ(value.nanoseconds, 0U);
    // Seven bytes are the least that a date needs. A full day as offset is refused here too.
    EXPECT_FALSE(decodeOracleDateTime(ByteView(timestamp).first(6), {}, value));
    EXPECT_FALSE(decodeOracleDateTime(timestamp, {24, 0}, value));
}

TEST(OracleDateTime, ShiftCarriesThroughMonthsYearsAndEras) {
    struct Case {
        OracleDateTime from;
        OracleZoneOffset offset;
        const char* to;
    };
    // Seconds are left out, as an offset never moves them. 2000 has a 29 February and 1900 has
    // none; before AD 1 the leap years are -1 and -5, and -2 is not one. Stepping back from year 1
    // gives -1, while a value that already carries year 0 moves on to 1 or back to -1.
    static constexpr Case cases[] = {
        {{2000, 3, 1, 0, 30}, {-1, 0}, "2000-02-29 23:30"},  {{1900, 3, 1, 0, 30}, {-1, 0}, "1900-02-28 23:30"},
        {{1900, 2, 28, 23, 0}, {1, 0}, "1900-03-01 00:00"},  {{2000, 12, 31, 23, 59}, {0, 1}, "2001-01-01 00:00"},
        {{2024, 1, 31, 22, 0}, {5, 30}, "2024-02-01 03:30"}, {{2024, 4, 30, 20, 0}, {4, 59}, "2024-05-01 00:59"},
        {{2024, 1, 27, 23, 0}, {1, 0}, "2024-01-28 00:00"},  {{2024, 5, 1, 1, 0}, {-23, -59}, "2024-04-30 01:01"},
        {{1, 1, 1, 0, 0}, {0, -1}, "-1-12-31 23:59"},        {{-1, 12, 31, 23, 30}, {1, 0}, "1-01-01 00:30"},
        {{-1, 1, 1, 0, 10}, {-1, 0}, "-2-12-31 23:10"},      {{-2, 12, 31, 23, 30}, {1, 0}, "-1-01-01 00:30"},
        {{-1, 2, 28, 23, 0}, {1, 0}, "-1-02-29 00:00"},      {{-2, 2, 28, 23, 0}, {1, 0}, "-2-03-01 00:00"},
        {{-5, 3, 1, 0, 0}, {-1, 0}, "-5-02-29 23:00"},       {{0, 12, 31, 23, 0}, {1, 0}, "1-01-01 00:00"},
        {{0, 1, 1, 0, 0}, {-1, 0}, "-1-12-31 23:00"},        {{2004, 2, 29, 7, 35}, {0, 0}, "2004-02-29 07:35"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.to);
        OracleDateTime value = item.from;
        ASSERT_TRUE(shiftDateTime(value, item.offset));
        char text[64];
        std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d", value.year, value.month, value.day, value.hour,
                      value.minute);
        EXPECT_EQ(std::string(text), item.to);
    }
    // Hours and minutes have separate limits: {0, 60} is refused although it amounts to just one
    // hour.
    static constexpr std::array<OracleZoneOffset, 5> beyondADay = {{{24, 0}, {-24, 0}, {0, 60}, {0, -60}, {108, 0}}};
    for (const OracleZoneOffset offset : beyondADay) {
        OracleDateTime value{2004, 2, 29, 7, 35};
        EXPECT_FALSE(shiftDateTime(value, offset));
        // A refused shift must leave the value as it was, with no field half changed.
        EXPECT_EQ(fieldsOf(value), "2004-02-29 07:35:00.000000000");
    }
}

TEST(OracleBinaryFloatingPoint, OrderPreservingForm) {
    double value = 0;
    // Positive numbers are stored with the sign bit flipped and negative ones with all bits
    // inverted, so that plain byte comparison sorts them. 2.0 is 40 00... in IEEE 754 and is
    // stored as C0 00...; -2.0 is C0 00... and is stored as 3F FF....
    ASSERT_TRUE(decodeBinaryDouble(bytesOf({0xC0, 0, 0, 0, 0, 0, 0, 0}), value));
    EXPECT_EQ(value, 2.0);
    ASSERT_TRUE(decodeBinaryDouble(bytesOf({0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), value));
    EXPECT_EQ(value, -2.0);
    ASSERT_TRUE(decodeBinaryDouble(bytesOf({0x80, 0, 0, 0, 0, 0, 0, 0}), value));
    // Compares bits because -0.0 == 0.0 holds, so an ordinary comparison would let a negative zero
    // pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), 0U);
    float single = 0;
    ASSERT_TRUE(decodeBinaryFloat(bytesOf({0xC0, 0, 0, 0}), single));
    EXPECT_EQ(single, 2.0F);
    ASSERT_TRUE(decodeBinaryFloat(bytesOf({0x40, 0x7F, 0xFF, 0xFF}), single));
    EXPECT_EQ(single, -1.0F);
    // Each width has its own decoder: three bytes are too few for a float, and the four bytes of a
    // valid float are refused as a double.
    EXPECT_FALSE(decodeBinaryFloat(bytesOf({0xC0, 0, 0}), single));
    EXPECT_FALSE(decodeBinaryDouble(bytesOf({0xC0, 0, 0, 0}), value));
}

} // namespace
} // namespace vantorel
