/*
 * Feeds text to a transcoder in small pieces and through small output buffers, and compares the
 * joined buffers with ICU's one-call conversion. The helper transcode drives the convert loop and
 * checks each call for progress and for writes outside the reported output. Later tests cover the
 * pool that leases converters and takes them back, and the lead byte maps, which must be built
 * through a pool before the counting functions can use them.
 */
#include "support/codepage/transcoder.h"

#include "support/codepage/code_pages.h"
#include "support/codepage/lead_bytes.h"
#include "support/codepage/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/codepage/icu_reference.h"

#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using namespace std::string_literals;

using Transcoding = ErrorTest;
using ConverterPool = ErrorTest;
using LeadBytes = ErrorTest;

/// The buffers that the text fills when it arrives in pieces.
std::vector<std::string> transcode(Transcoder& transcoder, std::string_view text, std::size_t pieceSize,
                                   std::size_t bufferSize, TextCut cut) {
    std::vector<std::string> buffers;
    // The body runs at least once, so an empty text still gets its one call with TextPiece::Last.
    do {
        ByteView piece = viewOf(text.substr(0, pieceSize));
        text.remove_prefix(piece.size());
        TranscodeStatus status = TranscodeStatus::TargetFull;
        // A full buffer leaves the rest of the piece unread or pending, so the same piece goes on
        // with a fresh buffer.
        while (status == TranscodeStatus::TargetFull) {
            std::string buffer(bufferSize, '#');
            ByteSpan room = spanOf(buffer);
            // The piece is already removed from the text here, so an empty text means that this
            // piece is the last. The call moves room on past what it wrote.
            status = transcoder.convert(piece, room, text.empty() ? TextPiece::Last : TextPiece::More, cut);
            // Full without a byte written would repeat forever, so it ends the loop as a failure.
            const bool stuck = status == TranscodeStatus::TargetFull && room.size() == bufferSize;
            // The rest of the buffer must still hold its '#' filling. The message returned on
            // failure then fails the caller's comparison.
            if (failed(status) || stuck || charsOf(room).find_first_not_of('#') != std::string::npos) {
                return {"failed, stuck, or wrote behind its output"};
            }
            // What was written is the size less the room left: 5 bytes with 2 left give a buffer
            // of 3.
            buffers.push_back(buffer.substr(0, bufferSize - room.size()));
        }
    } while (!text.empty());
    return buffers;
}

std::string joined(const std::vector<std::string>& buffers) {
    std::string text;
    for (const std::string& buffer : buffers) {
        text += buffer;
    }
    return text;
}

TEST_F(Transcoding, ACutFallsBetweenCharactersAndLosesNothing) {
    CodePageTranscoder transcoder;
    for (const ReferencePage from : referencePages) {
        for (const ReferencePage to : referencePages) {
            // One transcoder is opened again for each pair, so nothing of the previous pair may
            // remain in it.
            ASSERT_EQ(transcoder.open(from.number, to.number), Status::Ok);
            const auto reader = IcuConverter::open(to.icuName);
            const std::string text = encoded(referenceTexts[1], from);
            // In ISO-2022-JP a change of character set takes a three-byte escape and the character
            // after it two bytes, which together just fit the smallest size.
            for (const std::size_t bufferSize : {5, 6, 7, 40}) {
                SCOPED_TRACE(from.icuName + " to "s + to.icuName + " by " + std::to_string(bufferSize));
                std::string output;
                for (const std::string& buffer : transcode(transcoder, text, 9, bufferSize, TextCut::AtCharacter)) {
                    output += buffer;
                    // The count stops at the last whole character, so it equals the size only if
                    // the buffer ended between characters. It runs over all output so far, because
                    // in shifted encodings the meaning of a byte depends on the shifts before it.
                    ASSERT_EQ(getCountOfBytes(*reader, viewOf(output)), output.size());
                }
                ASSERT_EQ(output, icuConvert(text, from, to));
            }
        }
    }
}

