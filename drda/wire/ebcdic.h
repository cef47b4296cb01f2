#pragma once

#include <array>
#include <cstdint>

namespace vantorel {

/// CCSID 500 is the character set of every DDM name. The EBCDIC blank pads fixed-width fields.
inline constexpr std::uint16_t ddmNameCcsid = 500;
inline constexpr std::uint8_t ebcdicBlank = 0x40;
inline constexpr std::uint8_t ebcdicSubstitute = 0x3F;

extern const std::array<char16_t, 256> ccsid500ToUnicode;
extern const std::array<char16_t, 256> ccsid37ToUnicode;
extern const std::array<std::uint8_t, 256> ccsid500To1252;

/// The CCSID 500 byte of a character; characters beyond ISO-8859-1 have none and give the substitute.
std::uint8_t ebcdic500FromUnicode(char16_t unit);

} // namespace vantorel
