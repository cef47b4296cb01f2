/*
 * Converts text between code pages from and into block files, paged files and memory, and compares
 * the joined pieces with a single ICU conversion. Sources are drained through buffers of odd
 * sizes, so that characters, shift states and terminators meet the piece borders. Targets are fed
 * in parts and checked for what they hold after a reset. The remaining tests cover the reported
 * rest of a cut text, characters without a counterpart and a store that is shorter than announced.
 */
#include "support/store/stored_text_converter.h"

#include "support/codepage/messages.h"
#include "support/store/blk_tmp_file.h"
#include "support/store/mem_file.h"
#include "support/store/tmp_file.h"
#include "support/text/messages.h"
#include "tests/support/store/store_fixture.h"

#include <unicode/ucnv.h>

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;

// Ties the number that the converters take to the name that ICU takes for the same encoding. The
// terminator size is that of one zero code unit, so 2 bytes for UTF-16 and 4 for UTF-32.
struct Page {
    std::int32_t number;
    const char* icuName;
    std::size_t terminatorSize;
};

constexpr Page latin1{4, "ISO-8859-1", 1};
constexpr Page utf8{106, "UTF-8", 1};
constexpr Page utf16Le{1014, "UTF-16LE", 2};
constexpr Page iso2022Jp{39, "ISO-2022-JP", 1};
constexpr Page pages[] = {
    utf8, utf16Le, iso2022Jp, {1013, "UTF-16BE", 2}, {1018, "UTF-32BE", 4}, {2028, "IBM037", 1}, {17, "ibm-942", 1},
};

std::string oneShot(std::string_view text, const Page& from, const Page& to) {
    // One byte can grow to four in UTF-32BE, and short texts get 16 bytes on top, so 10 bytes get
    // room for 56. If that were too little, ICU would report an overflow, and the check below
    // would fail.
    std::string result(4 * text.size() + 16, 0);
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length =
        ucnv_convert(to.icuName, from.icuName, result.data(), static_cast<std::int32_t>(result.size()), text.data(),
                     static_cast<std::int32_t>(text.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error));
    return result.substr(0, static_cast<std::size_t>(length));
}

class StoredTextTest : public StoreTest {
protected:
    /// Longer than a page and a pivot, and ends in a shifted state.
    static std::string sampleIn(const Page& page) {
        std::string text;
        for (int count = 0; count < 150; ++count) {
            // Each round adds 27 bytes of UTF-8, so 4050 in all, with characters of one to four
            // bytes.
            text += "plain \U0001F600é text 日本語";
        }
        return oneShot(text, utf8, page);
    }

    std::string drain(StoredTextConverter& converter, std::size_t size, std::size_t terminatorSize) {
        std::string joined;
        // The terminator gets room of its own, so `size` is what remains for text in each piece.
        std::string buffer(size + terminatorSize, '?');
        for (StoredTextConverter::Piece piece{.more = true}; piece.more;) {
            errors.clear();
            const auto termination = terminatorSize != 0 ? TextTermination::Terminated : TextTermination::None;
            // A piece that is empty although more is to come would keep the loop running forever.
            // The returned text differs from the expected one and carries the errors into the
            // failed comparison.
            if (failed(converter.convert(spanOf(buffer), termination, piece)) || (piece.more && piece.written == 0)) {
                return "stuck " + errors.describe();
            }
            // Only a terminated piece that leaves text behind reports an error, and it reports
            // just one.
            EXPECT_EQ(errors.size(), piece.more && terminatorSize != 0 ? 1U : 0U);
            EXPECT_EQ(buffer.substr(piece.written, terminatorSize), std::string(terminatorSize, 0));
            joined += buffer.substr(0, piece.written);
        }
        return joined;
    }
};

