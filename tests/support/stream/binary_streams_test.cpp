/*
 * Checks the conversion between raw bytes and hexadecimal digits, narrow or UTF-16, in both
 * directions. An output converter pulls pieces from a source and fills a sink, and resetSink lets
 * it go on after an overflow; an input converter takes its value in parts and is finished by
 * flushSink. The same value is sent through sinks that lend memory and one that does not, and must
 * come out the same. The last tests cover the ownership of pooled streams and the memory streams
 * alone.
 */
#include "support/stream/binary_converters.h"
#include "tests/support/stream/stream_fixture.h"

#include <cstdio>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

class BinaryStreams : public ErrorTest {
protected:
    BinaryStreams() {
        for (unsigned index = 0; index < 600; ++index) {
            // Since 7 and 256 have no common factor, any 256 successive indexes give every byte
            // value. Index 37 gives 259, which wraps to 3 and so to the digits 03.
            bytes += static_cast<char>(index * 7);
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", index * 7 % 256);
            hex += digits;
        }
    }

    std::string formOf(BinaryType type) const {
        // The wide form is the same digits in UTF-16, so 600 bytes become 1200 or 2400.
        return type == BinaryType::Bytes ? bytes : type == BinaryType::Hex ? hex : icuConvert(hex, latin1, utf16Le);
    }

    static constexpr BinaryType types[] = {BinaryType::Bytes, BinaryType::Hex, BinaryType::WideHex};
    std::string bytes;
    std::string hex;
    ZoBinaryConverter output;
    ZoBinaryConverterInput input;
};

TEST_F(BinaryStreams, ABufferHoldsWholePairsOfDigitsAndATerminator) {
    ApplicationBuffer buffer(4);
    // Two bytes need four digits. After the first pair two bytes of room are left, too few for
    // another pair and a terminator, so the buffer overflows after 0A.
    ASSERT_EQ(output.reset(piecesOf("\x0A\xFF"), buffer, BinaryType::Hex, true), Status::Ok);
    output.calculateSinkBytes(2, {});
    ASSERT_EQ(output.convert(), Status::Ok);
    EXPECT_EQ(buffer.whole(), "0A\0\0"s);
    EXPECT_TRUE(buffer.overflow());
    // The expected length counts what is still to come: four digits less the two already written.
    EXPECT_EQ(output.expectedSinkBytes(), 2);

    buffer.renew();
    ASSERT_EQ(output.resetSink(), Status::Ok);
    ASSERT_EQ(output.convert(), Status::Ok);
    EXPECT_EQ(buffer.whole(), "FF\0\0"s);
    EXPECT_FALSE(buffer.overflow());

    // Twice 2^30 is 2^31, one more than a signed 32-bit integer holds, so the length counts as
    // unknown.
    output.calculateSinkBytes(1U << 30, {});
    EXPECT_EQ(output.expectedSinkBytes(), std::nullopt);
}

TEST_F(BinaryStreams, FetchedPiecesJoinInEveryFormAndSink) {
    for (const BinaryType type : types) {
        // Six bytes is the smallest room for the widest form: four for a pair of wide digits and
        // two for the terminator.
        for (const std::size_t size : {6, 7, 9, 600, 5000}) {
            for (const std::size_t pieceSize : {1, 7, 1000}) {
                ApplicationBuffer buffer(size);
                ASSERT_EQ(output.reset(piecesOf(bytes, pieceSize), buffer, type, true), Status::Ok);
                output.setDirect(pieceSize == 7);
                // The numeric value of the type serves as the number of terminator bytes that
                // fetchAll checks.
                EXPECT_EQ(joined(buffer.fetchAll(output, static_cast<std::size_t>(type))), formOf(type));

                ZoMultiMemorySink chain(size);
                RemoteSink remote;
                for (ZoDataSink* sink : std::initializer_list<ZoDataSink*>{&chain, &remote}) {
                    // Neither sink ever fills up, so one convert must deliver the whole value. The
                    // source is built anew because the previous one has been read to its end.
                    ASSERT_EQ(output.reset(piecesOf(bytes, pieceSize), *sink, type, true), Status::Ok);
                    ASSERT_EQ(output.convert(), Status::Ok);
                }
                EXPECT_EQ(contentsOf(chain), formOf(type));
                EXPECT_EQ(remote.value, formOf(type));
                EXPECT_TRUE(remote.ended);
            }
        }
    }
}

