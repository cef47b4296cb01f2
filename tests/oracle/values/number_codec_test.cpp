/*
 * Checks the codec between Oracle's NUMBER bytes and doubles, integers, decimal digit records,
 * text and ODBC numerics. Most tests run a table through small helpers that turn decimal text into
 * bytes, as upper-case hex, and bytes back into text, so encoder and decoder are held to literals
 * as well as to each other. Two kinds of entry are compared, one taking raw bytes and one taking
 * bytes wrapped as already checked, and both must agree. Random rounds use fixed seeds, so a
 * failure repeats on the next run. The ODBC numeric test also reads the error list that its
 * fixture collects and clears it between cases.
 */
#include "oracle/values/number_codec.h"

#include "framework/convert/decimal_number.h"
#include "framework/convert/number_text.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Expected bytes were derived from the format by hand and with Python's decimal module, and the doubles' texts are
// Python's shortest round-trip forms.

namespace vantorel {
namespace {

using test::bytesFromHex;

/// In upper case, as the tables below write the bytes.
std::string hexOf(ByteView bytes) {
    std::string hex = test::hexFromBytes(bytes);
    // Only the letters move: 'c' is 99, and 99 - 97 + 65 gives 67, 'C'. The digits 0 to 9 lie
    // below 'a' and pass through.
    std::ranges::transform(hex, hex.begin(), [](char digit) { return digit >= 'a' ? digit - 'a' + 'A' : digit; });
    return hex;
}

/// The NUMBER of decimal text, or "OVERFLOW" when the encoder refuses it.
std::string encodedText(std::string_view text) {
    // The text takes the same route as a bound decimal: parsed into a DecimalNumber, written out
    // as a digit record, then encoded from the record. The checks are EXPECT and not ASSERT
    // because gtest's fatal macros need a function that returns void.
    DigitRoom room{};
    DecimalNumber number;
    EXPECT_FALSE(failed(parseDecimalText(text, room, number))) << text;
    DecimalDigitRecord record;
    writeDigitRecord(number, &record);
    OraNumberBuffer buffer{};
    const TTCStatus status = oraNumberFromDecimal(record, buffer);
    if (status == TTCStatus::ValueOutOfRange) {
        // A refusal is marked in the buffer as well as in the status: its first byte reads 0. That
        // byte is not among those that oraNumberBytes gives.
        EXPECT_EQ(std::to_integer<int>(buffer[0]), 0);
        return "OVERFLOW";
    }
    EXPECT_EQ(status, TTCStatus::Ok) << text;
    return hexOf(oraNumberBytes(buffer));
}

// What one text conversion gave. The needed length is kept apart from the text, since a cut text
// is shorter than the full one: 1.5E100 in width 7 gives the six characters 1.E100 and a need of
// 7.
struct TextResult {
    TTCStatus status;
    std::string text;
    std::uint32_t needed;
};

TextResult textOf(std::string_view hex, std::uint32_t width, std::int16_t scale) {
    // Larger than the room the codec asks for, so that a text longer than oraNumberTextRoom would
    // show up as a wrong length. It starts zeroed, which lets strlen below find an end even after
    // a refusal, where the reported length must then match what was written.
    std::array<char, oraNumberTextRoom + 64> room{};
    const std::vector<std::byte> number = bytesFromHex(hex);
    OraNumberText text;
    const TTCStatus status = oraNumberToText(number, room, width, scale, text);
    EXPECT_EQ(std::strlen(room.data()), text.length);
    return {status, std::string(room.data(), text.length), text.needed};
}

/// The value back as decimal text through the digit record.
std::string decodedText(ByteView number) {
    // The result reads as a point, the digits and a power of ten, so 7F6466, which is -1E-130,
    // comes out as -.1E-129. The reported length counts eight bytes besides the digits, and a
    // record without digits would still be eight long.
    DecimalDigitRecord record;
    std::uint32_t length = 0;
    EXPECT_EQ(oraNumberToDecimalDigits(number, 0, record, length), TTCStatus::Ok);
    EXPECT_EQ(length, 8U + record.digitCount);
    return std::string(record.negative ? "-" : "") + "." + std::string(record.digits, record.digitCount) + "E" +
           std::to_string(record.exponent);
}

// The first byte holds sign and exponent, the rest are base-100 digits. For positive values 0xC1
// stands for the units pair and each pair is stored plus 1: 0.1 is pair 10 one place lower, hence
// C0 0B. Negative values count down from 0x3E, store 101 minus the pair and end in 102 when there
// is room: -1 gives 3E, 100 (64) and 66.
TEST(OracleNumber, PublishedEncodings) {
    OraNumberBuffer buffer{};
    ASSERT_EQ(oraNumberFromDouble(0.1, buffer), TTCStatus::Ok);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "C00B");
    ASSERT_EQ(oraNumberFromDouble(1.0, buffer), TTCStatus::Ok);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "C102");
    oraNumberFromInt32(-1, buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "3E6466");
    // 2147483648 splits into the pairs 21 47 48 36 48. Five integer pairs put the first byte at
    // 0x3E - 4 = 0x3A, and 101 - 21 = 80 is the 0x50 behind it. The minimum has no positive
    // counterpart in its own type, so an encoder that negates it there would overflow. The 64-bit
    // entry must give the same bytes.
    oraNumberFromInt32(std::numeric_limits<std::int32_t>::min(), buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "3A503635413566");
    oraNumberFromInt64(std::numeric_limits<std::int32_t>::min(), buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "3A503635413566");
    // 10 to the 18th is 1 times 100 to the 9th, so the first byte is 0xC1 + 9 = 0xCA. The nine
    // zero pairs behind the 1 are not stored.
    oraNumberFromUInt64(1'000'000'000'000'000'000ULL, buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "CA02");
    oraNumberFromInt64(0, buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "80");
    oraNumberFromInt64(std::numeric_limits<std::int64_t>::min(), buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "355C4F441D62212F182B5D66");
    oraNumberFromUInt64(std::numeric_limits<std::uint64_t>::max(), buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "CA132D442D08260A381110");
    oraNumberFromUInt32(4'294'967'295U, buffer);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "C52B5F614960");

    EXPECT_EQ(textOf("F3026500", 0, 0).status, TTCStatus::ValueOutOfRange); // a 0 byte is no mantissa byte
    const auto large = textOf(encodedText("1.5E100"), 40, -127);
    EXPECT_EQ(large.status, TTCStatus::Ok);
    EXPECT_EQ(large.text, "1.5E100");
}

// Every edge of the range and of the digit count, encoded and read back.
TEST(OracleNumber, EdgeValuesEncodeAndReadBack) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // The first byte spans 65 pairs below the units and 62 above: 0xC1 - 65 = 0x80 for 1E-130, and
    // 0xC1 + 62 = 0xFF for 99 times 100 to the 62nd. 1E-130 thus shares its first byte with zero,
    // and only the length tells 8002 from 80. Forty digits fill all twenty pairs, and the negative
    // one then has no 102 at its end.
    static constexpr Case cases[] = {
        {"0", "80"},
        {"-0", "80"},
        {"1E-130", "8002"},
        {"-1E-130", "7F6466"},
        {"9.9999999999999999999999999999999999999E125", "FF64646464646464646464646464646464646464"},
        {"-9.9999999999999999999999999999999999999E125", "000202020202020202020202020202020202020266"},
        {"12345678901234567890123456789012345678", "D30D23394F5B0D23394F5B0D23394F5B0D23394F"},
        {"1234567890123456789012345678901234567890", "D40D23394F5B0D23394F5B0D23394F5B0D23394F5B"},
        {"-1234567890123456789012345678901234567890", "2B59432D170B59432D170B59432D170B59432D170B"},
        {"1.234567890123456789012345678901234567890E-5", "BE0D23394F5B0D23394F5B0D23394F5B0D23394F5B"},
        {"100", "C202"},
        {"0.01", "C002"},
        {"-123.456", "3D644E382966"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(encodedText(item.text), item.bytes);
        const std::vector<std::byte> number = bytesFromHex(item.bytes);
        EXPECT_TRUE(oraNumberIsValid(number));
        // Read back through the digit record and encoded again: the same bytes.
        DecimalDigitRecord record;
        std::uint32_t length = 0;
        // The 1 passed here must come back as the record's exponentForm, and the encoder must give
        // the same bytes with that flag set.
        ASSERT_EQ(oraNumberToDecimalDigits(number, 1, record, length), TTCStatus::Ok);
        EXPECT_EQ(record.exponentForm, 1);
        OraNumberBuffer again{};
        ASSERT_EQ(oraNumberFromDecimal(record, again), TTCStatus::Ok);
        EXPECT_EQ(hexOf(oraNumberBytes(again)), item.bytes);
    }
    // The last byte, 0x0B, is the pair 101 - 11 = 90. Its zero is dropped from the record, which
    // leaves 39 digits with the exponent still 40.
    EXPECT_EQ(decodedText(bytesFromHex("2B59432D170B59432D170B59432D170B59432D170B")),
              "-.123456789012345678901234567890123456789E40");
    EXPECT_EQ(decodedText(bytesFromHex("7F6466")), "-.1E-129");
}

// Digits beyond the 20 pairs round half up; the range ends refuse or become zero.
TEST(OracleNumber, DecimalPartsRoundToTwentyPairs) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Rounding works on pairs counted from the decimal point, so an odd number of integer digits
    // spends half of the first pair on a leading zero. The first row is 01 23 45 up to 89 and then
    // 50 as the 21st pair: 50 lifts 89 to 90, stored as 5B. With 49 in that place the 89 stays as
    // 5A. Negative values round by magnitude, away from zero.
    static constexpr Case cases[] = {
        // 40 digits with an odd point position: 21 pairs, rounded up at the 39th digit.
        {"123456789012345678901234567890123456789.5", "D402182E445A02182E445A02182E445A02182E445B"},
        {"123456789012345678901234567890123456789.4", "D402182E445A02182E445A02182E445A02182E445A"},
        {"12345678901234567890123456789012345678949", "D502182E445A02182E445A02182E445A02182E445A"},
        {"-12345678901234567890123456789012345678950", "2A644E38220C644E38220C644E38220C644E38220B"},
        // A carry through every digit raises the exponent.
        {"99999999999999999999999999999999999999995", "D50B"},
        {"9.99999999999999999999999999999999999999995E125", "OVERFLOW"},
        {"1E126", "OVERFLOW"},
        {"-1E126", "OVERFLOW"},
        {"1E-131", "80"},
        {"-9E-131", "80"},
        {"0.00000", "80"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(encodedText(item.text), item.bytes);
    }

    // A thousand digits, as a bulk stream may pass for a VARNUM column, stay within the buffer.
    DecimalDigitRecord record;
    record.exponent = 1000;
    record.digitCount = DecimalDigitRecord::maxDigits;
    record.negative = 0;
    record.exponentForm = 0;
    std::memset(record.digits, '7', sizeof record.digits);
    OraNumberBuffer buffer{};
    EXPECT_EQ(oraNumberFromDecimal(record, buffer), TTCStatus::ValueOutOfRange);
    // At -100 the same digits fit. Pair 77 is stored as 101 - 77 = 24 (18), and the last kept pair
    // rounds up to 78, stored as 23 (17). Twenty pairs fill the form, so no 66 follows.
    record.exponent = -100;
    record.negative = 1;
    ASSERT_EQ(oraNumberFromDecimal(record, buffer), TTCStatus::Ok);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "711818181818181818181818181818181818181817");

