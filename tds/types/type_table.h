#pragma once

#include "framework/connection/type_table.h"
#include "framework/descriptor/implementation_descriptor.h"
#include "framework/diag/odbc.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

struct TdsEngineOptions;

/// The driver's own numbers of its types. Each is also the number of the catalog text of the type's local name.
enum class TdsTypeId : std::int32_t {
    Char = 20115,
    VarChar = 20116,
    DateTime = 20117,
    SmallDateTime = 20118,
    Timestamp = 20119,
    Decimal = 20120,
    Float = 20121,
    Int = 20122,
    SmallInt = 20123,
    Bit = 20124,
    TinyInt = 20125,
    Image = 20126,
    VarBinary = 20127,
    Binary = 20128,
    Numeric = 20129,
    SysName = 20130,
    Real = 20131,
    Money = 20132,
    SmallMoney = 20133,
    Text = 20134,
    Date = 20135,
    Time = 20136,
    Xml = 20137,
    Variant = 20138,
    UniqueIdentifier = 20139,
    NText = 20140,
    NChar = 20141,
    NVarChar = 20142,
    BigInt = 20143,
    BigIntIdentity = 20144,
    TinyIntIdentity = 20145,
    NumericIdentity = 20146,
    DecimalIdentity = 20147,
    IntIdentity = 20148,
    SmallIntIdentity = 20149,
    NVarCharMax = 20150,
    VarCharMax = 20151,
    DateTime2 = 20152,
    DateTimeOffset = 20153,
    VarBinaryMax = 20154,
};

/// The catalog texts of the create parameters.
enum class TdsCreateParams : std::int32_t {
    None = 0,
    Length = 20108,
    MaxLength = 20109,
    Precision = 20110,
    PrecisionScale = 20111,
    Scale = 20210,
};

/// Each row of the type table, by the name under which the engine picks it. Where a type has two rows, the option
/// that chooses between them names the second.
enum class TdsRow : std::uint8_t {
    UniqueIdentifier,
    NVarCharMax,
    NText,
    XmlAsWideText,
    NVarChar,
    DateTimeOffsetAsText,
    SysName,
    NChar,
    Bit,
    TinyInt,
    TinyIntIdentity,
    BigInt,
    BigIntIdentity,
    VarBinaryMax,
    Image,
    XmlAsBinary,
    VarBinary,
    Binary,
    Timestamp,
    VarCharMax,
    Text,
    Char,
    Numeric,
    NumericIdentity,
    Decimal,
    Money,
    SmallMoney,
    DecimalIdentity,
    Int,
    IntIdentity,
    SmallInt,
    SmallIntIdentity,
    Float,
    Real,
    VarChar,
    Date,
    Time,
    DateTime2,
    DateTimeOffset,
    DateTime,
    SmallDateTime,
    TimeAsTimestamp,
    // The engine's alone, which SQLGetTypeInfo does not list.
    Variant,
    VariantAsBinary,
    Count
};

/// When SQLGetTypeInfo lists a row.
enum class TypeRowCondition : std::uint8_t {
    Always,
    Never,
    Version9,
    Version9XmlWideText,
    Version9XmlBinary,
    Version10,
    Version10TimeAsTime,
    Version10TimeAsTimestamp,
    Version10OffsetAsText,
    Version10OffsetAsTimestamp,
};

/// A row of the driver's type table: what SQLGetTypeInfo reports of a type, and what the engine needs to know of it.
struct TdsTypeRow {
    TdsRow row = TdsRow::Count;
    std::u16string_view typeName;
    std::int32_t typeId = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    std::u16string_view literalPrefix;
    std::u16string_view literalSuffix;
    TdsCreateParams createParams = TdsCreateParams::None;
    SQLSMALLINT nullable = SQL_NULLABLE;
    SQLSMALLINT searchable = SQL_SEARCHABLE;
    bool isUnsigned = false;
    bool caseSensitive = false;
    bool fixedPrecisionScale = false;
    bool autoUnique = false;
    SQLSMALLINT minimumScale = 0;
    SQLSMALLINT maximumScale = 0;
    TypeRowCondition condition = TypeRowCondition::Always;
    /// What the descriptors report of the type; its texts are the row's.
    RecordTypeInfo info;
};

/// The row of the engine's table.
const TdsTypeRow& tdsTypeRow(TdsRow row);

/// The rows that SQLGetTypeInfo lists for a server, in their order. The connection builds it after each logon and
/// hands `rows` to the framework.
class TdsTypeTable {
public:
    static constexpr std::size_t capacity = 39;

    /// Chooses the rows by the server's major version and the options that decide how types are described.
    void build(std::uint8_t serverMajorVersion, const TdsEngineOptions& options);

    std::span<const TypeTableRow> rows() const { return std::span(rows_).first(count_); }

private:
    std::array<TypeTableRow, capacity> rows_{};
    std::size_t count_ = 0;
};

} // namespace vantorel
