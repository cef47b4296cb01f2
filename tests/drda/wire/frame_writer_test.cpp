/*
 * Checks, byte by byte, the frames that DrdaNetWriteBuffer builds and the requests it refuses to
 * send. A test opens a DSS, writes objects or plain values into it and closes it; then it either
 * takes the finished bytes with frameChain() or passes the chain to the scripted line with
 * sendRequest(). One line and one writer serve a whole test, so correlation ids, chain flags and
 * an earlier failure carry over from call to call. A refusal shows in the returned status, in what
 * line.sent holds and in the message numbers that errors collected.
 */
#include "drda/wire/write_buffer.h"
#include "tests/drda/wire/scripted_line.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Appends the hex digits count times, so repeated("40", 13) stands for 13 bytes in 26 digits; a
// count of 0 gives an empty string.
std::string repeated(std::string_view hex, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += hex;
    }
    return text;
}

// Reads two bytes big-endian without a bounds check, so the tests assert the size of the frame
// before they look at offsets far inside it.
std::uint16_t wordAt(const std::vector<std::byte>& bytes, std::size_t at) {
    return loadBigEndian<std::uint16_t>(bytes.data() + at);
}

class FrameWriterTest : public ErrorTest {
protected:
    FrameWriterTest() { writer.setLine(&line); }

    /// One object DSS holding `count` data bytes of value 0x5A.
    std::vector<std::byte> frameOf(std::size_t count) {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and
        // this one returns the bytes.
        EXPECT_EQ(writer.beginDss(DssType::Object, noDssFlags), Status::Ok);
        EXPECT_EQ(writer.writeRepeatedByte(0x5A, count), Status::Ok);
        EXPECT_EQ(writer.endDss(), Status::Ok);
        return writer.frameChain();
    }

    ScriptedLine line;
    DrdaNetWriteBuffer writer;
};

TEST_F(FrameWriterTest, FullFirstSegmentNeedsNoContinuation) {
    // 32761 data bytes and the 6 of the DSS header make 32767 (0x7FFF), the largest length that
    // leaves the top bit of the length word free.
    const auto bytes = frameOf(32761);
    ASSERT_EQ(bytes.size(), 32767u);
    EXPECT_EQ(wordAt(bytes, 0), 0x7FFF);
    EXPECT_EQ(std::to_integer<int>(bytes[2]), 0xD0);
    EXPECT_EQ(std::to_integer<int>(bytes[3]), 0x03);
    EXPECT_EQ(wordAt(bytes, 4), 1);
}

TEST_F(FrameWriterTest, OneMoreByteOpensAContinuationSegment) {
    const auto bytes = frameOf(32762);
    // The first segment keeps its 32767 bytes; the one byte left over goes behind a 2-byte
    // continuation header, which adds 3.
    ASSERT_EQ(bytes.size(), 32767u + 3);
    // 0xFFFF is the full length 0x7FFF with the top bit set, which says that a continuation
    // follows.
    EXPECT_EQ(wordAt(bytes, 0), 0xFFFF);
    // A continuation length counts its own two bytes: 2 + 1 = 3, with the top bit clear because
    // this segment is the last.
    EXPECT_EQ(wordAt(bytes, 32767), 0x0003);
    EXPECT_EQ(std::to_integer<int>(bytes[32769]), 0x5A);
}

TEST_F(FrameWriterTest, TwoContinuationSegments) {
    // A continuation segment holds 32765 data bytes, 32767 less its 2-byte header, so the last
    // byte here needs a third segment.
    const auto bytes = frameOf(32761 + 32765 + 1);
    ASSERT_EQ(bytes.size(), 2 * 32767u + 3);
    EXPECT_EQ(wordAt(bytes, 0), 0xFFFF);
    EXPECT_EQ(wordAt(bytes, 32767), 0xFFFF);
    EXPECT_EQ(wordAt(bytes, 2 * 32767), 0x0003);
}

TEST_F(FrameWriterTest, LongObjectTakesTheExtendedForm) {
    struct Case {
        std::size_t total;
        std::uint16_t ll;
    };
    // Both sides of the limit: an object of 0x7FFF bytes still fits a plain LL, while one of
    // 0x8000 would collide with the top bit and gets LL 0x8008, 8 header bytes with the extension
    // flag.
    for (const Case& shape : {Case{0x7FFF, 0x7FFF}, Case{0x8000, 0x8008}}) {
        writer.clear();
        ASSERT_EQ(writer.beginDss(DssType::Object, noDssFlags), Status::Ok);
        const auto start = writer.beginObject(CodePoint::EXTDTA);
        // The total counts LL and code point, so the data is 4 bytes shorter.
        ASSERT_EQ(writer.writeRepeatedByte(0x11, shape.total - 4), Status::Ok);
        ASSERT_EQ(writer.endObject(start), Status::Ok);
        ASSERT_EQ(writer.endDss(), Status::Ok);
        const auto bytes = writer.frameChain();
        EXPECT_EQ(wordAt(bytes, 6), shape.ll) << shape.total;
        EXPECT_EQ(wordAt(bytes, 8), 0x146C);
        if (shape.ll == 0x8008) {
            // The 4-byte extended length counts the data alone: 0x8000 - 4 = 32764.
            EXPECT_EQ(loadBigEndian<std::uint32_t>(bytes.data() + 10), shape.total - 4);
            // The data moved 4 bytes on, and the continuation header stays 32767 bytes from the DSS start.
            EXPECT_EQ(std::to_integer<int>(bytes[14]), 0x11);
            // The object takes 8 + 32764 = 32772 bytes, of which 32761 fit the first segment; the
            // other 11 and the 2-byte header make 13.
            EXPECT_EQ(wordAt(bytes, 32767), 8 + 0x8000 - 4 - 32761 + 2);
        }
    }
}

