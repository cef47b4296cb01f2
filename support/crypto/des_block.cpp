#include "support/crypto/des.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vantorel {
namespace {

// The tables of FIPS 46-3, which numbers bits from 1 at the most significant.
// clang-format off
constexpr std::array<std::uint8_t, 56> permutedChoice1{
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18, 10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22, 14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4};

constexpr std::array<std::uint8_t, 48> permutedChoice2{
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10, 23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::array<std::uint8_t, 16> totalRotations{1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

constexpr std::array<std::uint8_t, 32> permutationP{
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25};

constexpr std::uint8_t sBoxes[8][4][16] = {
    {{14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
     { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
     { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
     {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13}},
    {{15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
     { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
     { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
     {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9}},
    {{10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
     {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
     {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
     { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12}},
    {{ 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
     {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
     {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
     { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14}},
    {{ 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
     {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
     { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
     {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3}},
    {{12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
     {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
     { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
     { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13}},
    {{ 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
     {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
     { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
     { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12}},
    {{13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
     { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
     { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
     { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}}};
// clang-format on

constexpr std::size_t boxCount = 8;
constexpr unsigned boxInputBits = 6;
constexpr unsigned boxInputMask = (1U << boxInputBits) - 1;
constexpr unsigned keyHalfBits = 28;

/// Picks the bits that the table names out of a value of `width` bits.
constexpr std::uint64_t pickBits(std::uint64_t value, unsigned width, std::span<const std::uint8_t> table) {
    std::uint64_t picked = 0;
    for (const std::uint8_t position : table) {
        picked = picked << 1 | (value >> (width - position) & 1);
    }
    return picked;
}

/// Each S-box with the permutation P applied to its output.
constexpr auto permutedBoxes = [] {
    std::array<std::array<std::uint32_t, boxInputMask + 1>, boxCount> boxes{};
    for (std::size_t box = 0; box < boxCount; ++box) {
        for (unsigned input = 0; input <= boxInputMask; ++input) {
            const std::uint64_t output = sBoxes[box][(input >> 4 & 2) | (input & 1)][input >> 1 & 0xF];
            boxes[box][input] = static_cast<std::uint32_t>(pickBits(output << (28 - 4 * box), 32, permutationP));
        }
    }
    return boxes;
}();

std::uint64_t rotateKeyHalf(std::uint64_t half, unsigned count) {
    constexpr std::uint64_t mask = (std::uint64_t{1} << keyHalfBits) - 1;
    half &= mask;
    return (half << count | half >> (keyHalfBits - count)) & mask;
}

void exchangeBits(std::uint32_t& high, std::uint32_t& low, int distance, std::uint32_t mask) {
    const std::uint32_t difference = (high >> distance ^ low) & mask;
    low ^= difference;
    high ^= difference << distance;
}

void initialPermutation(std::uint32_t& left, std::uint32_t& right) {
    exchangeBits(left, right, 4, 0x0F0F0F0F);
    exchangeBits(left, right, 16, 0x0000FFFF);
    exchangeBits(right, left, 2, 0x33333333);
    exchangeBits(right, left, 8, 0x00FF00FF);
    exchangeBits(left, right, 1, 0x55555555);
}

void finalPermutation(std::uint32_t& left, std::uint32_t& right) {
    exchangeBits(left, right, 1, 0x55555555);
    exchangeBits(right, left, 8, 0x00FF00FF);
    exchangeBits(right, left, 2, 0x33333333);
    exchangeBits(left, right, 16, 0x0000FFFF);
    exchangeBits(left, right, 4, 0x0F0F0F0F);
}

} // namespace

DesKeySchedule::~DesKeySchedule() {
    wipeKeyMaterial(std::as_writable_bytes(std::span(rounds_)));
}

void DesKeySchedule::SetKeySchedule(std::span<const std::byte, desKeySize> key, CipherDir direction) {
    const std::uint64_t halves = pickBits(loadBigEndian<std::uint64_t>(key.data()), 64, permutedChoice1);
    for (std::size_t round = 0; round < rounds_.size(); ++round) {
        const unsigned count = totalRotations[round];
        const std::uint64_t rotated =
            rotateKeyHalf(halves >> keyHalfBits, count) << keyHalfBits | rotateKeyHalf(halves, count);
        const std::uint64_t roundKey = pickBits(rotated, 2 * keyHalfBits, permutedChoice2);
        for (std::size_t box = 0; box < boxCount; ++box) {
            rounds_[round][box] = roundKey >> (boxInputBits * (boxCount - 1 - box)) & boxInputMask;
        }
    }
    if (direction == CipherDir::Decrypt) {
        std::reverse(rounds_.begin(), rounds_.end());
    }
}

void DesKeySchedule::transform(std::span<std::byte, desBlockSize> block) const {
    auto left = loadBigEndian<std::uint32_t>(block.data());
    auto right = loadBigEndian<std::uint32_t>(block.data() + sizeof left);
    initialPermutation(left, right);
    for (const auto& roundKey : rounds_) {
        for (std::size_t box = 0; box < boxCount; ++box) {
            // The expansion gives a box its own four bits and their two neighbours, which one rotation brings down.
            const std::uint32_t expanded = std::rotl(right, static_cast<int>(4 * box + 5));
            left ^= permutedBoxes[box][(expanded ^ roundKey[box]) & boxInputMask];
        }
        std::swap(left, right);
    }
    finalPermutation(right, left);
    storeBigEndian<std::uint32_t>(block.data(), right);
    storeBigEndian<std::uint32_t>(block.data() + sizeof right, left);
}

} // namespace vantorel