    // A record as a source may have zeros at both ends.
    record.exponent = 6;
    record.digitCount = 7;
    record.negative = 0;
    std::memcpy(record.digits, "0001200", 7);
    ASSERT_EQ(oraNumberFromDecimal(record, buffer), TTCStatus::Ok);
    EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "C20215");
}

// Each double encodes as its shortest decimal text and reads back as the same double.
TEST(OracleNumber, DoublesTravelAsTheirShortestText) {
    struct Case {
        std::uint64_t bits;
        const char* bytes;
    };
    // The inputs are bit patterns so that each row names one exact double, whatever the compiler
    // makes of a decimal literal. 0.30000000000000004 shows why the shortest text needs up to 17
    // digits: pair 30, seven zero pairs and pair 40 give 1F, seven times 01, and 29. Fewer digits
    // would read back as the neighbouring double 0.3.
    static constexpr Case cases[] = {
        {0x3FB999999999999AULL, "C00B"},                   // 0.1
        {0x3FD5555555555555ULL, "C02222222222222222"},     // 0.3333333333333333
        {0xBFE5555555555555ULL, "3F232323232323232366"},   // -0.6666666666666666
        {0x4340000000000001ULL, "C85B08145D374B0A5F"},     // 9007199254740994.0
        {0x5A179CDFBAAB2222ULL, "FF645A646464646464"},     // 9.989999999999999e+125
        {0xA530A2D2162127C4ULL, "7F5666"},                 // -1.5e-129
        {0x405EDD2F1A9FBE77ULL, "C202182E3D"},             // 123.456
        {0x3FD3333333333334ULL, "C01F0101010101010129"},   // 0.30000000000000004
        {0x4340000000000000ULL, "C85B08145D374B0A5D"},     // 9007199254740992.0
        {0x24F1BEBDF578B2F4ULL, "8002"},                   // 1e-130
        {0x3FF0000000000001ULL, "C1020101010101010103"},   // 1.0000000000000002
        {0xC19D6F3457F35BA8ULL, "3A644E38220C03192F4466"}, // -123456789.98765433
        {0xC7859FAEECC3F80CULL, "2C622A49260E2752261166"}, // -3.5928638762196384e+36
        {0x4A37FA2DF2D7D40FULL, "D924051D0B045F432D"},     // 3.504281003946644e+49
        {0xD46375DCE47682E6ULL, "0D6245301C4A2122233366"}, // -3.325373276867665e+98
        {0x4E86C4FA978F18A7ULL, "E402612C3E64323D134B"},   // 1.9643619949601874e+70
        {0xB9D8249E215B8892ULL, "4D6119581B2210053C3766"}, // -4.7613746785964146e-30
        {0x447324943126B9C3ULL, "CB3932631C46644417"},     // 5.649982769996722e+21
        {0xC55176D55BE72F6EULL, "321138552E130C561966"},   // -8.445165582891576e+25
        {0x34A3F4510EBBE4D0ULL, "A52946015A35181903"},     // 4.069008952232402e-55
        {0x2C03A513A86CF7B4ULL, "91020F61231C133C5229"},   // 1.149634271859814e-96
        {0x374EBE5A9EF94BDAULL, "AC034C484F4A5E390C43"},   // 2.7571787393561166e-42
    };
    for (const Case& item : cases) {
        const double value = std::bit_cast<double>(item.bits);
        SCOPED_TRACE(value);
        OraNumberBuffer buffer{};
        ASSERT_EQ(oraNumberFromDouble(value, buffer), TTCStatus::Ok);
        EXPECT_EQ(hexOf(oraNumberBytes(buffer)), item.bytes);
        double back = 0;
        ASSERT_EQ(oraNumberToDouble(oraNumberBytes(buffer), back), TTCStatus::Ok);
        // Compared as bits, so a result that is off by one unit in the last place fails and a
        // wrong sign on zero would too.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), item.bits);
    }
}

