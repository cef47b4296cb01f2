/*
 * Converts text between code pages and compares the bytes, lengths and truncation flags with
 * expected values spelled out as raw byte strings, so that byte order and terminator width are
 * checked too. Most tests go through the fixture's shared cache, whose substitution mode decides
 * what happens to characters the target lacks. The ASCII shortcut has no hand-written results: it
 * is held against the output of the full converter. Messages posted on the way gather in the
 * fixture's error list, which two tests require to be empty.
 */
#include "framework/convert/messages.h"
#include "framework/convert/text_conversion.h"
#include "framework/convert/text_reencoding.h"
#include "support/codepage/character_converter.h"
#include "tests/framework/convert/conversion_fixture.h"

#include <algorithm>
#include <random>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

class TextTest : public ConversionTest {
protected:
    // Folds a conversion into one comparable string: the bytes that result.length says were kept,
    // then " cut" if the truncation flag is set, then whatever outcome makes of the status. The
    // length counts bytes, so a kept UTF-16 "a" appears as two.
    std::string fixed(std::int32_t from, const std::string& text, std::int32_t to, std::size_t size,
                      CutBlanks blanks = CutBlanks::Count) {
        std::vector<std::byte> field(size);
        ConvertedText result;
        const Status status = convertTextFixed(cache, from, binary(text).bytes, to, field, blanks, result);
        return outcome(status, std::string(charsOf(field).substr(0, result.length)) + (result.truncated ? " cut" : ""));
    }
};

