/*
 * Holds the numeric vocabulary of TDS type descriptions: the byte that opens a TYPE_INFO, and the
 * fixed size of a uniqueidentifier value.
 */
#pragma once

#include <cstdint>

namespace vantorel {

/// The type bytes of a TYPE_INFO.
enum class TdsType : std::uint8_t {
    Image = 0x22,
    Text = 0x23,
    Guid = 0x24,
    IntN = 0x26,
    DateN = 0x28,
    TimeN = 0x29,
    DateTime2N = 0x2A,
    DateTimeOffsetN = 0x2B,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    DateTime4 = 0x3A,
    Float4 = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Float8 = 0x3E,
    Variant = 0x62,
    NText = 0x63,
    BitN = 0x68,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FloatN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    Money4 = 0x7A,
    Int8 = 0x7F,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
    Udt = 0xF0,
    Xml = 0xF1,
};

// The cast checks nothing: a byte that matches no enumerator becomes a TdsType equal to none of
// them, so a switch over the result needs a default branch.
constexpr TdsType tdsTypeOf(std::uint8_t byte) {
    return static_cast<TdsType>(byte);
}

/// The bytes of a uniqueidentifier value.
inline constexpr std::uint8_t tdsGuidLength = 16;

} // namespace vantorel
