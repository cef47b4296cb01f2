#pragma once

#include "support/errors/message_id.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

/// The conditions that the framework and the drivers report, as errors or as warnings. Each has its SQLSTATE here, in
/// `sqlStateOf`, so that it holds whatever catalog is installed, and its standard text in the catalog under
/// `standardTextOf`.
enum class Error : std::uint16_t {
    GeneralWarning = 2,
    DataTruncated = 4,
    PrivilegeNotRevoked = 5,
    InvalidConnectionAttribute = 7,
    ErrorInRow = 8,
    OptionValueChanged = 9,
    NoRowsAffected = 10,
    MultipleRowsAffected = 11,
    CancelTreatedAsClose = 12,
    FetchBeforeFirstRowset = 13,
    FractionalTruncation = 14,
    CountFieldIncorrect = 15,
    NotCursorSpecification = 16,
    RestrictedDataType = 17,
    InvalidDescriptorIndex = 19,
    InvalidDefaultParameter = 20,
    UnableToConnect = 21,
    ConnectionInUse = 22,
    ConnectionNotOpen = 23,
    ServerRejectedConnection = 24,
    LinkFailure = 27,
    InsertValueListMismatch = 30,
    DerivedTableMismatch = 31,
    StringRightTruncated = 32,
    IndicatorRequired = 33,
    NumericOutOfRange = 34,
    InvalidDatetimeFormat = 36,
    DatetimeFieldOverflow = 37,
    DivisionByZero = 39,
    IntervalFieldOverflow = 40,
    InvalidCharacterValue = 41,
    IntegrityViolation = 43,
    InvalidCursorState = 44,
    InvalidTransactionState = 45,
    InvalidAuthorization = 46,
    InvalidCursorName = 47,
    InvalidEscapeSyntax = 48,
    SerializationFailure = 50,
    SyntaxOrAccessViolation = 51,
    TableExists = 52,
    TableNotFound = 53,
    IndexExists = 54,
    IndexNotFound = 55,
    ColumnExists = 56,
    ColumnNotFound = 57,
    General = 60,
    OutOfMemory = 61,
    InvalidBufferType = 62,
    InvalidSqlType = 63,
    StatementNotPrepared = 64,
    OperationCanceled = 65,
    InvalidNullPointer = 66,
    FunctionSequence = 67,
    AttributeCannotBeSetNow = 68,
    InvalidTransactionOperation = 69,
    NoCursorName = 72,
    CannotModifyIrd = 73,
    InvalidUseOfImplicitDescriptor = 74,
    ConcatenateNull = 77,
    InconsistentDescriptor = 78,
    InvalidAttributeValue = 80,
    InvalidStringLength = 82,
    InvalidDescriptorField = 83,
    InvalidAttribute = 84,
    InvalidPrecisionOrScale = 94,
    InvalidParameterType = 95,
    FetchTypeOutOfRange = 96,
    RowValueOutOfRange = 97,
    InvalidCursorPosition = 99,
    InvalidBookmark = 101,
    NotImplemented = 102,
    Timeout = 103,
    SetConnectAttrFailed = 109,
    TranslationLibraryNotLoaded = 112,
    CursorOperationConflict = 117,
    CompletionUnknown = 120,
};

