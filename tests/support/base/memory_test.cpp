#include "support/base/memory.h"

#include "support/base/byte_routines.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>

namespace vantorel::test {
namespace {

using namespace std::literals;
using MemoryTest = ErrorTest;

TEST_F(MemoryTest, SizeThatWouldWrapIsOutOfMemory) {
    EXPECT_EQ(ramAllocBlock<std::uint32_t>(SIZE_MAX / 4 + 2), nullptr);
    EXPECT_THAT(errors.states(), ::testing::ElementsAre("HY001"));
}

TEST_F(MemoryTest, CopiesWidenAndNarrowWithoutACodePage) {
    EXPECT_EQ(ramAllocStrW("A\xE9").get(), u"A\u00E9"sv);
    EXPECT_EQ(ramAllocStr(u"A\u20AC").get(), "A\xAC"sv);
    EXPECT_EQ(ramAllocStr({}).get(), ""sv);
}

TEST_F(MemoryTest, ResizeZKeepsOnlyTheFirstFourBytes) {
    void* block = ramAllocStr(u"abcdef").release();
    ASSERT_EQ(ramResizeZ(block, 9), Status::Ok);
    EXPECT_EQ(std::string_view(static_cast<char*>(block), 9), "abcd\0\0\0\0\0"sv);
    ramFreeC(block);
}

TEST_F(MemoryTest, ExpandingBufferGrowsOnlyWhenItMust) {
    RamBlock<std::byte> buffer;
    std::size_t size = 0;
    const struct { std::size_t used, needed, size; } steps[] = {{0, 10, 512}, {500, 12, 512}, {500, 600, 1536}};
    for (const auto& step : steps) {
        ASSERT_EQ(butxpand(buffer, size, step.used, step.needed), Status::Ok);
        EXPECT_EQ(size, step.size);
        buffer[size - 1] = std::byte{1};
    }
    EXPECT_EQ(buffer[511], std::byte{1});
}

TEST(ByteRoutines, MoveCompareAndSwap) {
    char text[12] = "abcdef";
    BUTMMCPD(text + 1, text, 4);
    butswap(text, 0, 2, 2);
    EXPECT_EQ(BUTSTCAT(text, "gh"), text + 8);
    EXPECT_STREQ(text, "dfbcaagh");
    EXPECT_EQ(BUTMMCMP("\x80", "\x01", 1), 1);
    EXPECT_EQ(BUTSTCMP("a", "z"), -1);
    EXPECT_TRUE(memEqual(nullptr, nullptr, 0));
}

TEST(ByteRoutines, Boundaries) {
    for (const std::size_t boundary : {0, 1, 2, 6, 64, 4096, 8192}) {
        EXPECT_EQ(verifyByteBoundary(boundary), boundary == 2 || boundary == 64 || boundary == 4096) << boundary;
    }
    EXPECT_EQ(alignOnByteBoundary(13U, 8), 16U);
    EXPECT_EQ(alignOnByteBoundary(std::uint16_t{16}, 8), 16);
    alignas(8) std::byte bytes[9];
    EXPECT_EQ(alignOnByteBoundary(bytes + 1, 8), bytes + 8);
}

} // namespace
} // namespace vantorel::test
