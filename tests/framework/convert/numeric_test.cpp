/*
 * Runs tables of rows through one path: a value goes to convertNumericValue with a target kind,
 * rules, capacity and code page, and the status and written bytes come back as one string to
 * compare. A bracketed SQLSTATE stands alone for a failure and follows the value for a warning.
 * Settings changed inside a test hold for its later rows, so the order of checks matters. The last
 * tests call the digit and magnitude helpers directly and hold formatScaledInteger against the
 * general path on generated numbers.
 */
#include "framework/convert/digit_fields.h"
#include "framework/convert/number_text.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/convert/numeric_magnitude.h"
#include "tests/framework/convert/conversion_fixture.h"

#include <cfloat>
#include <limits>
#include <random>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using enum ValueKind;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double quietNan = std::numeric_limits<double>::quiet_NaN();

constexpr ConversionRules fetching{ConversionDirection::ToApplication, TruncationMode::Warn};
constexpr ConversionRules sending{};

// The rules come in by value, so the shared constants stay as they are.
constexpr ConversionRules withLimits(ConversionRules rules, std::size_t precision, int scale) {
    rules.precision = precision;
    rules.scale = scale;
    return rules;
}

struct Case {
    Value value;
    ValueKind target;
    std::string expected;
    ConversionRules rules = fetching;
    std::size_t capacity = sizeof(DecimalDigitRecord);
    std::int32_t codePage = utf8;
};

class NumericTest : public ConversionTest {
protected:
    std::string convert(const Case& row) {
        std::vector<std::byte> room(row.capacity);
        std::size_t length = 0;
        const Status status = convertNumericValue(
            context, row.value.source(), {row.target, room.data(), room.size(), row.codePage}, row.rules, length);
        if (failed(status)) {
            return outcome(status);
        }
        // The reported length is that of the whole text and can exceed the room, so the view below
        // is held to the room and the excess is spelled out: -12.345 in five bytes shows as "-12.3
        // of 7".
        const std::string excess = length > room.size() ? " of " + std::to_string(length) : "";
        return outcome(status, show(row.target, ByteView(room).first(std::min(length, room.size()))) + excess);
    }

    void check(std::initializer_list<Case> rows) {
        for (const Case& row : rows) {
            EXPECT_EQ(convert(row), row.expected) << "row " << &row - rows.begin();
        }
    }
};

TEST_F(NumericTest, BoundsOfEachIntegerTypeHoldExactly) {
    // The bounds are text because values just outside, such as 18446744073709551616, fit no 64-bit
    // integer.
    const struct {
        ValueKind kind;
        const char *below, *lowest, *highest, *above;
    } bounds[] = {
        {Bit, "-1", "0", "1", "2"},
        {Int8, "-129", "-128", "127", "128"},
        {UInt8, "-1", "0", "255", "256"},
        {Int16, "-32769", "-32768", "32767", "32768"},
        {UInt16, "-1", "0", "65535", "65536"},
        {Int32, "-2147483649", "-2147483648", "2147483647", "2147483648"},
        {UInt32, "-1", "0", "4294967295", "4294967296"},
        {Int64, "-9223372036854775809", "-9223372036854775808", "9223372036854775807", "9223372036854775808"},
        {UInt64, "-1", "0", "18446744073709551615", "18446744073709551616"},
    };
    for (const auto& [kind, below, lowest, highest, above] : bounds) {
        check({{below, kind, "[22003]"}, {lowest, kind, lowest}, {highest, kind, highest}, {above, kind, "[22003]"}});
    }
    // 2^63 is one above the largest Int64 and exact as a double, so it must be refused there but
    // accepted as UInt64, while UINT64_MAX rounds up to 2^64 as a Double. UInt8 turns -0.5 into 0
    // with a warning, whereas Bit refuses it. A Bit source holding 2 is unreadable, hence 22018.
    check({
        {INT64_MIN, Text, "-9223372036854775808"},
        {UINT64_MAX, Text, "18446744073709551615"},
        {UINT64_MAX, Int64, "[22003]"},
        {UINT64_MAX, Double, "18446744073709551616"},
        {-0x1p63, Int64, "-9223372036854775808"},
        {0x1p63, Int64, "[22003]"},
        {0x1p63, UInt64, "9223372036854775808"},
        {0x1p64, UInt64, "[22003]"},
        {-0.5, Bit, "[22003]"},
        {-0.5, UInt8, "0 [01S07]"},
        {3.4028235e38, Real, "3.4028235e+38"},
        {3.5e38, Real, "[22003]"},
        {Value(Bit, "\x02"), Int32, "[22018]"},
    });
}

