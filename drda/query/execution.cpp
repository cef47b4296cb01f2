// Executing: a statement is prepared in the chain of its first execution, a query opens its cursor, any other
// statement runs as EXCSQLSTT (or, without parameters from SQLExecDirect, as EXCSQLIMM), a parameter array goes as
// one chain of rows, and a batch as one chain of all its statements.

#include "drda/connection/connection.h"
#include "drda/query/prepare_form.h"
#include "drda/query/statement.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/descriptor/implementation_descriptor.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The reply processing of an open stops behind the result's description, before the query data.
constexpr std::uint32_t describeOnlyMode = 3;
constexpr std::uint32_t normalMode = 0;
/// A procedure's result sets follow the call's reply.
constexpr std::uint32_t procedureResultsMode = 1;

bool isMidraLevel12Or13(const ServerProfile& profile) {
    return profile.isMidra() && (profile.levelCode == 12 || profile.levelCode == 13);
}

/// Whether a value bound as fixed or varying text goes as a LOB, being longer than a varying value can be. A server
/// takes a LOB into a column of any text type by its own rules, and some cut one that is a character too long for its
/// column without a word.
bool sendsVaryingTextAsLob(const DrdaStatementRequest& request) {
    const auto slots = request.descriptors.slots();
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const DrdaDescriptor* const descriptor = slots[index];
        if (descriptor == nullptr || descriptor->isNull) {
            continue;
        }
        switch (descriptor->boundSqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            break;
        default:
            continue;
        }
        const std::uint8_t plain = fdocaPlainCode(descriptor->drdaType);
        if (plain == fdocaCode(FdocaType::Clob) || plain == fdocaCode(FdocaType::Dbclob)) {
            return true;
        }
    }
    return false;
}

SQLUSMALLINT odbcStatusOf(std::uint16_t rowStatus) {
    switch (static_cast<DrdaRowStatus>(rowStatus)) {
    case DrdaRowStatus::Failed:
        return SQL_PARAM_ERROR;
    case DrdaRowStatus::SucceededWithInfo:
        return SQL_PARAM_SUCCESS_WITH_INFO;
    default:
        return SQL_PARAM_SUCCESS;
    }
}

} // namespace

ReplyWait NRQStatement::replyWait() const {
    return options.asyncEnable ? ReplyWait::Poll : ReplyWait::Full;
}

Status NRQStatement::reportInterruption(Status status) {
    if (failed(status)) {
        // The server answers an interrupted request with an error of its own; the application learns why.
        if (cancel_.timedOut()) {
            return fail(Error::Timeout);
        }
        if (isCancelled()) {
            return fail(Error::OperationCanceled);
        }
    }
    return status;
}

void NRQStatement::clearArrayState() {
    execute_.rowStatus.clear();
    execute_.rowResults.clear();
    execute_.rowTotal = 0;
    execute_.currentRow = 0;
    execute_.perRowErrors = false;
}

Status NRQStatement::executeStatement() {
    run_.lobRewriteDone = false;
    return reportInterruption(runExecution());
}

Status NRQStatement::runExecution() {
    if (preparedForm_.isBatch) {
        return executeBatch();
    }
    if (apd().arraySize < 2) {
        clearArrayState();
    }
    if (run_.replyPending) {
        bool arrived = false;
        RETURN_IF_FAILED(receivePending(arrived));
        return !arrived ? Status::Ok : preparedForm_.isQuery ? finishQuery() : finishOther();
    }
    const PrepareForm form = executionPrepareForm(getParamCount());
    return preparedForm_.isQuery ? executeQuery(form) : executeOther(form);
}

Status NRQStatement::receivePending(bool& arrived) {
    bool nothing = false;
    RETURN_IF_FAILED(currentRequest().readBuffer.receiveReply(ReplyWait::Poll, &nothing));
    arrived = !nothing;
    if (!arrived) {
        // The call stays suspended until a later one finds the reply.
        resume.suspend();
        return Status::Ok;
    }
    run_.replyPending = false;
    resume.resume();
    return Status::Ok;
}

