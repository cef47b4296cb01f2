// The direct deliveries of values that no server in the tests sends: each must either write exactly the value or
// leave it, untouched in its length, to the framework's conversion.

#include "drda/types/direct_values.h"

#include "framework/convert/conversion_settings.h"
#include "framework/diag/out_string.h"
#include "support/codepage/code_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel {
namespace {

ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

DrdaDirectDelivery choose(DrdaColumnDecoder decoder, SQLSMALLINT sqlType, SQLSMALLINT cType,
                          std::int32_t textCodePage = 0, std::uint8_t precision = 0, std::uint8_t scale = 0) {
    const ConversionSettings settings{};
    const DrdaDirectColumnType column{.decoder = decoder,
                                      .sqlType = sqlType,
                                      .precision = precision,
                                      .scale = scale,
                                      .describedScale = scale,
                                      .textCodePage = textCodePage};
    return drdaChooseDirectDelivery(column, cType, settings, 2);
}

constexpr SQLLEN untouched = -777;

struct Delivered {
    bool direct = false;
    SQLLEN length = untouched;
    std::vector<unsigned char> bytes;
};

Delivered deliver(const DrdaDirectDelivery& delivery, ByteView value, std::size_t capacity) {
    Delivered result;
    result.bytes.assign(capacity, 0xEE);
    const BaseOutString output(result.bytes.data(), static_cast<SQLLEN>(capacity), &result.length);
    result.direct = drdaDeliverDirect(delivery, value, output);
    return result;
}

TEST(DirectValuesTest, ValuesNotInThePlainFormAreLeftToTheConversion) {
    const DrdaDirectDelivery timestamp = choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP);
    const DrdaDirectDelivery packed = choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 5, 2);
    const DrdaDirectDelivery wide = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8);
    const DrdaDirectDelivery narrow = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_CHAR, codePageUtf8);
    struct Case {
        const char* what;
        const DrdaDirectDelivery& delivery;
        std::string value;
        std::size_t capacity;
    };
    const std::vector<Case> cases{
        {"no 30 February", timestamp, "2021-02-30 10:00:00.000000", 16},
        {"hour 24", timestamp, "2020-01-05 24:00:00.000000", 16},
        {"a point without digits", timestamp, "2020-01-05 10:00:00.", 16},
        {"ten digits of fraction", timestamp, "2020-01-05 10:00:00.1234567890", 16},
        {"a digit that is none", timestamp, "2020-01-05 1x:00:00", 16},
        {"a half-byte above 9", packed, "\x12\xA4\x5C", 10},
        {"negative zero", packed, std::string("\x00\x00\x0D", 3), 10},
        {"too long for the buffer", packed, "\x12\x34\x5C", 6},
        {"a stray continuation byte", wide, "a\x80z", 20},
        {"a surrogate in UTF-8", wide, "\xED\xA0\x80", 20},
        {"an overlong form", wide, "\xC0\xAF", 20},
        {"cut inside a character", wide, "\xF0\x9F\x98", 20},
        {"a pair that does not fit", wide, "ab\xF0\x9F\x98\x80", 8},
        {"text that would be cut", narrow, "abcdef", 6},
    };
    for (const Case& entry : cases) {
        ASSERT_TRUE(entry.delivery) << entry.what;
        const Delivered result = deliver(entry.delivery, bytesOf(entry.value), entry.capacity);
        EXPECT_FALSE(result.direct) << entry.what;
        EXPECT_EQ(result.length, untouched) << entry.what;
    }
}

TEST(DirectValuesTest, TheLimitsOfEachFormAreWrittenWhole) {
    const Delivered pair = deliver(choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8),
                                   bytesOf("a\xF0\x9F\x98\x80"), 8);
    ASSERT_TRUE(pair.direct);
    EXPECT_EQ(pair.length, 6);
    EXPECT_EQ(pair.bytes, (std::vector<unsigned char>{'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));

    const std::int64_t lowest = INT64_MIN;
    const Delivered integer = deliver(choose(DrdaColumnDecoder::BigInt, SQL_BIGINT, SQL_C_CHAR),
                                      ByteView(reinterpret_cast<const std::byte*>(&lowest), sizeof lowest), 21);
    ASSERT_TRUE(integer.direct);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(integer.bytes.data())), "-9223372036854775808");

    // 19 digits, the most that the form takes, and a scale of 19.
    const Delivered digits = deliver(choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 19, 19),
                                     bytesOf("\x99\x99\x99\x99\x99\x99\x99\x99\x99\x9D"), 22);
    ASSERT_TRUE(digits.direct);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digits.bytes.data())), "-.9999999999999999999");

    const Delivered leap = deliver(choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
                                   bytesOf("2024-02-29 23:59:59.123456789"), 16);
    ASSERT_TRUE(leap.direct);
    SQL_TIMESTAMP_STRUCT read{};
    std::memcpy(&read, leap.bytes.data(), sizeof read);
    EXPECT_EQ(read.day, 29);
    EXPECT_EQ(read.fraction, 123456789U);
}