TEST_F(TextTest, TerminatedTextEndsOnAWholeCharacterAtEverySize) {
    // Each row spells the same characters in the same order, and a row ends early where its code
    // page goes no further. Literals holding a zero byte need the s suffix, as a plain literal
    // would end there. The second byte of the Shift-JIS character 95 5C has the value of an ASCII
    // backslash, so characters can't be found by looking at single bytes.
    const struct Encoded {
        std::int32_t codePage;
        std::size_t terminatorSize;
        std::vector<std::string> characters;
    } encodings[] = {
        {utf8, 1, {"a", "\xE8\xA1\xA8", "b", "\xE3\x81\x82", "\xF0\x9F\x98\x80"}},
        {utf16Le, 2, {"a\0"s, "\x68\x88", "b\0"s, "\x42\x30", "\x3D\xD8\x00\xDE"s}},
        {utf16, 2, {"a\0"s, "\x68\x88", "b\0"s, "\x42\x30", "\x3D\xD8\x00\xDE"s}},
        {utf16Be, 2, {"\0a"s, "\x88\x68", "\0b"s, "\x30\x42", "\xD8\x3D\xDE\x00"s}},
        {utf32Le, 4, {"a\0\0\0"s, "\x68\x88\0\0"s, "b\0\0\0"s, "\x42\x30\0\0"s, "\x00\xF6\x01\0"s}},
        {shiftJis, 1, {"a", "\x95\x5C", "b", "\x82\xA0"}},
        {ebcdic, 1, {"\x81"}},
    };
    for (const Encoded& from : encodings) {
        for (const Encoded& to : encodings) {
            std::string source;
            std::string whole;
            // Byte offsets in the target at which a cut is allowed. The leading 0 stands for a
            // buffer that has room for the terminator alone.
            std::vector<std::size_t> ends{0};
            for (std::size_t index = 0; index < std::min(from.characters.size(), to.characters.size()); ++index) {
                source += from.characters[index];
                whole += to.characters[index];
                ends.push_back(whole.size());
            }
            // The last size is the first one that holds everything; one byte less must already
            // cost the final character.
            for (std::size_t size = 0; size <= whole.size() + to.terminatorSize; ++size) {
                SCOPED_TRACE(testing::Message() << from.codePage << " to " << to.codePage << " in " << size);
                std::size_t kept = 0;
                for (const std::size_t end : ends) {
                    // For UTF-8 to UTF-16LE the ends are 0, 2, 4, 6, 8 and 12. A size of 7 keeps 4
                    // bytes, since 4 + 2 fits and 6 + 2 does not.
                    kept = end + to.terminatorSize <= size ? end : kept;
                }
                // A buffer smaller than the terminator is expected to be all zeros: one byte for
                // UTF-16 in size 1, none in size 0.
                const std::string expected =
                    whole.substr(0, kept) + std::string(std::min(size, to.terminatorSize), '\0');
                for (const ReportedLength reported : {ReportedLength::Written, ReportedLength::Whole}) {
                    // The filler differs from zero, so a terminator that was not written shows up
                    // in the comparison.
                    std::vector<std::byte> buffer(size, std::byte{0xEE});
                    ConvertedText result;
                    ASSERT_EQ(convertTextTerminated(cache, from.codePage, binary(source).bytes, to.codePage, buffer,
                                                    reported, result),
                              Status::Ok);
                    EXPECT_EQ(charsOf(buffer).substr(0, expected.size()), expected);
                    EXPECT_EQ(result.truncated, kept < whole.size());
                    // Neither kind of length counts the terminator. Whole gives the size of the
                    // uncut text even when nothing of it was kept.
                    EXPECT_EQ(result.length, reported == ReportedLength::Whole ? whole.size() : kept);
                }
            }
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TextTest, FixedFieldForgivesOnlyBlanks) {
    // Far longer than the fields it is used with, so the verdict on what was cut off depends on
    // reading the source to its end: a single "b" after these blanks makes the result a cut.
    const std::string blanks(3000, ' ');
    EXPECT_EQ(fixed(utf8, "abc  ", utf8, 3), "abc cut");
    EXPECT_EQ(fixed(utf8, "abc  ", utf8, 3, CutBlanks::Ignore), "abc");
    EXPECT_EQ(fixed(utf8, "abc d", utf8, 3, CutBlanks::Ignore), "abc cut");
    // 0x40 is the EBCDIC blank, so blanks have to be recognised in the source's code page and not
    // by the value 0x20.
    EXPECT_EQ(fixed(ebcdic, "\x81\x40", ebcdic, 1, CutBlanks::Ignore), "\x81");
    // Three bytes hold one whole UTF-16 unit; the odd byte stays out of the length.
    EXPECT_EQ(fixed(utf16Be, "\0a\0 "s, utf16Be, 3, CutBlanks::Ignore), "\0a"s);
    // Both bytes of U+2020 are 0x20. A test for blanks that went byte by byte would take this
    // character for two of them and lose the cut.
    EXPECT_EQ(fixed(utf16Le, wide(u"a\u2020"), utf16Le, 2, CutBlanks::Ignore), "a\0 cut"s);
    EXPECT_EQ(fixed(latin1, "\xE9" + blanks, utf16Be, 2, CutBlanks::Ignore), "\0\xE9"s);
    EXPECT_EQ(fixed(utf8, "a" + blanks, ebcdic, 1, CutBlanks::Ignore), "\x81");
    EXPECT_EQ(fixed(latin1, "a" + blanks + "b", utf8, 1, CutBlanks::Ignore), "a cut");
    // The second character needs two bytes in UTF-8 and only one is left, so it is dropped whole,
    // and as it is no blank the cut is reported.
    EXPECT_EQ(fixed(latin1, "a\xE9", utf8, 2, CutBlanks::Ignore), "a cut");
}

TEST_F(TextTest, UnmappableCharactersAreReportedAsTheConnectionSays) {
    const std::string text = wide(u"a\u8868b\u8868");
    // A low surrogate without its high half. UTF-8 can hold any character, so a failure here comes
    // from the malformed source and not from a gap in the target.
    const std::string loneSurrogate = wide(u"a") + "\x00\xDC"s + wide(u"b");
    // 0x1A takes the place of the unmappable character. The literal is split because "\x1Ab" would
    // be read as one longer hex escape.
    EXPECT_EQ(fixed(utf16Le, text, latin1, 9), "a\x1A"
                                               "b\x1A");
    cache.setSubstitutionMode(ReportCodePageErrors::Warn);
    EXPECT_EQ(fixed(utf16Le, text, latin1, 9), "a\x1A"
                                               "b\x1A [01000]");
    cache.setSubstitutionMode(ReportCodePageErrors::Fail);
    EXPECT_EQ(fixed(utf16Le, text, latin1, 9), "[HY000]");
    EXPECT_EQ(fixed(utf16Le, loneSurrogate, utf8, 9), "[HY000]");
}

TEST_F(TextTest, CopiesHoldTheWholeText) {
    const std::u16string text = u"a" + std::u16string(5000, u'\u20AC') + u"\U0001F600";
    std::string narrow;
    ASSERT_EQ(newTextFromUtf16(cache, text, utf8, narrow), Status::Ok);
    EXPECT_EQ(narrow.size(), 1 + 5000 * 3 + 4);
    EXPECT_TRUE(narrow.ends_with("\xE2\x82\xAC\xF0\x9F\x98\x80"));

    // Old content has to be replaced, not appended to.
    std::u16string back = u"stale";
    ASSERT_EQ(newUtf16FromText(cache, utf8, bytesOf<char>(narrow), back), Status::Ok);
    EXPECT_TRUE(back == text);
    std::size_t count = 0;
    ASSERT_EQ(countTextCharacters(cache, bytesOf<char>(narrow), utf8, count), Status::Ok);
    // Characters are counted in UTF-16 units: 1 + 5000 + 2, the last character being a surrogate
    // pair.
    EXPECT_EQ(count, text.size());
}

TEST_F(TextTest, AsciiIsCopiedAsTheConverterWritesItAndAnyOtherTextIsRefused) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261229);
    for (const auto& [from, to] : {std::pair{codePageWindows1252, utf8}, std::pair{utf8, latin1},
                                   std::pair{codePageWindows1252, utf16Le}, std::pair{utf16Le, utf8}}) {
        const std::size_t unit = from == utf16Le ? 2 : 1;
        for (std::size_t length = 0; length <= 40; ++length) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + ", " + std::to_string(length));
            std::string text(length * unit, '\0');
            for (std::size_t at = 0; at < length; ++at) {
                // Yields 0x20 to 0x7E. For UTF-16LE only the low byte of a unit is set and the
                // high byte stays zero.
                text[at * unit] = static_cast<char>(' ' + random() % 95);
            }
            // Room for the widest case, two bytes per character and a two-byte terminator, so the
            // reference result is never cut.
            std::vector<std::byte> converted(2 * length + 2);
            ConvertedText result;
            ASSERT_EQ(
                convertTextTerminated(cache, from, binary(text).bytes, to, converted, ReportedLength::Whole, result),
                Status::Ok);
            const std::size_t size = result.length;
            // The bytes past the result are a guard: the first of them must still hold the filler
            // after the copy.
            std::vector<std::byte> copied(size + 8, std::byte{0x23});
            EXPECT_EQ(copyIfAscii(from, binary(text).bytes, to, copied), size);
            EXPECT_TRUE(
                std::equal(converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(size), copied.begin()));
            EXPECT_EQ(copied[size], std::byte{0x23});
            // An empty result has no smaller buffer to try, and size - 1 would wrap around.
            if (size != 0) {
                EXPECT_EQ(copyIfAscii(from, binary(text).bytes, to, ByteSpan(copied).first(size - 1)), std::nullopt);
            }

            // A unit with its high bit set, at every place, is left to the converter; a single byte one before
            // anything is written.
            for (std::size_t at = 0; at < length; ++at) {
                std::string other = text;
                other[at * unit] = static_cast<char>(0x80 | random() % 0x80);
                std::vector<std::byte> target(size + 8, std::byte{0x23});
                EXPECT_EQ(copyIfAscii(from, binary(other).bytes, to, target), std::nullopt) << at;
                if (unit == 1 && to != utf16Le) {
                    EXPECT_EQ(target, std::vector<std::byte>(size + 8, std::byte{0x23})) << at;
                }
            }
        }
    }
}

