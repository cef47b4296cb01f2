#pragma once

// The work behind the bulk functions that a driver library exports besides ODBC's: the export of a whole table, and
// the diagnostics of a connection handle as an application reads them.

#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

class BaseConnection;
class BaseStubConnection;

/// The function numbers that a bulk call records on its handle.
enum class BulkFunction : SQLUSMALLINT { Load = 2000, Export = 2001, Validate = 2002 };

/// The export's arguments, every text in UTF-16.
struct TableExportRequest {
    std::u16string_view tableName;
    std::u16string_view dataFile;
    /// An IANA number.
    std::int32_t codePage = 0;
    std::uint32_t errorTolerance = 0;
    std::uint32_t warningTolerance = 0;
    /// Empty for none.
    std::u16string_view logFile;
};

/// Writes "SELECT * FROM" the table into a data file, inside the connection's API call. While it runs the connection
/// delivers text in the file's code page. Every diagnostic ends on the connection handle.
Status exportTableToFile(BaseConnection& connection, const TableExportRequest& request);

/// Where GetBulkDiagRec puts what it reads. A buffer may be null.
struct BulkDiagTarget {
    /// Six units, of `char` or of SQLWCHAR.
    void* sqlState = nullptr;
    SQLINTEGER* nativeError = nullptr;
    void* messageText = nullptr;
    /// In units of the target code page.
    SQLSMALLINT bufferLength = 0;
    SQLSMALLINT* textLength = nullptr;
};

/// Reads a record of the handle's diagnostics as SQLGetDiagRec does, its message in the connection's application
/// code page or, with `wide`, in its wide one. It adds no diagnostic to the handle and takes no lock.
SQLRETURN getBulkDiagRec(BaseStubConnection& handle, SQLSMALLINT recNumber, const BulkDiagTarget& target, bool wide);

} // namespace vantorel
