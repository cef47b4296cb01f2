/*
 * Tests delivery of UTF-16 text in pieces, as repeated calls with an application's buffer would
 * ask for it. A test starts a conversion over a text in memory and takes pieces until the sink no
 * longer reports an overflow. The source, sink and converter are members that keep their state
 * between pieces, so each piece continues where the last ended. Lengths given to the converter and
 * buffer sizes are in bytes, not characters.
 */
#include "support/stream/memory_stream.h"
#include "tds/readers/utf16_converter.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// One SQLGetData call: what the buffer received, and whether the value goes on.
struct Piece {
    std::u16string text;
    bool more = false;
    bool terminated = false;
};

class Utf16Streaming : public ErrorTest {
protected:
    void start(std::u16string_view value, std::size_t bufferSize, std::optional<std::uint64_t> length,
               bool terminate = true) {
        // The text is copied into a member, so the bytes handed to the source stay valid after
        // this call returns.
        data = value;
        source.setData(bytesOf(data.data(), 2 * data.size()));
        // The filler is not zero, so a zero pair found behind the text must have been written by
        // the conversion.
        buffer.assign(bufferSize, std::byte{0x55});
        sink.setBuffer(buffer);
        ASSERT_EQ(converter.reset(source, length, sink, terminate), Status::Ok);
        converter.calculateSinkBytes(length, std::nullopt);
        first = true;
    }

    Piece next() {
        if (!first) {
            // Takes the buffer's present size, so a test can resize the buffer between two pieces.
            // The sink gets the buffer before the converter is told to go on with it.
            buffer.assign(buffer.size(), std::byte{0x55});
            sink.setBuffer(buffer);
            EXPECT_EQ(converter.resetSink(), Status::Ok);
        }
        first = false;
        EXPECT_EQ(converter.convert(), Status::Ok);
        Piece piece;
        piece.text.resize(sink.written() / 2);
        std::memcpy(piece.text.data(), buffer.data(), sink.written());
        piece.more = sink.overflow();
        // The written count leaves out the terminator. The size is compared first, so a completely
        // filled buffer is not read past its end.
        piece.terminated = sink.written() + 2 <= buffer.size() && buffer[sink.written()] == std::byte{0} &&
                           buffer[sink.written() + 1] == std::byte{0};
        return piece;
    }

    std::u16string data;
    ZoMemorySource source;
    ZoMemorySink sink;
    std::vector<std::byte> buffer;
    UTF16Converter converter;
    bool first = true;
};

// An application takes a cut piece for a buffer full up to its terminator.
TEST_F(Utf16Streaming, ASurrogatePairCutByTheBufferGoesOnInTheNextPiece) {
    // Five units make 10 bytes. The buffer holds four units and a terminator, so the pair is split
    // and 2 bytes remain.
    start(u"abc\U0001F600", 10, 10);
    const Piece one = next();
    EXPECT_EQ(one.text, u"abc\xD83D");
    EXPECT_TRUE(one.more);
    EXPECT_TRUE(one.terminated);
    EXPECT_EQ(converter.expectedSinkBytes(), std::optional<std::size_t>(2));
    const Piece two = next();
    EXPECT_EQ(two.text, u"\xDE00");
    EXPECT_FALSE(two.more);
    EXPECT_TRUE(two.terminated);
    EXPECT_EQ(converter.expectedSinkBytes(), std::optional<std::size_t>(0));
}

TEST_F(Utf16Streaming, OddBufferIsUsedAsEvenAndATinyOneGetsOnlyItsTerminator) {
    // Nine bytes count as eight: three units and a terminator.
    start(u"abcdefgh", 9, 16);
    EXPECT_EQ(next().text, u"abc");
    start(u"ab\U0001F600", 8, 8);
    EXPECT_EQ(next().text, u"ab\xD83D");
    // Two bytes have room for the terminator alone. The empty piece must not consume the waiting
    // low surrogate, which the next larger buffer receives.
    buffer.resize(2);
    const Piece empty = next();
    EXPECT_EQ(empty.text, u"");
    EXPECT_TRUE(empty.more);
    EXPECT_TRUE(empty.terminated);
    buffer.resize(8);
    EXPECT_EQ(next().text, u"\xDE00");
}

TEST_F(Utf16Streaming, EveryBufferSizeReassemblesTheValue) {
    const std::u16string value = u"\U0001F600a\U0001F601\U0001F602bc\U0001F603\xD83D";
    for (const bool known : {true, false}) {
        // The value has 12 units, so sizes run from 4, one unit and a terminator, to 26, which
        // takes everything at once. A smaller buffer would make no progress.
        for (std::size_t size = 4; size <= 2 * value.size() + 2; ++size) {
            SCOPED_TRACE(testing::Message() << size << (known ? " known" : " unknown"));
            start(value, size, known ? std::optional<std::uint64_t>(2 * value.size()) : std::nullopt);
            std::u16string whole;
            // Even one unit per piece needs just 12 pieces, so the bound ends the loop if the
            // conversion stops advancing.
            for (std::size_t pieces = 0; pieces <= value.size(); ++pieces) {
                const Piece piece = next();
                ASSERT_TRUE(piece.terminated);
                // Every piece but the last fills its buffer up to the terminator.
                if (piece.more) {
                    EXPECT_EQ(piece.text.size(), size / 2 - 1);
                }
                whole += piece.text;
                if (!piece.more) {
                    break;
                }
            }
            // The high surrogate that ends the value is delivered too.
            EXPECT_EQ(whole, value);
            // With a known length the remainder counts down to zero; without one there is no
            // figure to give, even at the end.
            EXPECT_EQ(converter.expectedSinkBytes(), known ? std::optional<std::size_t>(0) : std::nullopt);
        }
    }
}

TEST_F(Utf16Streaming, DirectReadsAdvanceAndUnterminatedPiecesFillTheBuffer) {
    start(u"abcdef", 8, 12);
    converter.setDirect(true);
    Piece piece = next();
    EXPECT_EQ(piece.text, u"abc");
    EXPECT_EQ(next().text, u"def");
    // Without a terminator all six bytes carry text, three units where a terminated buffer would
    // hold two.
    start(u"ab\xD83D\xDE00", 6, 8, false);
    piece = next();
    EXPECT_EQ(piece.text, u"ab\xD83D");
    EXPECT_TRUE(piece.more);
    EXPECT_EQ(next().text, u"\xDE00");
}

TEST_F(Utf16Streaming, ConvertingAgainFromTheStartIsRefused) {
    start(u"ab", 8, 4);
    // The overload without arguments asks to begin again on the same source, which is an error and
    // not a silent restart.
    EXPECT_EQ(converter.reset(), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
}

} // namespace
} // namespace vantorel::test
