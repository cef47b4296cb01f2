/*
 * Checks the codecs between the server's byte formats and the driver's values: packed and zoned
 * decimals, DECFLOAT, hexadecimal floating point, and dates and times as text. Decimal formats
 * meet in DecimalDigitRecord, which keeps the digits as characters and the place of the decimal
 * point counted from the first digit. Decoders fill such a record from bytes, encoders turn it
 * back, and one table of DECFLOAT cases drives both directions and the text form. Helpers write
 * bytes as hexadecimal text so that expected values can be read in the test. Tests that expect
 * diagnostics use the fixture CodecErrors, whose list of errors grows during a test.
 */
#include "drda/types/value_codecs.h"

#include "framework/diag/out_string.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// Two hexadecimal digits make one byte, so "12345D" gives 12 34 5D. A single digit left over at
// the end is dropped, and empty text gives no bytes. std::stoi throws if it cannot read a pair,
// which fails the test.
std::vector<std::byte> bytesOfHex(std::string_view hex) {
    std::vector<std::byte> bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<std::byte>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

// The result uses capital letters, so expected strings must be written in capitals as well.
std::string hexOf(ByteView bytes) {
    std::string hex;
    for (const std::byte byte : bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[std::to_integer<unsigned>(byte) >> 4];
        hex += digits[std::to_integer<unsigned>(byte) & 0xF];
    }
    return hex;
}

// The count decides where the digits end; a terminator in the record is not relied on.
std::string digitsOf(const DecimalDigitRecord& record) {
    return {record.digits, record.digitCount};
}

// The point position counts from the left of the digits: "12345" with 3 is 123.45, "5" with 3 is
// 500, and "12345" with -2 is 0.0012345. Zeros that the digits do not show are implied on either
// side.
DecimalDigitRecord recordOf(std::string_view digits, int pointPosition, bool negative = false) {
    DecimalDigitRecord record;
    // The copy checks no bound, so a test must not pass more than DecimalDigitRecord::maxDigits
    // digits.
    std::memcpy(record.digits, digits.data(), digits.size());
    record.digitCount = static_cast<std::uint16_t>(digits.size());
    record.exponent = static_cast<std::int16_t>(pointPosition);
    record.negative = negative ? 1 : 0;
    // Decoded DECFLOAT records have 1 here. The encoder tests pass with 0, so a finite value is
    // encoded from its digits, point position and sign alone.
    record.exponentForm = 0;
    return record;
}

using CodecErrors = test::ErrorTest;

TEST(PackedDecimal, DecodesDigitsSignAndScale) {
    const auto packed = bytesOfHex("12345D");
    DecimalDigitRecord record;
    // Three bytes hold six half bytes: five digits and the sign. With scale 2 the point stands
    // after 5 - 2 = 3 digits.
    ASSERT_TRUE(drdaPackedToDigits(record, packed, 2));
    EXPECT_EQ(digitsOf(record), "12345");
    EXPECT_EQ(record.exponent, 3); // -123.45
    EXPECT_EQ(record.negative, 1);
    EXPECT_EQ(record.exponentForm, 0);

    // Only 0xD is negative.
    ASSERT_TRUE(drdaPackedToDigits(record, bytesOfHex("12345B"), 2));
    EXPECT_EQ(record.negative, 0);
    // An empty field has no half byte for the sign, so it is refused.
    EXPECT_FALSE(drdaPackedToDigits(record, {}, 0));
    // More digits than a record holds.
    const std::vector<std::byte> huge(DecimalDigitRecord::maxDigits, std::byte{0x11});
    // As many bytes as the record has digits would unpack to nearly twice that many digits, 2 *
    // maxDigits - 1.
    EXPECT_FALSE(drdaPackedToDigits(record, huge, 0));
}

TEST(PackedDecimal, EncodesWithinPrecisionAndScale) {
    std::array<std::byte, 4> packed{};
    // Precision 7 and scale 3 leave four places before the point, so 123.45 is padded on both
    // sides to 0123450. The sign half byte C completes the fourth byte.
    drdaDigitsToPacked(packed, recordOf("12345", 3), 7, 3);
    EXPECT_EQ(hexOf(packed), "0123450C");
    std::array<std::byte, 3> negative{};
    drdaDigitsToPacked(negative, recordOf("12345", 3, true), 5, 2);
    EXPECT_EQ(hexOf(negative), "12345D");
}

TEST(ZonedDecimal, DecodesAndRewritesTheSignZone) {
    CharacterConverter converter;
    // The buffer must be writable, because decoding changes it in place.
    auto zoned = bytesOfHex("F1F2D3");
    DecimalDigitRecord record;
    ASSERT_TRUE(drdaZonedToDigits(record, zoned, 0, 37, converter));
    EXPECT_EQ(digitsOf(record), "123");
    EXPECT_EQ(record.negative, 1);
    EXPECT_EQ(record.exponent, 3);
    // The zone of the last byte held the sign. Once D3 has become F3 the minus exists only in the
    // record, so decoding the same bytes again would give a positive number.
    EXPECT_EQ(hexOf(zoned), "F1F2F3");

    // EBCDIC digits under an ASCII CCSID, and ASCII digits.
    auto ebcdic = bytesOfHex("F4F5");
    ASSERT_TRUE(drdaZonedToDigits(record, ebcdic, 1, 1252, converter));
    EXPECT_EQ(digitsOf(record), "45");
    EXPECT_EQ(record.exponent, 1);
    auto positive = bytesOfHex("F1C2");
    // The zone C in the last byte is a plus sign, and C2 still yields the digit 2.
    ASSERT_TRUE(drdaZonedToDigits(record, positive, 0, 500, converter));
    EXPECT_EQ(digitsOf(record), "12");
    EXPECT_EQ(record.negative, 0);
    auto ascii = bytesOfHex("3435");
    ASSERT_TRUE(drdaZonedToDigits(record, ascii, 0, 1252, converter));
    EXPECT_EQ(digitsOf(record), "45");
}

TEST(ZonedDecimal, AFieldOfNoBytesFailsWithoutTouchingAnything) {
    CharacterConverter converter;
    auto buffer = bytesOfHex("D1F2");
    DecimalDigitRecord record;
    // The empty span begins between the two bytes. Code that looked for the sign at size - 1
    // without checking the size would reach D1 in front of the field and rewrite its zone.
    EXPECT_FALSE(drdaZonedToDigits(record, ByteSpan(buffer).subspan(1, 0), 0, 37, converter));
    EXPECT_EQ(hexOf(buffer), "D1F2");
}

TEST(ZonedDecimal, EncodesInTheZoneOfTheCcsid) {
    CharacterConverter converter;
    std::array<std::byte, 6> zoned{};
    // The span's size is the precision: six bytes take six digits, and the value is padded with
    // zeros to fill them.
    ASSERT_EQ(drdaDigitsToZoned(zoned, recordOf("1234", 2, true), 2, 37, converter), Status::Ok);
    EXPECT_EQ(hexOf(zoned), "F0F0F1F2F3D4"); // -12.34 in six digits, two after the point
    // "5" with the point after four digits is 5000. Two more zeros follow for the scale, and a
    // positive value ends in a plain digit of the CCSID.
    ASSERT_EQ(drdaDigitsToZoned(zoned, recordOf("5", 4), 2, 1252, converter), Status::Ok);
    EXPECT_EQ(hexOf(zoned), "353030303030"); // 5000.00
    std::array<std::byte, 4> fits{};
    ASSERT_EQ(drdaDigitsToZoned(fits, recordOf("5", 1), 2, 1208, converter), Status::Ok);
    EXPECT_EQ(hexOf(fits), "30353030"); // the zone of 1208 comes from its converter
}

// The bytes were computed with an independent encoder and checked against published encodings.
struct DecfloatCase {
    // Sixteen hexadecimal digits are the 8-byte format with up to 16 decimal digits, and 32 are
    // the 16-byte format with up to 34.
    const char* bytes;
    const char* digits;
    int pointPosition;
    bool negative;
    const char* text;
};

// In the first row the stored exponent is 396. Less the bias of 398 that is -2, and five digits
// with exponent -2 put the point after the third. The rows also reach the largest and smallest
// exponents, where an error of one would show.
constexpr DecfloatCase decfloatCases[] = {
    {"22300000000049C5", "12345", 3, false, "123.45"},
    {"223C0000000049C5", "12345", 6, false, "1.2345E5"},
    {"221C0000000049C5", "12345", -2, false, "1.2345E-3"},
    {"2240000000000005", "5", 3, false, "5E2"},
    {"2238000000000000", "0", 1, false, "0"},
    {"A238000000000000", "0", 1, true, "0"},
    {"A2300000000049C5", "12345", 3, true, "-123.45"},
    {"263D34B9C1E28E56", "1234567890123456", 17, false, "1.234567890123456E16"},
    {"77FCFF3FCFF3FCFF", "9999999999999999", 385, false, "9.999999999999999E384"},
    {"0000000000000001", "1", -397, false, "1E-398"},
    {"A2074000000000000000000000017BE5", "98765", 2, true, "-98.765"},
    {"2605934B9C1E28E56F3C127177823534", "1234567890123456789012345678901234", 24, false,
     "123456789012345678901234.5678901234"},
    {"77FFCFF3FCFF3FCFF3FCFF3FCFF3FCFF", "9999999999999999999999999999999999", 6145, false,
     "9.999999999999999999999999999999999E6144"},
};

TEST(Decfloat, DecodesPublishedEncodings) {
    for (const DecfloatCase& test : decfloatCases) {
        SCOPED_TRACE(test.bytes);
        const auto bytes = bytesOfHex(test.bytes);
        DecimalDigitRecord record;
        ASSERT_TRUE(drdaDecfloatToDigits(record, bytes));
        EXPECT_EQ(digitsOf(record), test.digits);
        EXPECT_EQ(record.exponent, test.pointPosition);
        EXPECT_EQ(record.negative != 0, test.negative);
        EXPECT_EQ(record.exponentForm, 1);
    }
}

TEST(Decfloat, EncodesRecordsToTheSameBytes) {
    for (const DecfloatCase& test : decfloatCases) {
        SCOPED_TRACE(test.bytes);
        const auto expected = bytesOfHex(test.bytes);
        std::vector<std::byte> bytes(expected.size());
        // The exponent has to survive as well as the value: 5E2 must come back as coefficient 5
        // with exponent 2, not as 500, and a negative zero must keep its sign bit.
        ASSERT_EQ(drdaDigitsToDecfloat(bytes, recordOf(test.digits, test.pointPosition, test.negative)), Status::Ok);
        EXPECT_EQ(hexOf(bytes), test.bytes);
    }
}

// A point inside or directly behind the digits gives plain notation. Otherwise the text has one
// digit before the point and an exponent one less than the point position: position 6 gives E5 and
// -2 gives E-3. A negative zero is written as "0", though its record keeps the sign.
TEST(Decfloat, WritesTheServersText) {
    for (const DecfloatCase& test : decfloatCases) {
        SCOPED_TRACE(test.bytes);
        std::array<char, 64> text{};
        SQLLEN length = 0;
        EXPECT_EQ(drdaDecfloatToText(BaseOutString(text.data(), text.size(), &length), bytesOfHex(test.bytes)),
                  DecfloatText::Written);
        EXPECT_STREQ(text.data(), test.text);
        EXPECT_EQ(length, static_cast<SQLLEN>(std::strlen(test.text)));
    }
}

TEST_F(CodecErrors, TextThatDoesNotFitIsLeftToTheCallerButSpecialValuesAreCut) {
    // "123.45" has six characters and needs a seventh byte for the terminator, so this buffer is
    // one byte short.
    std::array<char, 6> text{'x', 'x', 'x', 'x', 'x', 'x'};
    SQLLEN length = 0;
    EXPECT_EQ(drdaDecfloatToText(BaseOutString(text.data(), text.size(), &length), bytesOfHex("22300000000049C5")),
              DecfloatText::DoesNotFit);
    // Nothing was written and no error was raised, so the caller can still choose another form of
    // the number or report the failure itself.
    EXPECT_EQ(text[0], 'x');
    EXPECT_TRUE(errors.numbers().empty());

    EXPECT_EQ(drdaDecfloatToText(BaseOutString(text.data(), text.size(), &length), bytesOfHex("F800000000000000")),
              DecfloatText::Written);
    EXPECT_STREQ(text.data(), "-Infi");
    // The length is that of the whole "-Infinity", not of the five characters stored, so the
    // application can see how much room it needs. State 01004 is the warning for cut text.
    EXPECT_EQ(length, 9);
    EXPECT_EQ(errors.states(), std::vector<std::string>{"01004"});
}

// The 32-bit x86 calling convention returns a floating value in an x87 register, and loading a signaling NaN there
// quiets it: there the quiet bit of a signaling NaN may come back set.
#if defined(__i386__)
constexpr bool x87Returns = true;
#else
constexpr bool x87Returns = false;
#endif

// Gives a mask of the bit that may differ, to be cleared before patterns are compared. It is the
// highest fraction bit, bit 51 of a double and bit 22 of a float. For other values, and where no
// x87 register is involved, the mask is 0 and the comparison stays exact.
template <typename Bits>
Bits quietedBitOf(DecfloatSpecial special) {
    if (!x87Returns || (special != DecfloatSpecial::SignalingNaN && special != DecfloatSpecial::NegativeSignalingNaN)) {
        return 0;
    }
    return sizeof(Bits) == 8 ? static_cast<Bits>(0x0008000000000000ULL) : static_cast<Bits>(0x00400000U);
}

TEST(Decfloat, SpecialValuesDecodeToTheirSentinelsAndBitPatterns) {
    struct Case {
        const char* bytes;
        const char* text;
        DecfloatSpecial special;
        std::uint64_t doubleBits;
        std::uint32_t floatBits;
    };
    // A signaling NaN has its quiet bit clear, so another fraction bit must be set; with a
    // fraction of zero the pattern would be an infinity.
    const Case cases[] = {
        {"7800000000000000", "Infinity", DecfloatSpecial::Infinity, 0x7FF0000000000000, 0x7F800000},
        {"F800000000000000", "-Infinity", DecfloatSpecial::NegativeInfinity, 0xFFF0000000000000, 0xFF800000},
        {"7C000000000000000000000000000000", "NaN", DecfloatSpecial::NaN, 0x7FF8000000000000, 0x7FC00000},
        {"FC00000000000000", "-NaN", DecfloatSpecial::NegativeNaN, 0xFFF8000000000001, 0xFFC00001},
        {"7E00000000000000", "sNaN", DecfloatSpecial::SignalingNaN, 0x7FF0000000000001, 0x7F800001},
        {"FE00000000000000", "-sNaN", DecfloatSpecial::NegativeSignalingNaN, 0xFFF0000000000001, 0xFF800001},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        const auto bytes = bytesOfHex(test.bytes);
        DecimalDigitRecord record;
        ASSERT_TRUE(drdaDecfloatToDigits(record, bytes));
        EXPECT_EQ(digitsOf(record), test.text);
        // For a special value the digits hold its name and the exponent holds a sentinel in place
        // of a point position. Code that does arithmetic with the exponent must test for the
        // sentinels first.
        EXPECT_EQ(record.exponent, static_cast<std::int16_t>(test.special));
        // Bit patterns are compared because a NaN is not equal even to itself.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(drdaDecfloatToDouble(bytes)) &
                      ~quietedBitOf<std::uint64_t>(test.special),
                  test.doubleBits);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(drdaDecfloatToFloat(bytes)) & ~quietedBitOf<std::uint32_t>(test.special),
                  test.floatBits);

        std::vector<std::byte> encoded(bytes.size());
        ASSERT_EQ(drdaDigitsToDecfloat(encoded, record), Status::Ok);
        // The sign, the kind and the signaling bit all lie in the upper seven bits of the first
        // byte. The lowest bit belongs to the exponent field and is masked out.
        EXPECT_EQ(std::to_integer<unsigned>(encoded[0]), std::to_integer<unsigned>(bytes[0]) & 0xFE);
    }
}

