/*
 * Feeds client values straight to the character and binary writers and compares the bytes they
 * produce with hexadecimal text. A parameter test binds first, then builds the writer, sets a
 * value and asks for the bytes; the stream tests describe a column record instead of binding.
 * parameterBytes yields the type, its size, any collation, the length and the data, while rowBytes
 * yields only the length and the data. Sizes and lengths are little-endian, so 0a00 is 10 and 401f
 * is 8000. The fixture's error list accumulates, so it is cleared where a later step expects other
 * states.
 */
#include "tds/writers/text_writers.h"
#include "tests/tds/writers/writer_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string hexOf(std::string_view text) {
    return hexFromBytes(bytesOf(text.data(), text.size()));
}

// The view counts units of two bytes. They are dumped in the host's order, which matches the wire
// on a little-endian machine.
std::string hexOf(std::u16string_view text) {
    return hexFromBytes(bytesOf(text.data(), 2 * text.size()));
}

// The five collation bytes expected behind the size of a narrow type. The short wide types carry
// five zero bytes in that place.
const std::string collation = "0904d00034";

TEST_F(WriterTest, CharValueIsCutToItsSizeWhenOnlyBlanksAreLost) {
    bind(1, SQL_C_CHAR, SQL_VARCHAR, 10);
    CharDataWriter writer(*statement, engine->writer, 1, SQL_VARCHAR);
    ASSERT_EQ(writer.setFromClient("abcdefghij  ", 12), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a70a00" + collation + "0a00" + hexOf("abcdefghij"));
    EXPECT_THAT(errors.states(), IsEmpty());

    // Here the two bytes beyond the size are letters, so data would be lost and the value is
    // refused.
    EXPECT_EQ(writer.setFromClient("abcdefghijkx", 12), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22001"));

    // For an ODBC 2 application the same loss is only a warning and the cut value is sent. The
    // writer is the same as before, so it must look at the application's version while a value is
    // being set.
    useOdbc2(true);
    errors.clear();
    ASSERT_EQ(writer.setFromClient("abcdefghijkx", 12), Status::Ok);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
    EXPECT_EQ(parameterBytes(writer), "a70a00" + collation + "0a00" + hexOf("abcdefghij"));
}

TEST_F(WriterTest, ShortWriterNeverSendsMoreThanEightThousandBytes) {
    // A size above the short form's reach, as a parameter that is not input only on an old server has it.
    bind(1, SQL_C_CHAR, SQL_VARCHAR, 9000, 0, SQL_PARAM_INPUT_OUTPUT);
    CharDataWriter writer(*statement, engine->writer, 1, SQL_VARCHAR);
    // One byte more than the short form can carry, yet within the bound size of 9000.
    const std::string value(8001, 'a');
    EXPECT_EQ(writer.setFromClient(value.data(), static_cast<SQLLEN>(value.size())), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22001"));

    useOdbc2(true);
    errors.clear();
    ASSERT_EQ(writer.setFromClient(value.data(), static_cast<SQLLEN>(value.size())), Status::Ok);
    // Both the declared size and the length are 401f, or 8000: the limit of the short form
    // prevails over the bound size.
    EXPECT_EQ(parameterBytes(writer), "a7401f" + collation + "401f" + hexOf(value.substr(0, 8000)));
}

TEST_F(WriterTest, BindCharAsVarcharChoosesTheTypeOfCharParameters) {
    bind(1, SQL_C_CHAR, SQL_CHAR, 5);
    CharDataWriter narrow(*statement, engine->writer, 1, SQL_CHAR);
    ASSERT_EQ(narrow.setFromClient("ab", 2), Status::Ok);
    EXPECT_EQ(parameterBytes(narrow), "a70500" + collation + "0200" + hexOf("ab"));

    bind(2, SQL_C_WCHAR, SQL_WCHAR, 3);
    WCharDataWriter wide(*statement, engine->writer, 2, SQL_WCHAR);
    ASSERT_EQ(wide.setFromClient(u"abc", 6), Status::Ok);
    // The wide varying type declares 8000 bytes whatever size was bound; the value itself takes
    // six bytes for three units.
    EXPECT_EQ(parameterBytes(wide), "e7401f0000000000"
                                    "0600" +
                                        hexOf(u"abc"));

    // Neither writer is set again, so the option takes effect when the bytes are produced. Narrow
    // text changes from a7 to af and wide text from e7 to ef, now with its bound size of three
    // units, or 6 bytes. The values are not padded.
    engine->engineOptions.bindCharAsVarchar = false;
    EXPECT_EQ(parameterBytes(narrow), "af0500" + collation + "0200" + hexOf("ab"));
    EXPECT_EQ(parameterBytes(wide), "ef06000000000000"
                                    "0600" +
                                        hexOf(u"abc"));

    bind(3, SQL_C_CHAR, SQL_VARCHAR, 5);
    CharDataWriter variable(*statement, engine->writer, 3, SQL_VARCHAR);
    ASSERT_EQ(variable.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    // A null is the length ffff with no data behind it. A parameter bound as SQL_VARCHAR stays a7
    // even with the option off.
    EXPECT_EQ(parameterBytes(variable), "a70500" + collation + "ffff");
}

TEST_F(WriterTest, TextInAnotherFormIsConvertedIntoTheServersCodePage) {
    bind(1, SQL_C_WCHAR, SQL_VARCHAR, 10);
    CharDataWriter writer(*statement, engine->writer, 1, SQL_VARCHAR);
    // The length is in bytes: ten for five units. Each becomes a single byte in the server's code
    // page, hence the length 5 on the wire.
    ASSERT_EQ(writer.setFromClient(u"h\u00e9llo", 10), Status::Ok) << errors.describe();
    EXPECT_EQ(parameterBytes(writer), "a70a00" + collation +
                                          "0500"
                                          "68e96c6c6f");

    bind(2, SQL_C_CHAR, SQL_WVARCHAR, 10);
    WCharDataWriter wide(*statement, engine->writer, 2, SQL_WVARCHAR);
    // The other direction: two narrow bytes become two units, so the length grows from 2 to 4.
    ASSERT_EQ(wide.setFromClient("h\xe9", 2), Status::Ok) << errors.describe();
    EXPECT_EQ(parameterBytes(wide), "e7401f0000000000"
                                    "0400" +
                                        hexOf(u"h\u00e9"));
}

TEST_F(WriterTest, TextGoesUntranslatedWithoutAutoTranslate) {
    // The euro sign is 0x80 in windows-1252 and 0x88 in windows-1251.
    engine->server.codePage = 2251;
    struct Case {
        bool autoTranslate;
        std::string sent;
    };
    // With translation the byte changes to the one that the server's code page has for the euro
    // sign; without it, 0x80 goes as it came.
    for (const Case& given : {Case{true, "88"}, Case{false, "80"}}) {
        engine->engineOptions.autoTranslate = given.autoTranslate;
        bind(1, SQL_C_CHAR, SQL_VARCHAR, 10);
        CharDataWriter writer(*statement, engine->writer, 1, SQL_VARCHAR);
        ASSERT_EQ(writer.setFromClient("\x80", 1), Status::Ok) << errors.describe();
        EXPECT_EQ(parameterBytes(writer), "a70a00" + collation + "0100" + given.sent) << given.autoTranslate;
    }
}

TEST_F(WriterTest, WideTextGoesInWholeCodeUnitsAndWholeCharacters) {
    bind(1, SQL_C_WCHAR, SQL_WVARCHAR, 10);
    WCharDataWriter writer(*statement, engine->writer, 1, SQL_WVARCHAR);
    // Five bytes: the last is half a unit, which is left out of the length and the data alike.
    ASSERT_EQ(writer.setFromClient(u"abc", 5), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "e7401f0000000000"
                                      "0400" +
                                          hexOf(u"ab"));

    // A supplementary character that the size cuts in half is left out whole.
    useOdbc2(true);
    // The size is two units and the value has three, so a plain cut would keep the first half of
    // the pair. One unit remains, and the length is 2 bytes.
    bind(2, SQL_C_WCHAR, SQL_WVARCHAR, 2);
    WCharDataWriter cut(*statement, engine->writer, 2, SQL_WVARCHAR);
    const std::u16string value = u"a\U0001F600";
    ASSERT_EQ(cut.setFromClient(value.data(), 6), Status::Ok);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
    EXPECT_EQ(parameterBytes(cut), "e7401f0000000000"
                                   "0200" +
                                       hexOf(u"a"));
}

TEST_F(WriterTest, BinaryValuesAreCutOnlyWhereZerosAreLost) {
    bind(1, SQL_C_BINARY, SQL_VARBINARY, 2);
    BinaryDataWriter writer(*statement, engine->writer, 1);
    // The length is given outright because the value contains a zero byte. Losing only that zero
    // to the size of 2 raises no error.
    ASSERT_EQ(writer.setFromClient("\x01\x02\x00", 3), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a5401f"
                                      "0200"
                                      "0102");
    EXPECT_EQ(writer.setFromClient("\x01\x02\x03", 3), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22001"));

    // A null and an empty value differ only in the length: ffff against 0000.
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a5401fffff");
    ASSERT_EQ(writer.setFromClient("", 0), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a5401f0000");
}

TEST_F(WriterTest, HexadecimalFieldsAreDecoded) {
    SswpIRDRecord column(statement->ird());
    column.setType(SQL_VARBINARY);
    column.length = column.octetLength = 10;
    BinaryDataWriter writer(*statement, engine->writer, column);
    // An odd count of digits is filled up with a zero at the end: 0A1 becomes 0a 10.
    ASSERT_EQ(writer.setFromStream("0A1", 3, nullptr, 2252), Status::Ok);
    EXPECT_EQ(rowBytes(writer), "0200"
                                "0a10");
    // Wide digits count two bytes each, so eight bytes of text decode to two bytes of data.
    ASSERT_EQ(writer.setFromStream(u"ff00", 8, nullptr, 1014), Status::Ok);
    EXPECT_EQ(rowBytes(writer), "0200"
                                "ff00");
    // G is no hexadecimal digit, so the whole field fails.
    EXPECT_EQ(writer.setFromStream("0G", 2, nullptr, 2252), Status::Failed);
}

TEST_F(WriterTest, KeptCopyOutlivesTheCallersBuffer) {
    SswpIRDRecord column(statement->ird());
    column.setType(SQL_VARCHAR);
    column.length = column.octetLength = 10;
    CharDataWriter writer(*statement, engine->writer, column, SQL_VARCHAR);
    std::string field = "abc";
    ASSERT_EQ(writer.setFromStream(field.data(), 3, nullptr, 2252), Status::Ok);
    // The copy has to be taken while the buffer still holds the value. The assignment below
    // changes the field, and the row must still carry abc.
    ASSERT_EQ(writer.keepCopy(), Status::Ok);
    field = "xyz";
    EXPECT_EQ(rowBytes(writer), "0300" + hexOf("abc"));
}

} // namespace
} // namespace vantorel::test
