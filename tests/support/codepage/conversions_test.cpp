#include "support/codepage/character_converter.h"
#include "support/codepage/conversions.h"
#include "support/codepage/messages.h"
#include "support/codepage/unicode_forms.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/codepage/icu_reference.h"

#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using namespace std::string_literals;

class Converting : public ErrorTest {
protected:
    CharacterConverter converter;
    std::size_t written = 0;
    std::size_t consumed = 0;
};

TEST_F(Converting, TheReportModeDecidesAboutACharacterThatTheTargetLacks) {
    const struct {
        ReportCodePageErrors mode;
        std::u16string_view text;
        Status status;
        std::string output;
        std::vector<MessageId> messages;
    } cases[] = {
        {ReportCodePageErrors::Ignore, u"a€b", Status::Ok, "a\032b", {}},
        {ReportCodePageErrors::Warn, u"a€b", Status::Ok, "a\032b", {CodepageMessage::Substituted}},
        {ReportCodePageErrors::Warn, u"abc", Status::Ok, "abc", {}},
        {ReportCodePageErrors::Warn,
         u"a€bcd",
         Status::Ok,
         "a\032bc",
         {CodepageMessage::Substituted, CodepageMessage::Truncated}},
        {ReportCodePageErrors::Fail, u"a€b", Status::Failed, "a", {TextMessage::ConversionFailed}},
        {ReportCodePageErrors::Fail, u"a\xDC00z", Status::Failed, "a", {TextMessage::ConversionFailed}},
    };
    for (const auto& sample : cases) {
        errors.clear();
        converter.setReportMode(sample.mode);
        std::string buffer(4, '#');
        EXPECT_EQ(converter.wnUCS2ToAnsi(buffer, sample.text, written, consumed, latin1.number), sample.status);
        EXPECT_EQ(buffer.substr(0, written), sample.output);
        EXPECT_EQ(errors.numbers(), sample.messages);
    }
}

TEST_F(Converting, AllFormsAgreeWithIcuAtEveryBufferSize) {
    for (const ReferencePage page : referencePages) {
        for (const auto& [from, to] : {std::pair(utf8, page), std::pair(page, utf8)}) {
            const std::string text = encoded(referenceTexts[1], from);
            const std::string expected = icuConvert(text, from, to);
            const std::size_t terminator = converter.wnMinCharSize(to.number);
            for (std::size_t size = 1; size <= expected.size() + terminator; ++size) {
                SCOPED_TRACE(from.icuName + " to "s + to.icuName + " in " + std::to_string(size));
                std::vector<char> buffer(size, '#');
                errors.clear();
                ASSERT_EQ(converter.wnCpgToCpg(buffer, text, written, from.number, to.number), Status::Ok);
                ASSERT_EQ(written, expected.size());
                ASSERT_EQ(errors.empty(), size == expected.size() + terminator);
                ASSERT_TRUE(!errors.empty() ||
                            std::string(buffer.data(), size) == expected + std::string(terminator, '\0'));

                errors.clear();
                ASSERT_EQ(converter.wnCpgToCpg2(buffer, text, written, consumed, from.number, to.number), Status::Ok);
                ASSERT_EQ(errors.empty(), size >= expected.size());
                const std::string output(buffer.data(), written);
                ASSERT_EQ(output, expected.substr(0, written));
                ASSERT_EQ(icuConvert(output, to, utf8),
                          icuConvert(icuConvert(text.substr(0, consumed), from, to), to, utf8));
            }
        }
    }
}

TEST_F(Converting, TerminatorsAndLengths) {
    std::string buffer(4, '#');
    ASSERT_EQ(converter.wnCpgToCpg(buffer, encoded(u"aé€", utf16Le), written, utf16Le.number, utf8.number), Status::Ok);
    EXPECT_EQ(buffer, "aé\0"s);
    EXPECT_EQ(written, 6);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));

    buffer.assign(7, '#');
    ASSERT_EQ(converter.wnAnsiToUTF8(buffer, "caf\xE9", written, consumed, latin1.number), Status::Ok);
    EXPECT_EQ(buffer, "café\0#"s);
    ASSERT_EQ(converter.wnUTF8ToAnsi(buffer, "Aé", written, consumed, ebcdic.number), Status::Ok);
    EXPECT_EQ(buffer.substr(0, 3), "\xC1\x51\0"s);
    ASSERT_EQ(converter.wnCpgToCpg(buffer, "abc", written, consumed, "UTF8", "IBM037"), Status::Ok);
    EXPECT_EQ(buffer.substr(0, 5), "\x81\x82\x83\0\0"s);

    std::u16string wide(3, u'#');
    ASSERT_EQ(converter.wnAnsiToUCS2(wide, "0123456789", written, latin1.number, Utf16Order::Swapped), Status::Ok);
    EXPECT_EQ(wide, u"\x3000\x3100\0"s);
    EXPECT_EQ(written, 10);
    ASSERT_EQ(converter.wnUCS2ToAnsi({}, u"\x4100\xE900", written, utf8.number, Utf16Order::Swapped), Status::Ok);
    EXPECT_EQ(written, 3);
}

TEST_F(Converting, UnicodeSourcesReachUtf8WithoutAConverter) {
    std::string buffer(6, '#');
    ASSERT_EQ(converter.wnAnsiToUTF8(buffer, "abcde€", written, consumed, utf8.number), Status::Ok);
    EXPECT_EQ(buffer, "abcde\xE2");
    EXPECT_EQ(consumed, 6);
    ASSERT_EQ(converter.wnAnsiToUTF8(buffer, encoded(u"a\U0001F600€", utf16Le), written, consumed, utf16Le.number),
              Status::Ok);
    EXPECT_EQ(buffer, "a\U0001F600\0"s);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(consumed, 6);
    EXPECT_THAT(errors.numbers(), ElementsAre(CodepageMessage::Truncated, CodepageMessage::Truncated));
}

