/*
 * Writes values into a sink that keeps short ones in memory and moves longer ones to a temporary
 * file, and reads them back through a source. Both sides are used in two ways, by copying and by
 * lending their own buffer. The sink and the source are members that serve one value after
 * another, so remains of an earlier value would show up in a later one. Further tests look at the
 * file itself and at failures to create, read or write it.
 */
#include "support/store/tmp_file_stream.h"

#include "tests/support/store/store_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t bufferSize = 8;

class TmpFileStreamTest : public StoreTest {
protected:
    void TearDown() override {
        // The members outlive TearDown, so their files have to be released here, before the base
        // class looks into the directory.
        sink.freeMemory();
        source.freeMemory();
        StoreTest::TearDown();
    }

    void write(std::string_view value, std::size_t pieceSize, bool lent) {
        // An empty value still needs one round, because its single empty piece carries the message
        // that nothing follows.
        do {
            ByteSpan area;
            bool more = false;
            ASSERT_TRUE(!lent || succeeded(sink.getData(area, more)));
            const ByteView piece = viewOf(value.substr(0, lent ? std::min(pieceSize, area.size()) : pieceSize));
            // The piece is taken off before it is written, so that value.empty() already tells
            // whether it was the last.
            value.remove_prefix(piece.size());
            if (lent) {
                copyBytes(area.data(), piece);
            }
            ASSERT_EQ(lent ? sink.dataWritten(piece.size(), !value.empty()) : sink.writeData(piece, !value.empty()),
                      Status::Ok);
        } while (!value.empty());
    }

    /// Reads in place, and then again by copying.
    void expectValue(const std::string& value, std::size_t pieceSize) {
        std::string joined;
        for (bool more = true; more;) {
            ByteView piece;
            ASSERT_EQ(source.getData(piece, more), Status::Ok);
            joined += charsOf(piece);
            // The end has to be announced together with the last byte, not by an empty piece after
            // it.
            ASSERT_EQ(more, joined.size() < value.size());
        }
        EXPECT_EQ(joined, value);
        ASSERT_EQ(source.reset(), Status::Ok);
        joined.clear();
        for (bool more = true; more;) {
            std::string buffer(pieceSize, 0);
            std::size_t length = 0;
            ASSERT_EQ(source.getData(spanOf(buffer), length, more), Status::Ok);
            joined += buffer.substr(0, length);
            ASSERT_EQ(more, joined.size() < value.size());
        }
        EXPECT_EQ(joined, value);
    }

    ZoTmpFileSink sink{bufferSize};
    // The source's buffer is smaller than the sink's, so their borders fall in different places.
    ZoTmpFileSource source{5};
};

TEST_F(TmpFileStreamTest, ReusedSinkGivesBackEachNewValue) {
    // The lengths lie on and next to multiples of the sink's 8 bytes, and long values come before
    // short ones so that old data would be noticed.
    for (const std::size_t length : {40U, 9U, 0U, 8U, 16U, 7U, 17U}) {
        for (const std::size_t pieceSize : {1U, 3U, 8U, 11U, 100U}) {
            for (const bool lent : {false, true}) {
                const std::string value = randomBytes(length);
                ASSERT_EQ(sink.reset(), Status::Ok);
                write(value, pieceSize, lent);
                EXPECT_EQ(sink.total(), length);
                ASSERT_EQ(sink.getDataSource(source), Status::Ok);
                expectValue(value, pieceSize);
            }
        }
    }
}

TEST_F(TmpFileStreamTest, SourceReadsWhatWasAppendedToIt) {
    for (const std::size_t length : {23U, 5U, 6U, 0U, 10U}) {
        const std::string value = randomBytes(length);
        source.resetForAppend();
        ASSERT_EQ(source.append(viewOf(value).first(length / 3)), Status::Ok);
        ASSERT_EQ(source.append(viewOf(value).subspan(length / 3)), Status::Ok);
        ASSERT_EQ(source.done(), Status::Ok);
        // Five bytes fit the source's buffer and six do not. The 5 after the 23 also shows that
        // resetForAppend lets go of the earlier file.
        EXPECT_EQ(files().size(), length > 5 ? 1U : 0U);
        expectValue(value, 4);
    }
}

TEST_F(TmpFileStreamTest, OneByteMoreThanTheBufferMakesAPrivateFile) {
    write("12345678", 3, false);
    EXPECT_THAT(files(), IsEmpty());
    ASSERT_EQ(sink.reset(), Status::Ok);
    write("123456789", 3, false);
    using std::filesystem::perms;
    EXPECT_EQ(status(files().at(0)).permissions(), perms::owner_read | perms::owner_write);

    ASSERT_EQ(sink.getDataSource(source), Status::Ok);
    // The source only borrows the file, so freeing it must leave the sink's data in place.
    source.freeMemory();
    EXPECT_EQ(readFile(files().at(0)), "123456789");
    ASSERT_EQ(sink.prepareToCache(), Status::Ok);
    // The file is emptied but kept, since at(0) would throw if it were gone.
    EXPECT_EQ(readFile(files().at(0)), "");
}

TEST_F(TmpFileStreamTest, FailuresOfTheFileAreErrors) {
    const std::string value = randomBytes(20);
    {
        const ScopedVariable unwritable = unwritableDirectory();
        // 20 bytes exceed the buffer of 8, so the sink needs a file that it cannot create here.
        EXPECT_EQ(sink.writeData(viewOf(value), false), Status::Failed);
        EXPECT_EQ(errors.size(), 1U);
    }
    write(value, 3, false);
    ASSERT_EQ(sink.getDataSource(source), Status::Ok);
    // The source still expects 20 bytes but finds 3, which has to be an error and not an early
    // end.
    cutFile();
    ByteView piece;
    bool more = false;
    errors.clear();
    EXPECT_EQ(source.getData(piece, more), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::SystemError));

    ASSERT_EQ(sink.reset(), Status::Ok);
    ASSERT_EQ(sink.writeData(viewOf(value), true), Status::Ok);
    // The file descriptors now lead to /dev/full, where every write fails for lack of space. Each
    // of the three calls below has to fail and report that, including the one with a count far
    // beyond the buffer.
    fillDisk();
    errors.clear();
    EXPECT_EQ(sink.writeData(viewOf("x"), false), Status::Failed);
    EXPECT_EQ(sink.getDataSource(source), Status::Failed);
    EXPECT_EQ(sink.dataWritten(0xFFFFFFFF, true), Status::Failed);
    EXPECT_THAT(errors.numbers(),
                ElementsAre(ErrorsMessage::DiskFull, ErrorsMessage::DiskFull, ErrorsMessage::DiskFull));
}

} // namespace
} // namespace vantorel::test
