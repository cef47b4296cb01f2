#include "support/codepage/code_pages.h"
#include "tds/readers/data_reader.h"
#include "tests/tds/harness/reply_hex.h"
#include "tests/tds/readers/reader_fixture.h"

#include <bit>
#include <cstring>

namespace vantorel::test {
namespace {

std::string textHex(std::string_view text) {
    return hexFromBytes(std::as_bytes(std::span(text)));
}

std::string varchar(std::string_view text) {
    return le(text.size(), 2) + textHex(text);
}

std::string decimal(std::uint64_t low, bool negative, std::uint64_t high = 0) {
    return std::string("11") + (negative ? "00" : "01") + le(low, 8) + le(high, 8);
}

/// A datetime2(6) value: microseconds of the day, then days from 0001-01-01.
std::string datetime2(std::uint64_t microseconds, std::uint32_t days) {
    return "08" + le(microseconds, 5) + le(days, 3);
}

struct Delivery {
    std::string typeInfo;
    std::string value;
    SQLSMALLINT cType;
    SQLLEN capacity;
    /// Whether the bound column's own delivery takes the value; otherwise it leaves it to the conversion.
    bool direct;
};

class BoundDeliveryTest : public ReaderTest {
protected:
    /// Reads the value twice, and delivers it once through the conversion and once through the column's own delivery.
    void compare(const Delivery& test) {
        SCOPED_TRACE(test.typeInfo + " " + test.value + " to " + std::to_string(test.cType) + " in " +
                     std::to_string(test.capacity));
        reply(columnOf(test.typeInfo) + test.value + test.value);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output converted(test.capacity);
        const Status outcome = fetch(test.cType, converted);
        const std::vector<std::string> conversionStates = states();
        errors.clear();

        ASSERT_EQ(readerOf().readToCache(), Status::Ok) << errors.describe();
        const BoundColumnDelivery delivery = readerOf().boundDelivery(test.cType);
        Output direct(test.capacity);
        const bool delivered = delivery && delivery.deliver(delivery.source, direct.out());
        EXPECT_EQ(delivered, test.direct);
        EXPECT_TRUE(states().empty());
        if (delivered) {
            EXPECT_EQ(outcome, Status::Ok);
            EXPECT_TRUE(conversionStates.empty());
            EXPECT_EQ(direct.hex(direct.buffer.size()), converted.hex(converted.buffer.size()));
            EXPECT_EQ(direct.length, converted.length);
        } else {
            // The conversion that takes over the value writes it anew; its length is not yet reported.
            EXPECT_EQ(direct.length, Output().length);
        }
    }
};

TEST_F(BoundDeliveryTest, BoundColumnGetsWhatTheConversionGives) {
    connection.conversion.applicationCodePage = 106;
    const std::string integer = "2604";
    const std::string decimal18 = "6A111204";
    const std::string decimal38 = "6A11260A";
    const std::string narrow = "A71400" + latinCollation;
    const std::string wide = "E71400" + latinCollation;
    const Delivery cases[] = {
        {integer, "04" + le(static_cast<std::uint32_t>(-42), 4), SQL_C_SLONG, 0, true},
        {integer, "00", SQL_C_SLONG, 4, false},
        {integer, "04" + le(42, 4), SQL_C_CHAR, 10, false},
        {"2608", "08" + le(0x8000000000000001ULL, 8), SQL_C_SBIGINT, 8, true},
        {"2608", "08" + le(7, 8), SQL_C_SLONG, 4, false},
        {"6D08", "08" + le(std::bit_cast<std::uint64_t>(-1.25), 8), SQL_C_DOUBLE, 8, true},
        {"3E", le(std::bit_cast<std::uint64_t>(2.5), 8), SQL_C_DOUBLE, 8, true},
        {"6D04", "04" + le(std::bit_cast<std::uint32_t>(0.5F), 4), SQL_C_FLOAT, 4, true},
        // 123.4567 needs 8 characters and the terminator.
        {decimal18, decimal(1234567, false), SQL_C_CHAR, 9, true},
        {decimal18, decimal(1234567, false), SQL_C_CHAR, 8, false},
        {decimal18, decimal(1234567, true), SQL_C_CHAR, 10, true},
        {decimal18, decimal(15000, false), SQL_C_CHAR, 24, true},
        {decimal18, decimal(5, true), SQL_C_CHAR, 24, true},
        {decimal18, decimal(0, true), SQL_C_CHAR, 24, true},
        {decimal18, "00", SQL_C_CHAR, 24, false},
        {decimal18, decimal(1234567, false), SQL_C_DOUBLE, 8, false},
        {decimal38, decimal(1, false, 1), SQL_C_CHAR, 64, false},
        {decimal38, decimal(0xFFFFFFFFFFFFFFFFULL, true), SQL_C_CHAR, 64, true},
        {"2A06", datetime2(86399999999, 737424), SQL_C_TYPE_TIMESTAMP, 0, true},
        {"2A06", "00", SQL_C_TYPE_TIMESTAMP, 16, false},
        {"2A06", datetime2(1, 0), SQL_C_CHAR, 40, false},
        {narrow, varchar("xxxxxxxxxxxxxxxxxx42"), SQL_C_CHAR, 21, true},
        {narrow, varchar("xxxxxxxxxxxxxxxxxx42"), SQL_C_CHAR, 20, false},
        {narrow, varchar(""), SQL_C_CHAR, 1, true},
        {narrow,
         varchar("\xC4"
                 "e"),
         SQL_C_CHAR, 21, false},
        {narrow, "FFFF", SQL_C_CHAR, 21, false},
        {wide, le(6, 2) + utf16(u"y42"), SQL_C_WCHAR, 8, true},
        {wide, le(6, 2) + utf16(u"y42"), SQL_C_WCHAR, 7, false},
        {wide, le(6, 2) + utf16(u"\u00C4\u20AC!"), SQL_C_WCHAR, 8, true},
        {wide, le(6, 2) + utf16(u"y42"), SQL_C_CHAR, 8, false},
        {wide, "FFFF", SQL_C_WCHAR, 8, false},
    };
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "trimmed" : "padded");
        connection.conversion.trimTrailingZeros = trimmed;
        for (const Delivery& test : cases) {
            compare(test);
        }
    }
}

