/*
 * Drives convertSqlToC with a column description, a value and a C type, and compares the written
 * bytes, the reported length and the status as one string. The piece object carries the position
 * within a value from one call to the next: the tables reset it before each row, while the tests
 * of piecewise reading leave it alone so that a call goes on where the last one stopped. Decimal
 * text is also compared with a plain digit-by-digit version over generated numbers, and structures
 * are checked by their fields.
 */
#include "framework/convert/data_types.h"
#include "framework/convert/messages.h"
#include "framework/convert/numeric_magnitude.h"
#include "framework/convert/sql_to_c.h"
#include "framework/diag/out_string.h"
#include "tests/framework/convert/conversion_fixture.h"

#include <random>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

constexpr SQLGUID someGuid{0x6BA7B810, 0x9DAD, 0x11D1, {0x80, 0xB4, 0x00, 0xC0, 0x4F, 0xD4, 0x30, 0xC8}};

struct Case {
    SqlDescription column;
    Value value;
    SQLSMALLINT cType;
    std::size_t capacity;
    /// The value with its terminator, a slash and the length.
    std::string expected;
};

class SqlToCTest : public ConversionTest {
protected:
    /// The next piece: as much of the buffer as was written to.
    std::string next(const SqlDescription& column, const Value& value, SQLSMALLINT cType, std::size_t capacity) {
        constexpr char untouched = '\xEE';
        std::vector<char> buffer(capacity, untouched);
        // An empty vector may have a null data pointer, so a zero capacity gets the address of a
        // real byte and isn't mistaken for a missing buffer.
        char none = 0;
        // Starting from SQL_NULL_DATA makes a length that was never set show up as /-1.
        SQLLEN length = SQL_NULL_DATA;
        const BaseOutString output(capacity != 0 ? buffer.data() : &none, static_cast<SQLLEN>(capacity), &length);
        const Status status = convertSqlToC(context, column, cType, value.source(), output, piece);
        piece.advance(0);
        std::string written(buffer.begin(), buffer.end());
        // Trailing marker bytes are what the call left alone. If nothing was written the search
        // gives npos, and npos + 1 is 0, so the whole string goes. An expected value must not end
        // in the byte 0xEE, which would be erased with them.
        written.erase(written.find_last_not_of(untouched) + 1);
        const ValueKind kind = cTypeProperties(cType).kind(column.isUnsigned);
        return outcome(status, failed(status) ? "" : show(kind, bytesOf<char>(written)) + "/" + std::to_string(length));
    }

    void check(std::initializer_list<Case> rows) {
        for (const Case& row : rows) {
            // Without the reset a row would go on from the position the row before it reached.
            piece.reset();
            EXPECT_EQ(next(row.column, row.value, row.cType, row.capacity), row.expected)
                << "row " << &row - rows.begin();
        }
    }

    /// "precision,scale signed magnitude"
    std::string numeric(const Value& value, std::optional<NumericLayout> layout = {}) {
        SQL_NUMERIC_STRUCT result{};
        // The structure has a fixed size and is filled whole although the capacity given is 0.
        const BaseOutString output(&result, 0, nullptr);
        const Status status =
            convertSqlToC(context, {SQL_VARCHAR}, SQL_C_NUMERIC, value.source(), output, piece, layout);
        char digits[maxNumericDigits + 1];
        numericToDigits(bytesOf(result.val, sizeof result.val), digits);
        return outcome(status, std::to_string(result.precision) + "," + std::to_string(result.scale) +
                                   (result.sign == 1 ? " +" : " -") + digits);
    }

    PiecewiseValue piece;
};

