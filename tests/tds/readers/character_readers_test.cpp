#include "support/stream/memory_stream.h"
#include "tds/packet/packet_reader.h"
#include "tests/tds/readers/reader_fixture.h"

#include <algorithm>
#include <cstring>

namespace vantorel::test {
namespace {

std::string hexOf(std::string_view text) {
    return hexFromBytes(bytesOf(text));
}

/// The header of an image, text or ntext value: a text pointer of 16 bytes, the timestamp and the length.
std::string longValue(std::string_view hex, std::uint64_t length) {
    return "10" + std::string(32, 'A') + std::string(16, 'B') + le(length, 4) + std::string(hex);
}

/// The whole of a long value, streamed into buffers of so many bytes.
std::string streamed(DataReader& reader, SQLSMALLINT cType, std::size_t bufferSize = 256) {
    std::vector<std::byte> buffer(bufferSize);
    ZoMemorySink sink(buffer);
    bool isNull = false;
    ConverterHandle converter;
    if (failed(reader.streamLongData(sink, cType, isNull, converter)) || isNull) {
        return "failed";
    }
    std::string whole;
    for (int piece = 0; piece < 100; ++piece) {
        if (failed(converter->convert())) {
            return "failed";
        }
        const std::size_t written = sink.written();
        const bool cut = sink.overflow();
        whole.append(reinterpret_cast<const char*>(buffer.data()), written);
        if (!cut) {
            return whole;
        }
        sink.setBuffer(buffer);
        if (failed(converter->resetSink())) {
            return "failed";
        }
    }
    return "endless";
}

TEST_F(ReaderTest, TextInTheApplicationsCodePageComesInPieces) {
    reply(columnOf("A71400" + latinCollation) + le(10, 2) + hexOf("0123456789"));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    Output first(8);
    ASSERT_EQ(fetch(SQL_C_CHAR, first), Status::Ok) << errors.describe();
    EXPECT_EQ(first.text(), "0123456");
    EXPECT_EQ(first.length, 10);
    EXPECT_EQ(states(), std::vector<std::string>{"01004"});

    // The framework moves on by what the piece held.
    statement.reading.piece.offset = 7;
    Output rest(8);
    ASSERT_EQ(readerOf().convertCached(SQL_C_CHAR, rest.out()), Status::Ok) << errors.describe();
    EXPECT_EQ(rest.text(), "789");
    EXPECT_EQ(rest.length, 3);
}

TEST_F(ReaderTest, ShortValuesKeepTheirForm) {
    connection.engineOptions.padVarbinary = true;
    reply(columnOf("AF0500" + latinCollation) + columnOf("A50400") + columnOf("AD0400") +
          columnOf("A70A00" + latinCollation) + le(2, 2) + hexOf("ab") + le(2, 2) + "0102" + le(4, 2) + "01020304" +
          le(2, 2) + "C4E9");
    ASSERT_EQ(describe(4), Status::Ok) << errors.describe();

    Output fixed;
    ASSERT_EQ(fetch(SQL_C_CHAR, fixed, 1), Status::Ok) << errors.describe();
    EXPECT_EQ(fixed.text(), "ab   ");
    EXPECT_EQ(fixed.length, 5);

    Output padded;
    ASSERT_EQ(fetch(SQL_C_BINARY, padded, 2), Status::Ok) << errors.describe();
    EXPECT_EQ(padded.length, 4);
    EXPECT_EQ(padded.hex(4), "01020000");

    Output binary;
    ASSERT_EQ(fetch(SQL_C_CHAR, binary, 3), Status::Ok) << errors.describe();
    EXPECT_EQ(binary.text(), "01020304");

    // windows-1252 text goes to a UTF-8 application converted.
    connection.conversion.applicationCodePage = 106;
    Output converted;
    ASSERT_EQ(fetch(SQL_C_CHAR, converted, 4), Status::Ok) << errors.describe();
    EXPECT_EQ(converted.text(), "\xC3\x84\xC3\xA9");
}

TEST_F(ReaderTest, TextThatFitsArrivesWholeAndLongerTextInPieces) {
    // windows-1252 text to a UTF-8 application, and UTF-16 to an application whose wide characters are UTF-16.
    connection.conversion.applicationCodePage = 106;
    const std::string rows = le(10, 2) + hexOf("0123456789") + le(4, 2) + "41004200";
    reply(columnOf("A71400" + latinCollation) + columnOf("E71400" + latinCollation) + rows + rows);
    ASSERT_EQ(describe(2), Status::Ok) << errors.describe();

    Output narrow(11);
    ASSERT_EQ(fetch(SQL_C_CHAR, narrow, 1), Status::Ok) << errors.describe();
    EXPECT_EQ(narrow.text(), "0123456789");
    EXPECT_EQ(narrow.length, 10);
    Output wide(6);
    ASSERT_EQ(fetch(SQL_C_WCHAR, wide, 2), Status::Ok) << errors.describe();
    EXPECT_EQ(wide.hex(6), "410042000000");
    EXPECT_EQ(wide.length, 4);
    EXPECT_TRUE(states().empty());

    Output first(8);
    ASSERT_EQ(fetch(SQL_C_CHAR, first, 1), Status::Ok) << errors.describe();
    EXPECT_EQ(first.text(), "0123456");
    EXPECT_EQ(first.length, 10);
    statement.reading.piece.offset = 7;
    Output rest(11);
    ASSERT_EQ(readerOf(1).convertCached(SQL_C_CHAR, rest.out()), Status::Ok) << errors.describe();
    EXPECT_EQ(rest.text(), "789");
    EXPECT_EQ(rest.length, 3);

    statement.reading.piece.reset();
    Output half(4);
    ASSERT_EQ(fetch(SQL_C_WCHAR, half, 2), Status::Ok) << errors.describe();
    EXPECT_EQ(half.hex(4), "41000000");
    EXPECT_EQ(half.length, 4);
    EXPECT_EQ(states(), (std::vector<std::string>{"01004", "01004"}));
}

TEST_F(ReaderTest, EmptyValueFitsAnyDeclaredLength) {
    reply(columnOf("A70000" + latinCollation) + le(0, 2));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    Output output;
    ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
    EXPECT_EQ(output.length, 0);
    EXPECT_EQ(output.text(), "");
    EXPECT_FALSE(reader.broken());
}

TEST_F(ReaderTest, OddLastByteOfUtf16IsDropped) {
    reply(columnOf("E71400" + latinCollation) + le(3, 2) + "410042" + le(2, 2) + "4300" + "FFFF");
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    for (const char* expected : {"A", "C"}) {
        Output output;
        ASSERT_EQ(fetch(SQL_C_CHAR, output), Status::Ok) << errors.describe();
        EXPECT_EQ(output.text(), expected);
    }
    Output null;
    ASSERT_EQ(fetch(SQL_C_WCHAR, null), Status::Ok) << errors.describe();
    EXPECT_EQ(null.length, SQL_NULL_DATA);
}

TEST_F(ReaderTest, LongValuesStreamFromTheSinkOrTheReply) {
    const std::string text = "23" + le(2147483647, 4) + latinCollation;
    const std::string image = "22" + le(2147483647, 4);
    const std::string ntext = "63" + le(2147483646, 4) + latinCollation;
    const std::string columns = columnOf(text + "01" + shortText(u"t"), u"a") +
                                columnOf(image + "01" + shortText(u"t"), u"b") +
                                columnOf(ntext + "01" + shortText(u"t"), u"c");
    const std::string values =
        longValue(hexOf("long text value"), 15) + longValue("0102FF", 3) + longValue(utf16(u"wide") + "21", 9);
    for (const bool caching : {true, false}) {
        SCOPED_TRACE(caching);
        connection.engineOptions.longDataCacheSize = caching ? 2048 : TdsEngineOptions::longDataKeptInReply;
        reply(columns + values + "00" + "00" + "00");
        ASSERT_EQ(describe(3), Status::Ok) << errors.describe();
        for (std::size_t number = 1; number <= 3; ++number) {
            // Without caching, a column is read from the reply when its turn comes.
            ASSERT_EQ(readerOf(number).readToCache(), Status::Ok) << errors.describe();
            const SQLSMALLINT cType = number == 3 ? SQL_C_WCHAR : SQL_C_CHAR;
            const std::string expected = number == 1   ? "long text value"
                                         : number == 2 ? "0102FF"
                                                       : std::string("w\0i\0d\0e\0", 8);
            EXPECT_EQ(streamed(readerOf(number), cType), expected) << errors.describe();
        }
        for (std::size_t number = 1; number <= 3; ++number) {
            ASSERT_EQ(readerOf(number).readToCache(), Status::Ok) << errors.describe();
            Output output;
            ASSERT_EQ(readerOf(number).convertCached(SQL_C_CHAR, output.out()), Status::Ok);
            EXPECT_EQ(output.length, SQL_NULL_DATA);
        }
    }
}

TEST_F(ReaderTest, LongValueOfANonStreamedCTypeIsConverted) {
    reply(columnOf("23" + le(2147483647, 4) + latinCollation + "01" + shortText(u"t")) + longValue(hexOf("42"), 2));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    Output output;
    ASSERT_EQ(fetch(SQL_C_SLONG, output), Status::Ok) << errors.describe();
    EXPECT_EQ(output.as<std::int32_t>(), 42);
}

TEST_F(ReaderTest, LongValueBeyondTheLargestLengthBreaksTheConnection) {
    reply(columnOf("22" + le(2147483647, 4) + "01" + shortText(u"t")) + longValue("", 0x80000000ULL));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    EXPECT_EQ(readerOf().readToCache(), Status::Failed);
    EXPECT_TRUE(reader.broken());
    EXPECT_EQ(states(), std::vector<std::string>{"HY000"});
}

TEST_F(ReaderTest, RowCutAtEveryByteReadsTheSame) {
    const std::string columns = columnOf("38") + columnOf("A70A00" + latinCollation) +
                                columnOf("E70A00" + latinCollation) + columnOf("6A050A02") + columnOf("6E08") +
                                columnOf("2410") +
                                columnOf("23" + le(2147483647, 4) + latinCollation + "01" + shortText(u"t"));
    const std::string values = le(7, 4) + le(3, 2) + hexOf("abc") + le(4, 2) + utf16(u"de") + "0501" + le(12345, 4) +
                               "08" + le(0, 4) + le(10000, 4) + "10" + std::string(32, '1') +
                               longValue(hexOf("long text"), 9);
    const std::vector<std::string> expected = {
        "7", "abc", "de", "123.45", "1.0000", "11111111-1111-1111-1111-111111111111", "long text"};
    const std::size_t total = (columns.size() + values.size()) / 2 + 1;
    for (std::size_t cut = 0; cut + 1 < total; ++cut) {
        SCOPED_TRACE(cut);
        replyCut(columns + values, {cut});
        ASSERT_EQ(describe(7), Status::Ok) << errors.describe();
        for (std::size_t number = 1; number <= expected.size(); ++number) {
            ASSERT_EQ(readerOf(number).readToCache(), Status::Ok) << number << errors.describe();
        }
        for (std::size_t number = 1; number < expected.size(); ++number) {
            Output output;
            statement.reading.reset();
            ASSERT_EQ(readerOf(number).convertCached(SQL_C_CHAR, output.out()), Status::Ok) << errors.describe();
            EXPECT_EQ(output.text(), expected[number - 1]) << number;
        }
        EXPECT_EQ(streamed(readerOf(7), SQL_C_CHAR), expected.back());
    }
}

} // namespace
} // namespace vantorel::test