TEST(Decfloat, ConvertsToTheNearestBinaryValueOnBothSidesOfTheRange) {
    struct Case {
        const char* bytes;
        double asDouble;
        float asFloat;
    };
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr float infinityF = std::numeric_limits<float>::infinity();
    // The two targets leave their ranges at different points: 1E39 is an ordinary double but
    // exceeds the largest float, about 3.4E38. At the other end -1E-46 is less than half the
    // smallest float subnormal, about 1.4E-45, and so becomes a negative zero.
    const Case cases[] = {
        {"226C0000000000000000000000000001", infinity, infinityF},                             // 1E400
        {"22530000000000000000000000000001", 1e300, infinityF},                                // 1E300
        {"2211C000000000000000000000000001", 1e39, infinityF},                                 // 1E39
        {"21A40000000000000000000000000001", 0.0, 0.0F},                                       // 1E-400
        {"21B70000000000000000000000000005", std::numeric_limits<double>::denorm_min(), 0.0F}, // 5E-324
        {"A1B80000000000000000000000000001", -1e-320, -0.0F},                                  // -1E-320, subnormal
        {"A1FC8000000000000000000000000001", -1e-46, -0.0F},                                   // -1E-46
        {"21FE0000000000000000000000000001", 1e-40, 1e-40F},                                   // a subnormal single
        {"2605934B9C1E28E56F3C127177823534", 123456789012345678901234.5678901234, 123456789012345678901234.5678901234F},
        {"A2300000000049C5", -123.45, -123.45F},
        {"A238000000000000", -0.0, -0.0F},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        const auto bytes = bytesOfHex(test.bytes);
        const double asDouble = drdaDecfloatToDouble(bytes);
        EXPECT_EQ(asDouble, test.asDouble);
        // -0.0 equals 0.0 in a comparison, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(asDouble), std::signbit(test.asDouble));
        const float asFloat = drdaDecfloatToFloat(bytes);
        EXPECT_EQ(asFloat, test.asFloat);
        EXPECT_EQ(std::signbit(asFloat), std::signbit(test.asFloat));
    }
    double stored = 0;
    SQLLEN length = 0;
    drdaDecfloatToBinary(BaseOutString(&stored, sizeof stored, &length), bytesOfHex("22300000000049C5"), true);
    EXPECT_EQ(stored, 123.45);
    EXPECT_EQ(length, 8);
}