TEST_F(NumericTest, TextIsReadByTheNumberGrammar) {
    // A digit record is shown as a fraction and a power of ten without outer zeros: .00120300
    // becomes 0.1203e-2. An exponent of 32767 is still read, so 10E32767 is out of range and not
    // malformed, while 1E-400 sinks to 0. The split literals keep \0 from joining the digit after
    // it into one octal escape.
    check({
        {" -12.50E+1 ", Int32, "-125"},
        {"+ 007", Int32, "7"},
        {"-0.00", DigitRecord, "0.0e1"},
        {"0E32767", Int32, "0"},
        {".00120300", DigitRecord, "0.1203e-2"},
        {"1200.", DigitRecord, "0.12e4"},
        {"100.001", DigitRecord, "0.100001e3"},
        {"0.12345678901234567", Double, "0.1234567890123456"},
        {"1E-400", Double, "0"},
        {"2E308", Double, "[22003]"},
        {"10E32767", Double, "[22003]"},
        {"0.001E-32768", Double, "[22003]"},
        {"1" + std::string(1500, '0') + "E-1500", Int32, "1"},
        {u"\u3000 42\t", Int32, "42"},
        {Value(Text,
               "\0 \0-\0"
               "7"s,
               utf16Be),
         Int32, "-7"},
        {Value(Text, "7\0\0\0"s, utf32Le), Int32, "7"},
        {Value(Text, "\x60\xF1\xF2\x40", ebcdic), Int32, "-12"},
        {u"5" + std::u16string(2000, u' '), Int32, "5"},
        {Value(Text, "\xF5" + std::string(2000, '\x40'), ebcdic), Int32, "5"},
    });
    // Each of these must give 22018 rather than a wrong value. U+0131 has 0x31, the code of 1, as
    // its low byte, so narrowing it unchecked would read 11. Cutting the text after 1024 zeros
    // would lose the 7 and give a plausible 0.
    const Value unreadable[] = {"12a",
                                "",
                                " ",
                                "-",
                                ".",
                                "1.2.3",
                                "1 2",
                                "1E",
                                "1E+",
                                "1E5x",
                                "E5",
                                "1E32768",
                                u"1\u0131",
                                std::string(1001, '1'),
                                std::u16string(1024, u'0') + u"7",
                                Value(Text, std::string(1024, '\xF0') + "\xF7", ebcdic)};
    for (const Value& text : unreadable) {
        EXPECT_EQ(convert({text, Double}), "[22018]") << "row " << &text - unreadable;
    }
}

TEST_F(NumericTest, PlainDigitsBecomeIntegersAsAnyOtherNumberText) {
    const std::string zeros(19, '0');
    // Leading zeros must not count towards the width. Nineteen digits fit UInt64, but twenty can
    // overflow it: 99999999999999999999 modulo 2^64 is 7766279631452241919, which would pass for a
    // result. UInt64 accepts -0, though UInt32 refuses -1.
    check({
        {"0", Int32, "0"},
        {"-0", Int32, "0"},
        {"+0", UInt8, "0"},
        {"-0", UInt64, "0"},
        {"+42", Int16, "42"},
        {"-42", Int64, "-42"},
        {" \t-42 ", Int32, "-42"},
        {"- 42", Int32, "-42"},
        {"007", Int8, "7"},
        {zeros + "42", Int32, "42"},
        {zeros + "9223372036854775807", Int64, "9223372036854775807"},
        {"9999999999999999999", Int64, "[22003]"},
        {"9999999999999999999", UInt64, "9999999999999999999"},
        {"99999999999999999999", UInt64, "[22003]"},
        {"-9223372036854775808", Int64, "-9223372036854775808"},
        {"-9223372036854775809", Int64, "[22003]"},
        {"-1", UInt32, "[22003]"},
        {"256", UInt8, "[22003]"},
        {"12.5", Int32, "12 [01S07]"},
        {"12.", Int32, "12"},
        {"12e1", Int32, "120"},
        {"12-", Int32, "[22018]"},
        {"+-1", Int32, "[22018]"},
        {"--1", Int32, "[22018]"},
        {"1 2", Int32, "[22018]"},
        {"١", Int32, "[22018]"},
        {u"42", Int32, "42"},
        {Value(Text, "\xF4\xF2", ebcdic), Int32, "42"},
    });
}

