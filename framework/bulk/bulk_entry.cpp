/*
 * Exports a whole table to a file and reads diagnostic records in the caller's code page. The
 * export borrows the connection: it switches the code pages to suit the file, runs a query on a
 * statement of its own, moves that statement's errors to the connection and puts the code pages
 * back. The diagnostic side reads the same conversion settings but does not change them; it hands
 * UTF-16LE callers the record directly and converts the text for the others.
 */
#include "framework/bulk/bulk_entry.h"

#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "framework/statement/statement.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace vantorel {
namespace {

// ---------------------------------------------------------------------------------------------------------------------
// Exporting a table

/// The connection's code pages during an export, so that the driver delivers text in the file's code page.
void followFileCodePage(BaseConnection& connection, std::int32_t codePage) {
    // Both byte orders ask the driver for little-endian text. The order wanted in the file is
    // still known, since runExport passes the requested code page on unchanged.
    if (codePage == codePageUtf16Be || codePage == codePageUtf16Le) {
        connection.setWideCodePage(codePageUtf16Le);
    } else if (codePage == codePageUtf8) {
        connection.setWideCodePage(codePageUtf8);
    } else {
        // Any other code page belongs to the narrow side, and the wide code page stays as it is.
        connection.conversion.applicationCodePage = codePage;
    }
}

// Clears the top bit so that the value fits a signed field without turning negative. This is a
// mask, not a limit: 0xFFFFFFFF gives 2147483647, but 0x80000005 gives 5.
std::int32_t lowBits(std::uint32_t tolerance) {
    return static_cast<std::int32_t>(tolerance & 0x7FFF'FFFFU);
}

Status runExport(BaseStatement& statement, const TableExportRequest& request) {
    std::u16string query = u"SELECT * FROM ";
    // The name goes into the query as it stands, so any quoting or qualifier it needs must already
    // be part of it.
    query += request.tableName;
    RETURN_IF_FAILED(executeText(statement, query));
    SQLUSMALLINT columns = 0;
    RETURN_IF_FAILED(statement.getResultColumnCount(columns));
    // An empty log file name switches the log off; the name is still passed along below.
    const ExportOptions settings{.version = ExportOptions::currentVersion,
                                 .codePage = request.codePage,
                                 .writesLog = request.logFile.empty() ? 0 : 1,
                                 .errorTolerance = lowBits(request.errorTolerance),
                                 .warningTolerance = lowBits(request.warningTolerance)};
    return statement.exportResultToFile(request.dataFile, settings, request.logFile);
}

// ---------------------------------------------------------------------------------------------------------------------
// Diagnostics

constexpr std::size_t longestMessage = 2048;
// Output room for a conversion made just to learn the length; what lands in it is thrown away.
constexpr std::size_t measuringRoom = 8;

// An SQLSTATE is five ASCII characters, so the low byte of each unit is enough. The target needs
// six bytes, the last for the terminator.
void copyNarrowState(const std::array<SQLWCHAR, 6>& state, void* target) {
    auto* const out = static_cast<char*>(target);
    for (std::size_t index = 0; index < 5; ++index) {
        out[index] = static_cast<char>(state[index] & 0xFF);
    }
    out[5] = '\0';
}

void storeTextLength(SQLSMALLINT* target, std::size_t length) {
    if (target != nullptr) {
        *target = static_cast<SQLSMALLINT>(std::min<std::size_t>(length, std::numeric_limits<SQLSMALLINT>::max()));
    }
}

} // namespace

Status exportTableToFile(BaseConnection& connection, const TableExportRequest& request) {
    const std::int32_t applicationCodePage = connection.conversion.applicationCodePage;
    const std::int32_t wideCodePage = connection.conversion.wideCodePage;
    // Runs on every way out, including the early return below. Being declared before the
    // statement, it acts after the statement is destroyed.
    const ScopeExit restore([&] {
        connection.conversion.applicationCodePage = applicationCodePage;
        connection.setWideCodePage(wideCodePage);
    });
    // Has to follow the saving of the old values and precede the statement, which is to be created
    // and run under the file's code pages.
    followFileCodePage(connection, request.codePage);

    std::unique_ptr<BaseStatement> statement = connection.createStatement();
    if (!statement) {
        return Status::Failed;
    }
    Status outcome = Status::Failed;
    {
        // While this scope lasts, errors are collected on the statement, from where they are moved
        // to the connection.
        const ErrorListScope onStatement(statement->errors());
        outcome = runExport(*statement, request);
        // Declared after the export has run, so that it hides what the reset posts and nothing of
        // the export itself. The outcome is settled by then too.
        const PrivateErrorList ignored;
        ignoreOutcome(statement->resetForReuse(StatementEnd::Drop));
    }
    // Must happen before the statement goes away with its list. It is done after a success as
    // well, so warnings are not lost.
    connection.errors().moveErrorsFromList(statement->errors());
    return outcome;
}

SQLRETURN getBulkDiagRec(BaseStubConnection& handle, SQLSMALLINT recNumber, const BulkDiagTarget& target, bool wide) {
    // Used when the handle has no current connection to take the code pages from.
    const ConversionSettings defaults;
    const BaseConnection* const connection = handle.current();
    const ConversionSettings& conversion = connection != nullptr ? connection->conversion : defaults;
    const bool odbc2 = handle.environment().isOdbc2();
    const std::int32_t targetCodePage = wide ? conversion.wideCodePage : conversion.applicationCodePage;

    std::array<SQLWCHAR, 6> ownState{};
    if (wide && targetCodePage == codePageUtf16Le) {
        // The caller may leave out the state; a local array then receives it.
        auto* const state = target.sqlState != nullptr ? static_cast<SQLWCHAR*>(target.sqlState) : ownState.data();
        return handle.errors().getDiagRecW(recNumber, state, target.nativeError,
                                           static_cast<SQLWCHAR*>(target.messageText), target.bufferLength,
                                           target.textLength, odbc2);
    }

    // Nothing that this reading runs into may reach the handle.
    const PrivateErrorList ignored;
    // The text is first read into a buffer of our own, because its size in the target code page is
    // not known until it is converted.
    std::vector<char16_t> message(longestMessage);
    SQLSMALLINT fullLength = 0;
    SQLRETURN result = handle.errors().getDiagRecW(recNumber, ownState.data(), target.nativeError,
                                                   reinterpret_cast<SQLWCHAR*>(message.data()),
                                                   static_cast<SQLSMALLINT>(longestMessage), &fullLength, odbc2);
    // Covers the end of the records too: SQL_NO_DATA goes back as it is, with message, length and
    // state untouched.
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
        return result;
    }
    // The reported length may exceed what the buffer holds, so it is limited to 2047 units, one
    // less than the buffer for the terminator: 3000 becomes 2047, and a negative length becomes 0.
    const std::size_t units = std::min<std::size_t>(std::max<SQLSMALLINT>(fullLength, 0), longestMessage - 1);
    const ByteView text = bytesOf(std::u16string_view(message.data(), units));
    if (target.messageText != nullptr || target.textLength != nullptr) {
        // Tested before the cast to size_t below, which would turn -1 into a huge room.
        if (target.bufferLength < 0) {
            return SQL_ERROR;
        }
        std::array<std::byte, measuringRoom> scratch{};
        const ByteSpan room = target.messageText != nullptr ? ByteSpan(static_cast<std::byte*>(target.messageText),
                                                                       static_cast<std::size_t>(target.bufferLength))
                                                            : ByteSpan(scratch);
        ZoICUHandleCache converters;
        ConvertedText converted;
        // Asks for the length of the whole converted text, so a caller with a short buffer learns
        // how much was there.
        if (failed(convertTextTerminated(converters, codePageUtf16Le, text, targetCodePage, room, ReportedLength::Whole,
                                         converted))) {
            return SQL_ERROR;
        }
        storeTextLength(target.textLength, converted.length);
        // The scratch room may cut the text as well, but a caller who gave no buffer has lost
        // nothing, so that is not reported.
        if (converted.truncated && target.messageText != nullptr) {
            result = SQL_SUCCESS_WITH_INFO;
        }
    }
    // Done last, so a failed conversion leaves the caller's state alone. Wide callers whose code
    // page is not UTF-16LE also get the state as single bytes.
    if (target.sqlState != nullptr) {
        copyNarrowState(ownState, target.sqlState);
    }
    return result;
}

} // namespace vantorel