NRQStatement::PrepareForm NRQStatement::executionPrepareForm(SQLUSMALLINT parameterCount) {
    if (!(parameterCount == 0 || params.rowsWritten <= 1) || !(!preparedForm_.described || preparedForm_.reprepare)) {
        return PrepareForm::None;
    }
    const ServerProfile& profile = session().profile;
    // Where the server describes input, a statement with parameters is described before its values go out, so that
    // each value is converted into the type of its parameter, with that type's range: a server's own conversion of a
    // value in the type of its binding refuses some that ODBC converts. Any other first execution goes out as one
    // chain, its prepare ahead of its command, in one round trip. Text bound as varying that must go as a LOB is
    // described first wherever the server can: the description gives its column's length, against which the value
    // is checked, where the server would take the LOB into a shorter column by its own rules.
    const bool describesInput =
        parameterCount > 0 && profile.describeInput &&
        (describesInputAtPrepare(profile) || (!execute_.isCall && sendsVaryingTextAsLob(currentRequest())));
    if (preparedForm_.isQuery) {
        return describesInput ? PrepareForm::WithDescribe : PrepareForm::InChain;
    }
    if (execute_.isCall) {
        if (!profile.preparedCall) {
            return PrepareForm::None;
        }
        return describesInput ? PrepareForm::WithDescribe : PrepareForm::InChain;
    }
    if (describesInput || isMidraLevel12Or13(profile)) {
        return PrepareForm::WithDescribe;
    }
    if (parameterCount == 0 && preparedForm_.executeImmediate) {
        return PrepareForm::None;
    }
    preparedForm_.executeImmediate = false;
    emptyWriter();
    return PrepareForm::InChain;
}

Status NRQStatement::writePrepare(DrdaStatementRequest& request) {
    const bool query = &request == &query_;
    RETURN_IF_FAILED(request.writePrepareRequest(text_, true, request.prepareChain(true, false), query));
    RETURN_IF_FAILED(request.sendAndReceive());
    return request.processReply();
}

void NRQStatement::dropUnsentChain(PrepareForm form) {
    emptyWriter();
    if (form == PrepareForm::InChain) {
        preparedForm_.reprepare = true;
    }
}

Status NRQStatement::sendExecution(DrdaStatementRequest& request) {
    bool nothing = false;
    RETURN_IF_FAILED(request.sendAndReceive(replyWait(), &nothing));
    if (nothing) {
        run_.replyPending = true;
        resume.suspend();
    }
    return Status::Ok;
}

Status NRQStatement::executeQuery(PrepareForm form) {
    if (form == PrepareForm::WithDescribe) {
        RETURN_IF_FAILED(writePrepare(query_));
    }
    if (form != PrepareForm::None) {
        preparedForm_.reprepare = false;
    }
    // Only a prepare chained ahead of the open puts a description into its reply, and only there may the first
    // reading stop at it. Without one the reading stops at the first query block: read on, it would pass over the
    // LOB values that follow the first row.
    run_.openReplyDescribes = !session().profile.isHostra() && form == PrepareForm::InChain;
    query_.requestMode = run_.openReplyDescribes ? describeOnlyMode : normalMode;
    // A prepare in the chain goes ahead of the open, the two described as one chain.
    const Status written = form == PrepareForm::InChain ? query_.writePrepareAndExecution(text_, true)
                                                        : query_.writeExecuteRequest(nullptr, false, false);
    if (failed(written)) {
        dropUnsentChain(form);
        return written;
    }
    RETURN_IF_FAILED(sendExecution(query_));
    return run_.replyPending ? Status::Ok : finishQuery();
}

Status NRQStatement::finishQuery() {
    const bool hostra = session().profile.isHostra();
    RETURN_IF_FAILED(query_.processReply());
    currentResultSet_ = query_.firstResultSet.get();
    if (currentResultSet_ != nullptr) {
        query_.requestMode = normalMode;
    }
    if (!preparedForm_.described) {
        RETURN_IF_FAILED(describeColumns());
    }
    if (!hostra && currentResultSet_ != nullptr) {
        // A character LOB column comes back as long character data instead. The rewrite runs once and only when it
        // changed the text: a LOB that it leaves as it is (a DBCLOB) is read from the open result.
        if (!run_.lobRewriteDone && currentResultSet_->findLobColumn()) {
            run_.lobRewriteDone = true;
            bool changed = false;
            RETURN_IF_FAILED(castLobColumns(run_.openReplyDescribes, changed));
            if (changed) {
                // The new text is prepared in the chain of its open, the two described as one chain.
                preparedForm_.described = false;
                return executeQuery(PrepareForm::InChain);
            }
        }
        if (run_.openReplyDescribes) {
            // Up to the first query block.
            RETURN_IF_FAILED(query_.processReply());
        }
    }
    run_.openReplyDescribes = false;
    run_.executed = true;
    return Status::Ok;
}

