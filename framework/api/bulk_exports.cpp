// The bulk functions, which applications call with the driver's own connection handle, past the driver manager.

#include "framework/api/export.h"
#include "framework/bulk/bulk_entry.h"
#include "framework/bulk/bulk_request.h"
#include "framework/bulk/bulk_table_name.h"
#include "framework/bulk/bulk_validation.h"
#include "framework/bulk/generic_load.h"
#include "framework/connection/driver_traits.h"
#include "framework/convert/text_conversion.h"
#include "framework/statement/statement.h"
#include "support/codepage/code_pages.h"

#define VANTOREL_BULK_API [[gnu::visibility("default")]]
#include "vantorel/bulk.h"

#include <cstring>
#include <optional>

using namespace vantorel;

namespace {

// ---------------------------------------------------------------------------------------------------------------------
// Text arguments

std::size_t narrowLength(const SQLCHAR* text) {
    return std::strlen(reinterpret_cast<const char*>(text));
}

/// Brings an argument into UTF-16; an absent one stays absent.
Status toUtf16(const BaseConnection& connection, const SQLCHAR* text, std::optional<std::u16string>& converted) {
    if (text == nullptr) {
        return Status::Ok;
    }
    std::u16string wide;
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(
        std::string_view(reinterpret_cast<const char*>(text), narrowLength(text)), wide));
    converted = std::move(wide);
    return Status::Ok;
}

/// Wide text is in the connection's wide code page, which need not be UTF-16: then its units hold 8-bit text.
Status toUtf16(BaseConnection& connection, const SQLWCHAR* text, std::optional<std::u16string>& converted) {
    if (text == nullptr) {
        return Status::Ok;
    }
    const std::int32_t codePage = connection.conversion.wideCodePage;
    if (codePage == codePageUtf16Le) {
        converted = std::u16string(reinterpret_cast<const char16_t*>(text));
        return Status::Ok;
    }
    const char* const bytes = reinterpret_cast<const char*>(text);
    std::u16string wide;
    RETURN_IF_FAILED(newUtf16FromText(connection.converterCache(), codePage, bytesOf(bytes, std::strlen(bytes)), wide));
    converted = std::move(wide);
    return Status::Ok;
}

template <typename Char>
Status requiredArgument(BaseConnection& connection, const Char* text, std::u16string& converted) {
    if (text == nullptr) {
        return fail(Error::InvalidNullPointer);
    }
    std::optional<std::u16string> wide;
    RETURN_IF_FAILED(toUtf16(connection, text, wide));
    converted = std::move(*wide);
    return Status::Ok;
}

/// A table name must be given and well-formed before it goes into SQL.
template <typename Char>
Status tableNameArgument(BaseConnection& connection, const Char* text, std::u16string& name) {
    RETURN_IF_FAILED(requiredArgument(connection, text, name));
    return checkBulkTableName(name);
}

// ---------------------------------------------------------------------------------------------------------------------
// The frame of a call

