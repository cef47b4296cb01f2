/*
 * Checks the conversions between numbers and text, decimal and hexadecimal, at the points where
 * they could overflow, truncate or misread. Decimal input goes through parsed(), which turns
 * either outcome into a string, so that one table can hold numbers and reasons for failure side by
 * side. Writers are given buffers that just fit or are slightly too small, and a result of 0 tells
 * that the number did not fit.
 */
#include "support/text/decimal.h"
#include "support/text/hex.h"
#include "support/text/messages.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;

constexpr auto outOfRange = "out of range";
constexpr auto notANumber = "not a number";

/// The number that a text gives, or the reason why it gives none.
template <typename Number, typename Char>
std::string parsed(const Char* text) {
    const CapturedErrors errors;
    // An unlikely result serves as a marker: after a failed conversion it must still be there,
    // which shows that the target is left untouched.
    Number number = 77;
    if (succeeded(convert(text, &number))) {
        return std::to_string(number);
    }
    EXPECT_EQ(number, Number{77});
    // The call at(0) throws when a conversion fails without reporting a message, so a silent
    // failure fails the test as well.
    const MessageId reason = errors.numbers().at(0);
    return reason == TextMessage::NumberOutOfRange ? outOfRange : reason == TextMessage::NotANumber ? notANumber : "?";
}

template <typename Number>
void expectLimits(const std::string& below, const std::string& above) {
    for (const Number limit : {std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max()}) {
        EXPECT_EQ(parsed<Number>(DecimalText(limit).c_str()), std::to_string(limit));
        EXPECT_EQ(parsed<Number>(DecimalTextW(limit).c_str()), std::to_string(limit));
    }
    // An unsigned type rejects the minus sign itself, so "-1" is not a number for it rather than
    // one that is out of range.
    EXPECT_EQ(parsed<Number>(below.c_str()), std::is_signed_v<Number> ? outOfRange : notANumber) << below;
    EXPECT_EQ(parsed<Number>(above.c_str()), outOfRange) << above;
}

TEST(Decimal, EveryTypeEndsAtItsLimits) {
    expectLimits<std::int8_t>("-129", "128");
    expectLimits<std::uint8_t>("-1", "256");
    expectLimits<std::int16_t>("-32769", "32768");
    expectLimits<std::uint16_t>("-1", "65536");
    expectLimits<std::int32_t>("-2147483649", "2147483648");
    expectLimits<std::uint32_t>("-1", "4294967296");
    expectLimits<std::int64_t>("-9223372036854775809", "9223372036854775808");
    expectLimits<std::uint64_t>("-1", "18446744073709551616");
}

TEST(Decimal, EightBitTextIsReadMoreLenientlyThanUtf16) {
    // The 8-bit reader skips blanks and plus signs in any mixture and takes a text without digits
    // as 0. The UTF-16 readers reject empty text and repeated signs; the unsigned one also rejects
    // a blank before the sign, which the signed one accepts. Blanks between digits are an error
    // for all, and leading zeros do not count towards an overflow.
    const struct {
        std::string text, narrowUnsigned, wideUnsigned, wideSigned;
    } cases[] = {
        {"+ 42 ", "42", "42", "42"},
        {" +42", "42", notANumber, "42"},
        {"++ +7", "7", notANumber, notANumber},
        {"", "0", notANumber, notANumber},
        {" ", "0", notANumber, notANumber},
        {"12 3", notANumber, notANumber, notANumber},
        {"x", notANumber, notANumber, notANumber},
        {"- 5", notANumber, notANumber, "-5"},
        {"+-5", notANumber, notANumber, notANumber},
        {"0000000000000000000000009", "9", "9", "9"},
    };
    for (const auto& [text, narrowUnsigned, wideUnsigned, wideSigned] : cases) {
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(parsed<std::uint32_t>(text.c_str()), narrowUnsigned) << text;
        EXPECT_EQ(parsed<std::uint32_t>(wide.c_str()), wideUnsigned) << text;
        EXPECT_EQ(parsed<std::int32_t>(wide.c_str()), wideSigned) << text;
    }
}

