/*
 * Checks the conversion between text and the date, time and timestamp structures, including what
 * happens to parts that the target can't hold. A row carries a value, a target kind and a set of
 * rules. The convert method runs it and reduces the outcome to one string, which check compares.
 * The rules tell fetching, where a loss is mostly a warning, from sending, where it is an error.
 * Driver settings are changed in the middle of a test, after the rows that rely on the defaults.
 */
#include "framework/convert/calendar.h"
#include "framework/convert/datetime_conversion.h"
#include "tests/framework/convert/conversion_fixture.h"

#include <ctime>

namespace vantorel::test {
namespace {

constexpr ValueKind text = ValueKind::Text;
constexpr ValueKind date = ValueKind::Date;
constexpr ValueKind time = ValueKind::Time;
constexpr ValueKind fineTime = ValueKind::TimeWithFraction;
constexpr ValueKind timestamp = ValueKind::Timestamp;

// Rules for a value on its way to the application. A loss gives a warning such as 01S07 or 01004,
// and the scale of 9 keeps nanoseconds.
constexpr ConversionRules fetching(int scale = 9) {
    return {ConversionDirection::ToApplication, TruncationMode::Warn, 0, scale};
}

// Sets the scale and leaves the other members at their defaults, under which the rows below expect
// a loss to fail, as with 22008 or 22001.
constexpr ConversionRules sending(int scale = 9) {
    return {.scale = scale};
}

// A leap day with nonzero hour, minute and second, so that dropping any of them shows in the
// result.
constexpr SQL_TIMESTAMP_STRUCT stamp(SQLUINTEGER fraction) {
    return {2024, 2, 29, 10, 20, 30, fraction};
}

// The code page here is that of the target; the source carries its own in value. Rows fetch into
// 64 bytes of UTF-8 unless they say otherwise.
struct Case {
    Value value;
    ValueKind target;
    std::string expected;
    ConversionRules rules = fetching();
    std::size_t capacity = 64;
    std::int32_t codePage = utf8;
};

class DateTimeTest : public ConversionTest {
protected:
    // Also called directly by the test whose expected string depends on the clock and can't stand
    // in a table.
    std::string convert(const Case& row) {
        std::vector<std::byte> room(row.capacity);
        std::size_t length = 0;
        const Status status = convertDateTimeValue(
            context, row.value.source(), {row.target, room.data(), room.size(), row.codePage}, row.rules, length);
        return outcome(status, failed(status) ? "" : show(row.target, ByteView(room).first(length)));
    }