/// Recognises the connection handle and runs the work as a call of its physical connection.
template <typename Work>
SQLRETURN runBulkCall(SQLHDBC handle, BulkFunction function, Work&& work) {
    BaseStubConnection* const stub = BaseStubConnection::fromUncheckedHandle(handle);
    if (stub == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    const auto number = static_cast<SQLUSMALLINT>(function);
    BaseConnection* const connection = stub->current();
    if (connection == nullptr) {
        return stub->failNotConnected(number);
    }
    return connection->runApi(number, [&]() -> Status {
        if (!connection->session.connected) {
            return fail(Error::ConnectionNotOpen);
        }
        return work(*connection);
    });
}

template <typename Char>
SQLRETURN exportTable(SQLHDBC handle, const Char* tableName, const Char* dataFile, SQLINTEGER codePage,
                      SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance, const Char* logFile) {
    return runBulkCall(handle, BulkFunction::Export, [&](BaseConnection& connection) {
        std::u16string table;
        std::u16string data;
        std::optional<std::u16string> log;
        RETURN_IF_FAILED(tableNameArgument(connection, tableName, table));
        RETURN_IF_FAILED(requiredArgument(connection, dataFile, data));
        RETURN_IF_FAILED(toUtf16(connection, logFile, log));
        const std::u16string logText = log.value_or(u"");
        const TableExportRequest request{.tableName = table,
                                         .dataFile = data,
                                         .codePage = codePage,
                                         .errorTolerance = errorTolerance,
                                         .warningTolerance = warningTolerance,
                                         .logFile = logText};
        return exportTableToFile(connection, request);
    });
}

template <typename Char>
SQLRETURN loadTable(SQLHDBC handle, const Char* tableName, const Char* dataFile, SQLUINTEGER errorTolerance,
                    SQLUINTEGER warningTolerance, const Char* descriptionFile, const Char* logFile,
                    const Char* failedRowsFile, SQLUINTEGER startRow, SQLUINTEGER rowCount,
                    SQLUINTEGER readBufferSize) {
    return runBulkCall(handle, BulkFunction::Load, [&](BaseConnection& connection) {
        BulkLoadRequest request{.errorTolerance = errorTolerance,
                                .warningTolerance = warningTolerance,
                                .startRow = startRow,
                                .rowCount = rowCount,
                                .readBufferSize = readBufferSize};
        RETURN_IF_FAILED(tableNameArgument(connection, tableName, request.tableName));
        RETURN_IF_FAILED(requiredArgument(connection, dataFile, request.dataFile));
        RETURN_IF_FAILED(toUtf16(connection, descriptionFile, request.descriptionFile));
        RETURN_IF_FAILED(toUtf16(connection, logFile, request.logFile));
        RETURN_IF_FAILED(toUtf16(connection, failedRowsFile, request.failedRowsFile));
        if (driverTraits().loadsWithInserts) {
            return loadTableWithInserts(connection, request);
        }
        return connection.loadTableFromFile(request);
    });
}

/// The validation enters the API itself; the arguments are checked in a call of their own before it.
template <typename Char>
SQLRETURN validateTable(SQLHDBC handle, const Char* tableName, const BulkValidationRequest& request) {
    const SQLRETURN checked = runBulkCall(handle, BulkFunction::Validate, [&](BaseConnection& connection) {
        std::u16string table;
        return tableNameArgument(connection, tableName, table);
    });
    if (checked != SQL_SUCCESS) {
        return checked;
    }
    return validateTableFromFile(*BaseStubConnection::fromUncheckedHandle(handle)->current(), request);
}

SQLRETURN readBulkDiagnostic(SQLSMALLINT handleType, SQLHDBC handle, SQLSMALLINT recNumber,
                             const BulkDiagTarget& target, bool wide) {
    if (handleType != SQL_HANDLE_DBC) {
        return SQL_INVALID_HANDLE;
    }
    BaseStubConnection* const stub = BaseStubConnection::fromUncheckedHandle(handle);
    if (stub == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    return catchOutOfMemory(SQLRETURN{SQL_ERROR}, [&] { return getBulkDiagRec(*stub, recNumber, target, wide); });
}

} // namespace

VANTOREL_EXPORT SQLRETURN ExportTableToFile(SQLHDBC handle, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                            SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                            SQLUINTEGER warningTolerance, const SQLCHAR* logFile) {
    return exportTable(handle, tableName, dataFile, codePage, errorTolerance, warningTolerance, logFile);
}

VANTOREL_EXPORT SQLRETURN ExportTableToFileW(SQLHDBC handle, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                             SQLINTEGER codePage, SQLUINTEGER errorTolerance,
                                             SQLUINTEGER warningTolerance, const SQLWCHAR* logFile) {
    return exportTable(handle, tableName, dataFile, codePage, errorTolerance, warningTolerance, logFile);
}

VANTOREL_EXPORT SQLRETURN ValidateTableFromFile(SQLHDBC handle, const SQLCHAR* tableName,
                                                const SQLCHAR* descriptionFile, SQLCHAR* messages,
                                                SQLINTEGER bufferLength, SQLINTEGER* messageCount) {
    const BulkValidationRequest request{.tableName = reinterpret_cast<const char*>(tableName),
                                        .descriptionFile = reinterpret_cast<const char*>(descriptionFile),
                                        .messages = reinterpret_cast<char*>(messages),
                                        .bufferLength = bufferLength,
                                        .messageCount = messageCount};
    return validateTable(handle, tableName, request);
}

VANTOREL_EXPORT SQLRETURN ValidateTableFromFileW(SQLHDBC handle, const SQLWCHAR* tableName,
                                                 const SQLWCHAR* descriptionFile, SQLWCHAR* messages,
                                                 SQLINTEGER bufferLength, SQLINTEGER* messageCount) {
    const BulkValidationRequest request{.tableNameW = tableName,
                                        .descriptionFileW = descriptionFile,
                                        .messagesW = messages,
                                        .bufferLength = bufferLength,
                                        .messageCount = messageCount};
    return validateTable(handle, tableName, request);
}

VANTOREL_EXPORT SQLRETURN LoadTableFromFile(SQLHDBC handle, const SQLCHAR* tableName, const SQLCHAR* dataFile,
                                            SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                            const SQLCHAR* descriptionFile, const SQLCHAR* logFile,
                                            const SQLCHAR* failedRowsFile, SQLUINTEGER startRow, SQLUINTEGER rowCount,
                                            SQLUINTEGER readBufferSize) {
    return loadTable(handle, tableName, dataFile, errorTolerance, warningTolerance, descriptionFile, logFile,
                     failedRowsFile, startRow, rowCount, readBufferSize);
}

VANTOREL_EXPORT SQLRETURN LoadTableFromFileW(SQLHDBC handle, const SQLWCHAR* tableName, const SQLWCHAR* dataFile,
                                             SQLUINTEGER errorTolerance, SQLUINTEGER warningTolerance,
                                             const SQLWCHAR* descriptionFile, const SQLWCHAR* logFile,
                                             const SQLWCHAR* failedRowsFile, SQLUINTEGER startRow, SQLUINTEGER rowCount,
                                             SQLUINTEGER readBufferSize) {
    return loadTable(handle, tableName, dataFile, errorTolerance, warningTolerance, descriptionFile, logFile,
                     failedRowsFile, startRow, rowCount, readBufferSize);
}

VANTOREL_EXPORT SQLRETURN GetBulkDiagRec(SQLSMALLINT handleType, SQLHDBC handle, SQLSMALLINT recNumber,
                                         SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* messageText,
                                         SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    return readBulkDiagnostic(handleType, handle, recNumber,
                              {sqlState, nativeError, messageText, bufferLength, textLength}, false);
}

VANTOREL_EXPORT SQLRETURN GetBulkDiagRecW(SQLSMALLINT handleType, SQLHDBC handle, SQLSMALLINT recNumber,
                                          SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* messageText,
                                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    return readBulkDiagnostic(handleType, handle, recNumber,
                              {sqlState, nativeError, messageText, bufferLength, textLength}, true);
}