TEST_F(SqlToCTest, ValuesBecomeTerminatedText) {
    const Value bytes = binary("\x0A\x1B\x2C");
    const SQL_DATE_STRUCT date{2024, 2, 29};
    const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 10, 20, 30, 123000000};
    // Capacity and length count bytes, and the length is that of the whole text without its
    // terminator: "abc" in three bytes gives "ab" and 3. An empty text still needs its terminator,
    // so no room at all is a truncation. Binary data is cut between bytes, never between the two
    // hex digits of one: six bytes have room for five digits but get 0A1B. Whole numbers, dates
    // and GUIDs are refused instead of cut. The s suffix keeps the literals from ending at their
    // first zero byte.
    check({
        {{SQL_VARCHAR}, "abc", SQL_C_CHAR, 4, "abc\0/3"s},
        {{SQL_VARCHAR}, "abc", SQL_C_CHAR, 3, "ab\0/3 [01004]"s},
        {{SQL_VARCHAR}, "", SQL_C_CHAR, 0, "/0 [01004]"},
        {{SQL_VARCHAR}, "", SQL_C_WCHAR, 1, "\0/0 [01004]"s},
        {{SQL_VARCHAR}, Value(ValueKind::Text, "\xE9", latin1), SQL_C_CHAR, 3, "\xC3\xA9\0/2"s},
        {{SQL_VARCHAR}, Value(ValueKind::Text, "\xE9", latin1), SQL_C_WCHAR, 64, "\xE9\0\0\0/2"s},
        {{SQL_VARCHAR}, Value(ValueKind::Text, "\xC1", ebcdic), SQL_C_CHAR, 64, "A\0/1"s},
        {{SQL_WVARCHAR}, u"0123456789abcdefghi", SQL_C_CHAR, 20, "0123456789abcdefghi\0/19"s},
        {{SQL_WVARCHAR}, u"0123456789abcdefgh\u0141", SQL_C_CHAR, 21, "0123456789abcdefgh\xC5\x81\0/20"s},
        {{SQL_VARCHAR}, "0123456789abcdefghi", SQL_C_WCHAR, 40, wide(u"0123456789abcdefghi") + "\0\0/38"s},
        {{SQL_WVARCHAR}, u"ab", cTypeUnterminatedChar, 2, "ab/2"},
        {{sqlGraphic}, u"ab", SQL_C_CHAR, 8, "[07006]"},
        {{SQL_VARBINARY}, bytes, SQL_C_CHAR, 6, "0A1B\0/6 [01004]"s},
        {{SQL_VARBINARY}, bytes, SQL_C_WCHAR, 14, wide(u"0A1B2C") + "\0\0/12"s},
        {{SQL_DECIMAL, 18, 4}, digitRecord("125000", 2), SQL_C_CHAR, 64, "12.5000\0/7"s},
        {{SQL_DECIMAL, 18, 4}, digitRecord("123456", 2), SQL_C_WCHAR, 11, wide(u"12.3") + "\0\0/14 [01004]"s},
        {{SQL_INTEGER}, 1234, SQL_C_CHAR, 4, "[22003]"},
        {{SQL_DOUBLE}, 1e30, SQL_C_CHAR, 100, "1E30\0/4"s},
        {{SQL_REAL}, 1e13f, SQL_C_CHAR, 100, "1E13\0/4"s},
        {{SQL_DOUBLE}, 1.0 / 3, SQL_C_CHAR, 5, ".333\0/16 [01004]"s},
        {{SQL_TYPE_DATE}, date, SQL_C_CHAR, 10, "[22003]"},
        {{SQL_TYPE_DATE}, date, SQL_C_CHAR, 11, "2024-02-29\0/10"s},
        {{SQL_TYPE_DATE}, date, SQL_C_WCHAR, 21, "[22003]"},
        {{SQL_TYPE_DATE}, 2451545, SQL_C_CHAR, 11, "2000-01-01\0/10"s},
        {{SQL_TYPE_TIMESTAMP, 23, 3}, stamp, SQL_C_CHAR, 22, "2024-02-29 10:20:30.1\0/23 [01004]"s},
        {{SQL_GUID}, someGuid, SQL_C_CHAR, 37, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8\0/36"s},
        {{SQL_GUID}, someGuid, SQL_C_CHAR, 36, "[22001]"},
        {{SQL_GUID}, bytes, SQL_C_CHAR, 64, "[07006]"},
    });
}

TEST_F(SqlToCTest, TrailingZerosAreTrimmedBeforeTheTextIsCut) {
    settings.trimTrailingZeros = true;
    // 12.500 fits five bytes because its zeros go first. 1.000500 becomes 1.0005, is cut to 1.00
    // and keeps those zeros, and the length 6 is that of the trimmed text.
    check({
        {{SQL_NUMERIC, 9, 3}, digitRecord("12500", 2), SQL_C_CHAR, 5, "12.5\0/4"s},
        {{SQL_NUMERIC, 9, 3}, digitRecord("30000", 2), SQL_C_WCHAR, 64, wide(u"30") + "\0\0/4"s},
        {{SQL_NUMERIC, 9, 6}, digitRecord("1000500", 1), SQL_C_CHAR, 5, "1.00\0/6 [01004]"s},
    });
}

