/*
 * Converts texts between pairs of code pages and compares the results with ICU's own. Output
 * converters are read through a small buffer until it no longer overflows, input converters get
 * their value in parts and are then flushed. Piece and buffer sizes are chosen so that characters,
 * surrogate pairs and shift sequences fall across the cuts. Further tests check that no state
 * passes from one value to the next, how substitutions and failures are reported, and when the
 * output length is known in advance.
 */
#include "support/stream/char_converters.h"

#include "support/codepage/messages.h"
#include "tests/support/stream/stream_fixture.h"

#include <random>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

class CharStreams : public ErrorTest {
protected:
    /// Calls the check with each text in each pair of code pages, and with what must come out.
    template <typename Check>
    void forEachConversion(Check check) {
        for (const ReferencePage from : referencePages) {
            for (const ReferencePage to : referencePages) {
                for (const std::u16string_view text : referenceTexts) {
                    SCOPED_TRACE(from.icuName + " to "s + to.icuName);
                    const std::string value = encoded(text, from);
                    // With equal pages the value must pass unchanged, so ICU is not asked.
                    check(from.number, to.number, value,
                          from.number == to.number ? value : icuConvert(value, from, to));
                    // An ASSERT inside the check only leaves the lambda, so this stops the loops
                    // at the first pair that fails.
                    ASSERT_FALSE(HasFailure());
                }
            }
        }
    }

    // Declared before the converters, which hold a pointer to it, so it is destroyed after them.
    ZoICUHandleCache cache;
    ZoCharConverter output{&cache};
    ZoCharConverterInput input{&cache};
    ZoSimpleCharConverter simple{&cache};
};

TEST_F(CharStreams, FetchedPiecesJoinToTheWholeText) {
    forEachConversion([&](std::int32_t from, std::int32_t to, const std::string& value, const std::string& expected) {
        const std::size_t width = cache.getCharSizes(to).minimum;
        for (const std::size_t pieceSize : {1, 3, 1000}) {
            // The room goes from one smallest unit to exactly the whole text. The odd sizes leave
            // a byte that no two-byte unit can fill.
            for (const std::size_t room : {width, width + 1, 2 * width, 5 * width + 1, expected.size()}) {
                for (const bool terminate : {true, false}) {
                    // The terminator's width is added on top, so room is what the text itself may
                    // use.
                    ApplicationBuffer buffer(room + (terminate ? width : 0));
                    ASSERT_EQ(output.reset(piecesOf(value, pieceSize), buffer, from, to, terminate), Status::Ok);
                    output.setDirect(pieceSize == 3);
                    const std::vector<std::string> outputs = buffer.fetchAll(output, terminate ? width : 0);
                    ASSERT_EQ(joined(outputs), expected) << pieceSize << " into " << room;
                    // fetchAll calls again only after an overflow, so an empty last output means
                    // an overflow was reported with nothing left to fetch.
                    ASSERT_TRUE(expected.empty() || !outputs.back().empty()) << "an overflow with nothing behind it";
                }
            }
        }
    });
}

TEST_F(CharStreams, PutPartsJoinToTheWholeText) {
    forEachConversion([&](std::int32_t from, std::int32_t to, const std::string& value, const std::string& expected) {
        for (const std::size_t partSize : {1, 3, 1000}) {
            ZoMemorySource source;
            ZoMultiMemorySink chain(partSize);
            RemoteSink remote;
            // The buffer has room for the text and nothing more, so a terminator written on input
            // would show up as an overflow.
            ApplicationBuffer exact(expected.size());
            for (ZoDataSink* sink : std::initializer_list<ZoDataSink*>{&chain, &remote, &exact}) {
                ASSERT_EQ(input.reset(source, *sink, from, to), Status::Ok);
                ASSERT_EQ(putInParts(input, source, value, partSize), Status::Ok);
            }
            ASSERT_EQ(contentsOf(chain), expected);
            ASSERT_EQ(remote.value, expected);
            // For an empty text putInParts calls only flushSink, so the flush itself must end the
            // value.
            ASSERT_TRUE(remote.ended);
            ASSERT_EQ(exact.output(), expected);
            ASSERT_FALSE(exact.overflow());
        }
    });
}