Status NRQStatement::executeOther(PrepareForm form) {
    const bool immediate =
        form == PrepareForm::None && preparedForm_.executeImmediate && getParamCount() == 0 && !execute_.isCall;
    if (form == PrepareForm::WithDescribe) {
        RETURN_IF_FAILED(writePrepare(execute_));
    }
    if (form != PrepareForm::None) {
        preparedForm_.reprepare = false;
    }
    execute_.currentRow = params.rowsWritten > 0 ? params.rowsWritten - 1 : 0;
    const Status written = immediate                      ? execute_.writeExecuteImmediate(text_)
                           : form == PrepareForm::InChain ? execute_.writePrepareAndExecution(text_, false)
                                                          : execute_.writeExecuteRequest(nullptr, false, false);
    if (failed(written)) {
        // A value that cannot be written leaves nothing of this execution behind for the next request to carry,
        // and a prepare that went with it is made again. No row of an array went out: the last one was refused.
        if (params.rowsWritten > 1 && params.lastSentSet) {
            execution.refusedSet = *params.lastSentSet;
        }
        dropUnsentChain(form);
        return written;
    }
    const Status sent = sendExecution(execute_);
    execute_.currentRow = 0;
    if (std::exchange(run_.arrayPrepareInChain, false) && succeeded(sent)) {
        preparedForm_.reprepare = false;
    }
    RETURN_IF_FAILED(sent);
    return run_.replyPending ? Status::Ok : finishOther();
}

Status NRQStatement::finishOther() {
    const std::size_t rows = execute_.rowTotal;
    // The choice of single-row commands was this execution's only.
    execute_.multiRowInputOff = false;
    if (failed(execute_.processReply())) {
        if (rows > 1 && ipd().arrayStatusPtr != nullptr) {
            std::fill_n(ipd().arrayStatusPtr, rows, SQLUSMALLINT{SQL_PARAM_DIAG_UNAVAILABLE});
        }
        if (ZoError* last = ZoErrorKeeper::getLastError()) {
            last->setRowNumber(-1);
        }
        if (execute_.isCall && connection_.attributes.autocommit && session().profile.preparedCall) {
            ignoreOutcome(connection_.endTransaction(TransactionEnd::Rollback));
        }
        return Status::Failed;
    }
    currentResultSet_ = execute_.firstResultSet.get();
    if (execute_.isCall) {
        return finishCall();
    }
    if (!preparedForm_.described) {
        RETURN_IF_FAILED(describeColumns());
    }
    if (getParamCount() > 0 && rows > 1) {
        RETURN_IF_FAILED(finishArray());
    }
    run_.executed = true;
    return Status::Ok;
}

Status NRQStatement::finishCall() {
    RETURN_IF_FAILED(returnOutputParameters());
    if (currentResultSet_ == nullptr && connection_.attributes.autocommit) {
        RETURN_IF_FAILED(connection_.endTransaction(TransactionEnd::Commit));
    }
    return describeColumns();
}

Status NRQStatement::finishArray() {
    if (std::ranges::find(execute_.rowStatus, static_cast<std::uint16_t>(DrdaRowStatus::RunAgain)) !=
        execute_.rowStatus.end()) {
        RETURN_IF_FAILED(execute_.reexecute());
    }
    const std::size_t rows = std::min<std::size_t>(execute_.rowTotal, execute_.rowStatus.size());
    const auto isFailed = [](std::uint16_t status) {
        return status == static_cast<std::uint16_t>(DrdaRowStatus::Failed);
    };
    // The framework puts each sent row's status on its own set, and leaves an ignored set unused.
    if (SQLUSMALLINT* statuses = ipd().arrayStatusPtr) {
        for (std::size_t row = 0; row < rows; ++row) {
            statuses[row] = odbcStatusOf(execute_.rowStatus[row]);
        }
        const bool allFailed = std::all_of(execute_.rowStatus.begin(), execute_.rowStatus.begin() + rows, isFailed);
        return rows > 1 && allFailed ? Status::Failed : Status::Ok;
    }
    return std::any_of(execute_.rowStatus.begin(), execute_.rowStatus.begin() + rows, isFailed) ? Status::Failed
                                                                                                : Status::Ok;
}

Status NRQStatement::writeArrayRow(std::uint32_t row) {
    bool prepareInChain = false;
    if (row == 0) {
        RETURN_IF_FAILED(prepareArray(prepareInChain));
        RETURN_IF_FAILED(beginArray());
    }
    execute_.currentRow = row;
    if (!prepareInChain) {
        return execute_.writeExecuteRequest(nullptr, true, false);
    }
    // The prepare goes ahead of the first row, the two described as one chain. Its reply is no row's.
    RETURN_IF_FAILED(execute_.writePrepareAndExecution(text_, false, true));
    execute_.rowContinues = true;
    run_.arrayPrepareInChain = true;
    return Status::Ok;
}

