/*
 * Checks that the paged buffer gives back what was written after it has spilled to a file, also
 * when bytes are overwritten or a gap shifts them, and that the heap buffer grows in steps.
 */
#include "drda/wire/paged_buffer.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vantorel::test {
namespace {

// The values repeat every 251 bytes, which does not divide 65536, so data read from a wrong offset
// nearly always differs.
std::vector<std::byte> pattern(std::size_t count, std::size_t seed) {
    std::vector<std::byte> bytes(count);
    for (std::size_t index = 0; index < count; ++index) {
        bytes[index] = static_cast<std::byte>((index * 7 + seed) % 251);
    }
    return bytes;
}

class PagedBufferTest : public ErrorTest {};

TEST_F(PagedBufferTest, SpilledStreamReadsBackWhatWasWritten) {
    DrdaPagedBuffer store(65536);
    const auto piece = pattern(65536, 3);
    for (int round = 0; round < 80; ++round) {
        ASSERT_EQ(store.append(piece), Status::Ok);
    }
    EXPECT_TRUE(store.spilled());
    EXPECT_EQ(store.size(), 80u * 65536);
    // Reads at the start, across the end of the first piece, across the 4 MiB mark, and up to the
    // very last byte.
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{65530}, std::uint64_t{4 * 1048576 - 5}, std::uint64_t{80 * 65536 - 100}}) {
        std::vector<std::byte> out(100);
        ASSERT_EQ(store.readAt(offset, out), Status::Ok);
        for (std::size_t index = 0; index < out.size(); ++index) {
            ASSERT_EQ(out[index], piece[(offset + index) % 65536]) << offset;
        }
    }
    // Overwriting in the file part and a gap across the boundary.
    const auto marks = pattern(10, 99);
    ASSERT_EQ(store.writeAt(1000, marks), Status::Ok);
    std::vector<std::byte> back(10);
    ASSERT_EQ(store.readAt(1000, back), Status::Ok);
    EXPECT_EQ(back, marks);
    // Four bytes put in at 500 move all that follows, so the marks from 1000 are now at 1004.
    ASSERT_EQ(store.insertGap(500, 4), Status::Ok);
    ASSERT_EQ(store.readAt(1004, back), Status::Ok);
    EXPECT_EQ(back, marks);
    EXPECT_EQ(store.size(), 80u * 65536 + 4);
    std::vector<std::byte> outside(8);
    // Eight bytes from four before the end: the read fails and is not cut short.
    EXPECT_EQ(store.readAt(store.size() - 4, outside), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)});
    store.clear();
    EXPECT_EQ(store.size(), 0u);
}

TEST_F(PagedBufferTest, HeapBufferGrowsInSteps) {
    DrdaHeapBuffer heap;
    ASSERT_EQ(heap.reserve(10), Status::Ok);
    EXPECT_EQ(heap.capacity(), 128u);
    // Growth adds a step of 1024 to the old 128, not just the missing 72.
    ASSERT_EQ(heap.reserve(200), Status::Ok);
    EXPECT_EQ(heap.capacity(), 128u + 1024);
}

} // namespace
} // namespace vantorel::test
