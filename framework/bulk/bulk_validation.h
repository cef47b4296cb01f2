#pragma once

// Checks a description file against the columns of a table before an application loads data into the table.

#include "framework/diag/odbc.h"

#include <cstdint>

namespace vantorel {

class BaseConnection;

/// The arguments of ValidateTableFromFile and of its wide twin. The 8-bit texts are in the connection's application
/// code page and the wide ones in its wide code page; a wide text that is not UTF-16 ends at its first zero byte.
struct BulkValidationRequest {
    const char* tableName = nullptr;
    const SQLWCHAR* tableNameW = nullptr;
    const char* descriptionFile = nullptr;
    const SQLWCHAR* descriptionFileW = nullptr;
    /// One of the two receives a line for each finding, each ended by a line feed.
    char* messages = nullptr;
    SQLWCHAR* messagesW = nullptr;
    /// Bytes of `messages`, or wide characters of `messagesW`.
    std::int32_t bufferLength = 0;
    SQLINTEGER* messageCount = nullptr;
};

/// Runs as an API call of the connection. SQL_SUCCESS: the description matches the table; SQL_SUCCESS_WITH_INFO:
/// there are findings, none of them an error; SQL_ERROR: a pair of columns cannot be loaded, a line did not fit, or
/// the check could not be run.
SQLRETURN validateTableFromFile(BaseConnection& connection, const BulkValidationRequest& request);

} // namespace vantorel