TEST_F(CodecErrors, RecordsBeyondTheFormatAreCutOrRefused) {
    std::array<std::byte, 8> bytes{};
    // Seventeen digits keep the leading sixteen, and the exponent counts the one dropped.
    ASSERT_EQ(drdaDigitsToDecfloat(bytes, recordOf("12345678901234567", 17)), Status::Ok);
    // The dropped digit is a 7, and rounding would have made the last kept digit 7 instead of 6:
    // the digits are cut, not rounded.
    EXPECT_EQ(hexOf(bytes), "263D34B9C1E28E56");
    // 1E370 is above the largest exponent, but its coefficient has room for a zero.
    ASSERT_EQ(drdaDigitsToDecfloat(bytes, recordOf("1", 371)), Status::Ok);
    // The largest exponent of the 8-byte format is 369, so 1E370 is stored as 10E369.
    EXPECT_EQ(hexOf(bytes), "43FC000000000010");
    // Leading zeros do not count, trailing ones may go.
    ASSERT_EQ(drdaDigitsToDecfloat(bytes, recordOf("00010", -394)), Status::Ok);
    // The digits stand for 10E-399, one below the smallest exponent of -398. Dropping the trailing
    // zero turns that into 1E-398 without changing the value.
    EXPECT_EQ(hexOf(bytes), "0000000000000001");
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();

    // 1E399 would need 30 added zeros where the coefficient has room for 15. 1E-399 has no
    // trailing zero to give up. The last record has the highest position that the 16-bit field can
    // hold.
    const DecimalDigitRecord refused[] = {recordOf("1", 400), recordOf("1", -398), recordOf("1", 32767)};
    for (const DecimalDigitRecord& record : refused) {
        EXPECT_EQ(drdaDigitsToDecfloat(bytes, record), Status::Failed);
    }
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>(3, MessageId(6071)));
    EXPECT_EQ(errors.states(), std::vector<std::string>(3, "22003"));
    // A character that is no digit is reported with a different state from a value out of range.
    EXPECT_EQ(drdaDigitsToDecfloat(bytes, recordOf("1x", 1)), Status::Failed);
    EXPECT_EQ(errors.states().back(), "22018");
}

