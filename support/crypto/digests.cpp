#include "support/crypto/digests.h"

#include <algorithm>
#include <bit>

namespace vantorel {
namespace {

constexpr std::size_t md5BlockSize = 64;
constexpr std::size_t md5LengthOffset = 56;
using Md5State = std::array<std::uint32_t, 4>;

constexpr std::array<std::uint32_t, 64> sines{
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

constexpr int rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void digestBlock(Md5State& state, const std::byte* block) {
    auto [a, b, c, d] = state;
    for (std::size_t step = 0; step < sines.size(); ++step) {
        const std::size_t round = step / 16;
        const std::uint32_t mixes[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
        const std::size_t wordOrders[] = {step, 5 * step + 1, 3 * step + 5, 7 * step};
        const auto word = loadLittleEndian<std::uint32_t>(block + wordOrders[round] % 16 * sizeof(std::uint32_t));
        const std::uint32_t sum = a + mixes[round] + sines[step] + word;
        a = d;
        d = c;
        c = b;
        b += std::rotl(sum, rotations[round][step % 4]);
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

constexpr std::uint32_t crcPolynomial = 0xEDB88320;

constexpr auto crcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < table.size(); ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? crcPolynomial : 0);
        }
        table[byte] = crc;
    }
    return table;
}();

} // namespace

Md5Digest MD5(ByteView message, std::uint32_t lengthInBits) {
    const std::uint64_t bits = std::min<std::uint64_t>(lengthInBits, std::uint64_t{message.size()} * 8);
    auto wholeBytes = static_cast<std::size_t>(bits / 8);
    Md5State state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    for (; wholeBytes >= md5BlockSize; wholeBytes -= md5BlockSize) {
        digestBlock(state, message.data());
        message = message.subspan(md5BlockSize);
    }

    std::array<std::byte, md5BlockSize> last{};
    copyBytes(last.data(), message.first(wholeBytes));
    const auto spareBits = static_cast<int>(bits % 8);
    if (spareBits != 0) {
        last[wholeBytes] = message[wholeBytes] & ~(std::byte{0xFF} >> spareBits);
    }
    last[wholeBytes] |= std::byte{0x80} >> spareBits;
    if (wholeBytes >= md5LengthOffset) {
        digestBlock(state, last.data());
        last = {};
    }
    storeLittleEndian<std::uint64_t>(&last[md5LengthOffset], bits);
    digestBlock(state, last.data());
    return std::bit_cast<Md5Digest>(state);
}

std::uint32_t updateCRC32(std::uint32_t crc, ByteView bytes) {
    for (const std::byte byte : bytes) {
        crc = (crc >> 8) ^ crcTable[(crc ^ std::to_integer<std::uint32_t>(byte)) & 0xFF];
    }
    return crc;
}

} // namespace vantorel
