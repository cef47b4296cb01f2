/*
 * Exercises a paged temporary store that keeps some pages in memory and moves the others to a
 * file. Random writes, lent pointers and reads are compared with a string, and the space
 * allocation is traced with fixed offsets. Other tests cover offsets near 4 GB, a file that cannot
 * be created or is cut short, and two threads that share one store. The store is emptied before
 * the base class checks the directory.
 */
#include "support/store/tmp_file.h"

#include "support/store/shared_file.h"
#include "tests/support/store/store_fixture.h"

#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TmpFileTest : public StoreTest {
protected:
    void TearDown() override {
        store.tmpTruncate();
        StoreTest::TearDown();
    }

    StoreOffset find(std::size_t length) {
        StoreOffset offset = 0;
        EXPECT_EQ(store.tmpFindSpace(length, offset), Status::Ok);
        return offset;
    }

    ZoTmpFile store;
};

TEST_F(TmpFileTest, RandomWorkAgreesWithAString) {
    // The sizes hold 2, 6 and 16 pages of 2048 bytes, far less than the model of 150,000 bytes, so
    // pages have to move out and back.
    for (const std::size_t memorySize : {4096U, 12288U, 32768U}) {
        ZoTmpFile paged(memorySize, StoreLocking::Unlocked);
        std::string model(150'000, 0);
        for (int round = 1; round <= 1000; ++round) {
            const std::string bytes = randomBytes(below(5000));
            const std::size_t offset = below(model.size() - bytes.size());
            ASSERT_EQ(paged.tmpWrite(offset, viewOf(bytes)), Status::Ok);
            model.replace(offset, bytes.size(), bytes);

            ByteSpan lent;
            const std::size_t place = below(model.size());
            ASSERT_EQ(paged.tmpPointer(place, lent, StoreAccess::Write), Status::Ok);
            // The lent area reaches to the end of its page. At place 5000, which is 904 bytes into
            // a page, it has 1144 bytes.
            ASSERT_EQ(lent.size(), 2048 - place % 2048);
            lent[0] = std::byte{'x'};
            model[place] = 'x';

            ZoString text;
            const std::size_t start = below(model.size() - 3000);
            ASSERT_EQ(paged.read(start, text, 3000), Status::Ok);
            ASSERT_TRUE(text == model.substr(start, 3000));
            if (round % 50 == 0) {
                paged.tmpLoseFocus();
                std::string all(model.size(), '?');
                ASSERT_EQ(paged.readHuge(0, spanOf(all)), Status::Ok);
                ASSERT_TRUE(all == model);
            }
            if (round % 300 == 0) {
                paged.tmpTruncate(round == 300);
                EXPECT_THAT(files(), IsEmpty());
                // A truncated store reads as zeros, whichever argument tmpTruncate was given.
                model.assign(model.size(), 0);
            }
        }
    }
}

TEST_F(TmpFileTest, FreedRegionsAreReusedAndJoined) {
    // Space starts at offset 1, so the first 999 bytes end before 1000 and the next 9000 before
    // 10000.
    EXPECT_EQ(find(999), 1U);
    EXPECT_EQ(find(9000), 1000U);
    store.tmpFreeSpace(100, 255);
    store.tmpFreeSpace(2000, 400);
    store.tmpFreeSpace(5300, 300);
    store.tmpFreeSpace(5000, 300);
    // The 255 bytes at 100 would be enough, but a region that small is not handed out again. The
    // same goes for the 200 bytes left at 2200, so the next request gets 5000.
    EXPECT_EQ(find(200), 2000U);
    EXPECT_EQ(find(200), 5000U);
    // Only the joined regions from 5000 to 5600 leave 400 bytes in one piece here.
    EXPECT_EQ(find(400), 5200U);
    store.tmpFreeSpace(9000, 900);
    store.tmpFreeSpace(9900, 100);
    // The two regions just freed join up to the end of the used space, and allSpace takes
    // everything from there on, so the request for one byte below has to fail.
    EXPECT_EQ(find(ZoTmpFile::allSpace), 9000U);

    StoreOffset offset = 0;
    EXPECT_EQ(store.tmpFindSpace(1, offset), Status::Failed);
    store.tmpFreeSpace(97, ZoTmpFile::allSpace);
    // The free space starts at 97, and the first offset is rounded up to 100. From there 2000
    // bytes would cross the page border at 2048, so they start on it and end at 4048, where 48
    // bytes exactly fill the page.
    for (const auto& [length, expected] : {std::pair{1U, 100U}, {2000U, 2048U}, {48U, 4048U}}) {
        EXPECT_EQ(store.getContiguousSpace(length, offset), Status::Ok);
        EXPECT_EQ(offset, expected);
    }
}

TEST_F(TmpFileTest, OffsetsDoNotWrap) {
    std::string bytes = "abcd";
    ASSERT_EQ(store.tmpWrite(0, viewOf(bytes)), Status::Ok);
    // In 32 bits the last two of these bytes would land at offsets 0 and 1, and the offset in the
    // next write would become 0. The unchanged "abcd" shows that neither happened.
    EXPECT_EQ(store.tmpWrite(0xFFFFFFFE, viewOf("wxyz")), Status::Failed);
    EXPECT_EQ(store.tmpWrite(0x100000000, viewOf("w")), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::DiskFull, ErrorsMessage::DiskFull));
    EXPECT_EQ(store.tmpRead(0, spanOf(bytes)), Status::Ok);
    EXPECT_EQ(bytes, "abcd");
}