TEST(Decfloat, SpecialTextsAreRecognisedWhole) {
    std::array<std::byte, 16> bytes{};
    // The fill makes it visible which bytes are written.
    bytes.fill(std::byte{0xAA});
    ASSERT_TRUE(drdaDecfloatSpecialFromText(bytes, "-infinity", 16));
    // With 16 digits only the first eight bytes are set and the rest of the buffer stays as it
    // was; with 34 digits all sixteen are set.
    EXPECT_EQ(hexOf(bytes), "F800000000000000AAAAAAAAAAAAAAAA");
    ASSERT_TRUE(drdaDecfloatSpecialFromTextW(bytes, u"+sNaN", 34));
    EXPECT_EQ(hexOf(bytes), "7E000000000000000000000000000000");
    EXPECT_TRUE(drdaDecfloatSpecialFromText(bytes, "Nan", 16));
    // Letter case is ignored and a sign is allowed, but a trailing blank is not skipped, so
    // callers must trim the text first.
    EXPECT_FALSE(drdaDecfloatSpecialFromText(bytes, "INF ", 16));
    EXPECT_FALSE(drdaDecfloatSpecialFromText(bytes, "12", 16));
    EXPECT_FALSE(drdaDecfloatSpecialFromTextW(bytes, u"\u0130NF", 16));
}