TEST_F(CharStreams, ATextLongerThanEveryInnerBufferJoinsInBothDirections) {
    constexpr std::u16string_view characters[] = {u"a", u"plain ", u"é", u"€", u"日", u"ソ", u"\U0001F600"};
    // The default seed makes the text and the sizes below the same in every run.
    std::minstd_rand random;
    std::u16string text;
    // Whole characters are appended, so the text never ends in half a surrogate pair.
    while (text.size() < 9000) {
        text += characters[random() % std::size(characters)];
    }
    for (const ReferencePage from : referencePages) {
        const std::string value = encoded(text, from);
        for (const ReferencePage to : referencePages) {
            const std::string expected = from.number == to.number ? value : icuConvert(value, from, to);
            // The two draws are separate declarators and so run in order. Pieces have 1 to 9000
            // bytes and buffers 8 to 9007.
            const std::size_t pieceSize = 1 + random() % 9000, bufferSize = 8 + random() % 9000;
            SCOPED_TRACE(from.icuName + " to "s + to.icuName);

            ApplicationBuffer buffer(bufferSize);
            ASSERT_EQ(output.reset(piecesOf(value, pieceSize), buffer, from.number, to.number, true), Status::Ok);
            // Comparing inside EXPECT_TRUE keeps thousands of characters out of a failure message.
            EXPECT_TRUE(joined(buffer.fetchAll(output, 1)) == expected) << pieceSize << " into " << bufferSize;

            ZoMemorySource source;
            RemoteSink remote;
            ASSERT_EQ(input.reset(source, remote, from.number, to.number), Status::Ok);
            ASSERT_EQ(putInParts(input, source, value, pieceSize), Status::Ok);
            EXPECT_TRUE(remote.value == expected) << pieceSize;
        }
    }
}

TEST_F(CharStreams, ADirectValueGoesOnWhenTheStagingAreaFillsWithAPiece) {
    // Each piece of 2048 characters becomes 4096 bytes in UTF-16, so the value comes out as 12288
    // bytes.
    const std::string value(3 * 2048, 'x');
    RemoteSink sink;
    ZoCharConverterInput own(piecesOf(value, 2048), sink, latin1.number, utf16Be.number, ReportCodePageErrors::Ignore);
    // The source and sink came with the constructor, so init takes the place of reset here.
    ASSERT_EQ(own.init(), Status::Ok);
    own.setDirect(true);
    ASSERT_EQ(own.convert(), Status::Ok);
    EXPECT_TRUE(sink.ended);
    EXPECT_EQ(sink.value, icuConvert(value, latin1, utf16Be));
    // RemoteSink reports any write after the end, so this flush must find nothing left to write.
    EXPECT_EQ(own.flushSink(), Status::Ok);
}

TEST_F(CharStreams, AnInputValueThatDoesNotFitIsAnOverflow) {
    // In the stateful page it is only the closing shift byte that finds no room.
    for (const ReferencePage to : {utf16Le, utf8, shiftedEbcdic}) {
        for (const bool direct : {false, true}) {
            // One byte short: 5 instead of 6 in UTF-16, 6 instead of 7 in UTF-8.
            ApplicationBuffer buffer(encoded(u"a日本", to).size() - 1);
            ASSERT_EQ(input.reset(piecesOf(encoded(u"a日本", utf16Le)), buffer, utf16Le.number, to.number), Status::Ok);
            input.setDirect(direct);
            ASSERT_EQ(input.convert(), Status::Ok);
            ASSERT_EQ(input.flushSink(), Status::Ok);
            EXPECT_TRUE(buffer.overflow()) << to.icuName;
            // The buffer is filled to its last byte even if that cuts a character: in UTF-16 the
            // fifth byte is half a unit.
            EXPECT_EQ(buffer.written(), buffer.capacity());
        }
    }
}