// Any double within the range reads back bit for bit.
TEST(OracleNumber, RandomDoublesReadBackExactly) {
    std::mt19937_64 bits(20260101);
    int checked = 0;
    // Counts only the doubles that pass the filter, so the 20000 checks are reached however many
    // patterns are thrown away. Random bits spread the exponent over the double's whole range,
    // which is far wider than that of a NUMBER.
    while (checked < 20000) {
        const double value = std::bit_cast<double>(bits());
        // The limits keep a margin inside 1E-130 and 1E126, and the lower one also drops zeros and
        // subnormals. Those values become zero or are refused, so they could not read back
        // unchanged.
        if (!std::isfinite(value) || std::fabs(value) < 1e-129 || std::fabs(value) > 9e125) {
            continue;
        }
        ++checked;
        OraNumberBuffer buffer{};
        ASSERT_EQ(oraNumberFromDouble(value, buffer), TTCStatus::Ok) << value;
        double back = 0;
        ASSERT_EQ(oraNumberToDouble(oraNumberBytes(buffer), back), TTCStatus::Ok);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << value;
    }
}

TEST(OracleNumber, RandomIntegersReadBackExactly) {
    // Every digit count of either sign, so that each count of pairs and of zero pairs behind them is met.
    std::mt19937_64 bits(20261230);
    for (int round = 0; round < 20000; ++round) {
        // The digit count runs through 1 to 19, the zero pairs come each third round and the sign
        // flips each second one. As 19, 3 and 2 share no factor, each combination comes up within
        // 114 rounds.
        const int digits = 1 + round % 19;
        // The modulus stays below 2 to the 63rd, about 9.22E18, so the cast cannot turn negative
        // and the negation further down cannot overflow.
        std::int64_t value = static_cast<std::int64_t>(bits() % 9'000'000'000'000'000'000ULL);
        // Cuts the value to at most the wanted count: for 3 digits it divides 16 times, which
        // leaves a number below 900.
        for (int cut = 19; cut > digits; --cut) {
            value /= 10;
        }
        if (round % 3 == 0) {
            // A value below 10000 becomes 0 here, so zero takes part in the round trip as well.
            value -= value % 10'000; // zero pairs behind the digits
        }
        if (round % 2 == 1) {
            value = -value;
        }
        OraNumberBuffer buffer{};
        oraNumberFromInt64(value, buffer);
        std::uint64_t read = 0;
        // The decoder hands back 64 raw bits for signed and unsigned targets alike. With false as
        // the last argument they are a two's complement value, hence the cast before the
        // comparison.
        ASSERT_EQ(oraNumberToInt64(OraCheckedNumber{oraNumberBytes(buffer)}, read, false), TTCStatus::Ok) << value;
        ASSERT_EQ(static_cast<std::int64_t>(read), value);
    }
}