TEST_F(NumericTest, PlainDecimalTextBecomesADoubleFromItsFirstSixteenDigits) {
    // Digits past the sixteenth are dropped, not rounded, and one before the point turns into 0.
    // Leading zeros don't use up the sixteen, so the 1234 behind 28 zeros survives.
    check({
        {"0.14285714285714285", Double, "0.1428571428571428"},
        {"0.99999999999999999", Double, "0.9999999999999999"},
        {"123456789012345.67", Double, "123456789012345.6"},
        {"12345678901234567.5", Double, "12345678901234560"},
        {"1" + std::string(20, '0') + ".5", Double, "1e+20"},
        {"-0.00000000000000000000000000001234", Double, "-1.234e-29"},
        {"0." + std::string(400, '0') + "1", Double, "0"},
        {"1" + std::string(400, '0'), Double, "[22003]"},
        {"-0.0", Double, "0"},
        {"+.5", Double, "0.5"},
        {"5.", Double, "5"},
        {"-12", Double, "-12"},
        {"- 12", Double, "-12"},
        {"1.2.3", Double, "[22018]"},
        {"+-1", Double, "[22018]"},
        {std::string(1001, '1'), Double, "[22018]"},
    });
    // The setting also limits the digits taken from text: with three of them, -142.857 becomes
    // -142 without a warning.
    settings.doubleToStringPrecision = 3;
    check({{"0.14285714285714285", Double, "0.142"}, {"-142.857", Double, "-142"}});
}

TEST_F(NumericTest, LostFractionIsReportedByModeSourceAndVersion) {
    // Source and target decide together. When sending, a digit record of 1.5 is refused for Int32
    // but passes in silence for Int64, where text is refused for both, and a double passes for
    // Int32 but not for Bit.
    check({
        {"1.5", Int32, "1 [01S07]"},
        {"1.5", Int32, "1", {ConversionDirection::ToApplication, TruncationMode::Silent}},
        {"1.5", Int32, "[22001]", sending},
        {"1.5", Int64, "[22001]", sending},
        {digitRecord("15", 1), Int32, "[22001]", sending},
        {digitRecord("15", 1), Int64, "1", sending},
        {1.5, Int32, "1", sending},
        {0.5, Bit, "[22001]", sending},
    });
    settings.odbc2 = true;
    check({{"1.5", Int32, "1 [01S07]", sending}, {1.5, Int32, "1 [01S07]", sending}});
}

TEST_F(NumericTest, NumbersBecomeText) {
    constexpr ConversionRules silent{ConversionDirection::ToApplication, TruncationMode::Silent};
    // Zeros that pad to the scale may be left off when room runs out, without counting as a cut.
    // The whole part is not cut: -12.345 gives -12.3 in five bytes but 22003 in two. A double
    // turns to exponent form when plain digits don't fit: 1e20 needs 21 characters, so ten bytes
    // get 1E20. If that is too long, its fraction is shortened and the exponent kept. The
    // signaling NaN is built from bytes, since passing it as a double may quiet it.
    check({
        {"0.5", Text, ".5"},
        {"-0.025", Text, "-.025"},
        {digitRecord("00123", 5), Text, "123.00", withLimits(silent, 0, 2)},
        {digitRecord("0", -3, true), Text, "0.0000", withLimits(silent, 0, 4)},
        {"0.05", Text, ".0500", withLimits(silent, 0, 4)},
        {"12.5", Text, "12.50", withLimits(silent, 0, 4), 5},
        {"-12.345", Text, "-12.3 of 7", silent, 5},
        {"-12.345", Text, "[22003]", silent, 2},
        {1200, Text, "[22001]", sending, 3},
        {1.0 / 3, Text, ".333333333333333"},
        {1.0f / 3, Text, ".3333333"},
        {1234568.5f, Text, "1234569"},
        {0.9999999999999999, Text, "1"},
        {100.0, Text, "100"},
        {1e20, Text, "1E20", silent, 10},
        {1e20, Text, "100000000000000000000", silent, 22},
        {-2e-30, Text, "-2E-30", silent, 22},
        {DBL_MAX, Text, "1.79769313486232E308", silent, 22},
        {DBL_TRUE_MIN, Text, "4.94065645841247E-324", silent, 22},
        {1.23456e20, Text, "1.23E20 of 10", silent, 7},
        {1.23456e20, Text, "[22003]", silent, 4},
        {123.456, Text, "123.4 of 7", silent, 5},
        {-0.0, Text, "-0"},
        {-infinity, Text, "-1.#INF"},
        {quietNan, Text, "1.#QNAN"},
        {Value(Double, "\1\0\0\0\0\0\xF0\x7F"s), Text, "1.#SNAN"},
        {-12, Text, wide(u"-12"), silent, 7, utf16Le},
        {-12, Text,
         "\0-\0"
         "1\0"
         "2"s,
         silent, 6, utf16Be},
        {7, Text,
         "\0\0\0"
         "7"s,
         silent, 4, utf32Be},
        {-1.5, Text, "\x60\xF1\x4B\xF5", silent, 4, ebcdic},
    });
    settings.doubleToStringPrecision = 17;
    check({{0.1, Text, ".10000000000000001"}, {"0.12345678901234567", Double, "0.12345678901234566"}});
}