// An application takes a piece that was cut for a full buffer, so a character or a surrogate pair may be split.
TEST_F(CharStreams, ATerminatedBufferIsFilledUpToItsTerminator) {
    // In the first case 9 bytes less a two-byte terminator leave 7, of which whole units use 6: a,
    // b and the first surrogate. The second surrogate and c make the 4 that follow. In the
    // Shift-JIS case 4 bytes hold a, one character and the lead byte of the next. Equal stateful
    // pages pass the 12 bytes through without adding shifts, hence 4, 4 and 4.
    const struct {
        ReferencePage from;
        ReferencePage to;
        std::u16string_view text;
        std::size_t size;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {utf16Le, utf16Le, u"ab\U0001F600c", 9, {6, 4}},
        {utf8, utf16Be, u"ab\U0001F600", 8, {6, 2}},
        {utf8, utf16Le, u"\U0001F600\U0001F600", 5, {2, 2, 2, 2}},
        {shiftJis, shiftJis, u"a字字字", 5, {4, 3}},
        {shiftedEbcdic, shiftedEbcdic, u"日本語日本", 5, {4, 4, 4}},
        {utf8, utf8, u"ab€", 5, {4, 1}},
        {latin1, latin1, u"0123456789", 6, {5, 5}},
    };
    for (const auto& sample : cases) {
        const std::string value = encoded(sample.text, sample.from);
        const auto lengthsOf = [&](ZoDataConverter& converter, ApplicationBuffer& buffer) {
            std::vector<std::size_t> lengths;
            for (const std::string& piece : buffer.fetchAll(converter, 1)) {
                lengths.push_back(piece.size());
            }
            return lengths;
        };
        ApplicationBuffer buffer(sample.size);
        ASSERT_EQ(output.reset(piecesOf(value), buffer, sample.from.number, sample.to.number, true), Status::Ok);
        EXPECT_EQ(lengthsOf(output, buffer), sample.lengths) << sample.to.icuName;
        // Without arguments, reset starts the same source and buffer again from the beginning, so
        // the pieces must repeat.
        ASSERT_EQ(output.reset(), Status::Ok);
        EXPECT_EQ(lengthsOf(output, buffer), sample.lengths) << sample.to.icuName;
        if (sample.from.number == sample.to.number) {
            buffer.renew();
            ASSERT_EQ(simple.reset(viewOf(value), buffer, sample.to.number, true), Status::Ok);
            EXPECT_EQ(lengthsOf(simple, buffer), sample.lengths) << sample.to.icuName;
        }
    }
    // The simple converter cannot be restarted this way; it needs its value passed again.
    EXPECT_EQ(simple.reset(), Status::Failed);
}

TEST_F(CharStreams, AValueLeftUnfinishedDoesNotLeakIntoTheNext) {
    ApplicationBuffer small(7);
    // Six bytes of room end inside the Japanese text, so converted bytes and an open escape state
    // are left behind.
    ASSERT_EQ(output.reset(piecesOf("日本語"), small, utf8.number, iso2022Jp.number, true), Status::Ok);
    ASSERT_EQ(output.convert(), Status::Ok);
    ASSERT_TRUE(small.overflow());
    ApplicationBuffer large(50);
    ASSERT_EQ(output.reset(piecesOf("語a"), large, utf8.number, iso2022Jp.number, true), Status::Ok);
    // Any leftover would put old bytes in front or omit the escape sequence that the new value
    // needs for itself.
    EXPECT_THAT(large.fetchAll(output, 1), ElementsAre(encoded(u"語a", iso2022Jp)));
}

