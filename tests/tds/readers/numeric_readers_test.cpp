/*
 * Feeds hexadecimal replies to the readers of numbers, money, GUIDs, strings and variants, and
 * checks what the application gets as text or in its own C types. For result columns, a reply
 * holds descriptions and then values, so describe() must run before fetch(), and values are
 * fetched in wire order. Returned parameters instead carry type information before each value,
 * from which a reader is made for that value alone. The remaining tests cover values split between
 * packets, lengths that break the connection, and two columns whose content is computed or
 * replaced by the driver.
 */
#include "support/codepage/handle_cache.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/numeric_readers.h"
#include "tds/readers/reader_factory.h"
#include "tds/readers/type_info_reader.h"
#include "tests/tds/readers/reader_fixture.h"

#include <algorithm>
#include <cctype>

namespace vantorel::test {
namespace {

// Lets hexadecimal digits compare equal in either case. The parameter is unsigned because
// std::toupper is undefined for negative values other than EOF.
std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// typeInfo and value are hexadecimal wire bytes, and text is what the application should read.
// NullableValuesCutAnywhereReadAsOne uses an empty text to mean NULL.
struct TextCase {
    std::string typeInfo;
    std::string value;
    std::string text;
};

TEST_F(ReaderTest, NumbersAndGuidsArriveAsText) {
    // Fixed types such as 38 send the bare value, nullable ones such as 26 a length byte first. In
    // 6A050A02 the precision is 10 and the scale 2; its value has a sign byte, 01 for plus and 00
    // for minus, and then the count, so 12345 reads as 123.45. Sixteen bytes of FF give 2^128 - 1,
    // all of the magnitude. In a GUID the first three groups have their low byte first: FF19966F
    // becomes 6F9619FF.
    const TextCase cases[] = {
        {"38", le(123456, 4), "123456"},
        {"2604", "04" + le(static_cast<std::uint32_t>(-42), 4), "-42"},
        {"2601", "01C8", "200"},
        {"7F", le(9223372036854775807ULL, 8), "9223372036854775807"},
        {"3E", "000000000000F83F", "1.5"},
        {"6D04", "040000C03F", "1.5"},
        // money sends the high half of its count of ten-thousandths first.
        {"3C", le(0xFFFFFFFF, 4) + le(0xFFFFD8F0, 4), "-1.0000"},
        {"6E08", "08" + le(0, 4) + le(1234567, 4), "123.4567"},
        {"7A", le(1234567, 4), "123.4567"},
        {"6E04", "04" + le(static_cast<std::uint32_t>(-1234567), 4), "-123.4567"},
        {"6A050A02", "0501" + le(12345, 4), "123.45"},
        {"6C050A02", "0500" + le(12345, 4), "-123.45"},
        {"6C112600", "1101" + std::string(32, 'F'), "340282366920938463463374607431768211455"},
        {"2410", "10FF19966F868B11D0B42D00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"32", "01", "1"},
    };
    for (const TextCase& expected : cases) {
        SCOPED_TRACE(expected.typeInfo + " " + expected.value);
        reply(columnOf(expected.typeInfo) + expected.value);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output output;
        ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
        EXPECT_EQ(upper(output.text()), expected.text);
        EXPECT_EQ(output.length, static_cast<SQLLEN>(expected.text.size()));
        EXPECT_EQ(states(), std::vector<std::string>{});
    }
}

TEST_F(ReaderTest, NumbersInTheirOwnCTypesIgnoreTheBufferLength) {
    reply(columnOf("2604") + columnOf("30") + columnOf("7F") + columnOf("6D08") + "04" + le(123456, 4) + "C8" +
          le(0x0102030405060708ULL, 8) + "08000000000000F83F");
    ASSERT_EQ(describe(4), Status::Ok) << errors.describe();
    // Length 0 would leave no room for text, but a fixed-size C type is written whole and its own
    // size reported.
    Output integer(0);
    ASSERT_EQ(fetch(SQL_C_SLONG, integer, 1), Status::Ok) << errors.describe();
    EXPECT_EQ(integer.as<std::int32_t>(), 123456);
    EXPECT_EQ(integer.length, 4);
    // SQL_C_TINYINT has no sign of its own: applications read the byte as it is.
    Output tiny(0);
    // The byte C8 is 200; taken as signed it would be -56.
    ASSERT_EQ(fetch(SQL_C_TINYINT, tiny, 2), Status::Ok) << errors.describe();
    EXPECT_EQ(tiny.as<std::uint8_t>(), 200);
    EXPECT_EQ(tiny.length, 1);
    Output big(0);
    ASSERT_EQ(fetch(SQL_C_SBIGINT, big, 3), Status::Ok) << errors.describe();
    EXPECT_EQ(big.as<std::int64_t>(), 0x0102030405060708LL);
    Output real(0);
    ASSERT_EQ(fetch(SQL_C_DOUBLE, real, 4), Status::Ok) << errors.describe();
    EXPECT_EQ(real.as<double>(), 1.5);
}

TEST_F(ReaderTest, NullValuesReportNullData) {
    // The first four types mark NULL with a length byte of zero. The string has a two-byte length,
    // in which zero would be an empty string, so its mark is FFFF.
    reply(columnOf("2604") + columnOf("6A050A02") + columnOf("2410") + columnOf("6E08") +
          columnOf("A71400" + latinCollation) +
          "00"
          "00"
          "00"
          "00"
          "FFFF");
    ASSERT_EQ(describe(5), Status::Ok) << errors.describe();
    for (std::size_t number = 1; number <= 5; ++number) {
        SCOPED_TRACE(number);
        Output output;
        ASSERT_EQ(fetch(SQL_C_CHAR, output, number), Status::Ok) << errors.describe();
        EXPECT_EQ(output.length, SQL_NULL_DATA);
    }
}

TEST_F(ReaderTest, ValueLengthThatTheTypeDoesNotAllowBreaksTheConnection) {
    // In turn: 2 bytes for a four-byte integer, 4 for an eight-byte money, 8 for a GUID, 18 where
    // the decimal allows 17, and 5 characters in a column of at most 4. The descriptions
    // themselves are valid, so describe() succeeds and only the fetch fails.
    const std::string cases[] = {
        columnOf("2604") + "02" + "0102",
        columnOf("6E08") + "04" + "01020304",
        columnOf("2410") + "08" + "0102030405060708",
        columnOf("6A112600") + "12" + std::string(36, '0'),
        columnOf("A70400" + latinCollation) + le(5, 2) + "6162636465",
    };
    for (const std::string& malformed : cases) {
        SCOPED_TRACE(malformed);
        errors.clear();
        connection.wire.script.clear();
        // The case before has broken the reader, so it must be attached again before it can take a
        // reply.
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        reply(malformed);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output output;
        EXPECT_EQ(fetch(SQL_C_CHAR, output), Status::Failed);
        EXPECT_TRUE(reader.broken());
        EXPECT_EQ(states(), std::vector<std::string>{"HY000"});
    }
}

TEST_F(ReaderTest, ValueAcrossPacketsReadsAsOneInside) {
    // Behind the token byte and the description.
    const std::size_t valueStart = columnOf("38").size() / 2 + 1;
    // Splits the four bytes after the first, second and third. 987654321 is 0x3ADE68B1, four
    // different bytes, so a lost or swapped one changes the number.
    for (std::size_t cut = valueStart; cut < valueStart + 3; ++cut) {
        SCOPED_TRACE(cut);
        replyCut(columnOf("38") + le(987654321, 4), {cut});
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output output;
        ASSERT_EQ(fetch(SQL_C_SLONG, output), Status::Ok) << errors.describe();
        EXPECT_EQ(output.as<std::int32_t>(), 987654321);
    }
}

TEST_F(ReaderTest, NullableValuesCutAnywhereReadAsOne) {
    const TextCase cases[] = {
        {"2604", "04" + le(123456, 4), "123456"},
        {"2608", "08" + le(9000000000ULL, 8), "9000000000"},
        {"6D08", "08000000000000F83F", "1.5"},
        {"6A091204", "0901" + le(12345678, 8), "1234.5678"},
        // 1900-01-02 and 3661 seconds in 1/300 seconds.
        {"6F08", "08" + le(1, 4) + le(1098300, 4), "1900-01-02 01:01:01.000"},
        // 2020-01-01 and one microsecond.
        {"2A06", "08" + le(1, 5) + le(737424, 3), "2020-01-01 00:00:00.000001"},
        {"A71400" + latinCollation, le(3, 2) + "616263", "abc"},
        {"E72800" + latinCollation, le(6, 2) + "610062006300", "abc"},
        {"2604", "00", ""},
    };
    for (const TextCase& expected : cases) {
        const std::string column = columnOf(expected.typeInfo);
        // The first byte of the value, behind the token byte and the description.
        const std::size_t valueStart = column.size() / 2 + 1;
        // From the whole value in the next packet to its last byte alone there.
        for (std::size_t cut = valueStart - 1; cut + 1 < valueStart + expected.value.size() / 2; ++cut) {
            SCOPED_TRACE(expected.typeInfo + " cut after byte " + std::to_string(cut));
            errors.clear();
            connection.wire.script.clear();
            ASSERT_EQ(reader.attach(connection), Status::Ok);
            replyCut(column + expected.value + "FD", {cut});
            ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
            Output output;
            ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
            EXPECT_EQ(output.text(), expected.text);
            // A NULL reports SQL_NULL_DATA instead of a length, which keeps it apart from an empty
            // string of length 0.
            EXPECT_EQ(output.length, expected.text.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(expected.text.size()));
            // The marker FD was put right behind the value: reading it next proves that the reader
            // took neither a byte too few nor one too many.
            std::uint8_t next = 0;
            ASSERT_EQ(reader.readByte(next), Status::Ok);
            EXPECT_EQ(next, 0xFD);
        }
    }
}

TEST_F(ReaderTest, ReturnedValueLandsInTheGivenBuffer) {
    // The descriptor needs its one record before record(1) can be asked for it.
    statement.ipd().setDescCount(1);
    auto& parameter = static_cast<SswpIPDRecord&>(statement.ipd().record(1));
    // float, nullable and not, in its own C type and converted, and NULL.
    reply("6D08"
          "08000000000000F83F"
          "6D08"
          "08000000000000F83F"
          "3E"
          "000000000000F83F"
          "3E"
          "000000000000F83F"
          "6D08"
          "00");
    const struct {
        SQLSMALLINT cType;
        std::string expected;
    } cases[] = {
        {SQL_C_DOUBLE, "1.5"}, {SQL_C_CHAR, "1.5"}, {SQL_C_DOUBLE, "1.5"}, {SQL_C_CHAR, "1.5"}, {SQL_C_CHAR, "NULL"}};
    for (const auto& returned : cases) {
        // Fills parameter.value.wire from the reply, so it must come before the reader is made
        // from the parameter. The five values alternate between the nullable and the fixed type,
        // hence a new reader in each round.
        ASSERT_EQ(tdsReadTypeInfo(reader, parameter.value.wire), Status::Ok) << errors.describe();
        parameter.value.reader = tdsCreateParameterReader(statement, parameter, 1);
        ASSERT_NE(parameter.value.reader, nullptr);
        Output output;
        ASSERT_EQ(parameter.value.reader->readToClient(returned.cType, output.out()), Status::Ok) << errors.describe();
        // For a NULL only the length is looked at; the word NULL stands in the table and is not
        // text from the buffer.
        if (output.length == SQL_NULL_DATA) {
            EXPECT_EQ(returned.expected, "NULL");
        } else if (returned.cType == SQL_C_DOUBLE) {
            EXPECT_EQ(output.as<double>(), 1.5);
        } else {
            EXPECT_EQ(output.text(), returned.expected);
        }
    }
}

TEST_F(ReaderTest, ReturnedValuesOfOtherTypesAreConvertedWhole) {
    statement.ipd().setDescCount(1);
    auto& parameter = static_cast<SswpIPDRecord&>(statement.ipd().record(1));
    // A money count is in ten-thousandths whatever scale the parameter was declared with.
    parameter.scale = 0;
    const struct {
        std::string value;
        SQLSMALLINT cType;
        std::string expected;
    } cases[] = {
        {"6E08"
         "08" +
             le(0, 4) + le(1234567, 4),
         SQL_C_CHAR, "123.4567"},
        {"63" + le(2147483646, 4) + latinCollation + le(6, 2) + utf16(u"abc"), SQL_C_CHAR, "abc"},
        {"A71400" + latinCollation + le(3, 2) + "616263", SQL_C_CHAR, "abc"},
    };
    std::string data;
    // The values share one reply, so a reader that stops short or reads too far spoils the type
    // information of the value after it.
    for (const auto& returned : cases) {
        data += returned.value;
    }
    reply(data);
    for (const auto& returned : cases) {
        SCOPED_TRACE(returned.value);
        ASSERT_EQ(tdsReadTypeInfo(reader, parameter.value.wire), Status::Ok) << errors.describe();
        // Grows the parameter's own buffer to the largest value of the type, 20 bytes for the
        // varchar. The text type announces 2147483646 bytes and is left out by the upper limit, so
        // no such block is allocated.
        if (parameter.value.valueBuffer.size() < parameter.value.wire.maxLength && !parameter.value.wire.isPlp() &&
            parameter.value.wire.maxLength < 65535) {
            parameter.value.valueBuffer.resize(parameter.value.wire.maxLength);
        }
        parameter.value.wireCodePage = 2252;
        parameter.value.reader = tdsCreateParameterReader(statement, parameter, 1);
        ASSERT_NE(parameter.value.reader, nullptr);
        Output output;
        ASSERT_EQ(parameter.value.reader->readToClient(returned.cType, output.out()), Status::Ok) << errors.describe();
        EXPECT_EQ(output.text(), returned.expected);
    }
}

TEST_F(ReaderTest, VariantValuesOfTheseBaseTypesConvertAsThemselves) {
    const auto variant = [](std::string_view baseType, std::string_view properties, const std::string& value) {
        // The length counts the base type byte, the byte with the size of the properties, the
        // properties and the value, all as bytes and not digits. For the decimal that is 2 + 2 + 5
        // = 9.
        const std::size_t length = 2 + properties.size() / 2 + value.size() / 2;
        return le(length, 4) + std::string(baseType) + le(properties.size() / 2, 1) + std::string(properties) + value;
    };
    // Inside a variant the value has no length of its own: the decimal begins with its sign byte,
    // and a string is whatever remains after the properties.
    const TextCase cases[] = {
        {"6A", variant("6A", "0A02", "01" + le(12345, 4)), "123.45"},
        {"3C", variant("3C", "", le(0, 4) + le(1234567, 4)), "123.4567"},
        {"38", variant("38", "", le(987654, 4)), "987654"},
        {"A7", variant("A7", latinCollation + le(20, 2), "414243"), "ABC"},
        {"E7", variant("E7", latinCollation + le(20, 2), utf16(u"DE")), "DE"},
        {"A5", variant("A5", le(20, 2), "0A0B"), "0A0B"},
        {"24", variant("24", "", std::string(32, '2')), "22222222-2222-2222-2222-222222222222"},
    };
    for (const TextCase& expected : cases) {
        SCOPED_TRACE(expected.typeInfo);
        reply(columnOf("62" + le(8016, 4)) + expected.value);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output output;
        ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
        EXPECT_EQ(upper(output.text()), expected.text);
    }
}

TEST_F(ReaderTest, CatalogCharacterLengthBecomesOctets) {
    connection.engineOptions.octetSizeCalculation = 2;
    connection.wideCodePage = 106;
    // Asked of the converter cache instead of written as a number, so the expected octets follow
    // the converter's own maximum.
    const auto utf8Maximum = static_cast<std::int32_t>(statement.statementConverterCache().getCharSizes(106).maximum);
    const struct {
        std::int16_t dataType;
        std::int32_t length;
        std::int32_t octets;
    } cases[] = {
        {SQL_WVARCHAR, 510, 255 * utf8Maximum},
        {SQL_VARCHAR, 10, 10 * utf8Maximum},
        {SQL_INTEGER, 4, 4},
        {SQL_CHAR, 2147483647, 2147483647},
        // No count of characters; it cannot be scaled, and its product would not fit.
        {SQL_VARCHAR, -2147483647 - 1, -2147483647 - 1},
    };
    std::string data = columnOf("34") + columnOf("2604");
    for (const auto& row : cases) {
        // The type column is a plain two-byte integer, the length column a nullable one with its
        // length byte 04. The casts to unsigned keep the two's complement bits of negative
        // numbers.
        data += le(static_cast<std::uint16_t>(row.dataType), 2) + "04" + le(static_cast<std::uint32_t>(row.length), 4);
    }
    reply(data);
    ASSERT_EQ(describe(2), Status::Ok) << errors.describe();
    // Computes the second column with the help of the first one's reader, which tells it the data
    // type of the row. For SQL_WVARCHAR the 510 bytes are 255 characters, and that count is
    // multiplied; an integer's length stays 4.
    IntN4OctetCalc octets(statement, column(2), readerOf(1));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.dataType);
        // The type must be cached before the length is read: it comes first on the wire, and the
        // calculation depends on it.
        ASSERT_EQ(readerOf(1).readToCache(), Status::Ok) << errors.describe();
        ASSERT_EQ(octets.readToCache(), Status::Ok) << errors.describe();
        Output output;
        ASSERT_EQ(octets.convertCached(SQL_C_SLONG, output.out()), Status::Ok) << errors.describe();
        EXPECT_EQ(output.as<std::int32_t>(), row.octets);
    }
}

TEST_F(ReaderTest, LongNumericLiteralIsServedAsItsText) {
    // 42 digits before the point and one after it make precision 43. The literal has to be in
    // place before describe(), which already reports its precision and scale.
    statement.prepared.longNumericLiterals.push_back(
        {.itemNumber = 0, .text = u"123456789012345678901234567890123456789012.5", .precision = 43, .scale = 1});
    // The wire column has precision 38 and scale 0 and carries a zero, so the precision, scale and
    // text checked below can only come from the stored literal. The alias ends in 0, the literal's
    // item number, and is not shown to the application as a column name.
    reply(columnOf("6C112600", u"VORNAX_NUMERIC_ALIAS0") + "1101" + std::string(32, '0'));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    EXPECT_EQ(column().precision, 43);
    EXPECT_EQ(column().scale, 1);
    EXPECT_EQ(column().name, u"");
    Output output(128);
    ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
    EXPECT_EQ(output.text(), "123456789012345678901234567890123456789012.5");
}

} // namespace
} // namespace vantorel::test
