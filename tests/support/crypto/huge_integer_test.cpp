/*
 * Tests big integer arithmetic against results computed by Python, against the built-in operators
 * and against fixed encodings. Operands enter through Decode or a 64-bit constructor, and results
 * are compared as numbers or through Encode. The last two tests cover random values, which must
 * stay within inclusive bounds and differ between generators.
 */
#include "support/crypto/huge_integer.h"
#include "support/crypto/random.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"

#include <set>
#include <sstream>

namespace vantorel::test {
namespace {

HugeInteger huge(std::int64_t value) {
    return HugeInteger(value);
}

std::string encoded(const HugeInteger& value, std::size_t size) {
    // The filler shows up in the result if Encode leaves a byte unwritten. The number after the
    // slash is the count that Encode returns.
    std::vector<std::byte> bytes(size, std::byte{0xEE});
    const std::size_t significant = value.Encode(bytes);
    return hexFromBytes(bytes) + "/" + std::to_string(significant);
}

TEST(HugeIntegers, AgreeWithPythonUpToTheFullWidth) {
    std::istringstream cases(run({python(), sourceDirectory() / "tests/support/crypto/arithmetic_cases.py"}));
    int count = 0;
    for (std::string line; std::getline(cases, line); ++count) {
        std::istringstream words(line);
        std::array<HugeInteger, 9> values;
        for (HugeInteger& value : values) {
            std::string digits;
            words >> digits;
            ASSERT_TRUE(value.Decode(bytesFromHex(digits)));
        }
        // The script prints nine hexadecimal numbers a line, in exactly this order.
        const auto& [a, b, sum, difference, product, quotient, remainder, exponent, power] = values;
        SCOPED_TRACE(line);
        ASSERT_TRUE(a.Plus(b).Equals(sum));
        ASSERT_TRUE(a.Minus(b).Equals(difference));
        ASSERT_TRUE(a.Times(b).Equals(product));
        ASSERT_TRUE(a.DividedBy(b).Equals(quotient));
        ASSERT_TRUE(a.Modulo(b).Equals(remainder));
        ASSERT_TRUE(a.modPow(exponent, b).Equals(power));
        ASSERT_EQ(a.IsLessThan(b), difference.isNegative());
    }
    // Without this count, a script that printed nothing would pass.
    EXPECT_EQ(count, 600);
}

TEST(HugeIntegers, SignsFollowTruncatingDivision) {
    for (const std::int64_t a : {-12, -5, 0, 5, 12}) {
        for (const std::int64_t b : {-7, 7}) {
            EXPECT_TRUE(huge(a).Times(huge(b)).Equals(huge(a * b)));
            EXPECT_TRUE(huge(a).DividedBy(huge(b)).Equals(huge(a / b)));
            EXPECT_TRUE(huge(a).Modulo(huge(b)).Equals(huge(a % b)));
            // The remainder takes the sign of the dividend, as in C++: (-5)^3 = -125 gives -6 for
            // 7 and for -7.
            EXPECT_TRUE(huge(a).modPow(huge(3), huge(b)).Equals(huge(a * a * a % b)));
            EXPECT_TRUE(huge(a).modPow(huge(0), huge(b)).Equals(HugeInteger::One()));
            EXPECT_EQ(huge(a).IsGreaterThan(huge(b)), a > b);
        }
    }
}

TEST(HugeIntegers, WhatAServerCouldSendDoesNoHarm) {
    // A zero modulus or divisor gives zero, which has no bits.
    EXPECT_EQ(huge(5).modPow(huge(3), huge(0)).bitCount(), 0U);
    EXPECT_EQ(huge(5).DividedBy(huge(0)).bitCount(), 0U);
    EXPECT_FALSE(HugeInteger().Decode(std::vector<std::byte>(281, std::byte{1})));
    // Only the low two bytes fit, yet the result is 3. A caller detects the cut by comparing it
    // with the buffer size.
    EXPECT_EQ(encoded(huge(0x123456), 2), "3456/3");
}

TEST(HugeIntegers, EncodeRightAligned) {
    EXPECT_EQ(encoded(huge(0), 4), "00000000/0");
    EXPECT_EQ(encoded(huge(0x1234), 4), "00001234/2");
    HugeInteger value;
    value.SetToMaxPositive(5);
    EXPECT_EQ(encoded(value, 6), "007fffffffff/5");
    // Shifting does not widen the number. 39 bits moved by 36 would need 75, but those above bit
    // 63 are dropped and 8 bytes remain.
    EXPECT_EQ(encoded(value <<= 36, 9), "00fffffff000000000/8");
    EXPECT_EQ(encoded(value >>= 40, 4), "00ffffff/3");
}

TEST(RandomValues, CoverTheirRangeAndNoMore) {
    RandomNumberGenerator generator;
    std::set<std::int32_t> hugeValues;
    std::set<std::uint32_t> wordValues;
    // With five equally likely values, 400 draws miss one of them with a chance of about 1 in
    // 10^38.
    for (int i = 0; i < 400; ++i) {
        HugeInteger value;
        ASSERT_EQ(value.Randomize(generator, huge(10), huge(14)), Status::Ok);
        hugeValues.insert(value.AsS32());
        wordValues.insert(generator.GenerateU32(10, 14).value());
    }
    EXPECT_THAT(hugeValues, testing::ElementsAre(10, 11, 12, 13, 14));
    EXPECT_THAT(wordValues, testing::ElementsAre(10, 11, 12, 13, 14));
}

TEST(RandomValues, DifferBetweenGeneratorsOfTheSameSecond) {
    std::array<std::byte, 16> first{}, second{};
    ASSERT_EQ(RandomNumberGenerator().GenerateBlock(first), Status::Ok);
    ASSERT_EQ(RandomNumberGenerator().GenerateBlock(second), Status::Ok);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace vantorel::test
