#pragma once

// The length of a value that the application supplies.

#include "framework/convert/conversion_settings.h"
#include "framework/statement/statement.h"

namespace vantorel {

/// The buffer length with which an application declares a parameter to be input only.
constexpr SQLLEN inputOnlyBufferLength = -1;

constexpr bool isDataAtExecution(SQLLEN length) {
    return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

/// The C types whose values have a length of their own.
constexpr bool isVariableLengthCType(SQLSMALLINT cType) {
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
}

/// Whether the direction of a parameter has a value come back.
constexpr bool returnsValue(SQLSMALLINT direction) {
    return direction == SQL_PARAM_OUTPUT || direction == SQL_PARAM_INPUT_OUTPUT;
}

inline std::int32_t codePageOfCType(const BaseConnection& connection, SQLSMALLINT cType) {
    return codePageOfCType(connection.conversion, cType);
}

/// The bytes of the C type's terminator; 0 for one that is no text.
inline std::size_t terminatorSizeOfCType(const BaseConnection& connection, SQLSMALLINT cType) {
    return terminatorSizeOfCType(connection.conversion, cType);
}

/// The most bytes that a character takes in a character C type; 1 for any other.
std::size_t largestCharacterSizeOfCType(BaseStatement& statement, SQLSMALLINT cType);

/// Refuses SQL_DEFAULT_PARAM where the driver does not know it.
Status checkDefaultParameter(const BaseConnection& connection, SQLLEN length);

/// Turns the length that came with an input value into its bytes; SQL_NULL_DATA and SQL_DEFAULT_PARAM stay. Fails,
/// naming the parameter, when the length is not valid or the data is missing.
Status resolveInputLength(const BaseConnection& connection, SQLUSMALLINT number, SQLSMALLINT cType, const void* data,
                          SQLLEN& length);

} // namespace vantorel