TEST_F(NumericTest, CountingColumnSizesInCharactersNeverEnlargesABuffer) {
    settings.columnSizeAsCharacter = true;
    // Six bytes hold three UTF-16 characters. Taken as six characters, the size would let 123456
    // write twelve bytes into a buffer of six.
    check({{123456, Text, "[22003]", fetching, 6, utf16Le},
           {1.25, Text, wide(u"1.2") + " [01S07]", fetching, 6, utf16Le}});
}

TEST_F(NumericTest, InfinityAndNanFitOnlyFloatingPointAndWholeText) {
    for (const double value : {infinity, -infinity, quietNan}) {
        for (const ValueKind kind : {Bit, Int32, UInt64, PackedDecimal, DigitRecord, Date, Time, Timestamp}) {
            check({{value, kind, "[22003]", withLimits(sending, 10, 0)}});
        }
        // The shortest of these texts, 1.#INF, has six characters, and a cut form would no longer
        // say what the value is.
        check({{value, Text, "[22003]", sending, 5}});
    }
    check({{infinity, Real, "inf"}});
}

TEST_F(NumericTest, DigitRecordKeepsToPrecisionAndScale) {
    // Precision 5 with scale 2 leaves three digits before the point, so 1000 is refused while
    // 12.345 merely loses its last digit. Scale -2 counts in hundreds: 1250 loses its 50 when
    // sending but is refused when fetching, and 99 is refused rather than stored as 0.
    check({
        {"12.345", DigitRecord, "0.1234e2 [01S07]", withLimits(fetching, 5, 2)},
        {"12.345", DigitRecord, "[22001]", withLimits(sending, 5, 2)},
        {12.345, DigitRecord, "0.1234e2", withLimits(sending, 5, 2)},
        {-0.001, DigitRecord, "0.0e1", withLimits(sending, 5, 2)},
        {1000, DigitRecord, "[22003]", withLimits(sending, 5, 2)},
        {0, DigitRecord, "0.0e1", withLimits(sending, 2, 2)},
        {1200, DigitRecord, "0.12e4", withLimits(fetching, 2, -2)},
        {1250, DigitRecord, "[22003]", withLimits(fetching, 2, -2)},
        {1250, DigitRecord, "0.12e4", withLimits(sending, 2, -2)},
        {99, DigitRecord, "[22003]", withLimits(sending, 2, -2)},
    });
    // Rounding can carry, so precision has to be judged after it: 999.995 becomes 1000.00, whose
    // six digits fit precision 6 but not 5.
    settings.roundHalfUp = true;
    check({
        {12.345, DigitRecord, "0.1235e2", withLimits(sending, 5, 2)},
        {12.344, DigitRecord, "0.1234e2", withLimits(sending, 5, 2)},
        {digitRecord("12995", 2), DigitRecord, "0.13e2", withLimits(sending, 5, 2)},
        {-0.005, DigitRecord, "-0.1e-1", withLimits(sending, 5, 2)},
        {999.995, DigitRecord, "0.1e4", withLimits(sending, 6, 2)},
        {999.995, DigitRecord, "[22003]", withLimits(sending, 5, 2)},
    });
}

