#pragma once

#include "support/errors/message_id.h"

#include <cstdint>

namespace vantorel {

/// The conditions that the framework and the drivers report, as errors or as warnings. The catalog holds the SQLSTATE
/// under the condition's own number and its standard text under `standardTextOf`.
enum class Error : std::uint16_t {
    GeneralWarning = 2,                  ///< 01000
    DataTruncated = 4,                   ///< 01004
    PrivilegeNotRevoked = 5,             ///< 01006
    InvalidConnectionAttribute = 7,      ///< 01S00
    ErrorInRow = 8,                      ///< 01S01
    OptionValueChanged = 9,              ///< 01S02
    NoRowsAffected = 10,                 ///< 01S03
    MultipleRowsAffected = 11,           ///< 01S04
    CancelTreatedAsClose = 12,           ///< 01S05
    FetchBeforeFirstRowset = 13,         ///< 01S06
    FractionalTruncation = 14,           ///< 01S07
    CountFieldIncorrect = 15,            ///< 07002
    NotCursorSpecification = 16,         ///< 07005
    RestrictedDataType = 17,             ///< 07006
    InvalidDescriptorIndex = 19,         ///< 07009
    InvalidDefaultParameter = 20,        ///< 07S01
    UnableToConnect = 21,                ///< 08001
    ConnectionInUse = 22,                ///< 08002
    ConnectionNotOpen = 23,              ///< 08003
    ServerRejectedConnection = 24,       ///< 08004
    LinkFailure = 27,                    ///< 08S01
    InsertValueListMismatch = 30,        ///< 21S01
    DerivedTableMismatch = 31,           ///< 21S02
    StringRightTruncated = 32,           ///< 22001
    IndicatorRequired = 33,              ///< 22002
    NumericOutOfRange = 34,              ///< 22003
    InvalidDatetimeFormat = 36,          ///< 22007
    DatetimeFieldOverflow = 37,          ///< 22008
    DivisionByZero = 39,                 ///< 22012
    IntervalFieldOverflow = 40,          ///< 22015
    InvalidCharacterValue = 41,          ///< 22018
    IntegrityViolation = 43,             ///< 23000
    InvalidCursorState = 44,             ///< 24000
    InvalidTransactionState = 45,        ///< 25000
    InvalidAuthorization = 46,           ///< 28000
    InvalidCursorName = 47,              ///< 34000
    InvalidEscapeSyntax = 48,            ///< 37000
    SerializationFailure = 50,           ///< 40001
    SyntaxOrAccessViolation = 51,        ///< 42000
    TableExists = 52,                    ///< 42S01
    TableNotFound = 53,                  ///< 42S02
    IndexExists = 54,                    ///< 42S11
    IndexNotFound = 55,                  ///< 42S12
    ColumnExists = 56,                   ///< 42S21
    ColumnNotFound = 57,                 ///< 42S22
    General = 60,                        ///< HY000
    OutOfMemory = 61,                    ///< HY001
    InvalidBufferType = 62,              ///< HY003
    InvalidSqlType = 63,                 ///< HY004
    StatementNotPrepared = 64,           ///< HY007
    OperationCanceled = 65,              ///< HY008
    InvalidNullPointer = 66,             ///< HY009
    FunctionSequence = 67,               ///< HY010
    AttributeCannotBeSetNow = 68,        ///< HY011
    InvalidTransactionOperation = 69,    ///< HY012
    NoCursorName = 72,                   ///< HY015
    CannotModifyIrd = 73,                ///< HY016
    InvalidUseOfImplicitDescriptor = 74, ///< HY017
    ConcatenateNull = 77,                ///< HY020
    InconsistentDescriptor = 78,         ///< HY021
    InvalidAttributeValue = 80,          ///< HY024
    InvalidStringLength = 82,            ///< HY090
    InvalidDescriptorField = 83,         ///< HY091
    InvalidAttribute = 84,               ///< HY092
    InvalidPrecisionOrScale = 94,        ///< HY104
    InvalidParameterType = 95,           ///< HY105
    FetchTypeOutOfRange = 96,            ///< HY106
    RowValueOutOfRange = 97,             ///< HY107
    InvalidCursorPosition = 99,          ///< HY109
    InvalidBookmark = 101,               ///< HY111
    NotImplemented = 102,                ///< HYC00
    Timeout = 103,                       ///< HYT00
    SetConnectAttrFailed = 109,          ///< IM006
    TranslationLibraryNotLoaded = 112,   ///< IM009
    CursorOperationConflict = 117,       ///< 01001
    CompletionUnknown = 120,             ///< 40003
};

/// What `ZoError::sqlStateId` answers for a record of this condition.
constexpr MessageId sqlStateIdOf(Error error) {
    return MessageId(static_cast<std::int32_t>(error));
}

constexpr MessageId standardTextOf(Error error) {
    constexpr std::int32_t distanceToText = 149;
    return MessageId(static_cast<std::int32_t>(error) + distanceToText);
}

} // namespace vantorel
