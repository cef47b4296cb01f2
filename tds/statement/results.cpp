// Walking a reply from one result to the next.

#include "framework/connection/connection.h"
#include "framework/descriptor/application_descriptor.h"
#include "support/text/decimal.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/numeric_readers.h"
#include "tds/statement/statement.h"

namespace vantorel {

/// What a walk of the reply has met so far, from the token at hand to its next stop.
enum class ReplyWalkStep : std::uint8_t {
    /// Nothing that the current result reports has passed yet.
    Reading,
    /// A statement has ended with a count or a message: a DONEPROC behind a SELECT then passes over its procedure's
    /// end instead of stopping there.
    StatementReported,
    /// A row, or the description of a result that the next SQLMoreResults presents, is at hand.
    AtRows,
    /// The walk has reached the boundary of a result, or the reply has ended.
    AtBoundary,
};

/// The one state of a walk of the reply (`SswpStatement::walkResults`).
struct TdsReplyWalk {
    ReplyWalkStep step = ReplyWalkStep::Reading;
    /// The count of the last statement that reported one; it becomes the result's count where the walk ends without
    /// one of its own.
    std::int64_t savedCount = SswpStatement::noRowCount;

    bool goesOn() const { return step == ReplyWalkStep::Reading || step == ReplyWalkStep::StatementReported; }
};

Status SswpStatement::sendRequest() {
    if (options.queryTimeout != 0) {
        engine_->useQueryTimeout(options.queryTimeout);
    }
    RETURN_IF_FAILED(requestWriter().endMessage());
    return tdsBeginReply(*this);
}

Status SswpStatement::sendAndProcess() {
    Status status = sendRequest();
    if (succeeded(status)) {
        status = processResults();
    }
    engine_->useConnectionTimeout();
    return status;
}

Status SswpStatement::runBatch(std::u16string_view batch) {
    RETURN_IF_FAILED(startRequest(TdsPacketType::SqlBatch));
    RETURN_IF_FAILED(requestWriter().appendUtf16(batch));
    const Status status = sendAndProcess();
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::runOwnQuery(std::u16string_view batch) {
    // A ROWCOUNT that an application's statement left on the session would cut the rows short.
    RETURN_IF_FAILED(bringRowCountTo(0));
    return runBatch(batch);
}

Status SswpStatement::processResults() {
    return walkResults(false);
}

Status SswpStatement::walkResults(bool errorMet) {
    TdsReplyWalk walk;
    // A DONE with its error bit but no ERROR before it tells of a cancel.
    reply.errorSeen = errorMet;
    reply.infoSeen = reply.newResult = false;
    reply.rowCount = noRowCount;
    while (walk.goesOn() && token() != 0) {
        RETURN_IF_FAILED(walkToken(walk));
    }
    return finishWalk(walk);
}

Status SswpStatement::walkToken(TdsReplyWalk& walk) {
    const std::uint8_t at = token();
    if (isResultRowToken(at) || isToken(at, TdsToken::AltRow)) {
        rows.resultsConsumed = false;
        walk.step = ReplyWalkStep::AtRows;
        return Status::Ok;
    }
    if (isToken(at, TdsToken::Done) || isToken(at, TdsToken::DoneInProc)) {
        rows.resultsConsumed = true;
        RETURN_IF_FAILED(processToken());
        walkPastDone(walk);
        return Status::Ok;
    }
    if (isToken(at, TdsToken::DoneProc)) {
        return walkPastDoneProc(walk);
    }
    if (isToken(at, TdsToken::ColMetadata)) {
        return walkIntoDescription(walk);
    }
    return processToken();
}

void SswpStatement::walkPastDone(TdsReplyWalk& walk) {
    const std::uint16_t command = reply.doneCommand;
    const bool odbc2CallCount = connection().conversion.odbc2 && isDataChangeCommand(command) && isCallText();
    if (odbc2CallCount) {
        // ODBC 2 applications take a call's row count as that of the call, not of the statements inside it.
        reply.rowCount = noRowCount;
    } else if (reply.rowCount != noRowCount) {
        if (params.flags.multipleResults) {
            walk.step = ReplyWalkStep::AtBoundary;
            return;
        }
        walk.savedCount = reply.rowCount;
        reply.rowCount = noRowCount;
    }
    if (hasDoneStatus(reply.doneStatus, TdsDoneStatus::Count) || reply.errorSeen || reply.infoSeen) {
        walk.step = ReplyWalkStep::StatementReported;
    }
    if (reply.afterRows && isCommand(command, TdsDoneCommand::Select) && apd().arraySize <= 1) {
        reply.afterRows = false;
        walk.step = ReplyWalkStep::AtBoundary;
    }
    if (params.flags.multipleResults && (isCommand(command, TdsDoneCommand::ProcedureStatus) ||
                                         isCommand(command, TdsDoneCommand::ProcedureEnd) || reply.newResult)) {
        walk.step = ReplyWalkStep::AtBoundary;
    }
}

Status SswpStatement::walkPastDoneProc(TdsReplyWalk& walk) {
    rows.resultsConsumed = true;
    const bool afterSelect =
        isCommand(reply.doneCommand, TdsDoneCommand::Select) && hasDoneStatus(reply.doneStatus, TdsDoneStatus::More);
    const bool passesOver =
        walk.step == ReplyWalkStep::StatementReported && reply.rowCount == noRowCount && afterSelect;
    // A parameter set that failed ends here: the call that reads its reply reports it.
    const bool endsFailedSet = arraySets_.has_value() && reply.errorSeen;
    RETURN_IF_FAILED(processToken());
    if (endsFailedSet) {
        walk.step = ReplyWalkStep::AtBoundary;
    } else if (passesOver) {
        walk.step = reply.replyDone ? ReplyWalkStep::AtBoundary : ReplyWalkStep::Reading;
    } else {
        const bool odbc2Call = connection().conversion.odbc2 && isCallText();
        const bool goesOn = odbc2Call && columnCount() == 0 && reply.rowCount == noRowCount;
        walk.step = goesOn ? walk.step : ReplyWalkStep::AtBoundary;
    }
    return Status::Ok;
}

Status SswpStatement::walkIntoDescription(TdsReplyWalk& walk) {
    // Behind the rows of a result, the next result is the next SQLMoreResults's: a fetch that went on into it would
    // leave its rows to be skipped.
    if ((walk.step == ReplyWalkStep::StatementReported && !rows.resultsConsumed) || reply.afterRows) {
        walk.step = ReplyWalkStep::AtRows;
        return Status::Ok;
    }
    RETURN_IF_FAILED(processToken());
    rows.resultsConsumed = false;
    if (isDoneToken(token())) {
        walk.step = ReplyWalkStep::AtBoundary;
    }
    return Status::Ok;
}

Status SswpStatement::finishWalk(const TdsReplyWalk& walk) {
    const bool countIsSaved = walk.savedCount != noRowCount && reply.rowCount == noRowCount;
    if (!params.flags.multipleResults && (token() == 0 || countIsSaved)) {
        reply.rowCount = walk.savedCount;
        return Status::Ok;
    }
    return closeResultStep();
}

Status SswpStatement::processToken() {
    const bool endsCall = isToken(token(), TdsToken::DoneProc);
    RETURN_IF_FAILED(tdsProcessToken(*this, reader->currentToken));
    if (endsCall && arraySets_) {
        endArraySet();
    }
    return Status::Ok;
}

void SswpStatement::endArraySet() {
    TdsArraySets& sets = *arraySets_;
    // A set that had a result has its status from it, unless an error came behind the result.
    if (!sets.reported || reply.errorSeen) {
        writeArraySetStatus(sets.current);
    }
    sets.failures += reply.errorSeen ? 1 : 0;
    sets.current = nextSentSet(sets.current + 1);
    sets.reported = false;
    reply.infoSeen = false;
    // The server's messages from here on tell the application which set they came from.
    handles.diagnosticRowNumber = sets.current < apd().arraySize ? static_cast<SQLLEN>(sets.current) + 1 : -1;
}

void SswpStatement::reportArraySetResult() {
    if (arraySets_ && arraySets_->current < apd().arraySize) {
        writeArraySetStatus(arraySets_->current);
        arraySets_->reported = true;
    }
}

void SswpStatement::writeArraySetStatus(std::size_t set) {
    SQLUSMALLINT* const statuses = ipd().arrayStatusPtr;
    if (statuses == nullptr || set >= apd().arraySize || statuses[set] == SQL_PARAM_UNUSED) {
        return;
    }
    statuses[set] = reply.errorSeen  ? SQL_PARAM_ERROR
                    : reply.infoSeen ? SQL_PARAM_SUCCESS_WITH_INFO
                                     : SQL_PARAM_SUCCESS;
}

bool SswpStatement::stopsClosingStep() {
    const std::uint8_t at = token();
    if (isToken(at, TdsToken::ReturnStatus) || isToken(at, TdsToken::ReturnValue)) {
        return false;
    }
    if (!isDoneToken(at)) {
        return true;
    }
    // The status's low byte, which holds both bits that matter, is the next byte of the reply.
    if (failed(reader->makeAvailable())) {
        return true;
    }
    const auto status = std::to_integer<std::uint16_t>(reader->available().front());
    if (hasDoneStatus(status, TdsDoneStatus::Count)) {
        return true;
    }
    return isToken(at, TdsToken::DoneInProc) && hasDoneStatus(status, TdsDoneStatus::More) &&
           (status != static_cast<std::uint16_t>(TdsDoneStatus::More) || reply.newResult) &&
           !isCommand(reply.doneCommand, TdsDoneCommand::Declare);
}

Status SswpStatement::closeResultStep() {
    while (token() != 0 && !stopsClosingStep()) {
        if (reader->broken()) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(processToken());
    }
    return reader->broken() ? Status::Failed : Status::Ok;
}

Status SswpStatement::skipRowsToResultEnd() {
    while (token() != 0) {
        const std::uint8_t at = token();
        if (isResultRowToken(at)) {
            rows.isNbcRow = isToken(at, TdsToken::NbcRow);
            reply.columnsRead = 0;
            if (rows.isNbcRow) {
                RETURN_IF_FAILED(readNullBitmap());
            }
            RETURN_IF_FAILED(skipRestOfRow());
        } else if (isToken(at, TdsToken::AltRow)) {
            rows.computeRow = ComputeRowState::AltRowAtHand;
            break;
        } else if (isDoneToken(at)) {
            reply.afterRows = true;
            do {
                RETURN_IF_FAILED(processToken());
            } while ((isDoneToken(token()) || isToken(token(), TdsToken::ReturnStatus)) &&
                     hasDoneStatus(reply.doneStatus, TdsDoneStatus::More) && reply.selectDoneSeen);
            if (hasDoneStatus(reply.doneStatus, TdsDoneStatus::More)) {
                reply.afterRows = false;
            }
            break;
        } else {
            RETURN_IF_FAILED(processToken());
        }
    }
    rows.resultsConsumed = true;
    return Status::Ok;
}

Status SswpStatement::nextResult(bool& noMore) {
    bool described = false;
    const Status status = advanceResult(noMore, described);
    if (!described) {
        // A result that carries only messages, or only a count, has none of the columns of the one before it.
        describeNoColumns();
    }
    return status;
}

Status SswpStatement::advanceResult(bool& noMore, bool& described) {
    noMore = false;
    reply.errorSeen = reply.infoSeen = false;
    if (token() == 0 && !rows.rowEndPending) {
        // The reply is over: what is left on the list belongs to results that the application has moved past.
        errors().clear();
    }
    if (rows.rowEndPending) {
        rows.rowEndPending = false;
        RETURN_IF_FAILED(nextToken());
    }
    reply.newResult = false;
    reply.rowCount = noRowCount;
    if (rows.valuesPending) {
        RETURN_IF_FAILED(skipRestOfRow());
    }
    if (!rows.resultsConsumed && rows.computeRow == ComputeRowState::None) {
        RETURN_IF_FAILED(skipRowsToResultEnd());
    }
    rows.rowEndPending = false;
    reply.columnsRead = 0;
    if (rows.computeRow != ComputeRowState::None) {
        bool presented = false;
        RETURN_IF_FAILED(advanceComputeRows(presented));
        if (presented) {
            described = true;
            return reportNextResult(noMore);
        }
    }
    if ((hasDoneStatus(reply.doneStatus, TdsDoneStatus::More) || isDoneToken(token())) && token() != 0) {
        reply.afterRows = false;
        const Status status = processResults();
        if (failed(status) || reply.errorSeen) {
            return Status::Failed;
        }
    }
    described = reply.newResult;
    return reportNextResult(noMore);
}

void SswpStatement::describeNoColumns() {
    forgetResultDescription();
    result.described = true;
}

Status SswpStatement::reportNextResult(bool& noMore) {
    if (reply.newResult) {
        reportArraySetResult();
        return Status::Ok;
    }
    if (errors().size() != 0) {
        return Status::Ok;
    }
    noMore = reply.rowCount == noRowCount;
    if (noMore) {
        reply.replyDone = true;
        arraySets_.reset();
        // What the statement does next concerns no set of the array.
        handles.diagnosticRowNumber = -1;
    }
    return Status::Ok;
}

std::size_t SswpStatement::nextSentSet(std::size_t from) const {
    const SQLUSMALLINT* const operations = apd().arrayStatusPtr;
    while (from < apd().arraySize && operations != nullptr && operations[from] == SQL_PARAM_IGNORE) {
        ++from;
    }
    return from;
}

Status SswpStatement::getRowCount(SQLLEN& count) {
    // While a server cursor is open, the count is that of its rows, as the server gave it at the open.
    count = hasServerCursor() ? static_cast<SQLLEN>(handles.cursorRowCount) : static_cast<SQLLEN>(reply.rowCount);
    return Status::Ok;
}

Status SswpStatement::sendCatalogRequest(bool /*noRetry*/, bool scanOnly, bool& errorNoted) {
    errorNoted = false;
    const ErrorMark mark;
    Status status = sendRequest();
    engine_->useConnectionTimeout();
    RETURN_IF_FAILED(status);
    while (token() != 0 && !isResultRowToken(token()) && !(isToken(token(), TdsToken::DoneProc) && !errorNoted)) {
        errorNoted = errorNoted || isToken(token(), TdsToken::Error);
        RETURN_IF_FAILED(processToken());
    }
    if (scanOnly) {
        return Status::Ok;
    }
    if (!errorNoted) {
        installOctetLengthReaders();
        return Status::Ok;
    }
    // A catalog procedure that fails, as for a catalog that does not exist, gives an empty result.
    mark.removeSince();
    reply.errorSeen = reply.infoSeen = false;
    return runBatch(u"SELECT 1 WHERE 0 = 1");
}

void SswpStatement::installOctetLengthReaders() {
    // CHAR_OCTET_LENGTH follows from DATA_TYPE and the column's size, as OctetSizeCalculation asks.
    const SQLUSMALLINT shift = catalogColumns == CatalogColumns::ProcedureColumns ? 1 : 0;
    constexpr SQLUSMALLINT dataTypeColumn = 5;
    constexpr SQLUSMALLINT octetLengthColumn = 16;
    if (engine_->engineOptions.octetSizeCalculation == 0 || catalogColumns == CatalogColumns::None ||
        columnCount() < octetLengthColumn + shift) {
        return;
    }
    SswpIRDRecord& octets = column(octetLengthColumn + shift);
    DataReader* const dataType = column(dataTypeColumn + shift).value.reader.get();
    if (dataType != nullptr && octets.value.reader != nullptr) {
        octets.value.reader = std::make_unique<IntN4OctetCalc>(*this, octets, *dataType);
    }
}

std::u16string SswpStatement::buildRowCountText(std::int32_t& newRowCount) {
    const std::int32_t current = engine_->sessionRowCount;
    std::int32_t wanted = 0;
    if (params.flags.needsRowCount || engine_->statementOptions.maxRowsLimitsUpdates) {
        wanted = maxRows;
    }
    newRowCount = wanted;
    if (wanted == current) {
        return {};
    }
    return u"SET ROWCOUNT " + std::u16string(DecimalTextW(wanted).view()) + u" ";
}

Status SswpStatement::applyRowCount() {
    std::int32_t wanted = 0;
    const std::u16string batch = buildRowCountText(wanted);
    if (batch.empty()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(runBatch(batch));
    recordRowCount(wanted);
    return Status::Ok;
}

Status SswpStatement::bringRowCountTo(std::int32_t limit) {
    if (engine_->sessionRowCount == limit) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(runBatch(u"SET ROWCOUNT " + std::u16string(DecimalTextW(limit).view()) + u" "));
    recordRowCount(limit);
    return Status::Ok;
}

} // namespace vantorel