TEST_F(CharStreams, TheReportModeHoldsWithAndWithoutACache) {
    ApplicationBuffer buffer(20);
    ZoCharConverter own(nullptr, ReportCodePageErrors::Warn);
    // The mode set here applies to the converters that use the cache. The one without a cache has
    // its own from the constructor.
    cache.setSubstitutionMode(ReportCodePageErrors::Warn);
    for (ZoCharConverter* converter : {&output, &own}) {
        ASSERT_EQ(converter->reset(piecesOf("a€€b"), buffer, utf8.number, latin1.number, true), Status::Ok);
        ASSERT_EQ(converter->convert(), Status::Ok);
    }
    ASSERT_EQ(input.reset(piecesOf("€"), buffer, utf8.number, latin1.number), Status::Ok);
    ASSERT_EQ(input.convert(), Status::Ok);
    ASSERT_EQ(input.flushSink(), Status::Ok);
    // Three values give three warnings, although two of them contain two characters that Latin-1
    // lacks: a value warns once.
    EXPECT_THAT(errors.states(), ElementsAre("01000", "01000", "01000"));

    errors.clear();
    cache.setSubstitutionMode(ReportCodePageErrors::Fail);
    // The second unit is 0xDC00, a low surrogate with no high one before it.
    ASSERT_EQ(output.reset(piecesOf("a\0\0\xDCz\0"s), buffer, utf16Le.number, utf8.number, true), Status::Ok);
    EXPECT_EQ(output.convert(), Status::Failed);
    // A failed conversion stays failed, and each further call reports the error again.
    EXPECT_EQ(output.convert(), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed, TextMessage::ConversionFailed));
}

TEST_F(CharStreams, FailuresAreReported) {
    ApplicationBuffer buffer(6);
    // A page without a converter is refused by reset already, before any data is read.
    EXPECT_EQ(output.reset(piecesOf("a"), buffer, latin1.number, 2000005039, true), Status::Failed);
    // The value ends after the high surrogate 0xD83D, so the error can only be seen at the end of
    // the source.
    ASSERT_EQ(output.reset(piecesOf("\0a\xD8\x3D"s), buffer, utf16Be.number, utf16Le.number, true), Status::Ok);
    EXPECT_EQ(output.convert(), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(CodepageMessage::NoConverter, TextMessage::ConversionFailed));
}

TEST_F(CharStreams, TheLengthIsKnownOnlyWhereItCanBeComputed) {
    const struct {
        ReferencePage from;
        ReferencePage to;
        StreamLength bytes;
        StreamLength characters;
        std::optional<std::size_t> expected;
    } cases[] = {
        {latin1, utf16Le, 10, {}, 20}, {utf16Le, latin1, 10, {}, 5},  {utf8, utf16Le, 10, {}, {}},
        {utf8, utf16Le, 10, 4, 8},     {latin1, utf8, 10, 10, {}},    {utf8, utf8, 10, 4, 10},
        {latin1, latin1, {}, 5, {}},   {utf16Le, utf16Le, {}, 5, 10}, {latin1, utf16Le, 1U << 30, {}, {}},
    };
    ApplicationBuffer buffer(8);
    for (const auto& sample : cases) {
        ASSERT_EQ(output.reset(getEmptyDataSource(), buffer, sample.from.number, sample.to.number, false), Status::Ok);
        output.calculateSinkBytes(sample.bytes, sample.characters);
        EXPECT_EQ(output.expectedSinkBytes(), sample.expected) << sample.from.icuName << " " << sample.to.icuName;
    }
    ASSERT_EQ(output.reset(piecesOf("0123456789"), buffer, latin1.number, utf16Le.number, true), Status::Ok);
    output.calculateSinkBytes(10, {});
    ASSERT_EQ(output.convert(), Status::Ok);
    // Of 20 bytes, 6 were delivered: the buffer of 8 keeps 2 for the terminator.
    EXPECT_EQ(output.expectedSinkBytes(), 14);
}

} // namespace
} // namespace vantorel::test
