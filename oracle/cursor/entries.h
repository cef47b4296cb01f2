#pragma once

#include "oracle/tns/status.h"
#include "support/base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

class TTCError;
class TTCStmt;

/// Oracle data type codes, as they travel on the wire.
enum class OracleType : std::uint8_t {
    None = 0,
    Varchar2 = 1,
    Number = 2,
    Integer = 3, ///< a native signed 32-bit integer
    Float = 4,   ///< a native double
    String = 5,  ///< NUL-terminated text
    VarNum = 6,  ///< a length byte, then a NUMBER
    Long = 8,
    Varchar = 9, ///< a 16-bit length, then the text
    Rowid = 11,
    Date = 12,
    VarRaw = 15, ///< a 16-bit length, then the bytes
    NativeFloat = 21,
    NativeDouble = 22,
    Raw = 23,
    LongRaw = 24,
    LongVarchar = 94,
    LongVarRaw = 95,
    Char = 96,
    CharZ = 97,
    BinaryFloat = 100,
    BinaryDouble = 101,
    Cursor = 102,
    RowidDescriptor = 104,
    Object = 109,
    Clob = 112,
    Blob = 113,
    Bfile = 114,
    ResultSet = 116,
    Timestamp = 180,
    TimestampTz = 181,
    Urowid = 208,
    TimestampLtz = 231,
};

[[nodiscard]] constexpr bool isLongType(OracleType type) {
    return type == OracleType::Long || type == OracleType::LongRaw || type == OracleType::LongVarchar ||
           type == OracleType::LongVarRaw;
}
[[nodiscard]] constexpr bool isLobType(OracleType type) {
    return type == OracleType::Clob || type == OracleType::Blob || type == OracleType::Bfile;
}
[[nodiscard]] constexpr bool isCursorType(OracleType type) {
    return type == OracleType::Cursor || type == OracleType::ResultSet;
}

/// The bytes of the length in front of a value in its element: 1 for VARNUM, 2 for VARCHAR and VARRAW, 4 for the
/// LONG types, else 0.
[[nodiscard]] constexpr std::size_t valuePrefixSize(OracleType type) {
    switch (type) {
    case OracleType::VarNum:
        return sizeof(std::uint8_t);
    case OracleType::Varchar:
    case OracleType::VarRaw:
        return sizeof(std::uint16_t);
    default:
        return isLongType(type) ? sizeof(std::uint32_t) : 0;
    }
}

/// The bytes of a LOB locator buffer; the first two hold the locator's length less 2, big-endian.
inline constexpr std::size_t lobLocatorSize = 112;
using LobLocator = std::array<std::byte, lobLocatorSize>;
/// Clears the buffer and gives it the form of an empty locator, 00 54 and 110 zero bytes, which the create-temporary
/// call fills.
void initLobLocator(LobLocator& locator);

/// The longest identifier of a named (object) type that an entry keeps.
inline constexpr std::size_t typeIdCapacity = 32;

/// The Oracle column description that binds, defines and describe entries share. Execute calls send it for binds
/// and defines; the describe reader fills it for result columns. Errors of an entry are recorded on its statement's
/// session.
class TTCIxd {
public:
    explicit TTCIxd(TTCStmt* statement) : owner(statement) {}
    TTCIxd(const TTCIxd&) = delete;
    TTCIxd& operator=(const TTCIxd&) = delete;
    virtual ~TTCIxd() = default;

    /// Records on the owner's session; without an owner, answers the handler's shared placeholder record.
    TTCError& recordError(TTCStatus status, std::int32_t message = 0);

    TTCStmt* owner;
    /// The caller's arrays, one element per row, or null: -1 marks NULL.
    std::int16_t* indicators = nullptr;
    std::uint16_t* lengths = nullptr;
    /// What the owner associates with the entry; not owned and never looked through. Null for the LOB types.
    void* object = nullptr;
    /// The longest value in bytes on the wire.
    std::uint32_t maxLength = 0;
    std::uint32_t arrayCount = 0;
    std::uint32_t contFlags = 0;
    std::uint32_t typeIdLength = 0;
    std::array<std::byte, typeIdCapacity> typeId{};
    std::uint16_t version = 0;
    std::uint16_t charsetId = 0;
    /// For TIMESTAMP WITH TIME ZONE: the fractional-second precision.
    std::int16_t scale = 0;
    OracleType oracleType = OracleType::None;
    std::uint8_t colFlags = 1;
    std::uint8_t precision = 0;
    /// 1 the database character set, 2 the national one.
    std::uint8_t charsetForm = 0;
};

