/*
 * Compares reads through a page cache with a string model, and tells cached pages from fresh ones
 * by changing the file directly behind the cache. Old bytes in a later read mean that the page was
 * still held, new bytes that it came from the file. The file is closed through the cache before
 * the cache is given up.
 */
#include "support/store/page_cache.h"

#include "tests/support/store/store_fixture.h"

namespace vantorel::test {
namespace {

constexpr std::size_t pageSize = 8192;

class PageCacheTest : public StoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(bosFileOpen(std::string_view(), FileOpen::ReadWrite | FileOpen::Temporary, file), Status::Ok);
        ASSERT_EQ(bosFileDelete(file.name()), Status::Ok);
    }

    ~PageCacheTest() override {
        EXPECT_EQ(bvmFileClose(*cache, file), Status::Ok);
        bvmTerm(cache);
    }

    std::string read(std::uint64_t offset, std::size_t size, VmHintType hint = VmHintType::Normal) {
        std::string bytes(size, '?');
        EXPECT_EQ(bvmFileRead(*cache, file, offset, spanOf(bytes), size, hint), Status::Ok);
        return bytes.substr(0, size);
    }

    void writeBehindTheCache(std::size_t offset, std::string_view bytes) {
        ASSERT_EQ(bosFileWrite(file, static_cast<std::int64_t>(offset), viewOf(bytes)), Status::Ok);
    }

    PageCache* cache = bvmInit(1);
    OsFile file;
};

TEST_F(PageCacheTest, ReadsGiveWhatWasWrittenAndZerosInGaps) {
    PageCache* shared = bvmInit(5);
    EXPECT_EQ(shared, cache);
    bvmTerm(shared);

    std::string model;
    for (int round = 0; round < 1500; ++round) {
        const std::string bytes = randomBytes(1 + below(2000));
        // Round 0 has to take the first branch, because below(0) would divide by zero. Every tenth
        // round may leave a gap of up to 2999 bytes, which the resize below fills with zeros.
        const std::size_t offset = round % 10 == 0 ? model.size() + below(3000) : below(model.size());
        ASSERT_EQ(bvmFileWrite(*cache, file, offset, viewOf(bytes)), Status::Ok);
        model.resize(std::max(model.size(), offset));
        model.replace(offset, bytes.size(), bytes);
        // The second start lies at most 6000 bytes before the end, so its read of 7000 has to come
        // back shortened.
        for (const std::size_t start :
             {below(model.size()), model.size() - std::min<std::size_t>(model.size(), 6000)}) {
            ASSERT_TRUE(read(start, 7000) == model.substr(start, 7000));
        }
    }
}

TEST_F(PageCacheTest, LeastRecentlyUsedPageIsReplacedUnlessTheHintForbidsIt) {
    writeBehindTheCache(0, std::string(9 * pageSize, 'a'));
    read(0, 8 * pageSize);
    read(8 * pageSize, 1, VmHintType::KeepCachedPages);
    writeBehindTheCache(0, std::string(9 * pageSize, 'b'));
    // This read makes page 1 the least recently used, so page 8 replaces it in the next line. The
    // two bytes across the border of pages 0 and 1 are then one old and one new.
    EXPECT_EQ(read(0, 1), "a");
    EXPECT_EQ(read(8 * pageSize, 1), "b");
    EXPECT_EQ(read(pageSize - 1, 2), "ab");
    bvmFlush(*cache, file);
    EXPECT_EQ(read(0, 1), "b");

    constexpr std::size_t far = 512 << 20;
    for (const std::string_view bytes : {"x", "y"}) {
        writeBehindTheCache(far, bytes);
        EXPECT_EQ(read(far, 1), bytes);
    }
}

} // namespace
} // namespace vantorel::test
