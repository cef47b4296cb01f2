#pragma once

#include "framework/convert/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sql.h>
#include <string_view>

namespace vantorel {

/// The numberings of one value and the tables between them: the SQLDA type of the server's descriptors (even; the
/// odd value one higher is its nullable form), the FD:OCA type on the wire, the framework's value kind, the row of
/// the driver's type-information table, and the type names of the server's catalogs. SQLDA types are compared as
/// 16-bit values.

/// SQLDA types, in their even (not nullable) form.
enum class SqldaType : std::uint16_t {
    Date = 384,
    Time = 388,
    Timestamp = 392,
    Blob = 404,
    Clob = 408,
    Dbclob = 412,
    VarChar = 448,
    Char = 452,
    LongVarChar = 456,
    VarGraphic = 464,
    Graphic = 468,
    LongVarGraphic = 472,
    Float = 480, ///< 4 or 8 bytes by its length
    Decimal = 484,
    Numeric = 488,
    BigInt = 492,
    Integer = 496,
    SmallInt = 500,
    RowId = 904,
    VarBinary = 908,
    Binary = 912,
    BlobLocator = 960,
    ClobLocator = 964,
    Xml = 988,
    Decfloat = 996,
    Boolean = 2436,
    TimestampWithTimeZone = 2448,
};

[[nodiscard]] constexpr std::uint16_t sqldaCode(SqldaType type, bool nullable = false) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(type) | (nullable ? 1U : 0U));
}

/// The SQLDA type of either form, as its even form.
[[nodiscard]] constexpr SqldaType sqldaTypeOf(std::uint16_t code) {
    return static_cast<SqldaType>(code & 0xFFFEU);
}

[[nodiscard]] constexpr bool isNullableSqldaCode(std::uint16_t code) {
    return (code & 1U) != 0;
}

/// FD:OCA data types of the DRDA standard, in their even (not nullable) form; the odd code one higher is nullable.
enum class FdocaType : std::uint8_t {
    Integer = 0x02,
    SmallInt = 0x04,
    Float8 = 0x0A,
    Float4 = 0x0C,
    Decimal = 0x0E, ///< packed
    Zoned = 0x10,
    Integer8 = 0x16,
    BlobLocator = 0x18,
    ClobLocator = 0x1A,
    DbclobLocator = 0x1C,
    RowId = 0x1E,
    Date = 0x20,
    Time = 0x22,
    Timestamp = 0x24,
    FixedBytes = 0x26,
    VarBytes = 0x28,
    LongVarBytes = 0x2A,
    Char = 0x30,
    VarChar = 0x32,
    LongVarChar = 0x34,
    Graphic = 0x36,
    VarGraphic = 0x38,
    LongVarGraphic = 0x3A,
    Mixed = 0x3C,
    VarMixed = 0x3E,
    LongMixed = 0x40,
    TimestampWithZone = 0xB6, ///< its value is text ending in the zone
    Decfloat = 0xBA,
    Boolean = 0xBE,
    Binary = 0xC0,
    VarBinary = 0xC2,
    Xml = 0xC6,
    Blob = 0xC8,
    Clob = 0xCA,
    Dbclob = 0xCC,
    ClobMixed = 0xCE,
};

/// The low bit of a type code marks the nullable form.
inline constexpr std::uint8_t fdocaNullableBit = 0x01;

[[nodiscard]] constexpr std::uint8_t fdocaCode(FdocaType type, bool nullable = false) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) | (nullable ? fdocaNullableBit : 0U));
}

/// The code of the form that is not nullable, which names the type.
[[nodiscard]] constexpr std::uint8_t fdocaPlainCode(std::uint8_t code) {
    return static_cast<std::uint8_t>(code & ~fdocaNullableBit);
}

/// The characters of the zone that ends a timestamp with time zone: "+hh:mm".
inline constexpr std::size_t timestampZoneCharacters = 6;