TEST_F(FrameWriterTest, CorrelationIdsFollowTheFlags) {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t third = 0;
    ASSERT_EQ(writer.beginDss(DssType::Request, chainedSameCorrelation, &first), Status::Ok);
    // Beginning a DSS closes the one before it, so only the last needs endDss(); the lengths of
    // 0006 below show that each was finished.
    ASSERT_EQ(writer.beginDss(DssType::Object, chained, &second), Status::Ok);
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags, &third), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 2);
    const auto bytes = writer.frameChain();
    // The fourth byte joins flags and type: 0x51 is chained (0x40), same correlation (0x10) and
    // request (0x01), 0x43 is a chained object. The id rises only behind a DSS without the 0x10
    // flag.
    EXPECT_EQ(hexFromBytes(bytes), "0006d0510001"
                                   "0006d0430001"
                                   "0006d0010002");
}

// A chain that assigns its own ids must agree with the flags: an object that claims a new id behind a command that
// keeps its id for it would be answered out of turn, so nothing goes out.
TEST_F(FrameWriterTest, AnIdThatTheFlagsDoNotGiveIsRefused) {
    ASSERT_EQ(writer.beginDssWithId(DssType::Request, chainedSameCorrelation, 1), Status::Ok);
    ASSERT_EQ(writer.endObject(writer.beginObject(CodePoint::EXCSQLSTT)), Status::Ok);
    // The request before it keeps id 1 for its successor, so id 2 contradicts the flags.
    EXPECT_EQ(writer.beginDssWithId(DssType::Object, noDssFlags, 2), Status::Failed);
    // The failure sticks to the chain, so the send fails too; it reports nothing more, which is
    // why a single 1203 is expected.
    EXPECT_EQ(writer.sendRequest(false, nullptr), Status::Failed);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1203)});
}

// The chained flag says whether another DSS follows in the same chain. A DSS behind one that ended the chain would
// reach the server as a chain of its own, and a chain that announces one more DSS leaves the server waiting for it:
// neither goes out.
TEST_F(FrameWriterTest, AChainThatEndsBeforeItsLastDssOrAfterItIsRefused) {
    struct Case {
        const char* what;
        std::uint8_t firstFlags;
        bool second;
    };
    const Case cases[] = {
        {"a DSS behind the end of the chain", noDssFlags, true},
        {"the last DSS chained", chained, false},
        {"the last DSS chained, with the same id", chainedSameCorrelation, false},
    };
    // The cases share one writer and one line, so errors, sent bytes and the chain are cleared
    // before each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        line.sent.clear();
        writer.clear();
        ASSERT_EQ(writer.beginDss(DssType::Request, c.firstFlags), Status::Ok);
        ASSERT_EQ(writer.writeObject(CodePoint::EXCSQLIMM, {}), Status::Ok);
        ASSERT_EQ(writer.endDss(), Status::Ok);
        if (c.second) {
            // A second DSS is refused as soon as it begins. In the other two cases no call before
            // sendRequest() can know that the announced DSS will not come.
            EXPECT_EQ(writer.beginDss(DssType::Request, noDssFlags), Status::Failed);
        }
        EXPECT_EQ(writer.sendRequest(true, nullptr), Status::Failed);
        EXPECT_TRUE(line.sent.empty());
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1203)});
    }
}