TEST_F(NumericTest, PackedDecimalHasItsSignLast) {
    // Each digit takes half a byte and the sign the last half, C for plus and D for minus. An even
    // precision is filled up with a leading zero, so -12.30 is 01 23 0D. The scale isn't in the
    // bytes, so reading them back needs the same limits.
    check({
        {"-12.3", PackedDecimal, "\x01\x23\x0D", withLimits(sending, 4, 2)},
        {"123.456", PackedDecimal, "\x12\x34\x5C", withLimits(sending, 5, 2)},
        {"100", PackedDecimal, "[22003]", withLimits(sending, 4, 2)},
        {Value(PackedDecimal, "\x01\x23\x0D"), Text, "-12.30", withLimits(fetching, 4, 2)},
        {Value(PackedDecimal, "\x1F\x2C"), Text, "[22018]"},
    });
}

TEST_F(NumericTest, DatesAndTimesCountAsDaysAndSeconds) {
    // Dates count as Julian day numbers, but the day begins at midnight, so noon adds .5. Times
    // count seconds: 1:02:03 is 3600 + 120 + 3 = 3723.
    check({
        {SQL_DATE_STRUCT{2000, 1, 1}, Int32, "2451545"},
        {2451545, Date, "2000/1/1"},
        {5, Date, "[22003]"},
        {SQL_TIME_STRUCT{1, 2, 3}, Int32, "3723"},
        {86399, Time, "23:59:59"},
        {86400, Time, "[22003]"},
        {SQL_TIMESTAMP_STRUCT{2000, 1, 1, 12}, Double, "2451545.5"},
        {"2451545.75", Timestamp, "2000/1/1 18:0:0+0"},
    });
}

TEST_F(NumericTest, MagnitudesReachTwoToThe128th) {
    // The sixteen bytes run from lowest to highest, so 2^64 is eight zero bytes and then a 1.
    const std::pair<std::string, std::string> magnitudes[] = {
        {"0", std::string(16, '\0')},
        {"18446744073709551616", std::string(8, '\0') + '\1' + std::string(7, '\0')},
        {"100000000000000000000000000000000000000", "\0\0\0\0\x40\x22\x8A\x09\x7A\xC4\x86\x5A\xA8\x4C\x3B\x4B"s},
        {"340282366920938463463374607431768211455", std::string(16, '\xFF')},
    };
    std::array<std::byte, SQL_MAX_NUMERIC_LEN> magnitude;
    for (const auto& [digits, bytes] : magnitudes) {
        char written[maxNumericDigits + 1];
        EXPECT_EQ(numericToDigits(bytesOf<char>(bytes), written), digits.size());
        EXPECT_EQ(written, digits);
        EXPECT_EQ(digitsToNumeric(digits, magnitude), Status::Ok);
        EXPECT_EQ(charsOf(magnitude), bytes);
    }
    // Appended zeros multiply by ten without being in the text: 12 with 17 of them is
    // 1200000000000000000. No digits at all mean 0.
    const struct {
        std::string_view digits;
        std::size_t appendedZeros;
        std::string bytes;
    } scaled[] = {
        {"9999999999999999999", 0, "\xFF\xFF\xE7\x89\x04\x23\xC7\x8A"s + std::string(8, '\0')},
        {"12", 17, "\0\0\x78\x62\xA4\x41\xA7\x10"s + std::string(8, '\0')},
        {"4294967296", 0, "\0\0\0\0\1"s + std::string(11, '\0')},
        {"1", 19, "\0\0\xE8\x89\x04\x23\xC7\x8A"s + std::string(8, '\0')},
        {"", 0, std::string(16, '\0')},
    };
    for (const auto& [digits, appendedZeros, bytes] : scaled) {
        EXPECT_EQ(digitsToNumeric(digits, magnitude, appendedZeros), Status::Ok);
        EXPECT_EQ(charsOf(magnitude), bytes) << digits << " and " << appendedZeros << " zeros";
    }
    // 2^128 is the first value to be refused. Appended zeros must be part of that check, as 1 with
    // 39 of them exceeds it too.
    EXPECT_EQ(outcome(digitsToNumeric("340282366920938463463374607431768211456", magnitude)), "[22003]");
    EXPECT_EQ(outcome(digitsToNumeric("1", magnitude, 39)), "[22003]");
}

/// The text of a scaled integer as the general path writes it: its digits as a record, then formatted.
std::optional<std::string> generalText(std::uint64_t magnitude, bool negative, int scale, int paddedScale,
                                       std::size_t room) {
    // Just the lower eight bytes receive the magnitude, so the upper eight must start as zero.
    std::array<std::byte, SQL_MAX_NUMERIC_LEN> bytes{};
    storeUnaligned(bytes.data(), magnitude);
    DecimalDigitRecord record;
    numericToDigitRecord(bytes, scale, negative, record);
    std::string text(room, '#');
    const std::optional<NumberText> written = formatDecimalText(readDigitRecord(&record), paddedScale, text);
    if (!written || written->truncated()) {
        return std::nullopt;
    }
    text.resize(written->written);
    return text;
}