TEST_F(TmpFileTest, PageThatCannotBeMovedIsNeitherLostNorMadeUp) {
    const std::string value = randomBytes(32768);
    std::string bytes(value.size(), 0);
    ASSERT_EQ(store.tmpWrite(0, viewOf(value)), Status::Ok);
    {
        const ScopedVariable unwritable = unwritableDirectory();
        // The first value fills the memory, so this write has to move pages to a file that cannot
        // be created. They have to stay readable for the check below.
        EXPECT_EQ(store.tmpWrite(value.size(), viewOf(value)), Status::Failed);
        EXPECT_FALSE(errors.empty());
    }
    ASSERT_EQ(store.tmpWrite(value.size(), viewOf(value)), Status::Ok);
    ASSERT_EQ(store.tmpRead(0, spanOf(bytes)), Status::Ok);
    EXPECT_TRUE(bytes == value);

    cutFile();
    // Reading the first value pushed these pages out to the file, which is now cut. The second
    // attempt shows that a failed read leaves no page behind that passes for a good one.
    EXPECT_EQ(store.tmpRead(value.size(), spanOf(bytes).first(1)), Status::Failed);
    EXPECT_EQ(store.tmpRead(value.size(), spanOf(bytes).first(1)), Status::Failed);
}

TEST_F(TmpFileTest, ThreadsKeepSharedFilesApart) {
    const auto work = [this](const std::string& value) {
        ZoSharedFile file(store);
        for (std::size_t offset = 0; offset < value.size(); offset += 1000) {
            ASSERT_EQ(file.write(offset, viewOf(value).subspan(offset, 1000)), Status::Ok);
        }
        std::string bytes(value.size(), 0);
        ASSERT_EQ(file.read(0, spanOf(bytes)), Status::Ok);
        EXPECT_TRUE(bytes == value);
        // The file ends at 300,000, so this read runs 4096 bytes past it, and the write below
        // would leave a hole.
        EXPECT_EQ(file.read(4096, spanOf(bytes)), Status::Failed);
        EXPECT_EQ(file.write(value.size() + 8192, viewOf("x")), Status::Failed);
    };
    {
        // The arguments are built on this thread, so the random generator is never used by both.
        // The end of the block joins the other thread before the store is examined.
        const std::jthread other(work, randomBytes(300'000));
        work(randomBytes(300'000));
    }
    // Both shared files have given their space back, and it has joined into one region from the
    // start.
    EXPECT_EQ(find(1'000'000), 1U);
}

} // namespace
} // namespace vantorel::test
