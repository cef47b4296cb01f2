// The engine's records become ODBC diagnostics: each Oracle error number has its SQLSTATE.

#include "oracle/connection/oracle_errors.h"
#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"
#include "oracle/ttc/messages.h"

#include <algorithm>

namespace vantorel {
namespace {

// Turns failures recorded by the engine into ODBC diagnostics and hands callers a number to act
// on. A failed engine call goes through checkTtcResult, which has reportTtcErrors drain the record
// list; records with a server number are sorted by classifyOracleError into silent, warning or
// error, while the engine's own statuses get their SQLSTATE from engineStatusError, which falls
// back on the same table. The cursor methods at the end use these rules when they open and free
// engine statements. Draining removes the records, so a failure is posted once.
struct OracleErrorState {
    std::int32_t number;
    Error error;
};

// Sorted by number. The negative numbers are engine statuses of a lost line.
constexpr OracleErrorState errorStates[] = {
    {-3114, Error::LinkFailure},
    {-3113, Error::LinkFailure},
    {-4, Error::LinkFailure},
    {1, Error::IntegrityViolation},
    {28, Error::LinkFailure},
    {900, Error::SyntaxOrAccessViolation},
    {903, Error::SyntaxOrAccessViolation},
    {904, Error::ColumnNotFound},
    {911, Error::SyntaxOrAccessViolation},
    {913, Error::InsertValueListMismatch},
    {923, Error::SyntaxOrAccessViolation},
    {933, Error::SyntaxOrAccessViolation},
    {942, Error::TableNotFound},
    {947, Error::InsertValueListMismatch},
    {955, Error::TableExists},
    {1004, Error::InvalidAuthorization},
    {1005, Error::InvalidAuthorization},
    {1013, Error::OperationCanceled},
    {1017, Error::InvalidAuthorization},
    {1400, Error::IntegrityViolation},
    {1401, Error::StringRightTruncated},
    {1408, Error::IndexExists},
    {1418, Error::IndexNotFound},
    {1426, Error::NumericOutOfRange},
    {1430, Error::ColumnExists},
    {1438, Error::NumericOutOfRange},
    {1476, Error::DivisionByZero},
    {1722, Error::InvalidCharacterValue},
    {1730, Error::DerivedTableMismatch},
    {1843, Error::DatetimeFieldOverflow},
    {2291, Error::IntegrityViolation},
    {2396, Error::LinkFailure},
    {3113, Error::LinkFailure},
    {3114, Error::LinkFailure},
    {24333, Error::SyntaxOrAccessViolation},
};

// Nothing is posted for these: they are no failure where the engine reports them.
constexpr std::int32_t silentNumbers[] = {0, 1405, 1406, 3123};

/// The SQLSTATE of an engine failure that carries no server error: the statuses of a lost line have theirs in the
/// table of server errors.
Error engineStatusError(const TTCError& error) {
    // Only records without a server number get here, so the status decides. For example, -3113
    // matches neither test below and gets LinkFailure from the table.
    const std::int32_t status = error.status;
    if (status == statusValue(TTCStatus::TimedOut)) {
        return Error::Timeout;
    }
    // The engine's memory failures come with either mark.
    if (status == statusValue(TTCStatus::OutOfMemory) ||
        error.messageNumber == static_cast<std::int32_t>(TTCMessage::OutOfMemory)) {
        return Error::OutOfMemory;
    }
    const OracleErrorOutcome outcome = classifyOracleError(status);
    // A status classified as silent or as a warning has no error state of its own, so it becomes
    // General.
    return outcome.action == OracleErrorAction::Error ? outcome.error : Error::General;
}

} // namespace

// The silent list and the warning cases are tested before the table, so a table entry for one of
// their numbers would have no effect.
OracleErrorOutcome classifyOracleError(std::int32_t number) {
    if (std::find(std::begin(silentNumbers), std::end(silentNumbers), number) != std::end(silentNumbers)) {
        return {OracleErrorAction::Silent, Error::General};
    }
    switch (number) {
    case oracleColumnMismatchWarning:
        return {OracleErrorAction::Warning, Error::PrivilegeNotRevoked};
    case oracleFetchedRowsWarning:
        return {OracleErrorAction::CatalogWarning, Error::GeneralWarning};
    case oraclePasswordWillExpire:
        return {OracleErrorAction::Warning, Error::GeneralWarning};
    default:
        break;
    }
    // Binary search returns the first entry not below the number, hence the equality test: 1402
    // lands on 1408 and ends as General. A number above 24333 yields the end pointer, which must
    // be ruled out before it is read.
    const auto* const found =
        std::lower_bound(std::begin(errorStates), std::end(errorStates), number,
                         [](const OracleErrorState& entry, std::int32_t key) { return entry.number < key; });
    if (found != std::end(errorStates) && found->number == number) {
        return {OracleErrorAction::Error, found->error};
    }
    return {OracleErrorAction::Error, Error::General};
}

void mapOracleError(std::int32_t number, std::u16string_view text) {
    const OracleErrorOutcome outcome = classifyOracleError(number);
    switch (outcome.action) {
    case OracleErrorAction::Silent:
        return;
    case OracleErrorAction::Warning:
        postWarningText(outcome.error, number, text);
        return;
    // The server's text is replaced by the driver's own message, cut to 256 characters; the Oracle
    // number is kept.
    case OracleErrorAction::CatalogWarning: {
        constexpr std::size_t longestText = 256;
        const CatalogText message = winGetString(OracleConnectionMessage::ResultSetChangeWarning);
        postWarningText(outcome.error, number, message.view().substr(0, longestText));
        return;
    }
    case OracleErrorAction::Error:
        postErrorText(outcome.error, number, text);
        return;
    }
}

// Returns the number of the record handled last, or 0 when there was none. Records that post
// nothing, such as 1405 or one with empty text, still count.
std::int32_t Or8Connection::reportTtcErrors() {
    std::int32_t last = 0;
    if (!ttcErrors_) {
        return last;
    }
    while (TTCError* const error = ttcErrors_->getLatestError()) {
        // A server error carries its Oracle number unsigned in the native error; the engine's own failures carry
        // only their status.
        const std::int32_t number = error->nativeError != 0 ? error->nativeError : error->status;
        std::u16string text = error->getText();
        if (!text.empty()) {
            ignoreOutcome(translateToDriverW(text));
            // Tested first, so while connecting even a number that is otherwise silent is posted,
            // as UnableToConnect.
            if (error->connectFailure) {
                postErrorText(Error::UnableToConnect, number, text);
            } else if (error->nativeError != 0) {
                mapOracleError(number, text);
            } else {
                postErrorText(engineStatusError(*error), number, text);
            }
        }
        last = number;
        // The loop ends only because each pass removes the record it read; `error` must not be
        // used after this.
        ttcErrors_->dropLatestError();
    }
    return last;
}

// Success, ServerResultMissing and ReadFailed return their status at once, with nothing posted and
// any records left in place. Other failures return a record's number, or the status if that number
// is 0.
std::int32_t Or8Connection::checkTtcResult(TTCStatus status) {
    if (!failed(status) || status == TTCStatus::ServerResultMissing || status == TTCStatus::ReadFailed) {
        return statusValue(status);
    }
    std::int32_t last = reportTtcErrors();
    if (last == 0 && ttcErrors_) {
        // A failure that the engine left unrecorded still reaches the application, by its status.
        ttcErrors_->record(status);
        last = reportTtcErrors();
    }
    return last != 0 ? last : statusValue(status);
}

// The old cursor is destroyed first, so `cursor` is empty after any failure. The new one is handed
// over only once its buffers are attached.
Status Or8Connection::newTtcCursor(std::unique_ptr<TTCStmt>& cursor) {
    cursor.reset();
    if (!session_) {
        return fail(Error::ConnectionNotOpen);
    }
    auto created = std::make_unique<TTCStmt>(*session_, &timeouts_);
    if (const TTCStatus attached = created->attachBuffers(); failed(attached)) {
        // Called for the diagnostics it posts; the number is not needed, as the caller gets only
        // Failed.
        ignoreOutcome(checkTtcResult(attached));
        return Status::Failed;
    }
    cursor = std::move(created);
    return Status::Ok;
}

// An empty cursor counts as freed, so repeated calls are harmless. If closing fails, the release
// is not tried, and after either failure the caller still owns the statement.
Status Or8Connection::freeTtcCursor(std::unique_ptr<TTCStmt>& cursor) {
    if (!cursor) {
        return Status::Ok;
    }
    if (failed(cursor->closeResultSet()) || failed(cursor->releaseCursor())) {
        return Status::Failed;
    }
    cursor.reset();
    return Status::Ok;
}

} // namespace vantorel