TEST_F(BoundDeliveryTest, TextInTheApplicationsCodePageIsCopiedAsItIs) {
    const std::string narrow = "A71400" + latinCollation;
    reply(columnOf(narrow));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    connection.conversion.applicationCodePage = column(1).codePage;
    const std::string text = varchar("caf\xE9 \xC4\xD6");
    for (const Delivery& test :
         {Delivery{narrow, text, SQL_C_CHAR, 8, true}, Delivery{narrow, text, SQL_C_CHAR, 7, false},
          Delivery{narrow, "FFFF", SQL_C_CHAR, 9, false}}) {
        compare(test);
    }
}

TEST_F(ReaderTest, BoundColumnOfAnotherCodePageOrScaleIsLeftToTheConversion) {
    // UTF-16 text to an application whose wide characters are UTF-8, and digits to a UTF-16 application.
    connection.conversion.wideCodePage = 106;
    reply(columnOf("E71400" + latinCollation) + columnOf("6A111204"));
    ASSERT_EQ(describe(2), Status::Ok) << errors.describe();
    EXPECT_FALSE(readerOf(1).boundDelivery(SQL_C_WCHAR));
    connection.conversion.applicationCodePage = codePageUtf16Le;
    EXPECT_FALSE(readerOf(2).boundDelivery(SQL_C_CHAR));
    // A column described with fewer digits of fraction than the wire has would lose some.
    reply(columnOf("2A06"));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    column(1).scale = 3;
    EXPECT_FALSE(readerOf(1).boundDelivery(SQL_C_TYPE_TIMESTAMP));
}

} // namespace
} // namespace vantorel::test