/// The text of a decimal value with the magnitude and scale that a server sends, written out digit by digit: no zero
/// in front of the point unless the value is zero, and the fraction padded to the scale unless zeros are trimmed.
std::string decimalText(std::uint64_t magnitude, int scale, bool negative, bool padded) {
    std::string digits = std::to_string(magnitude);
    // Zeros in front guarantee one digit before the point: 1 at scale 4 becomes 00001, which
    // splits into 0 and 0001 and ends as .0001.
    if (digits.size() <= static_cast<std::size_t>(scale)) {
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    }
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(scale));
    std::string fraction = digits.substr(whole.size());
    if (!padded || magnitude == 0) {
        fraction.erase(fraction.find_last_not_of('0') + 1);
    }
    // Zero keeps the 0 before its point and shows no sign, even when the record is negative.
    if (magnitude == 0) {
        return padded && scale > 0 ? "0." + std::string(static_cast<std::size_t>(scale), '0') : "0";
    }
    if (whole == "0") {
        whole.clear();
    }
    return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

TEST_F(SqlToCTest, DecimalTextShowsEveryDigitAtEveryScale) {
    struct Row {
        std::uint64_t magnitude;
        int scale;
        bool negative;
    };
    std::vector<Row> rows = {
        {0, 0, false},
        {0, 4, false},
        {0, 4, true},
        {1, 4, false},
        {5000, 4, true},
        {15000, 4, false},
        {123456789, 0, true},
        {999999999999999999, 18, false},
        {999999999999999999, 0, true},
        {100000000000000000, 17, true},
        {10, 1, false},
        {1, 18, true},
    };
    std::mt19937_64 random(20240229);
    for (int round = 0; round < 3000; ++round) {
        const int scale = static_cast<int>(random() % 19);
        // Short magnitudes as often as long ones, so that leading and trailing zeros of the fraction come up.
        const std::uint64_t magnitude = random() % (std::uint64_t{1} << (random() % 60));
        rows.push_back({magnitude, scale, random() % 2 == 0});
    }
    // The longest text has a sign, a point and 18 digits, so 21 bytes with the terminator. The
    // second room tried is an exact fit.
    constexpr std::size_t capacity = 24;
    for (const bool trimmed : {false, true}) {
        settings.trimTrailingZeros = trimmed;
        for (const Row& row : rows) {
            const std::string digits = std::to_string(row.magnitude);
            // The record takes the place of the point counted from the first digit: 15000 at scale
            // 4 has five digits, so 5 - 4 = 1 and the value is 1.5.
            const Value value = digitRecord(digits, static_cast<int>(digits.size()) - row.scale, row.negative);
            const std::string text = decimalText(row.magnitude, row.scale, row.negative, !trimmed);
            const SqlDescription column{SQL_DECIMAL, 18, static_cast<std::int16_t>(row.scale)};
            for (const std::size_t room : {capacity, text.size() + 1}) {
                piece.reset();
                EXPECT_EQ(next(column, value, SQL_C_CHAR, room), text + "\0/"s + std::to_string(text.size()))
                    << row.magnitude << " at scale " << row.scale << (trimmed ? ", trimmed" : "");
            }
        }
    }
}