TEST(OracleNumber, DoublesOutsideTheRange) {
    OraNumberBuffer buffer{};
    // NaN and the infinities have no place in the range and are refused like numbers too large for
    // it, not turned into some nearest value.
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(), 1e126, -1e200}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(oraNumberFromDouble(value, buffer), TTCStatus::ValueOutOfRange);
        EXPECT_EQ(std::to_integer<int>(buffer[0]), 0);
    }
    // Too small is no error, unlike too large: below 1E-130 the value becomes zero with Ok. The
    // sign goes as well, since zero has the one form 80 and -0.0 must not yield a second.
    for (const double value : {-0.0, 5e-324, -2.2250738585072014e-308, 9e-131}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(oraNumberFromDouble(value, buffer), TTCStatus::Ok);
        EXPECT_EQ(hexOf(oraNumberBytes(buffer)), "80");
    }
    // Starts at 5, which none of the calls gives, so the first check cannot pass on a variable
    // left untouched. A lone 00 reads as -1 and empty input as zero, both with Ok.
    double value = 5;
    EXPECT_EQ(oraNumberToDouble(bytesFromHex("00"), value), TTCStatus::Ok);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(oraNumberToDouble(bytesFromHex("80"), value), TTCStatus::Ok);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(oraNumberToDouble({}, value), TTCStatus::Ok);
    EXPECT_EQ(value, 0.0);
    // The scale helpers move the decimal point: 15 down by one place is 1.5, up by 300 places is
    // 1.5E301. Past the double's range the upward one gives infinity, with no status to report it.
    EXPECT_EQ(oraNumberScaleDown(15, 1), 1.5);
    EXPECT_EQ(oraNumberScaleUp(15, 300), 1.5e301);
    EXPECT_EQ(oraNumberScaleUp(1, 311), std::numeric_limits<double>::infinity());
}

TEST(OracleNumber, TextForEveryWidthAndScale) {
    struct Case {
        const char* value;
        std::uint32_t width;
        std::int16_t scale;
        const char* text;
        TTCStatus status;
        std::uint32_t needed;
    };
    // Scale -127 allows the exponent form, other scales keep the plain one, so 1.5E100 in width 7
    // is cut to 1.E100 with the first and refused with scale 0. The exponent form counts its
    // closing null in the width: 1.E-30 has six characters and does not fit in 6. Digits may be
    // cut but never the exponent. A plain fraction can run on past the width, as 123.456 does in
    // 4, while -123.456 is refused there.
    static constexpr Case cases[] = {
        {"0.5", 10, 0, ".5", TTCStatus::Ok, 2},
        {"-0.05", 10, 0, "-.05", TTCStatus::Ok, 4},
        {"12345678901234567890", 21, 0, "12345678901234567890", TTCStatus::Ok, 20},
        {"1.5E100", 40, -127, "1.5E100", TTCStatus::Ok, 7},
        {"1.5E100", 7, -127, "1.E100", TTCStatus::DigitsCut, 7},
        {"1.5E100", 7, 0, "", TTCStatus::ValueOutOfRange, 0},
        {"12345678901234567890", 10, -127, "1.2345E19", TTCStatus::DigitsCut, 23},
        {"123.456", 4, -127, "123.456", TTCStatus::Ok, 7},
        {"-123.456", 4, -127, "", TTCStatus::ValueOutOfRange, 0},
        {"1", 10, 3, "1.000", TTCStatus::Ok, 5},
        {"1", 4, 3, "1.0", TTCStatus::Ok, 3},
        {"1E-30", 10, -127, "1.E-30", TTCStatus::Ok, 6},
        {"1E-30", 6, -127, "", TTCStatus::ValueOutOfRange, 0},
        {"-7E-100", 40, -127, "-7.E-100", TTCStatus::Ok, 8},
        {"0", 2, 0, "0", TTCStatus::Ok, 1},
        {"0", 1, 0, "", TTCStatus::ValueOutOfRange, 0},
        {"1.25", 3, 0, "1.25", TTCStatus::Ok, 4},
        {"0.0001", 5, 0, ".0001", TTCStatus::Ok, 5},
        {"0.0001", 4, 0, "", TTCStatus::ValueOutOfRange, 0},
        {"0.00001", 3, 0, "", TTCStatus::ValueOutOfRange, 0},
        {"120", 4, 2, "120", TTCStatus::Ok, 3},
        {"-1.5", 10, 3, "-1.500", TTCStatus::Ok, 6},
        {"100", 10, -127, "100", TTCStatus::Ok, 3},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.value) + " in " + std::to_string(item.width));
        const TextResult result = textOf(encodedText(item.value), item.width, item.scale);
        EXPECT_EQ(result.status, item.status);
        EXPECT_EQ(result.text, item.text);
        // A refusal promises nothing about the needed length, and the 0 in those rows is only a
        // filler.
        if (result.status != TTCStatus::ValueOutOfRange) {
            EXPECT_EQ(result.needed, item.needed);
        }
    }
    // The longest plain forms fill the room that the header promises.
    const TextResult smallest = textOf("7F6402020202020202020202020202020202020203", 200, 0);
    EXPECT_EQ(smallest.status, TTCStatus::Ok);
    EXPECT_EQ(smallest.text.size(), oraNumberTextRoom - 1);
    // The room is judged before the value. A 1 would fit easily into 100 characters and into width
    // 10, yet a room below the promised size is a BadArgument, so callers must size it by the
    // constant and not by the text they expect.
    std::array<char, 100> shortRoom{};
    OraNumberText text;
    EXPECT_EQ(oraNumberToText(bytesFromHex("C102"), shortRoom, 10, 0, text), TTCStatus::BadArgument);
    EXPECT_EQ(oraNumberToText(bytesFromHex("C102"), {}, 10, 0, text), TTCStatus::BadArgument);
}

