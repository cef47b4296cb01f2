#include "support/base/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace vantorel::test {
namespace {

const std::array<std::byte, 8> wire{std::byte{0x01}, std::byte{0x02}, std::byte{0x03}, std::byte{0x04},
                                    std::byte{0x05}, std::byte{0x06}, std::byte{0xF7}, std::byte{0x80}};

TEST(BytesTest, BigEndianNumbersOfEveryWidthReadAndWriteBack) {
    EXPECT_EQ(loadBigEndian<std::uint8_t>(wire.data()), 0x01U);
    EXPECT_EQ(loadBigEndian<std::uint16_t>(wire.data()), 0x0102U);
    EXPECT_EQ(loadBigEndian<std::int16_t>(wire.data() + 6), std::int16_t{-2176});
    EXPECT_EQ(loadBigEndian<std::uint32_t>(wire.data() + 1), 0x02030405U);
    EXPECT_EQ(loadBigEndian<std::int32_t>(wire.data() + 4), std::int32_t{0x0506F780});
    EXPECT_EQ(loadBigEndian<std::uint64_t>(wire.data()), 0x01020304'0506F780ULL);

    std::array<std::byte, 8> written{};
    storeBigEndian<std::uint64_t>(written.data(), 0x01020304'0506F780ULL);
    EXPECT_EQ(written, wire);
    written = {};
    storeBigEndian<std::uint16_t>(written.data() + 1, 0x0102);
    storeBigEndian<std::uint32_t>(written.data() + 3, 0x03040506);
    EXPECT_EQ(written, (std::array<std::byte, 8>{std::byte{0}, std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                                 std::byte{5}, std::byte{6}, std::byte{0}}));
}

TEST(BytesTest, FloatingPointValuesKeepTheirBitsAcrossTheSwap) {
    std::array<std::byte, 8> written{};
    storeBigEndian<double>(written.data(), -1.5);
    EXPECT_EQ(written[0], std::byte{0xBF});
    EXPECT_EQ(written[1], std::byte{0xF8});
    EXPECT_EQ(loadBigEndian<double>(written.data()), -1.5);
    storeBigEndian<float>(written.data(), 0.1F);
    EXPECT_EQ(loadBigEndian<float>(written.data()), 0.1F);
}

static_assert(reverseBytes<std::uint32_t>(0x01020304U) == 0x04030201U);
static_assert(reverseBytes(std::array<std::uint8_t, 3>{1, 2, 3}) == std::array<std::uint8_t, 3>{3, 2, 1});

} // namespace
} // namespace vantorel::test
