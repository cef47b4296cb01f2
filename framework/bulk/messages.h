#pragma once

#include "framework/diag/errors.h"

#include <cstdint>

namespace vantorel {

enum class BulkMessage : std::int32_t {
    // The data and description files.
    MalformedField = 6124,
    DescriptionStructure = 6138,
    UnknownDataType = 6140,
    UnknownCodePage = 6143,
    AttributeIgnored = 6144,
    AttributeMissing = 6145,
    AttributeRepeated = 6146,
    LengthAndPrecision = 6147,
    InvalidNullable = 6148,
    ByteOrderMarkMismatch = 6169,
    DataFileEndsEarly = 6197,
    // Findings of validation, each a line of the application's message buffer.
    TypesIncompatible = 6150,
    FractionLost = 6151,
    MayBeTooLong = 6152,
    MayBeOutOfRange = 6153,
    PrecisionMayBeLost = 6154,
    NeedsTextConversion = 6155,
    ColumnNotDescribed = 6156,
    DescribedColumnBeyondTable = 6157,
    DescriptionWithoutColumns = 6158,
    ValidationFailed = 6159,
    ValidationWarnings = 6160,
    DoubleIntoDecimalFloat = 6161,
    CodePagesDiffer = 6162,
    ColumnNotNullable = 6163,
    // The load.
    TooManyWarnings = 6166,
    TooManyErrors = 6167,
    NoInsertableColumn = 6179,
    SurplusFields = 6182,
    RowsNotLoaded = 6187,
};

/// Posts a condition of a bulk operation with its message number as native error, so that an application can tell it.
inline void postBulkCondition(ErrorType type, Error error, BulkMessage message) {
    postCondition(type, error, message, {}).setNativeError(static_cast<std::int32_t>(message)).setNoServerBracket();
}

} // namespace vantorel
