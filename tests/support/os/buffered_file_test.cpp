/*
 * Drives a buffered file against the real file system and checks three things: the returned
 * status, the bytes on disk and the reported error numbers. The fixture gives each test a
 * temporary directory and a file object. A write may succeed in the buffer alone, so the tests
 * also look for failures at flush and close.
 */
#include "support/os/buffered_file.h"

#include "support/os/messages.h"
#include "support/text/copy.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;
using enum BufferedFile::Encoding;

class BufferedFileTest : public ErrorTest {
protected:
    // Declared before the file, so the file object is destroyed first.
    TemporaryDirectory directory;
    BufferedFile file;
};

TEST_F(BufferedFileTest, WritesLongTextWholeInEitherEncoding) {
    ASSERT_EQ(file.buffopen(widenBytes(directory.file("")) + u"é€", "w"), Status::Ok);
    EXPECT_EQ(file.buffwrite(std::u16string(2000, u'€'), Utf8), Status::Ok);
    EXPECT_EQ(file.buffwrite(u"", Utf8), Status::Ok);
    // The unpaired surrogate fails the whole call: not even the "a" in front of it reaches the
    // disk.
    EXPECT_EQ(file.buffwrite(u"a\xD800", Utf8), Status::Failed);
    EXPECT_EQ(file.buffwrite(u"€", Utf16), Status::Ok);
    EXPECT_EQ(file.buffclose(), Status::Ok);

    // 2000 euro signs of three bytes each make 6000 bytes of UTF-8; the UTF-16 one adds AC 20, low
    // byte first.
    std::string expected;
    while (expected.size() < 6000) {
        expected += "€";
    }
    EXPECT_EQ(readFile(directory.file("é€")), expected + "\xAC\x20");
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed));
}

TEST_F(BufferedFileTest, FileThatCannotBeOpenedTakesNoWrites) {
    EXPECT_EQ(file.buffopen(directory.file("missing/data"), "w"), Status::Failed);
    // The sv suffix keeps the null and the text behind it, so this name must be refused and not
    // opened as "cut".
    EXPECT_EQ(file.buffopen(directory.file("cut\0name"sv), "w"), Status::Failed);
    EXPECT_EQ(file.buffwrite({}), Status::Failed);
    EXPECT_THAT(errors.numbers(),
                ElementsAre(ErrorsMessage::FileNotFound, ErrorsMessage::FileNotFound, OsMessage::StreamNotOpen));
}

TEST_F(BufferedFileTest, FullDiskShowsWhereverTheDataLeavesTheBuffer) {
    const ByteView data = bytesOf("data"sv);
    ASSERT_EQ(file.buffopen("/dev/full", "w"), Status::Ok);
    EXPECT_EQ(file.buffwrite(data), Status::Ok);
    EXPECT_EQ(file.bufflush(), Status::Failed);
    EXPECT_EQ(file.buffwrite(data), Status::Ok);
    EXPECT_EQ(file.buffclose(), Status::Failed);

    ASSERT_EQ(file.buffopen("/dev/full", "w"), Status::Ok);
    // Without a buffer the write itself meets the full device.
    ASSERT_EQ(file.setvbuffer(nullptr, BufferedFile::Buffering::None, 0), Status::Ok);
    EXPECT_EQ(file.buffwrite(data), Status::Failed);
    EXPECT_THAT(errors.numbers(),
                ElementsAre(ErrorsMessage::SystemError, ErrorsMessage::BadFileDescriptor, ErrorsMessage::DiskFull));
}

} // namespace
} // namespace vantorel::test
