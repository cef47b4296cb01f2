/*
 * Encodes single characters in CCSID 500 by inverting the decoding table, so both directions share
 * one source.
 */
#include "drda/wire/ebcdic.h"

namespace vantorel {
namespace {

std::array<std::uint8_t, 256> invert(const std::array<char16_t, 256>& table) {
    std::array<std::uint8_t, 256> inverse{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        inverse[table[byte] & 0xFF] = static_cast<std::uint8_t>(byte);
    }
    return inverse;
}

} // namespace

std::uint8_t ebcdic500FromUnicode(char16_t unit) {
    // Built once, at the first call; later calls only read it.
    static const std::array<std::uint8_t, 256> fromLatin1 = invert(ccsid500ToUnicode);
    return unit < 0x100 ? fromLatin1[unit] : ebcdicSubstitute;
}

} // namespace vantorel