    void check(std::initializer_list<Case> rows) {
        for (const Case& row : rows) {
            EXPECT_EQ(convert(row), row.expected) << "row " << &row - rows.begin();
        }
    }
};

TEST_F(DateTimeTest, TextIsReadFromFixedPositions) {
    // Fields are found by position and not by separator: "2024/ 5/+7" is accepted, whereas
    // "2024-1-1" has its parts in the wrong places. A blank minute counts as 0, but a blank month
    // is no valid month. Only digits that matter count as lost: in ".1234567890" the tenth digit
    // is zero and passes, in ".1234567891" it gives 01S07.
    check({
        {"2024-02-29", date, "2024/2/29"},
        {"2023-02-29", date, "[22018]"},
        {"2024/ 5/+7", date, "2024/5/7"},
        {"2024-  -07", date, "[22018]"},
        {"2024-1-1", date, "[22018]"},
        {"2024-1x-05", date, "[22018]"},
        {"2024-1 -05", date, "2024/1/5"},
        {"10:2x:30", time, "[22018]"},
        {"2024-02-29 00:00:01", date, "2024/2/29 [01S07]"},
        {"2024-02-29 00:00:01", date, "[22003]", sending()},
        {"10:  :30", time, "10:0:30"},
        {"10:20:30.5", fineTime, "10:20:30+500000000"},
        {"10:20:30.5", time, "10:20:30 [01S07]"},
        {"10:20:30.1234567890", fineTime, "10:20:30+123456789"},
        {"10:20:30.1234567891", fineTime, "10:20:30+123456789 [01S07]"},
        {"10:20:30.5x", fineTime, "[22018]"},
        {"10:20:30x", time, "[22018]"},
        {"10:20:30-08:00", time, "[22018]"},
        {"23:59:60", time, "[22018]"},
        {"2024-02-29 10:20:30.5", time, "10:20:30 [01S07]"},
        {"2024-02-29", time, "[22018]"},
        {"2024-02-29", timestamp, "2024/2/29 0:0:0+0"},
        {"2024-02-29 10", timestamp, "2024/2/29 10:0:0+0"},
        {u" 2024-02-29T10:20:30.25\n", timestamp, "2024/2/29 10:20:30+250000000"},
        {u"2024-02-29 10:20:30.000000000000000x", timestamp, "[22018]"},
        {"2024-02-29 10:20:30.1234567890", timestamp, "[22008]", sending()},
        {"2024-02-29 24:00:00", timestamp, "[22018]"},
        {Value(text, "\xF1\xF0\x7A\xF2\xF0\x7A\xF3\xF0", ebcdic), time, "10:20:30"},
    });
    // Under ODBC 2 the impossible date reports 22008 instead of 22018, and the half second
    // disappears without a warning.
    settings.odbc2 = true;
    check({{"2023-02-29", date, "[22008]"}, {"10:20:30.5", time, "10:20:30"}});
}

TEST_F(DateTimeTest, DriverDecidesOnLeapSecondsHour24AndZones) {
    settings.largestSecond = 61;
    settings.acceptHour24 = true;
    settings.acceptZoneSuffix = true;
    // Hour 24 means midnight of the next day, so it can carry into the month and even into year
    // 10000. It is refused with anything after it, such as ".1". A zone suffix is checked and
    // dropped without shifting the time: 05:06:07.5+01:00 stays at 5:6:7. It must follow directly,
    // with no blank before it.
    check({
        {"23:59:61", time, "23:59:61"},
        {"2024-02-29 24:00:00", timestamp, "2024/3/1 0:0:0+0"},
        {"9999-12-31 24:00:00", timestamp, "10000/1/1 0:0:0+0"},
        {"2024-02-29 24:00:00.1", timestamp, "[22018]"},
        {"2024-02-29 25:00:00", timestamp, "[22018]"},
        {"12:34:56.1234567+05:30", fineTime, "12:34:56+123456700"},
        {"12:34:56-08:00", time, "12:34:56"},
        {"2021-03-04 05:06:07.5+01:00", timestamp, "2021/3/4 5:6:7+500000000"},
        {"2021-03-04 05:06", time, "5:6:0"},
        {"05:06:07.5 +01:00", fineTime, "[22018]"},
    });
    // Now hour 24 is kept as it was written, and the date does not move on.
    settings.keepHour24 = true;
    check({{"2024-02-29 24:00:00", timestamp, "2024/2/29 24:0:0+0"}});
}

TEST_F(DateTimeTest, StructuresBecomeText) {
    // Both scale and capacity limit the fraction. In 24 bytes there are 19 for the timestamp up to
    // the seconds, one for the point and four digits, hence ".1200"; in 20 bytes a point would
    // have no digit after it, so it is left out. A negative scale cuts whole fields: -2 zeroes the
    // seconds, -4 the minutes as well, with a warning if they were not zero.
    check({
        {SQL_DATE_STRUCT{-44, 3, 15}, text, "-0044-03-15"},
        {SQL_DATE_STRUCT{1, 2, 3}, text, "[22001]", sending(), 9},
        {SQL_DATE_STRUCT{1, 2, 3}, text, wide(u"0001-02-03"), sending(), 20, utf16Le},
        {SQL_TIME_STRUCT{1, 2, 3}, text, "\xF0\xF1\x7A\xF0\xF2\x7A\xF0\xF3", sending(), 8, ebcdic},
        {TimeWithFraction{1, 2, 3, 123456789}, text, "01:02:03.123", fetching(3)},
        {SQL_TIMESTAMP_STRUCT{10000, 1, 1}, text, "10000-01-01 00:00:00.000000000"},
        {stamp(120000000), text, "2024-02-29 10:20:30.120", fetching(3)},
        {stamp(123456000), text, "2024-02-29 10:20:30.123456 [01004]", fetching(3)},
        {stamp(123456000), text, "[22001]", sending(3)},
        {stamp(120000000), text, "2024-02-29 10:20:30.1200", sending(), 24},
        {stamp(0), text, "2024-02-29 10:20:30", sending(), 20},
        {stamp(120000000), text, "2024-02-29 10:20:30 [01004]", fetching(), 19},
        {stamp(1), text, "2024-02-29 10:20:30 [01004]", fetching(0)},
        {stamp(0), text, "2024-02-29 10:20:00 [01004]", fetching(-2)},
        {stamp(0), text, "2024-02-29 10:00:00 [01004]", fetching(-4)},
    });
    // The fraction no longer fits into 19 bytes and would fail when sending; this switch lets it
    // go without error.
    settings.silentTimestampTruncation = true;
    check({{stamp(120000000), text, "2024-02-29 10:20:30", sending(), 19}});
}

TEST_F(DateTimeTest, StructuresLoseNothingUnnoticed) {
    // A loss is judged by value. At scale 3 the fraction 123000000 passes, while 123456789 has
    // digits beyond the milliseconds. At scale -2 the seconds must be zero, and at -4 the minutes
    // too, so 10:20:00 passes the first and fails the second.
    check({
        {stamp(0), date, "2024/2/29 [01S07]"},
        {stamp(0), date, "[22008]", sending()},
        {stamp(5), time, "10:20:30 [01S07]"},
        {stamp(5), fineTime, "10:20:30+5"},
        {stamp(123456789), timestamp, "[22008]", sending(3)},
        {stamp(123000000), timestamp, "2024/2/29 10:20:30+123000000", sending(3)},
        {stamp(0), timestamp, "[22008]", sending(-2)},
        {SQL_TIMESTAMP_STRUCT{2024, 2, 29, 10, 20}, timestamp, "2024/2/29 10:20:0+0", sending(-2)},
        {SQL_TIMESTAMP_STRUCT{2024, 2, 29, 10, 20}, timestamp, "[22008]", sending(-4)},
        {SQL_TIME_STRUCT{1, 2, 3}, date, "[07006]"},
    });
    settings.silentTimestampTruncation = true;
    // The value passes with its full fraction despite scale 3; the switch lifts the error and does
    // not round.
    check({{stamp(123456789), timestamp, "2024/2/29 10:20:30+123456789", sending(3)}});
}

TEST_F(DateTimeTest, TimeBecomesATimestampOfToday) {
    const auto todayAtTen = [] {
        const std::time_t now = std::time(nullptr);
        // The result is copied because std::localtime returns a pointer to storage shared between
        // calls. Its year counts from 1900 and its month from 0, hence the additions below.
        const std::tm today = *std::localtime(&now);
        return std::to_string(1900 + today.tm_year) + "/" + std::to_string(1 + today.tm_mon) + "/" +
               std::to_string(today.tm_mday) + " 10:0:0+0";
    };
    for (const Value& value : {Value("10:00:00"), Value(SQL_TIME_STRUCT{10, 0, 0})}) {
        const std::string before = todayAtTen();
        const std::string converted = convert({value, timestamp});
        // The date is taken before and after the conversion, and either will do, so the test does
        // not fail when midnight passes in between.
        EXPECT_THAT(converted, testing::AnyOf(before, todayAtTen()));
    }
}

TEST_F(DateTimeTest, LeapYearsFollowTheGregorianRuleOnBothSidesOfYearOne) {
    // The last argument admits negative years. There is no year 0, so -1 directly precedes 1 and
    // takes the place of year 0 in the leap rule: -1 is a leap year and -4, counted as -3, is not.
    // In the positive range 2000 is divisible by 400 and leaps, 1900 is not.
    EXPECT_TRUE(isValidDate(2000, 2, 29, false));
    EXPECT_EQ(outcome(validateDate(1900, 2, 29, false)), "[22007]");
    EXPECT_TRUE(isValidDate(-1, 2, 29, true));
    EXPECT_FALSE(isValidDate(-4, 2, 29, true));
    EXPECT_FALSE(isValidDate(-1, 1, 1, false));
    EXPECT_FALSE(isValidDate(0, 1, 1, true));
    EXPECT_FALSE(isValidDate(2024, 13, 1, false));
}

} // namespace
} // namespace vantorel::test
