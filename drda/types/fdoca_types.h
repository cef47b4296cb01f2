#pragma once

#include "drda/types/type_tables.h"
#include "framework/convert/value.h"
#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The one table of FD:OCA data types: for every type code (odd codes are the nullable forms), its SQLDA type, how
/// the engine hands its value on, its class, and how a value of it lies on the wire. Parameters, output values and
/// query rows are all read through `readFdocaValue`, which knows these layouts and nothing else.

/// What a type is, one bit each.
enum FdocaClass : std::uint8_t {
    fdocaLob = 0x01,
    fdocaCharacterLob = 0x02, ///< a character LOB, or a locator of one
    fdocaLocator = 0x04,
    fdocaXml = 0x08,
    fdocaBinaryNumber = 0x10, ///< the integer and floating-point types
    fdocaSingleOrMixed = 0x20,
    fdocaGraphic = 0x40, ///< double-byte characters, not LOBs
    fdocaMixed = 0x80,   ///< mixed-byte characters, not LOBs
};

/// How a value lies in a row (after its null indicator).
enum class FdocaLayout : std::uint8_t {
    Unsupported,
    Int16,
    Int32,
    Int64,
    Float4,
    Float8,
    Packed,      ///< `length` bytes (precision / 2 + 1)
    Zoned,       ///< `length` bytes (the precision)
    Locator,     ///< 4 bytes
    Fixed,       ///< `length` bytes
    FixedDouble, ///< 2 x `length` bytes: graphic characters
    Var,         ///< a 2-byte big-endian byte count, then the bytes
    VarDouble,   ///< a 2-byte big-endian count of characters, then twice as many bytes
    LobLength, ///< a 4-byte big-endian length, or 0x02 and an 8-byte one (the 9-byte form); the data follows as EXTDTA
};

/// How a result column's value is read from a row and what it leaves in its descriptor; chosen once, when the
/// column is described. Integers and floating-point numbers are left in host order (hexadecimal floats converted),
/// dates and times as `SQL_DATE_STRUCT` and `SQL_TIME_STRUCT`, timestamps as text in code page 1252 with a blank
/// and colons; packed and zoned decimals, DECFLOAT, character and binary data stay in their wire form, for the
/// column fetch to convert straight into the application's buffer. LOB values come from their EXTDTA objects.
enum class DrdaColumnDecoder : std::uint8_t {
    None, ///< a type without a value layout: fetching it fails with message 1209
    Integer,
    SmallInt,
    BigInt,
    Double,
    Real,
    PackedDecimal,
    ZonedDecimal,
    Date,
    Time,
    Timestamp,
    VarTimestamp,
    Decfloat,
    FixedChar,
    FixedBytes,
    VarBytes,
    FixedGraphic,
    VarGraphic,
    FixedMixed,
    VarMixed,
    Lob,
    BlobLocator,
    CharacterLocator,
    RowId,
};

struct FdocaTypeInfo {
    /// Even; the nullable form is one higher.
    std::uint16_t sqlType;
    ValueKind kind;
    /// Bytes that count as text when they carry a CCSID (not 0 or 65535) or an assigned one.
    bool kindByCcsid;
    std::uint8_t classes;
    FdocaLayout layout;
    /// Result columns of the type have a value decoder; the others are read by their reader itself or refused.
    bool decoded;
    /// How a result column of the type is read.
    DrdaColumnDecoder decoder;

    bool is(FdocaClass flag) const { return (classes & flag) != 0; }
};

/// The entry of a code, of either form; unknown codes have SQL type 452, binary values and no layout.
[[nodiscard]] const FdocaTypeInfo& fdocaTypeInfo(std::uint8_t code);

[[nodiscard]] constexpr bool isNullableFdocaCode(std::uint8_t code) {
    return (code & 1U) != 0;
}

/// The SQLDA type of the nullable or plain form, as the code is.
[[nodiscard]] std::uint16_t fdocaSqlType(std::uint8_t code);

/// The LOB length of the 9-byte form is announced by this field length.
inline constexpr std::uint16_t fdocaNineByteLobLength = 0x8009;
inline constexpr std::uint16_t fdocaFourByteLobLength = 0x8004;
/// The first byte of the 9-byte form.
inline constexpr std::uint8_t fdocaLongLengthMark = 0x02;

/// The description of one field of a row, as the reader needs it.
struct FdocaField {
    std::uint8_t type = 0;
    /// The FD:OCA length: bytes, characters for the graphic types, the LOB length form for LOBs.
    std::uint16_t length = 0;
    /// The 9-byte LOB length form is in use (the server announced it, and `length` is 0x8009).
    bool nineByteLobLength = false;
};

/// One value as it lies in the row, the bytes a view into the row.
struct FdocaValue {
    bool isNull = false;
    /// The data, without the null indicator and the length prefix.
    ByteView bytes;
    /// For `LobLength`: the length that the EXTDTA will bring.
    std::uint64_t lobLength = 0;
};

enum class FdocaRead : std::uint8_t {
    Ok,
    /// The row ends before the value does: more bytes are needed, or the row is malformed.
    Short,
    /// The type has no value layout.
    Unsupported,
    /// The value is not what its type allows: a LOB length of an unknown form.
    Malformed,
};

/// Where a value of a field lies in a row (after its null indicator), worked out once from the field's description:
/// `fixedSize` bytes, or, with a `unitSize`, a 2-byte big-endian count of units of that many bytes and then the units.
/// LOB lengths and types without a value layout have no shape (`located` is false).
struct FdocaShape {
    std::uint32_t fixedSize = 0;
    std::uint8_t unitSize = 0;
    bool located = false;
};

[[nodiscard]] FdocaShape fdocaShapeOf(const FdocaField& field);

/// The bytes of the value of a located shape at `offset` in `row` (at most its size); `offset` moves past it. Short,
/// with `offset` unchanged, when the row does not hold the whole value.
[[nodiscard]] inline FdocaRead fdocaLocateValue(ByteView row, std::size_t& offset, const FdocaShape& shape,
                                                ByteView& bytes) {
    std::size_t at = offset;
    std::size_t count = shape.fixedSize;
    if (shape.unitSize != 0) {
        if (row.size() - at < 2) {
            return FdocaRead::Short;
        }
        count = std::size_t{loadBigEndian<std::uint16_t>(row.data() + at)} * shape.unitSize;
        at += 2;
    }
    if (row.size() - at < count) {
        return FdocaRead::Short;
    }
    bytes = row.subspan(at, count);
    offset = at + count;
    return FdocaRead::Ok;
}

/// Reads the value at `offset` in `row` and moves `offset` past it. A nullable type begins with its indicator: every
/// indicator from 0x80 to 0xFF (a negative byte) is null, and a null value has no bytes. Nothing is read past the row.
[[nodiscard]] FdocaRead readFdocaValue(ByteView row, std::size_t& offset, const FdocaField& field, FdocaValue& value);

/// Numbers of a row in the server's byte order.
template <typename Number>
[[nodiscard]] Number fdocaNumber(ByteView bytes, bool littleEndian) {
    return littleEndian ? loadLittleEndian<Number>(bytes.data()) : loadBigEndian<Number>(bytes.data());
}

} // namespace vantorel