TEST_F(SqlToCTest, ValuesBecomeNumbersStructuresAndBytes) {
    // Hour 24 becomes midnight of the next day, which here also moves the month. A binary target
    // gets the form of the column's type, not of the value: the text 258 in an integer column is
    // 02 01 00 00, and the decimal -12.30 is packed as 01 23 0D.
    check({
        {{SQL_VARCHAR}, "12a", SQL_C_SLONG, 4, "[22018]"},
        {{SQL_TINYINT, 3, 0, true}, std::uint8_t{200}, SQL_C_TINYINT, 1, "200/1"},
        {{SQL_DOUBLE}, -2.5, SQL_C_SSHORT, 2, "-2/2 [01S07]"},
        {{SQL_INTERVAL_DAY}, "INTERVAL -'3' DAY", SQL_C_SLONG, 4, "-3/4"},
        {{SQL_INTERVAL_DAY}, "INTERVAL ' -3' DAY", SQL_C_SLONG, 4, "-3/4"},
        {{SQL_TYPE_TIMESTAMP}, "2024-02-29 10:00:00", SQL_C_TYPE_DATE, 6, "2024/2/29/6 [01S07]"},
        {{SQL_TYPE_TIMESTAMP}, SQL_TIMESTAMP_STRUCT{2024, 1, 31, 24}, SQL_C_TYPE_TIMESTAMP, 16, "2024/2/1 0:0:0+0/16"},
        {{SQL_TYPE_TIME}, TimeWithFraction{1, 2, 3, 4}, SQL_C_TYPE_TIME, 6, "1:2:3/6 [01S07]"},
        {{SQL_DECIMAL, 4, 2}, digitRecord("123", 2, true), SQL_C_BINARY, 3, "\x01\x23\x0D/3"},
        {{SQL_INTEGER}, "258", SQL_C_BINARY, 4, "\2\1\0\0/4"s},
        {{SQL_INTEGER}, 258, SQL_C_BINARY, 3, "[22003]"},
        {{SQL_GUID}, someGuid, SQL_C_BINARY, 15, "[22003]"},
        {{SQL_INTERVAL_DAY}, "'3'", SQL_C_BINARY, 64, "[07006]"},
        {{SQL_WCHAR}, u"6BA7B810-9DAD-11D1-80B4", SQL_C_GUID, 16, "[22018]"},
    });

    struct : NativeBinaryForms {
        bool isSqlTypeSupported(SQLSMALLINT sqlType) const override { return sqlType == SQL_DECIMAL; }
    } native;
    // From here on decimals count as having a native binary form, so the bytes pass unchanged
    // instead of being packed.
    settings.nativeBinaryForms = &native;
    check({{{SQL_DECIMAL, 38}, binary("\xC1\x02"), SQL_C_BINARY, 2, "\xC1\x02/2"}});
}

TEST_F(SqlToCTest, NumbersAndLiteralsBecomeIntervals) {
    // Four ways to say minus 26 hours: a whole number, -26.00, and two literals, the last being 24
    // + 2 hours. The sign goes into its own field, so the hours stay positive.
    const std::tuple<SqlDescription, Value> rows[] = {
        {{SQL_INTEGER}, -26},
        {{SQL_DECIMAL, 5, 2}, digitRecord("2600", 2, true)},
        {{SQL_WVARCHAR}, u"INTERVAL '-26' HOUR"},
        {{SQL_INTERVAL_DAY_TO_HOUR}, "INTERVAL -'1 2' DAY TO HOUR"},
    };
    for (const auto& [column, value] : rows) {
        SQL_INTERVAL_STRUCT interval{};
        const BaseOutString output(&interval, 0, nullptr);
        EXPECT_EQ(convertSqlToC(context, column, SQL_C_INTERVAL_HOUR, value.source(), output, piece), Status::Ok);
        EXPECT_EQ(interval.interval_type, SQL_IS_HOUR);
        EXPECT_EQ(interval.interval_sign, SQL_TRUE);
        EXPECT_EQ(interval.intval.day_second.hour, 26U);
    }
}