TEST_F(FrameWriterTest, NumbersFollowTheOrderInForce) {
    ASSERT_EQ(writer.beginDss(DssType::Object, noDssFlags), Status::Ok);
    ASSERT_EQ(writer.writeNumInt(1), Status::Ok);
    // The order applies to the integers written from here on; the bytes already in the frame stay
    // as they are.
    writer.numberOrder = NumberOrder::LittleEndian;
    ASSERT_EQ(writer.writeNumInt(1), Status::Ok);
    // The argument holds the bits of 1.0f, and they go out high byte first although the
    // little-endian order is in force.
    ASSERT_EQ(writer.writeFloat(0x3F800000), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    EXPECT_EQ(hexFromBytes(writer.frameChain()), "0012d0030001"
                                                 "00000001"
                                                 "01000000"
                                                 "3f800000");
}

TEST_F(FrameWriterTest, FailedRequestIsDiscardedAndIdsStartAgain) {
    ASSERT_EQ(writer.beginDss(DssType::Request, chained), Status::Ok);
    const auto start = writer.beginObject(CodePoint::EXCSAT);
    ASSERT_EQ(writer.endObject(start), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    // A misuse half way through the second DSS.
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags), Status::Ok);
    // No object begins at 1000, so this is a misuse that spoils the whole chain, the DSS that was
    // already complete included.
    EXPECT_EQ(writer.endObject(1000), Status::Failed);
    EXPECT_EQ(writer.sendRequest(false, nullptr), Status::Failed);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1203)});

    // The failed send emptied the writer, so the next request needs no clear() and numbers its
    // DSSs from 1 again.
    std::uint16_t id = 0;
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags, &id), Status::Ok);
    const auto commit = writer.beginObject(CodePoint::RDBCMM);
    ASSERT_EQ(writer.endObject(commit), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(writer.sendRequest(true, nullptr), Status::Ok);
    // 000a is 6 header bytes and a 4-byte object without data, d001 an unchained request, 0001 the
    // id and 0004 200e the object itself.
    EXPECT_EQ(hexFromBytes(line.sent), "000ad00100010004200e");
}

TEST_F(FrameWriterTest, FailedSendIsDiscardedAndIdsStartAgain) {
    // The first command is chained and the second is not, so the chain is well formed and the send
    // can fail only on the line.
    for (const CodePoint command : {CodePoint::EXCSAT, CodePoint::ACCSEC}) {
        ASSERT_EQ(writer.beginDss(DssType::Request, command == CodePoint::EXCSAT ? chained : noDssFlags), Status::Ok);
        ASSERT_EQ(writer.endObject(writer.beginObject(command)), Status::Ok);
        ASSERT_EQ(writer.endDss(), Status::Ok);
    }
    line.failWrites = true;
    EXPECT_EQ(writer.sendRequest(false, nullptr), Status::Failed);
    line.failWrites = false;

    // Neither the unsent chain nor its correlation ids come back.
    std::uint16_t id = 0;
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags, &id), Status::Ok);
    ASSERT_EQ(writer.endObject(writer.beginObject(CodePoint::RDBCMM)), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(writer.sendRequest(false, nullptr), Status::Ok);
    // Only the commit is there: the chain that failed would have put two more DSSs in front of it.
    EXPECT_EQ(hexFromBytes(line.sent), "000ad00100010004200e");
}

TEST_F(FrameWriterTest, DssLeftOpenIsNotSent) {
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags), Status::Ok);
    // The object is complete, but the DSS around it stays open, and that alone stops the send.
    ASSERT_EQ(writer.writeObject(CodePoint::RDBCMM, {}), Status::Ok);
    EXPECT_EQ(writer.sendRequest(true, nullptr), Status::Failed);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1203)});
}

TEST_F(FrameWriterTest, RequestWithoutLineIsRefused) {
    // Building a frame needs no line, so the missing one is noticed only by sendRequest(), with a
    // message of its own.
    writer.setLine(nullptr);
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    EXPECT_EQ(writer.sendRequest(true, nullptr), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1208)});
}

TEST_F(FrameWriterTest, EbcdicTextAndPadding) {
    ASSERT_EQ(writer.beginDss(DssType::Request, noDssFlags), Status::Ok);
    ASSERT_EQ(writer.writePaddedEbcdic(u"SAMPL", 18), Status::Ok);
    // The width of 18 is a minimum: SAMPL gets 13 EBCDIC blanks (0x40), while these 20 letters go
    // out whole.
    ASSERT_EQ(writer.writePaddedEbcdic(u"ABCDEFGHIJKLMNOPQRST", 18), Status::Ok);
    ASSERT_EQ(writer.writeLongText(u"ab", 1208), Status::Ok);
    // The 4-byte count is in units of the target encoding: "ab" counts 2 in CCSID 1200 as well,
    // though it takes 4 bytes there.
    ASSERT_EQ(writer.writeLongText(u"ab", 1200), Status::Ok);
    // An empty text is still written, as a 2-byte count of zero.
    ASSERT_EQ(writer.writeVarTextW(u"", 1208), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    // Twelve digits are the 6 bytes of the DSS header.
    const std::string hex = hexFromBytes(writer.frameChain()).substr(12);
    EXPECT_EQ(hex, "e2c1d4d7d3" + repeated("40", 13) + "c1c2c3c4c5c6c7c8c9d1d2d3d4d5d6d7d8d9e2e3" +
                       "0000000261620000000200610062" + "0000");
}

} // namespace
} // namespace vantorel::test