TEST(OracleNumber, IntegersCutTowardZeroWithinTheirRange) {
    struct Case {
        const char* value;
        bool unsignedTarget;
        std::uint64_t bits;
        TTCStatus status;
    };
    // Negative results are written as 64-bit patterns: -1.5 is cut to -1, which is all ones, with
    // DigitsCut. An unsigned target refuses -0.5 even though its integer part is 0, while a signed
    // one takes it as a cut 0. Refused rows expect 0 bits.
    static constexpr Case cases[] = {
        {"9223372036854775807", false, 9223372036854775807ULL, TTCStatus::Ok},
        {"9223372036854775808", false, 0, TTCStatus::ValueOutOfRange},
        {"-9223372036854775808", false, 1ULL << 63, TTCStatus::Ok},
        {"-9223372036854775809", false, 0, TTCStatus::ValueOutOfRange},
        {"18446744073709551615", true, ~0ULL, TTCStatus::Ok},
        {"18446744073709551616", true, 0, TTCStatus::ValueOutOfRange},
        {"-0.5", true, 0, TTCStatus::ValueOutOfRange},
        {"-0.5", false, 0, TTCStatus::DigitsCut},
        {"1.5", false, 1, TTCStatus::DigitsCut},
        {"-1.5", false, ~0ULL, TTCStatus::DigitsCut},
        {"1E25", false, 0, TTCStatus::ValueOutOfRange},
        {"1E18", false, 1'000'000'000'000'000'000ULL, TTCStatus::Ok},
        {"0", true, 0, TTCStatus::Ok},
        // Integer parts of up to nine pairs, whole, cut and with the pairs that the form leaves out.
        {"999999999999999999", false, 999'999'999'999'999'999ULL, TTCStatus::Ok},
        {"-123456789012345678", false, 0 - 123'456'789'012'345'678ULL, TTCStatus::Ok},
        {"100", true, 100, TTCStatus::Ok},
        {"-1000000", false, 0 - 1'000'000ULL, TTCStatus::Ok},
        {"-5", true, 0, TTCStatus::ValueOutOfRange},
        {"99.99", false, 99, TTCStatus::DigitsCut},
        {"-12345.6789", false, 0 - 12345ULL, TTCStatus::DigitsCut},
        {"2147483648", false, 2'147'483'648ULL, TTCStatus::Ok},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value);
        const std::vector<std::byte> number = bytesFromHex(encodedText(item.value));
        // No row expects 12345, so a decoder that left its output alone on a refusal would be
        // caught. It is set again before the second call for the same reason.
        std::uint64_t bits = 12345;
        EXPECT_EQ(oraNumberToInt64(number, bits, item.unsignedTarget), item.status);
        EXPECT_EQ(bits, item.bits);
        // Bytes checked before give the same in their one walk.
        bits = 12345;
        EXPECT_EQ(oraNumberToInt64(OraCheckedNumber{number}, bits, item.unsignedTarget), item.status);
        EXPECT_EQ(bits, item.bits);
    }
    // The lone byte 00 gives -1 here as it does for a double, so the two decoders agree on it.
    std::uint64_t bits = 0;
    EXPECT_EQ(oraNumberToInt64(bytesFromHex("00"), bits, false), TTCStatus::Ok);
    EXPECT_EQ(bits, ~0ULL);
}

using OracleNumeric = test::ErrorTest;

// Turns the 16-byte magnitude into decimal text without a 128-bit type. The bytes are
// little-endian, so the loop starts at the highest and each step multiplies the text by 256 and
// adds the next byte. For 40 E2 01: 1, then 1 * 256 + 226 = 482, then 482 * 256 + 64 = 123456.
std::string magnitudeOf(const SQL_NUMERIC_STRUCT& numeric) {
    std::string decimal = "0";
    for (int index = SQL_MAX_NUMERIC_LEN - 1; index >= 0; --index) {
        int carry = numeric.val[index];
        for (auto digit = decimal.rbegin(); digit != decimal.rend(); ++digit) {
            // The carry starts as a byte and stays at most (9 * 256 + 255) / 10 = 255, so an int
            // is ample and the new digit is a single one.
            const int value = (*digit - '0') * 256 + carry;
            *digit = static_cast<char>('0' + value % 10);
            carry = value / 10;
        }
        // What is left goes in front, lowest digit first, so that each later one lands before it.
        // Nothing is inserted for a zero carry, which keeps the text free of leading zeros and
        // leaves zero as a single 0.
        for (; carry > 0; carry /= 10) {
            decimal.insert(decimal.begin(), static_cast<char>('0' + carry % 10));
        }
    }
    return decimal;
}

TEST_F(OracleNumeric, PrecisionScaleAndLimits) {
    struct Case {
        const char* value;
        int precision;
        int scale;
        int sign;
        const char* magnitude;
        bool rounded;
    };
    // Sign 1 is positive and 0 negative, as ODBC has it. The scale stops at 39, so 1.2345678E-37
    // is 123.45678 units of 1E-39 and becomes 123, and 5E-40 is half a unit and rounds up to 1.
    // The precision is at least the scale: 0.005 has 3 and not 1. The first row is 2 to the 128th
    // minus 1, the most that 16 bytes hold.
    static constexpr Case cases[] = {
        {"340282366920938463463374607431768211455", 39, 0, 1, "340282366920938463463374607431768211455", false},
        {"-123.456", 6, 3, 0, "123456", false},
        {"0.005", 3, 3, 1, "5", false},
        {"1E20", 21, 0, 1, "100000000000000000000", false},
        {"1.2345678E-37", 39, 39, 1, "123", true},
        {"5E-40", 39, 39, 1, "1", true},
        {"4E-41", 1, 0, 1, "0", true},
        {"0", 1, 0, 1, "0", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value);
        SQL_NUMERIC_STRUCT numeric{};
        ASSERT_EQ(oraNumberToNumeric(bytesFromHex(encodedText(item.value)), numeric), TTCStatus::Ok);
        EXPECT_EQ(numeric.precision, item.precision);
        EXPECT_EQ(numeric.scale, item.scale);
        EXPECT_EQ(numeric.sign, item.sign);
        EXPECT_EQ(magnitudeOf(numeric), item.magnitude);
        // Rounding is a warning beside a status of Ok, so the SQLSTATE 01S07 is its only trace.
        // The list must be empty for exact values.
        EXPECT_EQ(errors.states(), item.rounded ? std::vector<std::string>{"01S07"} : std::vector<std::string>{});
        // The fixture's list spans the whole test, so without this the next case would see this
        // one's warning.
        errors.clear();
    }
    // The first value is one more than 16 bytes can hold. These valid NUMBERs give Error together
    // with a recorded 22003, whereas bytes that are no NUMBER give ValueOutOfRange.
    for (const char* value :
         {"340282366920938463463374607431768211456", "1E40", "0.0123456789012345678901234567890123456789"}) {
        SCOPED_TRACE(value);
        SQL_NUMERIC_STRUCT numeric{};
        EXPECT_EQ(oraNumberToNumeric(bytesFromHex(encodedText(value)), numeric), TTCStatus::Error);
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(6071)});
        EXPECT_EQ(errors.states(), std::vector<std::string>{"22003"});
        errors.clear();
    }
}

// Bytes that are no NUMBER are refused by every decoder before any table is read.
TEST(OracleNumber, TheShortIntegerStepReadsWholeNumbersAsTheGeneralOneDoes) {
    struct Case {
        const char* hex;
        bool taken; ///< whether the short step gives the value rather than leaving it
    };
    // The short step takes whole numbers of at most nine integer pairs, since 18 digits stay below
    // 2 to the 63rd whatever they are and ten pairs might not. Pairs missing at the end count as
    // zeros: C50203 has five integer pairs, 01 02 00 00 00, so it is 102000000. False means only
    // that the general decoder has to do the work, not that the bytes are bad.
    static constexpr Case cases[] = {
        {"C102", true},                  // 1
        {"C20102", true},                // 1 behind a zero pair
        {"C3020101", true},              // 10000 with zero pairs behind
        {"C50203", true},                // 102 and the three pairs that the form leaves out
        {"3D5A66", true},                // -1100
        {"3E6566", true},                // -0, a negative zero pair
        {"3B646466", true},              // -1010000, in four integer pairs
        {"C90A", true},                  // 9E16, in nine integer pairs
        {"CA02", false},                 // 1E18 takes ten
        {"C405060708", true},            // 4050607, four pairs read as one word
        {"C3030405", true},              // 20304, three read one by one
        {"C6020304050607", true},        // 10203040506
        {"C8020304050607080A", true},    // 102030405060709, eight pairs
        {"C9646464646464646464", true},  // 999999999999999999, nine pairs one by one
        {"C8646464646464646464", false}, // 99999999.99
        {"3B615F5D5B66", true},          // -4060810
        {"37615F5D5B5957555366", true},  // -406081012141618, eight pairs
        {"C1020B", false},               // 1.1
        {"80", false},                   // zero
        {"00", false},                   // the single byte read as -1
        {"3E66", false},                 // a terminator alone
        {"BF02", false},                 // 0.01
        {"3F6566", false},               // -0.01
        {"CB02", false},                 // 1E20
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.hex);
        const std::vector<std::byte> number = bytesFromHex(item.hex);
        std::int64_t value = 12345;
        ASSERT_EQ(oraNumberToSmallInteger(OraCheckedNumber{number}, value), item.taken);
        if (item.taken) {
            // The expected value is taken from the general decoder, so the table needs no numbers
            // and the two paths cannot drift apart unnoticed.
            std::uint64_t bits = 0;
            ASSERT_EQ(oraNumberToInt64(number, bits, false), TTCStatus::Ok);
            EXPECT_EQ(value, static_cast<std::int64_t>(bits));
        }
    }
}