TEST(Decimal, WriterAnswersZeroWhenTheNumberDoesNotFit) {
    char narrow[5];
    char16_t wide[2];
    // Five digits fill the buffer to the last place without a terminator, so the returned count is
    // the only mark of the end.
    EXPECT_EQ(std::string_view(narrow, convert(narrow, 12345)), "12345");
    EXPECT_EQ(convert(narrow, -12345), 0U);
    EXPECT_EQ(convert(wide, 100), 0U);
    // The minus sign 0x002D and the digit 0x0035 come out with their bytes exchanged.
    EXPECT_EQ(std::u16string_view(wide, convertUTF16Swap(wide, -5)), u"\x2D00\x3500");
}

TEST(Decimal, FieldsOfAFixedWidth) {
    using enum FieldAlignment;
    // The result counts digits without the sign, so -42 gives 2, and it is 0 for a blank or
    // starred field. Zero leaves the field blank. The last number has 11 digits and would fit in
    // 12 places, yet it gives two blanks and ten asterisks.
    const struct {
        std::int64_t number;
        FieldAlignment alignment;
        std::string_view field;
        std::size_t digits;
    } cases[] = {
        {42, Right, "   42", 2}, {42, Left, "42   ", 2},     {-42, Right, "  -42", 2},
        {0, Right, "     ", 0},  {-12345, Left, "*****", 0}, {12345678901, Right, "  **********", 0},
    };
    for (const auto& [number, alignment, field, digits] : cases) {
        // The extra place is for the terminator, and the filling of "x" betrays any position that
        // is not written.
        std::vector<char> target(field.size() + 1, 'x');
        EXPECT_EQ(convertToField(target, number, alignment), digits);
        EXPECT_EQ(target.data(), field);
    }
}

TEST(Hex, WritesOverItsOwnInput) {
    char narrow[5] = "\x0A\xFF";
    // Input and output start at the same address. Written from the front, the digits "0A" would
    // overwrite the byte 0xFF before it is read.
    EXPECT_EQ(hexify(narrow, bytesOf(narrow, 2)), 4U);
    EXPECT_STREQ(narrow, "0AFF");
    // In little-endian memory this unit is the bytes 0A FF. The length returned below is in bytes:
    // 4 digits of 2 bytes each.
    char16_t wide[5] = {0xFF0A};
    EXPECT_EQ(wideHexify(wide, bytesOf(wide, 2)), 8U);
    EXPECT_EQ(wide, u"0AFF"sv);

    EXPECT_EQ(hexify(narrow, 0x1F, 4), 4U);
    EXPECT_STREQ(narrow, "001F");
    // Zero still gives one digit at a minimum width of 0. The next number needs five digits and a
    // terminator, one place more than there is.
    EXPECT_EQ(hexify(narrow, 0, 0), 1U);
    EXPECT_EQ(hexify(narrow, 0x12345, 0), 0U);
}

TEST(Hex, ReadsEitherCaseAndNothingElse) {
    CapturedErrors errors;
    std::byte bytes[4] = {};
    // An odd last digit is the high half of its byte, so "F" becomes 0xF0.
    ASSERT_EQ(dehexify(bytes, "0aF"), Status::Ok);
    EXPECT_EQ(charsOf(bytes), "\x0A\xF0\0\0"sv);
    std::size_t written = 0;
    // Five digits give the three bytes 20 41 20. The filler goes in front of them, so the target
    // is full and written is 4.
    ASSERT_EQ(dehexify(bytes, "20412", std::byte{0x20}, written), Status::Ok);
    EXPECT_EQ(charsOf(bytes).substr(0, written), "  A ");

    // The low byte of U+0141 is 0x41, the code of "A", so the unit must be checked before it is
    // narrowed.
    EXPECT_EQ(wideDehexify(bytes, u"0\u0141"), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::NotHexadecimal));
    EXPECT_TRUE(isHexString("12ab"));
    EXPECT_FALSE(isHexString("12 ab"));
}

} // namespace
} // namespace vantorel::test
