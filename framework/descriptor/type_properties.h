#pragma once

#include "framework/descriptor/record.h"

#include <optional>

namespace vantorel {

/// The most characters that a value of the record's type takes as text; 0 for a type that has no such form.
SQLLEN displaySizeForRecord(const BaseRecord& record);

/// 10 for the exact numeric types, 2 for the approximate ones, 0 for all others.
SQLSMALLINT numPrecRadixForRecord(const BaseRecord& record);

/// SQL_DESC_LENGTH as the application reads it.
SQLLEN reportedLengthForRecord(const BaseRecord& record);

/// SQL_DESC_UNSIGNED, which is true for every type that is not a number.
bool reportsUnsigned(const BaseRecord& record);

/// SQL_DESC_TYPE: the date and time types are all SQL_DATETIME, the intervals all SQL_INTERVAL.
SQLSMALLINT verboseTypeOf(SQLSMALLINT conciseType);

/// SQL_DESC_DATETIME_INTERVAL_CODE of a concise SQL or C type, or 0.
SQLSMALLINT intervalCodeForType(SQLSMALLINT conciseType);

/// The date, time and timestamp codes, SQL and C alike, of the other ODBC version. Other types stay as they are.
SQLSMALLINT odbc2TypeOf(SQLSMALLINT type);
SQLSMALLINT odbc3TypeOf(SQLSMALLINT type);

/// The characters that the text of an interval takes behind its leading field.
SQLLEN intervalSizeBeyondLeadingField(SQLSMALLINT type, SQLSMALLINT scale);

// The BUFFER_LENGTH, DECIMAL_DIGITS and NUM_PREC_RADIX of a catalog row. No value means that it does not apply.

SQLLEN bufferLengthForType(SQLSMALLINT type, SQLLEN size, SQLSMALLINT scale, SQLLEN storedLength);
std::optional<SQLSMALLINT> decimalDigitsForType(SQLSMALLINT type, std::optional<SQLSMALLINT> scale);
std::optional<SQLSMALLINT> numPrecRadixForType(SQLSMALLINT type, std::optional<SQLSMALLINT> storedRadix,
                                               bool binaryPrecision);

} // namespace vantorel