TEST(OracleNumber, MalformedBytesAreRefused) {
    static constexpr const char* malformed[] = {
        "C1020202020202020202020202020202020202020202", // 22 bytes
        "C100",                                         // mantissa byte 0
        "C165",                                         // mantissa byte 101 in a positive value
        "3E0166",                                       // mantissa byte 1 in a negative value
        "3E66FF66",                                     // a byte past 102
        "3E6664",                                       // the terminator inside the mantissa
        "81",                                           // a single byte other than 0x80 and 0x00
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    };
    for (const char* hex : malformed) {
        SCOPED_TRACE(hex);
        const std::vector<std::byte> number = bytesFromHex(hex);
        EXPECT_FALSE(oraNumberIsValid(number));
        double value = 0;
        EXPECT_EQ(oraNumberToDouble(number, value), TTCStatus::ValueOutOfRange);
        std::uint64_t bits = 0;
        EXPECT_EQ(oraNumberToInt64(number, bits, false), TTCStatus::ValueOutOfRange);
        // Width 200 is ample for a text in this form, so the refusal can only come from the bytes.
        EXPECT_EQ(textOf(hex, 200, -127).status, TTCStatus::ValueOutOfRange);
        DecimalDigitRecord record;
        std::uint32_t length = 0;
        EXPECT_EQ(oraNumberToDecimalDigits(number, 0, record, length), TTCStatus::ValueOutOfRange);
        SQL_NUMERIC_STRUCT numeric{};
        EXPECT_EQ(oraNumberToNumeric(number, numeric), TTCStatus::ValueOutOfRange);
        std::array<char, 64> room{};
        EXPECT_FALSE(oraNumberToFixedText(number, 40, 0, room));
    }
    // A 21-byte negative NUMBER has no terminator and keeps its twentieth pair.
    const std::vector<std::byte> full = bytesFromHex("2B59432D170B59432D170B59432D170B59432D170B");
    EXPECT_TRUE(oraNumberIsValid(full));
    EXPECT_EQ(textOf("2B59432D170B59432D170B59432D170B59432D170B", 200, 0).text,
              "-1234567890123456789012345678901234567890");
    // A terminator with no digits before it is accepted and reads as zero, so decoders have to
    // cope with an empty mantissa.
    EXPECT_TRUE(oraNumberIsValid(bytesFromHex("3E66")));
    EXPECT_EQ(textOf("3E66", 10, 0).text, "0");
}