TEST(DirectValuesTest, OnlyPlainSettingsAndTypesHaveADirectForm) {
    EXPECT_FALSE(choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 20, 2));
    EXPECT_FALSE(choose(DrdaColumnDecoder::FixedBytes, SQL_BINARY, SQL_C_CHAR));
    EXPECT_FALSE(choose(DrdaColumnDecoder::VarBytes, SQL_VARBINARY, SQL_C_CHAR, 0));
    EXPECT_FALSE(choose(DrdaColumnDecoder::Double, SQL_DOUBLE, SQL_C_CHAR));
    EXPECT_FALSE(choose(DrdaColumnDecoder::Timestamp, SQL_VARCHAR, SQL_C_TYPE_TIMESTAMP));

    ConversionSettings wideUtf8;
    wideUtf8.wideCodePage = codePageUtf8;
    const DrdaDirectColumnType text{
        .decoder = DrdaColumnDecoder::VarMixed, .sqlType = SQL_VARCHAR, .textCodePage = codePageUtf8};
    EXPECT_FALSE(drdaChooseDirectDelivery(text, SQL_C_WCHAR, wideUtf8, 1));
    ConversionSettings latin;
    latin.applicationCodePage = codePageWindows1252;
    EXPECT_EQ(drdaChooseDirectDelivery(text, SQL_C_CHAR, latin, 2).form, DrdaDirectForm::AsciiText);

    // A server's hexadecimal floats, and an EBCDIC timestamp's digits, are the conversion's.
    const ConversionSettings settings{};
    EXPECT_FALSE(drdaChooseDirectDelivery(
        {.decoder = DrdaColumnDecoder::Double, .sqlType = SQL_DOUBLE, .hexadecimalFloats = true}, SQL_C_DOUBLE,
        settings, 2));
    EXPECT_FALSE(drdaChooseDirectDelivery(
        {.decoder = DrdaColumnDecoder::Timestamp, .sqlType = SQL_TYPE_TIMESTAMP, .dateTimeInEbcdic = true},
        SQL_C_TYPE_TIMESTAMP, settings, 2));
}

// The values as a server sends them: numbers in its byte order, a timestamp with the period and hyphen of its text.
TEST(DirectValuesTest, ValuesAreReadAsTheRowHoldsThem) {
    const ConversionSettings settings{};
    const auto bigEndian = [&](DrdaColumnDecoder decoder, SQLSMALLINT sqlType, SQLSMALLINT cType) {
        return drdaChooseDirectDelivery({.decoder = decoder, .sqlType = sqlType, .bigEndianNumbers = true}, cType,
                                        settings, 2);
    };
    struct Case {
        const char* what;
        DrdaDirectDelivery delivery;
        std::string value;
        std::size_t capacity;
        std::vector<unsigned char> expected;
    };
    const std::vector<Case> cases{
        {"INTEGER",
         bigEndian(DrdaColumnDecoder::Integer, SQL_INTEGER, SQL_C_SLONG),
         std::string("\xFF\xFF\xFE\xFF", 4),
         4,
         {0xFF, 0xFE, 0xFF, 0xFF}},
        {"SMALLINT as BIGINT",
         bigEndian(DrdaColumnDecoder::SmallInt, SQL_SMALLINT, SQL_C_SBIGINT),
         std::string("\x80\x01", 2),
         8,
         {0x01, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"BIGINT as text",
         bigEndian(DrdaColumnDecoder::BigInt, SQL_BIGINT, SQL_C_CHAR),
         std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8),
         8,
         {'6', '5', '5', '3', '6', 0, 0xEE, 0xEE}},
        {"DOUBLE",
         bigEndian(DrdaColumnDecoder::Double, SQL_DOUBLE, SQL_C_DOUBLE),
         std::string("\x3F\xF8\x00\x00\x00\x00\x00\x00", 8),
         8,
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const Case& entry : cases) {
        const Delivered result = deliver(entry.delivery, bytesOf(entry.value), entry.capacity);
        EXPECT_TRUE(result.direct) << entry.what;
        EXPECT_EQ(result.bytes, entry.expected) << entry.what;
    }

    const DrdaDirectDelivery timestamp = choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP);
    const Delivered wire = deliver(timestamp, bytesOf("2024-01-31-12.30.45.123456"), 16);
    ASSERT_TRUE(wire.direct);
    SQL_TIMESTAMP_STRUCT read{};
    std::memcpy(&read, wire.bytes.data(), sizeof read);
    EXPECT_EQ(read.year, 2024);
    EXPECT_EQ(read.month, 1);
    EXPECT_EQ(read.day, 31);
    EXPECT_EQ(read.hour, 12);
    EXPECT_EQ(read.minute, 30);
    EXPECT_EQ(read.second, 45);
    EXPECT_EQ(read.fraction, 123456000U);
    const Delivered whole = deliver(timestamp, bytesOf("1999-12-31-23.59.59"), 16);
    ASSERT_TRUE(whole.direct);
    std::memcpy(&read, whole.bytes.data(), sizeof read);
    EXPECT_EQ(read.fraction, 0U);
}

} // namespace
} // namespace vantorel