TEST_F(Converting, OpensEachConverterOnceAndNamesAMissingOne) {
    IcuConverter* first = converter.getHandle(windows1252.number);
    ASSERT_NE(converter.getHandle(latin1.number), nullptr);
    EXPECT_EQ(converter.getHandle(windows1252.number), first);
    EXPECT_EQ(converter.isPossibleLeadByte(shiftJis.number, std::byte{0x95}), true);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(converter.getHandle("no-such-page"), nullptr);
    EXPECT_EQ(converter.wnMaxCharSize(2000005039), 0);
    EXPECT_THAT(errors.texts(), ElementsAre(EndsWith(" no-such-page"), EndsWith(" 2000005039")));
}

TEST_F(Converting, FallbackMappingReachesOpenConverters) {
    std::string buffer(2, '#');
    ASSERT_EQ(converter.wnUCS2ToAnsi(buffer, u"\uFF21", written, windows1252.number), Status::Ok);
    EXPECT_EQ(buffer[0], '\x1A');
    converter.setEnableFallbackMapping(true);
    ASSERT_EQ(converter.wnUCS2ToAnsi(buffer, u"\uFF21", written, ebcdic.number), Status::Ok);
    EXPECT_EQ(buffer[0], '\xC1');
    converter.setEnableFallbackMapping(false);
    ASSERT_EQ(converter.wnUCS2ToAnsi(buffer, u"\uFF21", written, ebcdic.number), Status::Ok);
    EXPECT_EQ(buffer[0], '\x3F');
}

TEST(UnicodeForms, CutBetweenCharactersAndTellTheWholeLength) {
    std::string narrow(3, '#');
    EXPECT_EQ(wnUTF16ToUTF8(narrow, u"aé").code, ZoConvertReturn::Truncated);
    EXPECT_EQ(narrow, "aé");
    EXPECT_EQ(wnUTF16ToUTF8ReqLen(narrow, u"aéb").written, 4);
    EXPECT_EQ(narrow.substr(0, 2), "a\0"s);
    EXPECT_EQ(wnUTF16ToUTF8ReqLen(narrow, u"\xE900", Utf16Order::Swapped).code, ZoConvertReturn::Done);
    EXPECT_EQ(narrow, "é\0"s);
    EXPECT_EQ(wnUTF16ToUTF8(narrow, u"\xD83Dz").code, ZoConvertReturn::Failed);
    EXPECT_EQ(wnUTF16ToUTF8({}, u"a").code, ZoConvertReturn::Failed);

    std::vector<char16_t> wide(2);
    EXPECT_EQ(wnUTF8ToUTF16(wide, "aé", Utf16Order::Swapped).code, ZoConvertReturn::Truncated);
    EXPECT_THAT(wide, ElementsAre(0x6100, 0xE900));
    EXPECT_EQ(wnUTF8ToUTF16ReqLen(wide, "\U0001F600").written, 2);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wnUTF8ToUTF16ReqLen({}, "abc").written, 3);
    EXPECT_EQ(wnUTF8ToUTF16(wide, "\xC0\xA7").code, ZoConvertReturn::Failed);
}

TEST(UnicodeForms, IcuStyleConversionTellsACutCharacterFromAMalformedOne) {
    const struct {
        const char* text;
        UErrorCode error;
        std::int32_t length;
        std::ptrdiff_t read;
    } cases[] = {
        {"é", U_ZERO_ERROR, 1, 2},
        {"\U0001F600", U_STRING_NOT_TERMINATED_WARNING, 2, 4},
        {"a\U0001F600b", U_BUFFER_OVERFLOW_ERROR, 4, 1},
        {"a\xE2\x82", U_TRUNCATED_CHAR_FOUND, 1, 1},
        {"a\xE2\x82z", U_INVALID_CHAR_FOUND, 1, 1},
    };
    for (const auto& sample : cases) {
        char16_t buffer[2];
        char16_t* target = buffer;
        const char* source = sample.text;
        std::int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        const char16_t* result = ConvUTF8ToUTF16(&target, 2, &length, &source, -1, &error);
        EXPECT_EQ(error, sample.error);
        EXPECT_EQ(result == nullptr, sample.error == U_INVALID_CHAR_FOUND);
        EXPECT_EQ(length, sample.length);
        EXPECT_EQ(source - sample.text, sample.read);
    }
}

TEST(UnicodeForms, PackAndUpperCaseCharacters) {
    EXPECT_EQ(UTF16CharFromUTF8Char(0x1F600), 0xDE00D83D);
    EXPECT_EQ(UTF16CharFromUTF8Char(0x110000), 0);
    EXPECT_EQ(UTF8CharFromUTF16Char(0xE9), 0xA9C3);
    // The upper case of the turned a is a byte longer.
    std::string text = "größe \u0250\xE2z";
    wnUTF8Upper(text);
    EXPECT_EQ(text, "GRÖßE \u0250\xE2Z");
}

TEST(LibraryUsers, ZeroMarksTheFirstAndTheLast) {
    const std::vector counts{countDBLibInits(true), countDBLibInits(true), countDBLibInits(false),
                             countDBLibInits(false)};
    EXPECT_THAT(counts, ElementsAre(0, 1, 1, 0));
}

} // namespace
} // namespace vantorel::test