TEST_F(Transcoding, ALongTextKeepsThePairsAtTheEndsOfThePivot) {
    // This single unit puts each surrogate pair at an odd offset, so a pivot buffer with an even
    // number of units would end in the middle of a pair.
    std::u16string text = u"é";
    for (int count = 0; count < 5000; ++count) {
        text += u"\U0001F600";
    }
    CodePageTranscoder transcoder;
    for (const ReferencePage from : {utf8, utf16Be, gb18030}) {
        ASSERT_EQ(transcoder.open(from.number, utf32Le.number), Status::Ok);
        const std::string source = encoded(text, from);
        // 9001 is 2250 characters of four bytes and one byte more, so cutting at a byte can split
        // a character between two buffers.
        EXPECT_EQ(joined(transcode(transcoder, source, source.size(), 9001, TextCut::AtByte)), encoded(text, utf32Le));
        EXPECT_EQ(transcoder.measure(viewOf(source)), 5001 * 4);
    }
}

TEST_F(Transcoding, MalformedTextIsReplacedAsIcuReplacesIt) {
    // The cases have sequences broken off in the middle and at the end, lone surrogates of both
    // kinds and half a unit. The s suffix keeps the NULs, at which a plain literal would end.
    const std::pair<ReferencePage, std::string> cases[] = {
        {utf8, "a\xE2\x82'b\xFF\xC3"},
        {shiftJis, "a\x81'\x95"},
        {utf16Le, "a\0\x3D\xD8'\0\0\xDC\x3D\xD8"s},
        {utf16Le, "a\0b"s},
    };
    CodePageTranscoder transcoder;
    for (const auto& [from, text] : cases) {
        ASSERT_EQ(transcoder.open(from.number, utf8.number), Status::Ok);
        for (const std::size_t pieceSize : {1, 2, 3, 100}) {
            // U+FFFD takes three bytes in UTF-8, so with buffers of two bytes a replacement has to
            // be carried over into the next one.
            EXPECT_EQ(joined(transcode(transcoder, text, pieceSize, 2, TextCut::AtByte)), icuConvert(text, from, utf8));
        }
    }
}

TEST_F(Transcoding, EveryInstalledCodePageReadsBackWhatIcuWouldWrite) {
    const std::u16string text = u"Az~\\\x1A\x7F éЖ€か\u309A한中\U0001F600"s + std::u16string(referenceTexts[1]);
    const std::string source = encoded(text, utf16Le);
    int tested = 0;
    for (const std::int32_t base : {0, codePagePlatformDefault}) {
        for (std::int32_t page = base; page < base + 14000; ++page) {
            // Numbers without an ICU name are passed over before a converter is tried.
            const auto converter = ucnvIANAidToICUname(page) != nullptr ? IcuConverter::tryOpen(page) : nullptr;
            if (!converter) {
                continue;
            }
            UErrorCode error = U_ZERO_ERROR;
            const std::string name = ucnv_getName(converter->handle(), &error);
            const std::string expected = icuConvert(source, utf16Le.icuName, name.c_str());
            // The empty argument stands for the UTF-16 side, as the source here and as the target
            // in the reader.
            Transcoder writer({}, *converter);
            Transcoder reader(*converter, {});
            // Pieces of 7 bytes cut through UTF-16 units, and buffers of 3 through longer
            // characters.
            const std::string written = joined(transcode(writer, source, 7, 3, TextCut::AtByte));
            // The compression scheme looks ahead, so its bytes depend on the pieces.
            EXPECT_TRUE(written == expected || name == "SCSU") << name;
            // The expectation is ICU's own reading of its own output, so characters that the page
            // lacks are lost alike on both sides.
            EXPECT_EQ(joined(transcode(reader, written, 3, 5, TextCut::AtByte)),
                      icuConvert(expected, name.c_str(), utf16Le.icuName))
                << name;
            ++tested;
        }
    }
    // Without a lower bound the test would pass even if each page were skipped.
    EXPECT_GT(tested, 130);
}