TEST(ScaledIntegerTextTest, WholeTextIsTheGeneralPathsAndTooLittleRoomIsRefused) {
    struct Number {
        std::uint64_t magnitude;
        bool negative;
        int scale;
    };
    std::vector<Number> numbers = {
        {0, false, 0},
        {0, true, 4},
        {1, true, 4},
        {5000, false, 4},
        {10000, true, 4},
        {12345, false, 0},
        {1000000, false, 0},
        {std::numeric_limits<std::uint64_t>::max(), true, 0},
        {std::numeric_limits<std::uint64_t>::max(), false, 19},
        {1, false, 19},
        {9999999999999999999ULL, true, 19},
        {4294967296, false, 5},
        {4294967295, true, 10},
        // The edges of the pieces of eight digits in which the digits are written.
        {99999999, false, 0},
        {100000000, true, 8},
        {9999999999999999, false, 8},
        {10000000000000000, false, 16},
        {12345678901234567, true, 9},
        {10000000000000000000ULL, false, 1},
    };
    // After 10^18 the last product is 10^19, which still fits 64 bits; a limit one power higher
    // would let it wrap.
    for (std::uint64_t power = 1; power <= 1000000000000000000ULL; power *= 10) {
        for (const std::uint64_t magnitude : {power - 1, power, power + 1, 3 * power}) {
            numbers.push_back({magnitude, false, static_cast<int>(magnitude % (largestIntegerScale + 1))});
        }
    }
    std::mt19937_64 random(20261229);
    for (int round = 0; round < 20000; ++round) {
        // Short magnitudes as often as long ones, so that zeros at either end of the fraction come up.
        const std::uint64_t magnitude = random() >> (random() % 64);
        numbers.push_back({magnitude, random() % 2 == 0, static_cast<int>(random() % (largestIntegerScale + 1))});
    }
    for (const Number& number : numbers) {
        // Padding is tried absent, equal to the scale, beyond it and short of it.
        for (const int paddedScale : {0, number.scale, number.scale + 3, std::max(number.scale - 2, 0)}) {
            const std::optional<std::string> expected =
                generalText(number.magnitude, number.negative, number.scale, paddedScale, 64);
            ASSERT_TRUE(expected.has_value());
            SCOPED_TRACE(std::to_string(number.magnitude) + " at scale " + std::to_string(number.scale) +
                         ", padded to " + std::to_string(paddedScale));
            // With one character too few the buffer must keep its # marks, so the room has to be
            // judged before anything is written.
            for (const std::size_t room : {std::size_t{64}, expected->size(), expected->size() - 1}) {
                std::string text(room, '#');
                const std::optional<std::size_t> length =
                    formatScaledInteger(number.magnitude, number.negative, number.scale, paddedScale, text);
                if (room < expected->size()) {
                    EXPECT_FALSE(length.has_value());
                    EXPECT_EQ(text, std::string(room, '#'));
                    continue;
                }
                ASSERT_TRUE(length.has_value());
                EXPECT_EQ(text.substr(0, *length), *expected);
                EXPECT_EQ(text.substr(*length), std::string(room - *length, '#'));
            }
        }
    }
}

TEST(DigitFieldTest, NumberThatDoesNotFitShowsAsAsterisks) {
    // The fields lie end to end, 2 + 2 + 3 + 4 + 9 + 9 = 29 characters, so one that writes too
    // little leaves a blank. A number too wide gives asterisks, whereas -1 comes out as zeros.
    std::u16string text(29, u' ');
    formatTwoDigits(&text[0], 7);
    formatTwoDigits(&text[2], 100);
    formatThreeDigits(&text[4], 42);
    formatFourDigits(&text[7], 10000);
    formatNineDigits(&text[11], -1);
    formatNineDigits(&text[20], 1'000'000'000);
    EXPECT_EQ(text, u"07**042****000000000*********");

    char room[3];
    EXPECT_EQ(narrowUtf16ToAscii(room, bytesOf<char16_t>(u"a\u00E9bc")), "a*b");
}

} // namespace
} // namespace vantorel::test
