#pragma once

// The bits of the options WorkArounds and WorkArounds2, which adapt the driver to particular applications.

#include <cstdint>

namespace vantorel {

enum class Workaround : std::uint32_t {
    /// Statements that the server drops at a commit are prepared again, and cursors are reported as only closed.
    PrepareAgainAfterCommit = 0x1,
    HideCatalogs = 0x2,
    UnlimitedConnections = 0x4,
    UnknownRowCountIsOne = 0x8,
    NullIndexQualifier = 0x10,
    UnbindOnClose = 0x20,
    NameUnnamedColumns = 0x40,
    EmptyValueIsNull = 0x80,
    /// The framework counts on a single connection but tells the application of no limit.
    SingleConnection = 0x100,
    GenericSpecialColumns = 0x200,
    HideExtendedFetch = 0x400,
    SpellOutDatabaseKeyword = 0x800,
    /// Any of these bits keeps the session open at a disconnect.
    KeepSession = 0xF000,
    TrimTrailingZeros = 0x10000,
    DoubleQuotesToBackQuotes = 0x20000,
    RewriteOneOuterJoin = 0x40000,
    WideDecimalParameters = 0x80000,
    DefaultSizeForZero = 0x100000,
    SizeFromData = 0x200000,
    UpperCaseCatalogArguments = 0x400000,
    HideDatabaseName = 0x800000,
    /// The same switch as `attributeStatementSwitch`.
    DriverStatementSwitch = 0x1000000,
    HideMessageTruncation = 0x2000000,
    HideSetDescField = 0x4000000,
    AllowRebinding = 0x20000000,
    RewriteOrderBy = 0x40000000,
    AppendForUpdate = 0x80000000,
};

enum class Workaround2 : std::uint32_t {
    /// The back quote is reported as the identifier quote, and removed from statements.
    BackQuotedIdentifiers = 0x1,
    TimestampSizeFromTypeTable = 0x2,
    ReverseTypeInfoOrder = 0x4,
    BindOffsetInParamToken = 0x8,
    IgnoreResetParams = 0x10,
    ReportDefaultDataSource = 0x20,
    UnlimitedActivities = 0x80,
    LongLengthForEmptyBuffer = 0x100,
    BareEscapeLiteralPrefix = 0x200,
    HideMultipleResultSets = 0x400,
    Odbc2DateTimeBindings = 0x800,
    EmptyValueIsZeroByte = 0x1000,
    ShortAscOrDesc = 0x2000,
    AlwaysPrepare = 0x4000,
    CloseOpenCursor = 0x10000,
    VaryingBinaryParameters = 0x20000,
    CancelAlwaysEndsDataAtExec = 0x40000,
    AllowSurplusBoundColumns = 0x80000,
};

struct Workarounds {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;

    constexpr bool has(Workaround bit) const { return (first & static_cast<std::uint32_t>(bit)) != 0; }
    constexpr bool has(Workaround2 bit) const { return (second & static_cast<std::uint32_t>(bit)) != 0; }
};

} // namespace vantorel