TEST_F(StoredTextTest, PiecesFromEverySourceJoinToTheOneShotResult) {
    for (const Page& from : pages) {
        const std::string text = sampleIn(from);
        BlkTmpFile blocks(1);
        ZoTmpFile paged;
        MemFile memory(7);
        // The block file holds more than the text, so its converter has to stop at the length it
        // is given.
        ASSERT_TRUE(succeeded(blocks.append(viewOf(text + "junk"))) && succeeded(paged.tmpWrite(0, viewOf(text))) &&
                    succeeded(memory.append(viewOf(text))));
        for (const Page& to : pages) {
            SCOPED_TRACE(from.icuName + " to "s + to.icuName);
            // The reference starts from the text as it reads in `from`. Characters that page
            // cannot hold were already substituted there and do not count against the second
            // conversion.
            const std::string expected = oneShot(text, from, to);
            ZoBlkTmpFileConverter fromBlocks(blocks, text.size(), from.number, to.number);
            ZoBlkTmpFileConverter fromBytes(viewOf(text), from.number, to.number);
            ZoTmpFileConverter fromPages(paged, text.size(), from.number, to.number);
            ZoTmpFileConverter fromMemory(memory, from.number, to.number);
            EXPECT_TRUE(drain(fromBlocks, 101, to.terminatorSize) == expected);
            EXPECT_TRUE(drain(fromBytes, 9, to.terminatorSize) == expected);
            // Three bytes are less than one UTF-32BE character, so the rest of a character has to
            // be carried over to the next call.
            EXPECT_TRUE(drain(fromPages, 3, 0) == expected);
            EXPECT_TRUE(drain(fromMemory, 30'000, 0) == expected);
            // After the reset the same converter reads the stored text again from its start.
            ASSERT_EQ(fromPages.reset(text.size()), Status::Ok);
            EXPECT_TRUE(drain(fromPages, 5000, to.terminatorSize) == expected);
        }
    }
}

// An application takes a cut piece for a buffer full up to its terminator, so a character may be split.
TEST_F(StoredTextTest, TerminatedPieceFillsItsBufferAndTellsWhatRemains) {
    // The input has 10 characters, so 20 bytes in UTF-16. A buffer of 10 or 11 bytes keeps 2 for
    // the terminator and takes 8, which leaves 12. In UTF-8 a buffer of 4 has room for 3 bytes,
    // which are 0, 1 and the first half of é, and the rest stays unknown. A buffer of 1 byte takes
    // no text in either encoding.
    struct Case {
        Page to;
        std::size_t size;
        bool estimate;
        std::size_t written;
        std::optional<std::uint64_t> remaining;
    };
    const Case cases[] = {
        {utf16Le, 100, false, 20, 0}, {utf16Le, 10, false, 8, 12}, {utf16Le, 11, false, 8, 12},
        {utf16Le, 1, false, 0, 20},   {utf8, 4, false, 3, {}},     {utf8, 1, true, 0, 30},
    };
    for (const Case& test : cases) {
        // The literal is split because the digits after \xE9 would otherwise be read as part of
        // the escape.
        ZoBlkTmpFileConverter converter(viewOf("01\xE9"
                                               "3456789"),
                                        latin1.number, test.to.number);
        converter.setEstimate(test.estimate);
        std::string buffer(test.size, '?');
        std::size_t written = 0;
        std::optional<std::uint64_t> remaining;
        errors.clear();
        ASSERT_EQ(converter.convert(spanOf(buffer), TextTermination::Terminated, written, remaining), Status::Ok);
        EXPECT_EQ(written, test.written) << test.size;
        EXPECT_EQ(remaining.has_value(), test.remaining.has_value());
        // The exact rest is 11 bytes, nine characters of one byte and one of two, and an estimate
        // may go up to three bytes for each of the 10 characters. An empty optional compares less
        // than 11 and fails the test.
        EXPECT_TRUE(test.estimate ? remaining >= 11 && remaining <= test.remaining : remaining == test.remaining)
            << test.size;
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>(remaining == 0 ? 0 : 1, CodepageMessage::Truncated));
    }
}

TEST_F(StoredTextTest, BuffersAccumulateInEveryTarget) {
    const std::string text = sampleIn(utf8);
    const std::string expected = oneShot(text, utf8, iso2022Jp);
    BlkTmpFile blocks(100);
    ZoTmpFile paged;
    std::string memory(expected.size(), 0);
    ZoBlkTmpFileConverter toBlocks(utf8.number, iso2022Jp.number, blocks);
    ZoTmpFileConverter toPages(utf8.number, iso2022Jp.number, paged);
    ZoTmpFileConverter toMemory(utf8.number, iso2022Jp.number, spanOf(memory));
    std::uint64_t total = 0;
    for (StoredTextConverter* converter : std::initializer_list<StoredTextConverter*>{&toBlocks, &toPages, &toMemory}) {
        // This leaves the first byte of an unfinished character and a shifted output state behind,
        // and the reset has to drop both along with the text already stored.
        ASSERT_EQ(converter->convert(viewOf("earlier 日\xE6"), total), Status::Ok);
        ASSERT_EQ(converter->reset(memory.size()), Status::Ok);
        // The cut after 8 bytes falls in the middle of the four-byte character that follows "plain
        // ".
        ASSERT_EQ(converter->convert(viewOf(text).first(8), total), Status::Ok);
        // The text ends in Japanese, so only the last piece can add the escape sequence that
        // returns to the initial state.
        ASSERT_EQ(converter->convert(viewOf(text).subspan(8), total, TextPiece::Last), Status::Ok);
        EXPECT_EQ(total, expected.size());
    }
    EXPECT_TRUE(memory == expected);
    // Taking the size from the store makes leftovers from before the reset visible.
    std::string stored(blocks.length(), 0);
    EXPECT_TRUE(succeeded(blocks.read(0, spanOf(stored))) && stored == expected);
    stored.assign(expected.size(), 0);
    EXPECT_TRUE(succeeded(paged.tmpRead(0, spanOf(stored))) && stored == expected);
    // The memory is exactly as long as the expected text, so there is no room for another byte.
    EXPECT_EQ(toMemory.convert(viewOf("x"), total), Status::Failed);
}

TEST_F(StoredTextTest, LostTextIsReported) {
    std::string buffer(20, 0);
    StoredTextConverter::Piece piece;
    ZoTmpFileConverter converter(viewOf("a€b"), utf8.number, latin1.number);
    // Latin-1 has no euro sign. Ignoring it leaves no error, failing reports ConversionFailed, and
    // warning succeeds with Substituted, which gives the two errors below in this order.
    for (const auto mode : {ReportCodePageErrors::Ignore, ReportCodePageErrors::Fail, ReportCodePageErrors::Warn}) {
        ASSERT_EQ(converter.reset(5), Status::Ok);
        converter.setReportMode(mode);
        EXPECT_EQ(failed(converter.convert(spanOf(buffer), TextTermination::None, piece)),
                  mode == ReportCodePageErrors::Fail);
    }
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed, CodepageMessage::Substituted));

    // The file holds 3 bytes while the converter is told to expect 4.
    BlkTmpFile tooShort(4);
    ASSERT_EQ(tooShort.append(viewOf("abc")), Status::Ok);
    EXPECT_EQ(ZoBlkTmpFileConverter(tooShort, 4, latin1.number, utf8.number)
                  .convert(spanOf(buffer), TextTermination::None, piece),
              Status::Failed);
}

} // namespace
} // namespace vantorel::test
