#include "tests/tds/readers/reader_fixture.h"

namespace vantorel::test {
namespace {

// datetimeoffset(0) 2020-01-01 10:00:00 +14:00: the UTC time 2019-12-31 20:00:00 and the offset in minutes.
const std::string offsetValue = "08"
                                "401901"
                                "8f400b"
                                "4803";

TEST_F(ReaderTest, OffsetTextInAShortBufferIsCutAndTheRestFollows) {
    reply(columnOf("2B00") + offsetValue);
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    Output first(21);
    ASSERT_EQ(fetch(SQL_C_CHAR, first), Status::Ok) << errors.describe();
    EXPECT_EQ(first.text(), "2020-01-01 10:00:00 ");
    EXPECT_EQ(first.length, 26);
    EXPECT_EQ(states(), std::vector<std::string>{"01004"});

    // The framework moves on by what the piece held, so the offset is not lost.
    statement.reading.piece.offset = 20;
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
        EXPECT_EQ(output.length, static_cast<SQLLEN>(test.text.size() / 2));
        EXPECT_EQ(output.hex(test.text.size() / 2 + 2), test.text + "0000");
        connection.wire.script.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
    }
    EXPECT_TRUE(states().empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