// Each mantissa byte is checked wherever it lies, in a NUMBER of any length: one digit outside its sign's range, at
// any place, refuses the whole; the range's own ends are digits.
TEST(OracleNumber, EveryMantissaByteIsChecked) {
    struct Sign {
        std::uint8_t head;
        std::uint8_t lowest;
        std::uint8_t highest;
        std::vector<std::uint8_t> outside;
    };
    // 102 ends a negative NUMBER's mantissa, so it is tried only where more digits follow it.
    const Sign signs[] = {{0xC1, 1, 100, {0, 101, 102, 0x80, 0xFF}}, {0x3E, 2, 101, {0, 1, 103, 0x80, 0xFF}}};
    for (const Sign& sign : signs) {
        for (std::size_t digits = 1; digits < oraNumberMaxBytes; ++digits) {
            std::vector<std::byte> number{std::byte{sign.head}};
            for (std::size_t at = 0; at < digits; ++at) {
                // Alternating the two ends of the range shows that both count as digits. Negative
                // numbers get no 102 here and must still be valid, so the terminator is not
                // required.
                number.push_back(std::byte{at % 2 == 0 ? sign.highest : sign.lowest});
            }
            SCOPED_TRACE(::testing::Message() << "head " << int{sign.head} << ", " << digits << " digits");
            EXPECT_TRUE(oraNumberIsValid(number));
            // Starts behind the first byte, which is no digit. One place is spoiled at a time and
            // put back afterwards, so each refusal is due to that byte alone.
            for (std::size_t at = 1; at <= digits; ++at) {
                const std::byte kept = number[at];
                for (const std::uint8_t bad : sign.outside) {
                    number[at] = std::byte{bad};
                    EXPECT_FALSE(oraNumberIsValid(number)) << "byte " << int{bad} << " at " << at;
                }
                // A first byte below 0x80 means negative. The last place is left out because 102
                // there is a proper terminator, and the number would be valid.
                if (sign.head < 0x80 && at < digits) {
                    number[at] = std::byte{102};
                    EXPECT_FALSE(oraNumberIsValid(number)) << "a terminator at " << at;
                }
                number[at] = kept;
            }
        }
    }
}

/// The fixed text of a NUMBER as a decimal column's value is written, or "none" for one left to the decimal's way.
std::string fixedTextOf(std::string_view hex, int maxFraction, int padTo, std::size_t room = 64) {
    // The room is cut from this array, so a case may ask for at most 64 characters.
    std::array<char, 64> text{};
    const std::vector<std::byte> number = bytesFromHex(hex);
    const std::optional<std::size_t> length =
        oraNumberToFixedText(number, maxFraction, padTo, std::span(text).first(room));
    return length ? std::string(text.data(), *length) : "none";
}