TEST_F(TextTest, ApplicationTextIsReencodedBetweenAllThreeEncodings) {
    using enum ApplicationEncoding;
    const std::pair<ApplicationEncoding, std::string> forms[] = {
        {CodePage, "a\xE9"}, {Utf16, wide(u"a\u00E9")}, {Utf8, "a\xC3\xA9"}};
    CharacterConverter converter;
    for (const auto& [from, source] : forms) {
        for (const auto& [to, expected] : forms) {
            // Two zero bytes end the text for UTF-16 as well, where a single one would be half a
            // unit. SQL_NTS makes the call look for that end itself.
            const std::string terminated = source + "\0\0"s;
            ReencodedText output;
            ASSERT_EQ(reencodeText(converter, latin1, {.thisSide = from, .otherSide = to}, terminated.data(), SQL_NTS,
                                   output),
                      Status::Ok);
            EXPECT_EQ(output.length, expected.size());
            EXPECT_EQ(charsOf(output.buffer).substr(0, expected.size() + 1), expected + '\0');
        }
    }

    // With lengthInUnits the reported length is 2 for the four bytes written below, whereas the
    // loop above got byte counts.
    const Reencoding swapped{.thisSide = Utf16, .otherSide = Utf16, .lengthInUnits = true, .swapUtf16 = true};
    std::array<std::byte, 4> buffer;
    ReencodedText output{buffer};
    // The 6 and the 2 are bytes: the piece starts at "b" and fills the buffer exactly. A piece
    // needs no terminator, so no message is posted.
    EXPECT_EQ(reencodeTextPiece(converter, latin1, swapped, u"abc", 6, 2, output), Status::Ok);
    EXPECT_EQ(charsOf(buffer), "\0b\0c"s);
    EXPECT_EQ(output.length, 2U);
    EXPECT_TRUE(errors.empty());
    // The whole text with its terminator does not fit in four bytes. The status is still Ok, and
    // the shortage is told only through the message.
    EXPECT_EQ(reencodeText(converter, latin1, swapped, u"abc", 6, output), Status::Ok);
    EXPECT_THAT(errors.numbers(), ElementsAre(ConvertMessage::NoRoomForTerminator));
}

} // namespace
} // namespace vantorel::test