TEST(HexadecimalFloat, SinglesConvertExactlyOrToTheNearestSubnormal) {
    struct Case {
        std::uint32_t hex;
        float value;
    };
    // The exponent counts powers of 16 and is stored with 64 added: 0x41100000 has exponent 1 and
    // fraction 1/16, which makes 1. 0x61100000 is 16 to the power 33 divided by 16, or 2^128, just
    // beyond the largest float.
    const Case cases[] = {
        {0x41100000, 1.0F},
        {0xC1100000, -1.0F},
        {0x00000000, 0.0F},
        {0x80000000, -0.0F},
        {0x42640000, 100.0F},
        {0x60FFFFFF, 0x1.fffffep127F}, // the largest single
        {0x61100000, std::numeric_limits<float>::infinity()},
        {0x7FFFFFFF, std::numeric_limits<float>::infinity()},
        {0x20100000, 0x1p-132F}, // exponent below 33: a subnormal
        {0xA0100000, -0x1p-132F},
        {0x1C100000, 0x1p-148F},
        {0x00100000, 0.0F}, // 2^-260
        {0x80100000, -0.0F},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hex);
        const float value = drdaHexFloatToFloat(test.hex);
        EXPECT_EQ(value, test.value);
        EXPECT_EQ(std::signbit(value), std::signbit(test.value));
    }
}

