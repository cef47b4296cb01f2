/*
 * Puts hexadecimal replies with datetime2 and datetimeoffset columns through describing, fetching
 * and conversion, and compares what lands in the application's buffers. Each test scripts a reply
 * first, then describes its column, and only then fetches; rows are consumed in the order they
 * were written. The tests cover days that change between rows, text delivered in pieces from the
 * cached value, and wide text in two encodings.
 */
#include "tests/tds/harness/reply_hex.h"
#include "tests/tds/readers/reader_fixture.h"

namespace vantorel::test {
namespace {

// datetimeoffset(0) 2020-01-01 10:00:00 +14:00: the UTC time 2019-12-31 20:00:00 and the offset in minutes.
const std::string offsetValue = "08"
                                "401901"
                                "8f400b"
                                "4803";

TEST_F(ReaderTest, Datetime2ValuesOfOneColumnEachHaveTheirOwnDay) {
    // datetime2(3): milliseconds of the day in 4 bytes, then days from 0001-01-01.
    struct Value {
        std::uint32_t days;
        SQL_TIMESTAMP_STRUCT expected;
    };
    // The days repeat, go forward, back, to the first day, to the last and back again, so a day
    // kept from the row before shows up as a wrong date.
    const Value values[] = {
        {737424, {2020, 1, 1, 0, 0, 1, 0}},   {737424, {2020, 1, 1, 0, 0, 1, 0}}, {737425, {2020, 1, 2, 0, 0, 1, 0}},
        {737424, {2020, 1, 1, 0, 0, 1, 0}},   {0, {1, 1, 1, 0, 0, 1, 0}},         {3652058, {9999, 12, 31, 0, 0, 1, 0}},
        {737789, {2020, 12, 31, 0, 0, 1, 0}},
    };
    std::string rows;
    for (const Value& value : values) {
        rows += "07" + le(1000, 4) + le(value.days, 3);
    }
    reply(columnOf("2A03") + rows);
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    for (const Value& value : values) {
        Output output;
        ASSERT_EQ(fetch(SQL_C_TYPE_TIMESTAMP, output), Status::Ok) << errors.describe();
        const auto timestamp = output.as<SQL_TIMESTAMP_STRUCT>();
        EXPECT_EQ(
            std::vector<int>({timestamp.year, timestamp.month, timestamp.day, timestamp.second}),
            std::vector<int>({value.expected.year, value.expected.month, value.expected.day, value.expected.second}))
            << value.days;
    }
}

TEST_F(ReaderTest, OffsetTextInAShortBufferIsCutAndTheRestFollows) {
    reply(columnOf("2B00") + offsetValue);
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    // Twenty characters and the terminator fit in 21 bytes, so the cut falls just before the sign,
    // while the reported length is that of the whole text, 26.
    Output first(21);
    ASSERT_EQ(fetch(SQL_C_CHAR, first), Status::Ok) << errors.describe();
    EXPECT_EQ(first.text(), "2020-01-01 10:00:00 ");
    EXPECT_EQ(first.length, 26);
    EXPECT_EQ(states(), std::vector<std::string>{"01004"});

    // The framework moves on by what the piece held, so the offset is not lost.
    statement.reading.piece.offset = 20;
    // Nothing more is read from the reply: the rest comes from the cached value, 26 - 20 = 6
    // characters.
    Output rest(21);
    ASSERT_EQ(readerOf().convertCached(SQL_C_CHAR, rest.out()), Status::Ok) << errors.describe();
    EXPECT_EQ(rest.text(), "+14:00");
    EXPECT_EQ(rest.length, 6);
}

TEST_F(ReaderTest, OffsetTextIsInTheWideCodePageOfTheApplication) {
    struct Case {
        std::int32_t wideCodePage;
        std::string text;
    };
    const Case cases[] = {
        {1014, utf16(u"2020-01-01 10:00:00 +14:00")},
        {106, hexFromBytes(bytesOf(std::string_view("2020-01-01 10:00:00 +14:00")))},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wideCodePage);
        connection.conversion.wideCodePage = test.wideCodePage;
        reply(columnOf("2B00") + offsetValue);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        Output output(128);
        ASSERT_EQ(fetch(SQL_C_WCHAR, output), Status::Ok) << errors.describe();
        // test.text is hexadecimal, two digits to a byte, hence 52 bytes for 1014 and 26 for 106;
        // the terminator is not counted.
        EXPECT_EQ(output.length, static_cast<SQLLEN>(test.text.size() / 2));
        // Two bytes past the text are compared as well: the terminator is two zero bytes even
        // where a character takes one.
        EXPECT_EQ(output.hex(test.text.size() / 2 + 2), test.text + "0000");
        // The next case scripts a reply of its own, so the old script goes and the reader starts
        // afresh.
        connection.wire.script.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
    }
    EXPECT_TRUE(states().empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