Status NRQStatement::prepareArray(bool& inChain) {
    inChain = false;
    run_.arrayPrepareInChain = false;
    if (preparedForm_.described && !preparedForm_.reprepare) {
        return Status::Ok;
    }
    // As for a single row: where the server describes input, the description comes in a round trip of its own
    // before the first row is written. Reading it converts the first row's values again, by the description, and
    // every later row's values are converted by it as they arrive. Its replies are no row's: the rows are counted
    // after it.
    if (describesBeforeValues()) {
        RETURN_IF_FAILED(writePrepare(execute_));
        preparedForm_.reprepare = false;
    } else {
        inChain = true;
    }
    result.columnCount = 0;
    result.described = true;
    return Status::Ok;
}

bool NRQStatement::describesBeforeValues() const {
    const ServerProfile& profile = session().profile;
    return describesInputAtPrepare(profile) || isMidraLevel12Or13(profile);
}

Status NRQStatement::beginArray() {
    const std::uint32_t sets = engineOwner_.parameterSetSize();
    if (sets <= 1) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        execute_.rowStatus.assign(sets, static_cast<std::uint16_t>(DrdaRowStatus::Unknown));
        execute_.rowResults.assign(sets, 0);
        return Status::Ok;
    }));
    const ServerProfile& profile = session().profile;
    execute_.perRowErrors =
        preparedForm_.isQuery || execute_.isCall || !profile.multiRowInput || !atomicParameterArrays_;
    // A multi-row command runs its rows as one unit: rows that must not stand or fall together go as commands of
    // their own.
    execute_.multiRowInputOff = !atomicParameterArrays_;
    execute_.currentRow = 0;
    execute_.rowTotal = sets;
    return Status::Ok;
}

Status NRQStatement::describeResultSet() {
    if (preparedForm_.described) {
        return Status::Ok;
    }
    if (preparedForm_.isBatch) {
        return describeBatch();
    }
    const ServerProfile& profile = session().profile;
    if (execute_.isCall && !profile.preparedCall) {
        result.columnCount = 0;
        result.described = true;
        return Status::Ok;
    }
    DrdaStatementRequest& request = currentRequest();
    const bool withDescribe = preparedForm_.isQuery ? getParamCount() > 0 && profile.describeInput
                                                    : profile.describeInput || isMidraLevel12Or13(profile);
    RETURN_IF_FAILED(
        request.writePrepareRequest(text_, true, request.prepareChain(withDescribe, false), preparedForm_.isQuery));
    RETURN_IF_FAILED(request.sendAndReceive());
    RETURN_IF_FAILED(request.processReply());
    currentResultSet_ = request.firstResultSet.get();
    RETURN_IF_FAILED(describeColumns());
    if (preparedForm_.isQuery && !profile.isHostra() && currentResultSet_ != nullptr &&
        currentResultSet_->findLobColumn()) {
        bool changed = false;
        RETURN_IF_FAILED(castLobColumns(false, changed));
        if (changed) {
            RETURN_IF_FAILED(query_.writePrepareRequest(text_, true, query_.prepareChain(false, false), true));
            RETURN_IF_FAILED(query_.sendAndReceive());
            RETURN_IF_FAILED(query_.processReply());
            currentResultSet_ = query_.firstResultSet.get();
        }
    }
    return Status::Ok;
}

Status NRQStatement::getRowCount(SQLLEN& count) {
    if (preparedForm_.isBatch) {
        const NrqBatchNode* node = batch_.current();
        count = node != nullptr && node->affectsRows ? static_cast<SQLLEN>(node->element.rowCount) : 0;
        return Status::Ok;
    }
    if (preparedForm_.isQuery) {
        count = static_cast<SQLLEN>(query_.rowCount);
        return Status::Ok;
    }
    if (execute_.perRowErrors && !execute_.rowResults.empty()) {
        SQLLEN total = 0;
        for (std::size_t row = 0; row < execute_.rowResults.size() && row < execute_.rowStatus.size(); ++row) {
            const SQLUSMALLINT status = odbcStatusOf(execute_.rowStatus[row]);
            if (status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO) {
                total += static_cast<SQLLEN>(execute_.rowResults[row]);
            }
        }
        count = total;
        return Status::Ok;
    }
    count = static_cast<SQLLEN>(execute_.rowCount);
    return Status::Ok;
}

} // namespace vantorel