TEST(HexadecimalFloat, EveryDoubleIsFinite) {
    struct Case {
        std::uint64_t hex;
        double value;
    };
    // The largest exponent gives values below 16^63 = 2^252, far inside the range of a double. The
    // fraction has 56 bits and a double keeps 53. The excess is cut off: rounding the row with all
    // bits set would give 2^252.
    const Case cases[] = {
        {0x4110000000000000, 1.0},
        {0xC110000000000000, -1.0},
        {0x4220000000000000, 32.0},
        {0x0000000000000000, 0.0},
        {0x8000000000000000, -0.0},
        {0x7F80000000000000, 0x1p251},               // the exponent 1274
        {0x7FFFFFFFFFFFFFFF, 0x1.fffffffffffffp251}, // the lowest three bits are dropped
        {0x0010000000000000, 0x1p-260},
        {0x413243F6A8885A30, 0x1.921fb54442d18p1}, // pi
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hex);
        const double value = drdaHexDoubleToDouble(test.hex);
        EXPECT_EQ(value, test.value);
        EXPECT_EQ(std::signbit(value), std::signbit(test.value));
    }
}

TEST(DateTimeText, ParsesBothDateFormsAndRefusesShortText) {
    SQL_DATE_STRUCT date{};
    ASSERT_TRUE(drdaParseDate(date, "2024-02-29"));
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 29);
    // The month comes first in the form with slashes, so the form must be known before any field
    // is read.
    ASSERT_TRUE(drdaParseDateW(date, u"12/31/1999"));
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
    // A hyphen at position 7 marks the ISO form too.
    ASSERT_TRUE(drdaParseDate(date, "2024.03-04"));
    EXPECT_EQ(date.month, 3);

    SQL_TIME_STRUCT time{};
    ASSERT_TRUE(drdaParseTimeW(time, u"23.59.58"));
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 58);

    SQL_TIMESTAMP_STRUCT timestamp{};
    ASSERT_TRUE(drdaParseTimestamp(timestamp, "2024-02-29-12.34.56.123456"));
    EXPECT_EQ(timestamp.year, 2024);
    EXPECT_EQ(timestamp.hour, 12);
    EXPECT_EQ(timestamp.second, 56);
    // The fraction counts nanoseconds, so the six digits of the text are multiplied by 1000.
    EXPECT_EQ(timestamp.fraction, 123456000U);

    // The text's own length bounds the read: a shorter one fails the column.
    const std::string longer = "2024-02-29-12.34.56.123456";
    // The tenth character is still in memory behind the view, but it must not be used.
    EXPECT_FALSE(drdaParseDate(date, std::string_view(longer).substr(0, 9)));
    EXPECT_FALSE(drdaParseDateW(date, u"2024-02-2"));
    EXPECT_FALSE(drdaParseTime(time, "12.34.5"));
    EXPECT_FALSE(drdaParseTimeW(time, u""));
    EXPECT_FALSE(drdaParseTimestamp(timestamp, std::string_view(longer).substr(0, 25)));
    // The fraction is required: a timestamp that ends after the seconds is refused, not read with
    // a fraction of zero.
    EXPECT_FALSE(drdaParseTimestampW(timestamp, u"2024-02-29-12.34.56"));
}