/// Rows of the driver's type-information table (the answer of SQLGetTypeInfo).
enum class TypeInfoId : std::int32_t {
    Char = 20118,
    VarChar = 20119,
    Date = 20121,
    Time = 20122,
    Timestamp = 20123,
    Decimal = 20124,
    Float = 20125,
    Integer = 20126,
    SmallInt = 20127,
    CharForBitData = 20128,
    VarCharForBitData = 20129,
    LongVarCharForBitData = 20130,
    Graphic = 20131,
    VarGraphic = 20132,
    LongVarGraphic = 20133,
    LongVarChar = 20134,
    Double = 20135,
    Real = 20136,
    Numeric = 20137,
    BigInt = 20138,
    Blob = 20139,
    Clob = 20140,
    Dbclob = 20141,
    RowId = 20142,
    Xml = 20143, ///< two rows: binary and wide text
    Decfloat = 20164,
    Binary = 20165,
    VarBinary = 20166,
    TimestampWithTimeZone = 20167, ///< two rows: timestamp and text
};

/// How a value of the SQLDA type reaches the framework's conversions.
[[nodiscard]] ValueKind drdaValueTypeForSqlType(std::uint16_t sqlType, bool forBitData, std::uint32_t length);

/// The FD:OCA code, nullable for a nullable SQLDA type, with which the value goes on the wire. The CCSIDs 1200 and
/// 1208 choose the graphic and the mixed forms of text; for NUMERIC, `forBitData` asks for packed instead of zoned
/// decimal. Single-byte text (0x30) for a type that the table lacks.
[[nodiscard]] std::uint8_t drdaTypeForSqlType(std::uint16_t sqlType, std::uint32_t length, bool forBitData,
                                              std::uint32_t ccsid);

/// The type-information row that describes the SQLDA type; CHAR FOR BIT DATA for a type that the table lacks.
[[nodiscard]] TypeInfoId drdaTypeInfoIdForSqlType(std::uint16_t sqlType, std::uint32_t length, bool forBitData);

/// The SQLDA type of a catalog's type name, in any case and with trailing blanks, read only within the view (and up
/// to a zero byte in it). The even form, except that "XML", "BINARY", "VARBIN", "VARBINARY", "BINARY VARYING" and
/// "DECFLOAT" answer the odd one: compare both alike. CHAR for a name that the table lacks.
[[nodiscard]] std::uint16_t drdaSqlTypeForTypeName(std::string_view name);

/// How a catalog's word arrives: as ASCII, or in EBCDIC, which is read as ASCII before it is compared.
enum class CatalogWordEncoding : std::uint8_t { Ascii, Ebcdic };

[[nodiscard]] constexpr CatalogWordEncoding catalogWordEncoding(bool ebcdic) {
    return ebcdic ? CatalogWordEncoding::Ebcdic : CatalogWordEncoding::Ascii;
}

/// A referential action of a catalog (SQL_CASCADE, SQL_RESTRICT, SQL_SET_NULL, SQL_NO_ACTION, SQL_SET_DEFAULT) from
/// its letter or words, compared exactly; SQL_NO_ACTION for none and for anything else.
[[nodiscard]] SQLSMALLINT drdaReferentialRule(std::optional<std::string_view> rule,
                                              CatalogWordEncoding encoding = CatalogWordEncoding::Ascii);

/// The ODBC procedure-column type of a catalog's parameter mode ("P", "B", "C", "R", "IN", "INOUT", ...);
/// SQL_PARAM_OUTPUT for anything else.
[[nodiscard]] SQLSMALLINT drdaParameterType(std::string_view mode,
                                            CatalogWordEncoding encoding = CatalogWordEncoding::Ascii);

/// The ODBC procedure type of a catalog's routine type. An ASCII type goes by its first letter ("F" a function, "P"
/// a procedure); an EBCDIC one must be "P", "PROCEDURE", "F" or "FUNCTION". SQL_PT_UNKNOWN otherwise.
[[nodiscard]] SQLSMALLINT drdaProcedureType(std::optional<std::string_view> type,
                                            CatalogWordEncoding encoding = CatalogWordEncoding::Ascii);

} // namespace vantorel
