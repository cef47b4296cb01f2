/*
 * Checks the parsing, formatting and conversion of intervals, then the two text forms of a GUID.
 * Interval tests parse a literal into the ODBC structure, optionally convert it to another
 * interval type, and compare the fields as one string made by showInterval. Success and failure
 * share a table where outcome adds the states, so the structures shown there are zeroed first.
 */
#include "framework/convert/guid_text.h"
#include "framework/convert/intervals.h"
#include "tests/framework/convert/conversion_fixture.h"

namespace vantorel::test {
namespace {

// Prints the sign and five numbers, whatever the interval type. For year and month intervals the
// same storage is read through day_second, so the year appears in the first place and the month in
// the second: '-1-11' gives "- 1 11 0 0 0".
std::string showInterval(const SQL_INTERVAL_STRUCT& interval) {
    const auto& [day, hour, minute, second, fraction] = interval.intval.day_second;
    std::string text = interval.interval_sign ? "-" : "+";
    for (const SQLUINTEGER field : {day, hour, minute, second, fraction}) {
        text += " " + std::to_string(field);
    }
    return text;
}

using IntervalTest = ConversionTest;

TEST_F(IntervalTest, LiteralsOfEveryTypeRoundTrip) {
    // The column size is the length of the whole value, from which the leading precision is
    // derived. For day to second with size 13 and scale 2, nine characters go to " hh:mm:ss" and
    // three to the point and fraction, which leaves DAY(1). Fractions are nanoseconds, so .025 is
    // 25000000.
    const struct {
        int code;
        std::size_t columnSize;
        int scale;
        std::string_view literal;
        std::string_view fields;
    } rows[] = {
        {SQL_CODE_YEAR, 4, 0, "INTERVAL '-2024' YEAR(4)", "- 2024 0 0 0 0"},
        {SQL_CODE_MONTH, 2, 0, "INTERVAL '26' MONTH(2)", "+ 0 26 0 0 0"},
        {SQL_CODE_DAY, 10, 0, "INTERVAL '4294967295' DAY(10)", "+ 4294967295 0 0 0 0"},
        {SQL_CODE_HOUR, 3, 0, "INTERVAL '-100' HOUR(3)", "- 0 100 0 0 0"},
        {SQL_CODE_MINUTE, 2, 0, "INTERVAL '90' MINUTE(2)", "+ 0 0 90 0 0"},
        {SQL_CODE_SECOND, 6, 3, "INTERVAL '-75.025' SECOND(2,3)", "- 0 0 0 75 25000000"},
        {SQL_CODE_YEAR_TO_MONTH, 5, 0, "INTERVAL '-1-11' YEAR(2) TO MONTH", "- 1 11 0 0 0"},
        {SQL_CODE_DAY_TO_HOUR, 5, 0, "INTERVAL '3 23' DAY(2) TO HOUR", "+ 3 23 0 0 0"},
        {SQL_CODE_DAY_TO_MINUTE, 8, 0, "INTERVAL '3 4:5' DAY(2) TO MINUTE", "+ 3 4 5 0 0"},
        {SQL_CODE_DAY_TO_SECOND, 13, 2, "INTERVAL '-3 4:5:6.50' DAY(1) TO SECOND(2)", "- 3 4 5 6 500000000"},
        {SQL_CODE_HOUR_TO_MINUTE, 5, 0, "INTERVAL '25:59' HOUR(2) TO MINUTE", "+ 0 25 59 0 0"},
        {SQL_CODE_HOUR_TO_SECOND, 8, 0, "INTERVAL '1:2:3.' HOUR(2) TO SECOND(0)", "+ 0 1 2 3 0"},
        {SQL_CODE_MINUTE_TO_SECOND, 15, 9, "INTERVAL '61:1.000000001' MINUTE(2) TO SECOND(9)", "+ 0 0 61 1 1"},
    };
    for (const auto& row : rows) {
        // Left uninitialised, so the zeros expected in the unused fields prove that the parser
        // sets them itself.
        SQL_INTERVAL_STRUCT interval;
        // Stops the test on failure, since the structure would have no defined content for the
        // steps below.
        ASSERT_EQ(parseIntervalText(row.code, row.literal, interval), Status::Ok) << row.literal;
        EXPECT_EQ(showInterval(interval), row.fields);
        EXPECT_EQ(interval.interval_type, row.code);
        IntervalLiteral literal;
        EXPECT_EQ(buildIntervalLiteral(row.code, interval, row.columnSize, row.scale, literal), Status::Ok);
        EXPECT_EQ(literal.text(), row.literal);
    }
}

TEST_F(IntervalTest, TextIsCheckedFieldByField) {
    // The signs outside and inside the quotes multiply, so two minus signs give plus. A field
    // after the leading one has its natural range: hour 24 beside a day, or month 12 beside a
    // year, is 22015. Malformed text is 22018, which covers a tenth fraction digit, a missing
    // quote and 4294967296, one more than a field can hold.
    const std::tuple<int, Value, std::string_view> rows[] = {
        {SQL_CODE_DAY, "INTERVAL -'3' DAY", "- 3 0 0 0 0"},
        {SQL_CODE_DAY, "INTERVAL - '-3' DAY", "+ 3 0 0 0 0"},
        {SQL_CODE_SECOND, "'.25'", "+ 0 0 0 0 250000000"},
        {SQL_CODE_DAY_TO_SECOND, "'+3 04:05:06 '", "+ 3 4 5 6 0"},
        {SQL_CODE_DAY_TO_SECOND, "'3 24:05:06'", "[22015]"},
        {SQL_CODE_YEAR_TO_MONTH, "'1-12'", "[22015]"},
        {SQL_CODE_SECOND, "'1.0123456789'", "[22018]"},
        {SQL_CODE_SECOND, "'.'", "[22018]"},
        {SQL_CODE_DAY, "'4294967296'", "[22018]"},
        {SQL_CODE_DAY, "'3", "[22018]"},
        {SQL_CODE_DAY, "3", "[22018]"},
        {SQL_CODE_HOUR_TO_MINUTE, "'3 4'", "[22018]"},
    };
    for (const auto& [code, text, expected] : rows) {
        // Zeroed because showInterval is called even if parsing fails; outcome then ignores its
        // text.
        SQL_INTERVAL_STRUCT interval{};
        const Status status = parseIntervalText(code, charsOf(text.bytes), interval);
        EXPECT_EQ(outcome(status, showInterval(interval)), expected) << charsOf(text.bytes);
    }
}

TEST_F(IntervalTest, FieldsThatDoNotFitTheColumnOverflow) {
    // Each entry breaks one limit of a day to second column of size 13 and scale 2, which has one
    // digit for days. They are 10 days, hour 24, minute 60, a millisecond that needs a third
    // fraction digit, and a fraction amounting to a full second.
    const SQL_DAY_SECOND_STRUCT misfits[] = {
        {10}, {1, 24}, {1, 0, 60}, {1, 0, 0, 0, 1'000'000}, {1, 0, 0, 0, 1'000'000'000}};
    for (const SQL_DAY_SECOND_STRUCT& fields : misfits) {
        IntervalLiteral literal;
        const SQL_INTERVAL_STRUCT interval{.intval = {.day_second = fields}};
        EXPECT_EQ(outcome(buildIntervalLiteral(SQL_CODE_DAY_TO_SECOND, interval, 13, 2, literal)), "[22015]");
    }
}

TEST_F(IntervalTest, TotalIsSpreadOverTheTargetsFields) {
    // The source is reduced to a total and divided again from the target's largest field down:
    // 90061.5 seconds are 86400 + 3600 + 60 + 1.5, so 1 1:1:1.5. A remainder below the smallest
    // field is dropped with 01S07, as for the 30 minutes of '90'. 50000 days are 4320000000
    // seconds, beyond the 32-bit field. Days and years have no common measure, hence 07006.
    const std::tuple<int, std::string_view, int, std::string_view> rows[] = {
        {SQL_CODE_DAY_TO_SECOND, "'-1 2:0:0'", SQL_CODE_HOUR, "- 0 26 0 0 0"},
        {SQL_CODE_MINUTE, "'90'", SQL_CODE_HOUR, "+ 0 1 0 0 0 [01S07]"},
        {SQL_CODE_SECOND, "'60.5'", SQL_CODE_MINUTE, "+ 0 0 1 0 0 [01S07]"},
        {SQL_CODE_SECOND, "'90061.5'", SQL_CODE_DAY_TO_SECOND, "+ 1 1 1 1 500000000"},
        {SQL_CODE_MONTH, "'26'", SQL_CODE_YEAR_TO_MONTH, "+ 2 2 0 0 0"},
        {SQL_CODE_DAY, "'50000'", SQL_CODE_SECOND, "[22015]"},
        {SQL_CODE_DAY, "'1'", SQL_CODE_YEAR, "[07006]"},
    };
    for (const auto& [sourceCode, literal, targetCode, expected] : rows) {
        SQL_INTERVAL_STRUCT source{};
        SQL_INTERVAL_STRUCT target{};
        // A literal that fails to parse would make the conversion result meaningless, so the test
        // ends here.
        ASSERT_EQ(parseIntervalText(sourceCode, literal, source), Status::Ok);
        const Status status = convertInterval(sourceCode, source, targetCode, target);
        EXPECT_EQ(outcome(status, showInterval(target)), expected) << literal;
    }
}

using GuidTest = ConversionTest;

TEST_F(GuidTest, TextRoundTripsAndIsNeverReadBeyondItsEnd) {
    SQLGUID guid{};
    // Separators are skipped by position, so an x or a blank passes in place of a hyphen, and
    // lower case digits are accepted. Formatting always restores hyphens and upper case.
    ASSERT_EQ(parseGuidTextW(u"6ba7b810x9dad 11d1-80b4-00c04fd430c8", guid), Status::Ok);
    EXPECT_EQ(guid.Data1, 0x6BA7B810U);
    EXPECT_EQ(guid.Data2, 0x9DAD);
    EXPECT_EQ(guid.Data3, 0x11D1);
    EXPECT_THAT(guid.Data4, testing::ElementsAre(0x80, 0xB4, 0x00, 0xC0, 0x4F, 0xD4, 0x30, 0xC8));
    EXPECT_STREQ(formatGuidText(guid).data(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(std::u16string(formatGuidTextW(guid).data()), u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

    // One digit short: 35 characters instead of 36. The Value holds just these bytes, so a reader
    // that assumes the full length would leave the vector.
    EXPECT_EQ(outcome(readGuid(context, Value("6BA7B810-9DAD-11D1-80B4-00C04FD430C").source(), guid)), "[22018]");
    // The length is right here, and only the last character is no hexadecimal digit.
    EXPECT_EQ(parseGuidText("6BA7B810-9DAD-11D1-80B4-00C04FD430CG", guid), Status::Failed);
}

} // namespace
} // namespace vantorel::test