TEST_F(SqlToCTest, NumericStructureHoldsWhatFits128Bits) {
    const std::string largest = "340282366920938463463374607431768211455";
    EXPECT_EQ(numeric("12.345", {{10, 2}}), "10,2 +1234 [01S07]");
    EXPECT_EQ(numeric("-12.5", {{10, 4}}), "10,4 -125000");
    EXPECT_EQ(numeric("-0.001", {{10, 2}}), "10,2 +0 [01S07]");
    EXPECT_EQ(numeric("0", {{2, 2}}), "2,2 +0");
    EXPECT_EQ(numeric("1000", {{5, 2}}), "[22003]");
    EXPECT_EQ(numeric(largest), "39,0 +" + largest);
    EXPECT_EQ(numeric("340282366920938463463374607431768211456"), "[22003]");
    EXPECT_EQ(numeric("4E38"), "[22003]");
    EXPECT_EQ(numeric("1E40"), "[22003]");
    EXPECT_EQ(numeric(largest + ".5"), "39,0 +" + largest + " [01S07]");
    // Thirty-nine nines would exceed 2^128 - 1, so the number keeps 38 digits and with them scale
    // 37.
    EXPECT_EQ(numeric("9." + std::string(40, '9')), "38,37 +" + std::string(38, '9') + " [01S07]");
    EXPECT_EQ(numeric("0.0012"), "4,4 +12");
    // The scale stops at 39, so of 15 at scale 40 the 5 is lost.
    EXPECT_EQ(numeric("1.5E-39"), "39,39 +1 [01S07]");
    EXPECT_EQ(numeric("1E-40"), "1,0 +0 [01S07]");
    EXPECT_EQ(numeric(1.2e5), "6,0 +120000");
    settings.usePositiveScale = false;
    EXPECT_EQ(numeric(1.2e5), "2,-4 +12");
    EXPECT_EQ(numeric(1e200), "[22003]");
}

TEST_F(SqlToCTest, PiecesJoinToTheWholeValue) {
    const Value text = u"abcdefgh\u20ACijklmnopq";
    // Nine bytes fit before the terminator, which splits the three bytes of U+20AC between two
    // pieces; joined, they are whole again. The length is what was left before the call: 20, then
    // 20 - 9 = 11, then 2.
    EXPECT_EQ(next({SQL_WVARCHAR}, text, SQL_C_CHAR, 10), "abcdefgh\xE2\0/20 [01004]"s);
    EXPECT_EQ(next({SQL_WVARCHAR}, text, SQL_C_CHAR, 10), "\x82\xACijklmno\0/11 [01004]"s);
    EXPECT_EQ(next({SQL_WVARCHAR}, text, SQL_C_CHAR, 100), "pq\0/2"s);

    piece.reset();
    EXPECT_EQ(next({SQL_WVARCHAR}, u"abc", SQL_C_WCHAR, 7), wide(u"ab") + "\0\0/6 [01004]"s);
    EXPECT_EQ(next({SQL_WVARCHAR}, u"abc", SQL_C_WCHAR, 7), wide(u"c") + "\0\0/2"s);

    piece.reset();
    const Value bytes = binary("\x0A\x1B\x2C");
    // Twelve bytes would hold five characters and a terminator, but the digits of a byte stay
    // together, so two bytes are shown.
    EXPECT_EQ(next({SQL_BINARY}, bytes, SQL_C_WCHAR, 12), wide(u"0A1B") + "\0\0/12 [01004]"s);
    EXPECT_EQ(next({SQL_BINARY}, bytes, SQL_C_WCHAR, 12), wide(u"2C") + "\0\0/4"s);
}

TEST_F(SqlToCTest, ConvertedTextNeverOutlivesItsValueOrItsCType) {
    const Value first(ValueKind::Text, "\xE9\xE9", latin1);
    EXPECT_EQ(next({SQL_VARCHAR}, first, SQL_C_CHAR, 0), "/4 [01004]");
    // No reset comes before this call, yet the UTF-8 text made for the first C type must not be
    // used again: it would give C3 A9 in place of E9 00.
    EXPECT_EQ(next({SQL_VARCHAR}, first, SQL_C_WCHAR, 4), "\xE9\0\0\0/4 [01004]"s);
    piece.reset();
    EXPECT_EQ(next({SQL_VARCHAR}, Value(ValueKind::Text, "\xFC\xFC", latin1), SQL_C_WCHAR, 4), "\xFC\0\0\0/4 [01004]"s);
}

TEST_F(SqlToCTest, RefusalNamesTheColumnAndBothTypes) {
    SQLINTEGER number = 0;
    const BaseOutString output(&number, 0, nullptr);
    EXPECT_EQ(convertSqlToC(context, {.sqlType = SQL_GUID, .number = 7}, SQL_C_LONG, ValueSource::of(someGuid), output,
                            piece),
              Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ConvertMessage::ColumnTypeNotConvertible));
    // The numbers are the column, SQL_GUID as -11 and SQL_C_LONG as 4.
    EXPECT_THAT(errors.texts(), ElementsAre(testing::ContainsRegex("7 .* -11, .* 4")));
}

} // namespace
} // namespace vantorel::test