/// Bytes from one row's element of a define or bind to the next for values of `valueSize` bytes: rounded up to 4 bytes
/// for types 1 and 181. The engine's entries and the driver's row buffers and cache follow this one rule.
[[nodiscard]] constexpr std::size_t elementStrideOf(OracleType type, std::size_t valueSize) {
    constexpr std::size_t word = 4;
    if (type == OracleType::Varchar2 || type == OracleType::TimestampTz) {
        return (valueSize + word - 1) & ~(word - 1);
    }
    return valueSize;
}

/// What a define or bind entry's value buffer is: `bufferLength` bytes for each row, row i at buffer + i x stride.
/// An element that holds a pointer (a REF CURSOR's statement, a LONG value's source) has pointer size and alignment.
class TTCBufferEntry : public TTCIxd {
public:
    using TTCIxd::TTCIxd;

    /// Bytes from one row's element to the next: `maxLength` (rounded up to 4 bytes for types 1 and 181), or a
    /// pointer's size, aligned, for an element that holds a pointer.
    [[nodiscard]] std::size_t elementStride(bool pointerElement) const;

    std::byte* buffer = nullptr;
    /// Bytes of one value element; 0 without a buffer.
    std::uint32_t bufferLength = 0;
};

/// One parameter.
class TTCBind : public TTCBufferEntry {
public:
    /// Server direction flags of a parameter in a PL/SQL execute.
    static constexpr std::uint8_t directionOutput = 0x10;
    static constexpr std::uint8_t directionInput = 0x20;

    using TTCBufferEntry::TTCBufferEntry;

    /// The sizing rule of the type for this buffer length: sets `oracleType` and `maxLength`, and clears `precision`
    /// and `scale`. `Error` with message 10713 for a code that binds do not take.
    TTCStatus setType(OracleType type, std::uint32_t length);

    /// Each row's value length, present only for parameter arrays of more than one row.
    std::unique_ptr<std::uint32_t[]> rowLengths;
    /// How many rows `rowLengths` holds: the largest array size the bind has had.
    std::uint32_t rowLengthCount = 0;
    std::uint8_t direction = directionInput;
};

/// One result column that the statement fetches into.
class TTCDefine : public TTCBufferEntry {
public:
    using TTCBufferEntry::TTCBufferEntry;

    /// As for a bind, with the define's own sizes.
    TTCStatus setType(OracleType type, std::uint32_t length);
};

/// What the server told about one result column.
class TTCDesc : public TTCIxd {
public:
    using TTCIxd::TTCIxd;

    std::u16string name;
    /// The column's length in characters; `maxLength` on servers before version 90000.
    std::uint32_t maxChars = 0;
    std::uint8_t nullable = 0;
};

/// A LOB handle: what the LOB calls need to know of a LOB besides its locator.
class TTCLob {
public:
    /// `needsVaryingWidth` while it is not yet known.
    static constexpr std::uint32_t varyingWidthUnknown = 2;

    explicit TTCLob(TTCStmt* statement) : owner(statement) {}
    TTCLob(const TTCLob&) = delete;
    TTCLob& operator=(const TTCLob&) = delete;
    virtual ~TTCLob() = default;

    TTCError& recordError(TTCStatus status, std::int32_t message = 0);

    TTCStmt* owner;
    /// IANA code page of the character data as the server sends it (1013 or 1014 for the UTF-16 forms, 106 UTF-8);
    /// 0 for binary LOBs.
    std::int32_t dataCodePage = 0;
    /// 1 the data travels in the varying-width character form, 0 not, `varyingWidthUnknown`.
    std::uint32_t needsVaryingWidth = varyingWidthUnknown;
    std::uint16_t charsetId = 0;
    std::uint8_t charsetForm = 0;
    OracleType lobType = OracleType::None;

    /// Characters that one call of the varying-width form cannot finish wait here for the call that continues it.
    struct HeldCharacters {
        /// UTF-8 writes: the first bytes of the character that the last write or append ended inside; they go in
        /// front of the next append, or of the write that starts at `writeOffset` (0 after an append).
        std::array<std::byte, 3> writeBytes{};
        std::uint8_t writeByteCount = 0;
        std::uint64_t writeOffset = 0;
        /// UTF-8 reads: the high surrogate that ended the last read; the read from `readOffset` joins it to its low
        /// half.
        std::uint16_t readHighSurrogate = 0;
        std::uint64_t readOffset = 0;
    };
    HeldCharacters held;
};

} // namespace vantorel