TEST_F(Transcoding, CodePagesThatIcuKnowsByAnotherNameOpen) {
    for (const std::int32_t page : {17, 36, 2101, 2000000737, 2000000775, 2000000858, 2000000874, 2000000943,
                                    2000000950, 2000000954, 2000002024, 0, 99999, codePagePlatformDefault}) {
        EXPECT_TRUE(VerifyCodePage(page)) << page;
    }
    // A page without a converter is answered with false and a size of 0, and neither call records
    // an error.
    EXPECT_FALSE(VerifyCodePage(2000005039));
    EXPECT_EQ(wnMaxCharSize(2000005039), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConverterPool, HandsOutTheLastReturnedConverterInItsInitialState) {
    ZoICUHandleCache pool;
    ConverterLease first = pool.getHandleForKey(shiftJis.number);
    const IcuConverter* address = first.get();
    // Half a character is left pending in the converter, so that its return to the pool has some
    // state to clear.
    ASSERT_EQ(readIncompleteTail(*first, viewOf("\x95")), 1);
    first->substitution().substituted = true;
    first.reset();

    // The mode is set while the converter lies idle, and must still reach the next lease.
    pool.setSubstitutionMode(ReportCodePageErrors::Warn);
    const ConverterLease second = pool.getHandleForKey(shiftJis.number);
    EXPECT_EQ(second.get(), address);
    EXPECT_EQ(readIncompleteTail(*second, {}), 0);
    EXPECT_FALSE(second->substitution().substituted);
    EXPECT_EQ(second->substitution().reportMode, ReportCodePageErrors::Warn);
    // The second lease is still held, so the pool has to hand out another converter.
    EXPECT_NE(pool.getHandleForKey(shiftJis.number).get(), address);
}

TEST_F(ConverterPool, ServesMoreConvertersAndCodePagesThanItKeeps) {
    ZoICUHandleCache pool;
    for (const ReferencePage page : referencePages) {
        std::vector<ConverterLease> leases;
        // The count runs up to and including the limit, so one more converter is out at once than
        // the pool keeps idle. All go back when the vector ends with the round.
        for (std::size_t count = 0; count <= ZoICUHandleCache::idlePerCodePage; ++count) {
            leases.push_back(pool.getHandleForKey(page.number));
            ASSERT_EQ(leases.back()->codePage(), page.number);
        }
    }
    EXPECT_EQ(pool.getCharSizes(utf32Le.number).minimum, 4);
    EXPECT_EQ(pool.getCharSizes(shiftJis.number).maximum, 2);
}

TEST_F(ConverterPool, ACodePageWithoutAConverterIsNamedInTheError) {
    ZoICUHandleCache pool;
    // Asking for sizes gives a maximum of 2 and no error even here; only the request for a
    // converter reports one.
    EXPECT_EQ(pool.getCharSizes(2000005039).maximum, 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(pool.getHandleForKey(2000005039), nullptr);
    EXPECT_THAT(errors.numbers(), ElementsAre(CodepageMessage::NoConverter));
    EXPECT_THAT(errors.texts(), ElementsAre(EndsWith("code page 2000005039")));
}

TEST_F(LeadBytes, CountsStopAtTheLastWholeCharacter) {
    ZoICUHandleCache pool;
    ZoPCU8Cache maps;
    // Without a pool argument this call cannot build a map, so it has no answer until the next
    // line has built one.
    EXPECT_EQ(getCountOfChars(maps, shiftJis.number, viewOf("a")), std::nullopt);
    const LeadByteMap* map = getPossibleLeadByteMap(maps, pool, shiftJis.number);
    // The second request returns the stored map, not a new one.
    EXPECT_EQ(getPossibleLeadByteMap(maps, pool, shiftJis.number), map);
    EXPECT_EQ(isPossibleLeadByte(maps, shiftJis.number, std::byte{0x95}), true);
    EXPECT_EQ(isPossibleLeadByte(maps, shiftJis.number, std::byte{0xB1}), false);
    EXPECT_EQ(*getPossibleLeadByteMap(maps, pool, latin1.number), LeadByteMap{});

    // The second byte of the first character has a lead byte's value.
    EXPECT_EQ(getCountOfBytes(maps, shiftJis.number, viewOf("\x8E\x9A")), 2);
    EXPECT_EQ(getCountOfBytes(maps, shiftJis.number, viewOf("\x8E\x9A\x95")), 2);
    // The character count includes the unfinished one at the end, so one whole and one begun give
    // 2, while the byte count covers just the two bytes of the whole one.
    EXPECT_EQ(getCountOfChars(maps, shiftJis.number, viewOf("\x8E\x9A\x95")), 2);
    // Three bytes of a four-byte character follow the "a", so only the first byte counts.
    EXPECT_EQ(getCountOfBytes(*pool.getHandleForKey(gb18030.number), viewOf("a\x94\x39\xFC")), 1);

    EXPECT_EQ(getCountOfUTF8Bytes(viewOf("\xC3\xA9")), 2);
    EXPECT_EQ(getCountOfUTF8Bytes(viewOf("a\xE2\x82")), 1);
    EXPECT_EQ(getCountOfUTF8Bytes(viewOf("ab\xF0\x9F\x98")), 2);
}

} // namespace
} // namespace vantorel::test