TEST(OracleNumber, FixedTextStraightFromTheBytes) {
    struct Case {
        const char* hex;
        int maxFraction;
        int padTo;
        std::size_t room;
        const char* text;
    };
    // The first number limits the fraction digits and the second pads them with zeros, so 1.5 with
    // 4 and 0 stays 1.5. A digit beyond the limit gives none and is not rounded away. The room
    // counts characters only, with no null: 123456.7891 is eleven long and fits exactly in 11.
    const Case cases[] = {
        {"C102", 4, 4, 64, "1.0000"},
        {"C10B", 4, 4, 64, "10.0000"},
        {"C202", 0, 0, 64, "100"},
        {"C10D", 2, 2, 64, "12.00"},
        {"C20D", 0, 0, 64, "1200"},
        {"C4020101 04", 0, 0, 64, "1000003"},
        {"C10233", 4, 4, 64, "1.5000"},
        {"C10233", 4, 0, 64, "1.5"},
        {"C10233", 0, 0, 64, "none"}, // more fraction digits than the column's scale
        {"C033", 4, 4, 64, ".5000"},  // no zero before the point
        {"C006", 4, 4, 64, ".0500"},
        {"BF06", 4, 4, 64, ".0005"},
        {"BF06", 6, 6, 64, ".000500"},
        {"BF06", 3, 3, 64, "none"},
        {"3E643366", 4, 4, 64, "-1.5000"},
        {"3D5C66", 0, 0, 64, "-900"},
        {"C30D23394F5C", 4, 4, 11, "123456.7891"},
        {"C30D23394F5C", 4, 4, 10, "none"},       // the text does not fit
        {"C30D23394F5B", 4, 0, 64, "123456.789"}, // the zero behind the last digit is no fraction digit
        {"C30D23394F5B", 4, 4, 64, "123456.7890"},
        {"80", 4, 4, 64, "none"},     // zero goes the decimal's way
        {"C10201", 4, 4, 64, "none"}, // a trailing zero pair is no shortest form
        {"C20102", 4, 4, 64, "none"}, // nor is a leading one
    };
    for (const Case& example : cases) {
        std::string hex = example.hex;
        // One row has a space inside its hex for the reader, which is not part of the bytes.
        std::erase(hex, ' ');
        SCOPED_TRACE(hex);
        EXPECT_EQ(fixedTextOf(hex, example.maxFraction, example.padTo, example.room), example.text);
    }
}

// What the fixed text writes, the decimal's way writes too, for numbers of every size, sign and scale.
TEST(OracleNumber, FixedTextAgreesWithTheDecimalsText) {
    std::mt19937_64 random(20261230);
    std::uniform_int_distribution<int> digitCount(1, 38);
    std::uniform_int_distribution<int> pointAt(-12, 40);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> scale(0, 12);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string digits(static_cast<std::size_t>(digitCount(random)), '0');
        for (char& place : digits) {
            place = static_cast<char>('0' + digit(random));
        }
        // The first digit runs from 1 to 9, which keeps zero out, as the fixed text leaves that to
        // the other way. It also makes the point's place the number's true size.
        digits.front() = static_cast<char>('1' + digit(random) % 9);
        // Digits 1234 give .001234 with the point at -2, 12.34 at 2 and 123400 at 6. The three
        // branches below build these forms.
        const int point = pointAt(random);
        const int count = static_cast<int>(digits.size());
        std::string text = round % 3 == 0 ? "-" : "";
        if (point <= 0) {
            text += "." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else {
            text += digits.substr(0, static_cast<std::size_t>(std::min(point, count)));
            text += std::string(static_cast<std::size_t>(std::max(point - count, 0)), '0');
            if (point < count) {
                text += "." + digits.substr(static_cast<std::size_t>(point));
            }
        }
        const std::string hex = encodedText(text);
        if (hex == "OVERFLOW") {
            continue;
        }
        const std::vector<std::byte> number = bytesFromHex(hex);
        std::array<char, oraNumberMaxDigits> room{};
        DecimalNumber decimal;
        ASSERT_TRUE(oraNumberToDecimal(number, room, decimal)) << text;
        const int maxFraction = scale(random);
        // Each fifth round pads nothing, so that texts without closing zeros are compared too.
        const int padTo = round % 5 == 0 ? 0 : maxFraction;
        std::array<char, 96> expected{};
        const std::optional<NumberText> general = formatDecimalText(decimal, padTo, expected);
        // The digit count less the exponent is the number of fraction digits: 12.34 has four
        // digits and exponent 2, which leaves 2. Whole numbers with zeros behind give a negative
        // count and pass any limit. This states when the direct way must answer, so a needless
        // none fails as well as a wrong text.
        const bool eligible =
            decimal.digitCount() - decimal.exponent <= maxFraction && general && !general->truncated();
        std::array<char, 96> direct{};
        const std::optional<std::size_t> length = oraNumberToFixedText(number, maxFraction, padTo, direct);
        SCOPED_TRACE(text + " as " + hex);
        ASSERT_EQ(length.has_value(), eligible);
        std::array<char, 96> checked{};
        // The entry for checked bytes must accept and decline the same numbers as the one that
        // checks for itself.
        const std::optional<std::size_t> checkedLength =
            oraNumberToFixedText(OraCheckedNumber{number}, maxFraction, padTo, checked);
        ASSERT_EQ(checkedLength, length);
        if (length) {
            EXPECT_EQ(std::string_view(direct.data(), *length), std::string_view(expected.data(), general->written));
            EXPECT_EQ(std::string_view(checked.data(), *length), std::string_view(direct.data(), *length));
            ++compared;
        }
    }
    // Without this the test would pass even if no number had been eligible and no text had been
    // compared.
    EXPECT_GT(compared, 1000);
}

} // namespace
} // namespace vantorel