TEST_F(BinaryStreams, PutPartsJoinAndASinkThatIsTooSmallOverflows) {
    for (const BinaryType type : types) {
        // Parts of 1, 3 and 5 bytes split digit pairs, and in the wide form single digits, so the
        // converter must carry the rest into its next call.
        for (const std::size_t partSize : {1, 3, 5, 5000}) {
            ZoMemorySource source;
            ZoMultiMemorySink chain(7);
            RemoteSink remote;
            ApplicationBuffer exact(bytes.size());
            ApplicationBuffer small(bytes.size() - 3);
            for (ZoDataSink* sink : std::initializer_list<ZoDataSink*>{&chain, &remote, &exact, &small}) {
                // The source is lent, not handed over, so putInParts can keep giving it new data
                // while the converter reads from it.
                ASSERT_EQ(input.reset(source, *sink, type), Status::Ok);
                ASSERT_EQ(putInParts(input, source, formOf(type), partSize), Status::Ok);
            }
            EXPECT_EQ(contentsOf(chain), bytes);
            EXPECT_EQ(remote.value, bytes);
            EXPECT_EQ(exact.output(), bytes);
            EXPECT_FALSE(exact.overflow());
            // Overflow is no failure: the calls return Ok and the first 597 bytes stay in the
            // buffer.
            EXPECT_EQ(small.output(), bytes.substr(0, small.capacity()));
            EXPECT_TRUE(small.overflow());
        }
    }
}

TEST_F(BinaryStreams, AnOddLastDigitIsDroppedAndAnyOtherCharacterIsAnError) {
    ZoMemorySource source;
    ApplicationBuffer buffer(1);
    ASSERT_EQ(input.reset(source, buffer, BinaryType::Hex), Status::Ok);
    // The digits 0 and a make the byte 0x0A. The F waits for a partner, and flushSink drops it
    // without counting it as an overflow of the full buffer.
    ASSERT_EQ(putInParts(input, source, "0aF", 1), Status::Ok);
    EXPECT_EQ(buffer.output(), "\x0A");
    EXPECT_FALSE(buffer.overflow());

    ASSERT_EQ(input.reset(piecesOf("0G"), buffer, BinaryType::Hex), Status::Ok);
    EXPECT_EQ(input.convert(), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::NotHexadecimal));
    EXPECT_THAT(errors.states(), ElementsAre("22018"));
}

TEST_F(BinaryStreams, PooledEndsGoBackToTheirPoolAndBorrowedOnesStay) {
    struct Pool final : StreamRecycler {
        void recycle(std::unique_ptr<ZoDataSource>) noexcept override { log += "source "; }
        void recycle(std::unique_ptr<ZoDataSink>) noexcept override { log += "sink "; }
        void recycle(std::unique_ptr<ZoDataConverter>) noexcept override { log += "converter "; }
        std::string log;
    } pool;
    StreamHandle<ZoBinaryConverter> converter(std::make_unique<ZoBinaryConverter>(), &pool);
    ASSERT_EQ(converter->reset({std::make_unique<ZoMemorySource>(), &pool}, {std::make_unique<ZoMemorySink>(), &pool},
                               BinaryType::Bytes, false),
              Status::Ok);
    // The old source goes back to its pool at once. The sink passed in is the one the converter
    // already owns, so it must stay owned and not be recycled yet.
    ASSERT_EQ(converter->reset(getEmptyDataSource(), *converter->sink(), BinaryType::Bytes, false), Status::Ok);
    EXPECT_EQ(pool.log, "source ");
    ASSERT_EQ(converter->prepareToCache(), Status::Ok);
    ConverterHandle(std::move(converter)).reset();
    // A single "source " shows that the borrowed empty source never reached the pool.
    EXPECT_EQ(pool.log, "source sink converter ");
}

TEST(MemoryStreams, AnEmptyFirstPartAddsNoPiece) {
    ZoMultiMemorySource source(4);
    ZoMultiMemorySink sink(4);
    for (const std::string_view part : {"", "012", "3456789"}) {
        ASSERT_EQ(source.append(viewOf(part)), Status::Ok);
        ASSERT_EQ(sink.writeData(viewOf(part), true), Status::Ok);
    }
    // Ten characters in pieces of four make 4, 4 and 2. A piece for the empty part would make the
    // count four.
    EXPECT_EQ(sink.pieces().count(), 3);
    EXPECT_EQ(contentsOf(sink), "0123456789");
    std::vector<std::string_view> pieces;
    for (bool more = true; more;) {
        ByteView piece;
        ASSERT_EQ(source.getData(piece, more), Status::Ok);
        pieces.push_back(charsOf(piece));
    }
    EXPECT_THAT(pieces, ElementsAre("0123", "4567", "89"));
}

TEST(MemoryStreams, ASinkKeepsWhatFits) {
    ApplicationBuffer sink(10);
    ASSERT_EQ(sink.writeData(viewOf("0123"), true), Status::Ok);
    ASSERT_EQ(sink.writeData(viewOf("456789"), true), Status::Ok);
    // Exactly full is not yet an overflow; only the next byte, which finds no room, sets it.
    EXPECT_FALSE(sink.overflow());
    ASSERT_EQ(sink.writeData(viewOf("x"), false), Status::Ok);
    EXPECT_TRUE(sink.overflow());
    EXPECT_EQ(sink.output(), "0123456789");
}

} // namespace
} // namespace vantorel::test