TEST(DateTimeText, FormatsTheServersForms) {
    std::array<char, 32> text{};
    // The return value counts the characters without the terminator, and the year is padded to
    // four digits.
    EXPECT_EQ(drdaFormatDate(text, SQL_DATE_STRUCT{7, 3, 9}), 10U);
    EXPECT_STREQ(text.data(), "0007-03-09");
    EXPECT_EQ(drdaFormatTime(text, SQL_TIME_STRUCT{1, 2, 3}), 8U);
    EXPECT_STREQ(text.data(), "01:02:03");
    // The server's form has six fractional digits, so the last three of the nanoseconds, 789, are
    // cut without rounding.
    EXPECT_EQ(drdaFormatTimestamp(text, SQL_TIMESTAMP_STRUCT{2024, 2, 29, 12, 34, 56, 123456789}), 26U);
    EXPECT_STREQ(text.data(), "2024-02-29-12.34.56.123456");
    std::array<char, 5> small{};
    // Cut text is still terminated. The result is the four characters written, not the ten that
    // the whole date needs, so a caller has to compare it with the expected length to notice the
    // cut.
    EXPECT_EQ(drdaFormatDate(small, SQL_DATE_STRUCT{2024, 2, 29}), 4U);
    EXPECT_STREQ(small.data(), "2024");
}

} // namespace
} // namespace vantorel