/// The SQLSTATE of a condition. A condition without one here does not compile.
constexpr std::u16string_view sqlStateOf(Error error) {
    switch (error) {
    case Error::GeneralWarning:
        return u"01000";
    case Error::DataTruncated:
        return u"01004";
    case Error::PrivilegeNotRevoked:
        return u"01006";
    case Error::InvalidConnectionAttribute:
        return u"01S00";
    case Error::ErrorInRow:
        return u"01S01";
    case Error::OptionValueChanged:
        return u"01S02";
    case Error::NoRowsAffected:
        return u"01S03";
    case Error::MultipleRowsAffected:
        return u"01S04";
    case Error::CancelTreatedAsClose:
        return u"01S05";
    case Error::FetchBeforeFirstRowset:
        return u"01S06";
    case Error::FractionalTruncation:
        return u"01S07";
    case Error::CountFieldIncorrect:
        return u"07002";
    case Error::NotCursorSpecification:
        return u"07005";
    case Error::RestrictedDataType:
        return u"07006";
    case Error::InvalidDescriptorIndex:
        return u"07009";
    case Error::InvalidDefaultParameter:
        return u"07S01";
    case Error::UnableToConnect:
        return u"08001";
    case Error::ConnectionInUse:
        return u"08002";
    case Error::ConnectionNotOpen:
        return u"08003";
    case Error::ServerRejectedConnection:
        return u"08004";
    case Error::LinkFailure:
        return u"08S01";
    case Error::InsertValueListMismatch:
        return u"21S01";
    case Error::DerivedTableMismatch:
        return u"21S02";
    case Error::StringRightTruncated:
        return u"22001";
    case Error::IndicatorRequired:
        return u"22002";
    case Error::NumericOutOfRange:
        return u"22003";
    case Error::InvalidDatetimeFormat:
        return u"22007";
    case Error::DatetimeFieldOverflow:
        return u"22008";
    case Error::DivisionByZero:
        return u"22012";
    case Error::IntervalFieldOverflow:
        return u"22015";
    case Error::InvalidCharacterValue:
        return u"22018";
    case Error::IntegrityViolation:
        return u"23000";
    case Error::InvalidCursorState:
        return u"24000";
    case Error::InvalidTransactionState:
        return u"25000";
    case Error::InvalidAuthorization:
        return u"28000";
    case Error::InvalidCursorName:
        return u"34000";
    case Error::InvalidEscapeSyntax:
        return u"37000";
    case Error::SerializationFailure:
        return u"40001";
    case Error::SyntaxOrAccessViolation:
        return u"42000";
    case Error::TableExists:
        return u"42S01";
    case Error::TableNotFound:
        return u"42S02";
    case Error::IndexExists:
        return u"42S11";
    case Error::IndexNotFound:
        return u"42S12";
    case Error::ColumnExists:
        return u"42S21";
    case Error::ColumnNotFound:
        return u"42S22";
    case Error::General:
        return u"HY000";
    case Error::OutOfMemory:
        return u"HY001";
    case Error::InvalidBufferType:
        return u"HY003";
    case Error::InvalidSqlType:
        return u"HY004";
    case Error::StatementNotPrepared:
        return u"HY007";
    case Error::OperationCanceled:
        return u"HY008";
    case Error::InvalidNullPointer:
        return u"HY009";
    case Error::FunctionSequence:
        return u"HY010";
    case Error::AttributeCannotBeSetNow:
        return u"HY011";
    case Error::InvalidTransactionOperation:
        return u"HY012";
    case Error::NoCursorName:
        return u"HY015";
    case Error::CannotModifyIrd:
        return u"HY016";
    case Error::InvalidUseOfImplicitDescriptor:
        return u"HY017";
    case Error::ConcatenateNull:
        return u"HY020";
    case Error::InconsistentDescriptor:
        return u"HY021";
    case Error::InvalidAttributeValue:
        return u"HY024";
    case Error::InvalidStringLength:
        return u"HY090";
    case Error::InvalidDescriptorField:
        return u"HY091";
    case Error::InvalidAttribute:
        return u"HY092";
    case Error::InvalidPrecisionOrScale:
        return u"HY104";
    case Error::InvalidParameterType:
        return u"HY105";
    case Error::FetchTypeOutOfRange:
        return u"HY106";
    case Error::RowValueOutOfRange:
        return u"HY107";
    case Error::InvalidCursorPosition:
        return u"HY109";
    case Error::InvalidBookmark:
        return u"HY111";
    case Error::NotImplemented:
        return u"HYC00";
    case Error::Timeout:
        return u"HYT00";
    case Error::SetConnectAttrFailed:
        return u"IM006";
    case Error::TranslationLibraryNotLoaded:
        return u"IM009";
    case Error::CursorOperationConflict:
        return u"01001";
    case Error::CompletionUnknown:
        return u"40003";
    }
    return u"HY000";
}

/// What `ZoError::sqlStateId` answers for a record of this condition.
constexpr MessageId sqlStateIdOf(Error error) {
    return MessageId(static_cast<std::int32_t>(error));
}

constexpr MessageId standardTextOf(Error error) {
    constexpr std::int32_t distanceToText = 149;
    return MessageId(static_cast<std::int32_t>(error) + distanceToText);
}

} // namespace vantorel
