// The statement object: its making, the end of its results and of its server state, cancelling, the results of a
// procedure call's REF CURSORs, and the hooks by which the framework asks about parameters.

#include "oracle/statement/statement.h"

#include "framework/convert/bulk_types.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/parameter_types.h"
#include "support/stream/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

/// The name of the column of a result that a procedure's unopened REF CURSOR stands for.
constexpr std::u16string_view noResultsColumn = u"No Results";
/// The Oracle error of a REF CURSOR that the procedure never opened.
constexpr std::u16string_view cursorNeverOpened = u"ORA-24338";

bool lastErrorContains(std::u16string_view text) {
    const ZoError* last = ZoErrorKeeper::getLastError();
    return last != nullptr && last->getErrorTextW().find(text) != std::u16string_view::npos;
}

} // namespace

Or8Statement::Or8Statement(Or8Connection& connection) : BaseStatement(connection), oracle_(&connection) {
    timeouts_.querySeconds = static_cast<std::uint32_t>(options.queryTimeout);
    timeouts_.interruptSeconds = static_cast<std::uint32_t>(std::max(options.interruptTimeout, 0));
}

Or8Statement::~Or8Statement() {
    // The framework resets a statement with `StatementEnd::Drop` before it deletes it; what a failed reset left is
    // given up here without a word to the server.
    call.slots.clear();
    call.parkedCursor.reset();
}

std::unique_ptr<BaseIRD> Or8Statement::createIRD() {
    return makeDescriptor<Or8IRD>(connection(), *this);
}

std::unique_ptr<BaseIPD> Or8Statement::createIPD() {
    return makeDescriptor<Or8IPD>(connection(), *this);
}

std::unique_ptr<BaseCofC> Or8Statement::createCofC() {
    return std::make_unique<Or8CofC>(connection());
}

Status Or8Statement::setReadBufferTarget(BaseConnection& replacement) {
    RETURN_IF_FAILED(BaseStatement::setReadBufferTarget(replacement));
    dropLostSessionState();
    // Cursors are made on the replacement's session from now on.
    oracle_ = &static_cast<Or8Connection&>(replacement);
    return Status::Ok;
}

void Or8Statement::dropLostSessionState() {
    // The server numbers of the lost session's cursors mean nothing to another server: each cursor is forgotten, not
    // closed. Only the lost connection's own lists hear of them, which go with it.
    const auto forget = [](std::unique_ptr<TTCStmt>& lost) {
        if (lost) {
            lost->cursorId = 0;
            lost.reset();
        }
    };
    call.refCursorCurrent = false;
    for (RefCursorSlot& slot : call.slots) {
        forget(slot.cursor);
    }
    call.slots.clear();
    forget(call.parkedCursor);
    call.description.reset();
    // The columns' locators and defines lie on the cursors that go.
    rows.release();
    for (std::size_t number = 1; number <= ird().count(); ++number) {
        Or8IRDRecord& record = column(number);
        record.detachFromBuffer();
        record.defineEntry = nullptr;
        record.lob.reset();
    }
    binder.reset();
    deferredLobParams.clear();
    if (load) {
        load->forgetLostSession();
    }
    load.reset();
    forget(keyset.cursor);
    keyset.clearRows();
    forget(ttcCursor);
    rows.freeTempLobsOnFetch = false;
    cursorModel = OracleCursorModel::ForwardOnly;
    cache.rowCount = 0;
    cache.bytesUsed = 0;
    noMoreResults = false;
    runState.executedOnce = false;
    describeState.placeholderBinds = false;
    runState.whereCurrentOfBound = false;
    currentOfTarget.reset();
    currentOfName.clear();
}

Status Or8Statement::newTtcCursor(std::unique_ptr<TTCStmt>& made) {
    made.reset();
    if (oracle_->server() == nullptr) {
        return fail(Error::ConnectionNotOpen);
    }
    auto created = std::make_unique<TTCStmt>(*oracle_->server(), &timeouts_);
    if (failed(created->attachBuffers())) {
        ignoreOutcome(oracle_->reportTtcErrors());
        return Status::Failed;
    }
    made = std::move(created);
    return Status::Ok;
}

Status Or8Statement::freeTtcCursor(std::unique_ptr<TTCStmt>& freed) {
    return oracle_->freeTtcCursor(freed);
}

// The REF CURSOR results.

void Or8Statement::restoreOwnCursor() {
    if (!call.parkedCursor) {
        call.refCursorCurrent = false;
        return;
    }
    if (call.refCursorCurrent && ttcCursor) {
        // The REF CURSOR that was the current result goes; the call's own cursor comes back.
        ignoreOutcome(oracle_->freeTtcCursor(ttcCursor));
    }
    call.refCursorCurrent = false;
    ttcCursor = std::move(call.parkedCursor);
}

Status Or8Statement::freeRefCursorSlots() {
    for (RefCursorSlot& slot : call.slots) {
        if (slot.cursor) {
            RETURN_IF_FAILED(oracle_->freeTtcCursor(slot.cursor));
        }
    }
    call.slots.clear();
    call.nextSlot = 0;
    return Status::Ok;
}

Status Or8Statement::presentNoResults() {
    ZoErrorKeeper::clearLastError();
    noMoreResults = true;
    ird().ensureRecord(1);
    Or8IRDRecord& record = column(1);
    record.setType(SQL_DOUBLE);
    record.name = noResultsColumn;
    result.columnCount = 1;
    result.described = true;
    resultColumnCount = 1;
    return Status::Ok;
}

Status Or8Statement::startNextRefCursor(bool& found) {
    found = false;
    if (call.refCursorCurrent && ttcCursor) {
        // The finished result is freed.
        RETURN_IF_FAILED(oracle_->freeTtcCursor(ttcCursor));
        ttcCursor.reset();
    }
    for (; call.nextSlot < call.slots.size(); ++call.nextSlot) {
        RefCursorSlot& slot = call.slots[call.nextSlot];
        if (!slot.cursor) {
            continue;
        }
        if (slot.cursor->cursorId != 0) {
            ttcCursor = std::move(slot.cursor);
            call.refCursorCurrent = true;
            ++call.nextSlot;
            found = true;
            return Status::Ok;
        }
        // A REF CURSOR that the procedure left unopened is no result.
        RETURN_IF_FAILED(oracle_->freeTtcCursor(slot.cursor));
    }
    return Status::Ok;
}

Status Or8Statement::nextResult(bool& noMore) {
    noMore = true;
    if (prepared.callKind == CallEscapeKind::None || !call.hasRefCursors() || call.slots.empty() || !ttcCursor) {
        return Status::Ok;
    }
    bool found = false;
    RETURN_IF_FAILED(startNextRefCursor(found));
    if (!found) {
        restoreOwnCursor();
        return Status::Ok;
    }
    noMore = false;
    result.described = false;
    rows.endOnShortBlock = false;
    noMoreResults = false;
    ird().setDescCount(0);
    resultColumnCount.reset();
    if (failed(setupDefines(true))) {
        if (!lastErrorContains(cursorNeverOpened)) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(presentNoResults());
    }
    rows.bufferRow = 0;
    rows.rowsInBuffer = 0;
    rows.rowsFetched = 0;
    return Status::Ok;
}

void Or8Statement::finishResultsForLobFree() {
    if (!ttcCursor || !ttcCursor->resultOpen || prepared.type != StatementType::Select) {
        return;
    }
    for (;;) {
        bool atEnd = rows.rowsInBuffer == 0;
        while (!atEnd) {
            rows.bufferRow = rows.rowsInBuffer;
            if (failed(fetchRow(atEnd))) {
                ZoErrorKeeper::clearLastError();
                return;
            }
        }
        bool noMore = true;
        if (failed(nextResult(noMore))) {
            ZoErrorKeeper::clearLastError();
            return;
        }
        if (noMore) {
            return;
        }
    }
}

// The end of a result and of the server state.

Status Or8Statement::closeCursor() {
    restoreOwnCursor();
    if (rows.freeTempLobsOnFetch) {
        finishResultsForLobFree();
    }
    cache.bytesUsed = 0;
    cache.rowCount = 0;
    if (!load && ttcCursor && failed(ttcCursor->closeResultSet())) {
        ignoreOutcome(oracle_->reportTtcErrors());
        return Status::Failed;
    }
    bindCounter = 0;
    if (keyset.cursor && failed(keyset.cursor->closeResultSet())) {
        ignoreOutcome(oracle_->reportTtcErrors());
        return Status::Failed;
    }
    if (runningFunction() == SQL_API_SQLCANCEL &&
        (connection().isOdbc2() || state() == StatementState::NeedData || state() == StatementState::MustPutData)) {
        RETURN_IF_FAILED(resetParameters(false));
    }
    if (ora().storeLongsInMemory && resultColumnCount) {
        for (std::size_t number = 1; number <= *resultColumnCount && number <= ird().count(); ++number) {
            Or8IRDRecord& record = column(number);
            if (isLongType(record.oracleType) && record.longSource) {
                record.longSource->freeMemory();
            }
        }
    }
    return Status::Ok;
}

Status Or8Statement::resetStatement(StatementEnd end) {
    const bool force = end == StatementEnd::Drop;
    if (rows.freeTempLobsOnFetch) {
        finishResultsForLobFree();
    }
    deferredLobParams.clear();
    lobColumnParam = false;
    xmlColumnParam = false;
    longColumnParam.reset();
    rows.release();
    for (std::size_t number = 1; number <= ird().count(); ++number) {
        column(number).detachFromBuffer();
        column(number).defineEntry = nullptr;
    }
    restoreOwnCursor();
    if (failed(freeRefCursorSlots()) && !force) {
        return Status::Failed;
    }
    call.description.reset();
    savedSql.reset();
    savedSqlState = SavedTextRestore::None;
    noMoreResults = false;
    runState.clearRetries();
    runState.newlyPrepared = false;
    rows.endOnShortBlock = false;
    runState.executedOnce = false;
    runState.whereCurrentOfBound = false;
    currentOfTarget.reset();
    currentOfName.clear();
    bindCounter = 0;
    keyset.clearRows();
    cursorModel = OracleCursorModel::ForwardOnly;
    cache.rowCount = 0;
    cache.bytesUsed = 0;
    rows.hasLongColumn = false;
    rows.hasUnfetchableColumn = false;
    rows.freeTempLobsOnFetch = false;
    paramSetCount = 0;
    binder.reset();
    load.reset();
    Status status = Status::Ok;
    if (failed(oracle_->freeTtcCursor(ttcCursor))) {
        status = Status::Failed;
        if (force) {
            ttcCursor.reset();
        }
    }
    if (failed(oracle_->freeTtcCursor(keyset.cursor))) {
        status = Status::Failed;
        if (force) {
            keyset.cursor.reset();
        }
    }
    return force ? Status::Ok : status;
}

// Cancelling.

Status Or8Statement::requestCancel() {
    if (oracle_->server() != nullptr && failed(oracle_->server()->sendBreak())) {
        ignoreOutcome(oracle_->reportTtcErrors());
    }
    return Status::Ok;
}

void Or8Statement::cancelExecution() {
    // The running call reads the server's answer to the break and completes the exchange. The break counts as
    // pending before it goes out, so that the running call waits for what follows the answer within the interrupt
    // time-out however soon the answer comes.
    if (TTCServer* session = oracle_->server(); session != nullptr && session->connected) {
        session->breakFromCancel = true;
        session->breakPending = true;
        ignoreOutcome(session->sendBreak());
    }
}

Status Or8Statement::resetAfterError() {
    if (!ttcCursor || !oracle_->server() || !oracle_->server()->breakPending) {
        return Status::Ok;
    }
    if (failed(ttcCursor->recoverAfterBreak(TTCExpectation{}))) {
        ignoreOutcome(oracle_->reportTtcErrors());
        return Status::Failed;
    }
    return Status::Ok;
}

// Attributes and the framework's questions.

Status Or8Statement::checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    RETURN_IF_FAILED(BaseStatement::checkStmtAttrValue(attribute, value, length));
    timeouts_.querySeconds = static_cast<std::uint32_t>(options.queryTimeout);
    return Status::Ok;
}

void Or8Statement::prepareAttributeBuffer(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength) {
    // Attribute 1048 is read into a buffer of which the first 18 bytes start cleared, whatever the read gives.
    constexpr SQLINTEGER clearedAttribute = 1048;
    constexpr SQLINTEGER clearedBytes = 18;
    if (attribute == clearedAttribute && value != nullptr && bufferLength > 0) {
        std::memset(value, 0, static_cast<std::size_t>(std::min(bufferLength, clearedBytes)));
    }
}

SQLSMALLINT Or8Statement::getBulkTypeCode(const BaseIRDRecord& record) {
    if (static_cast<const Or8IRDRecord&>(record).oracleType == OracleType::TimestampTz) {
        return bulkTypeDateTimeWithZone;
    }
    return BaseStatement::getBulkTypeCode(record);
}

Status Or8Statement::setParamSetCount(std::size_t count) {
    paramSetCount = count;
    return Status::Ok;
}

ParamArrayMode Or8Statement::getParamArrayMode() {
    if (getParamCount() == 0 || kind == OracleStatementKind::ProcedureCall) {
        return ParamArrayMode::SetBySet;
    }
    // A value of a long SQL type goes as a LONG, inline or into a LOB as its target asks, which a whole array of
    // values cannot do: such statements run set by set.
    bool longParameter = false;
    bool floatingParameter = false;
    for (SQLUSMALLINT number = 1; number <= getParamCount(); ++number) {
        const SQLSMALLINT type = getParamRecord(number).type;
        longParameter |= isLongSqlType(type);
        floatingParameter |= type == SQL_FLOAT || type == SQL_REAL || type == SQL_DOUBLE;
    }
    if (!parser.objectName().empty() && !longColumnParam) {
        const bool analyse =
            longParameter || (floatingParameter && ora().floatingPointParameters > 1) || !deferredLobParams.empty();
        if (!analyse || failed(analyseTargetColumns())) {
            longColumnParam = 0;
            lobColumnParam = xmlColumnParam = false;
        }
    }
    if (longParameter || !ora().paramArray || lobColumnParam || xmlColumnParam || longColumnParam.value_or(0) > 0) {
        return ParamArrayMode::SetBySet;
    }
    return ora().treatEmptyAsNull ? ParamArrayMode::WholeArrays : ParamArrayMode::Collected;
}

bool Or8Statement::isLongDataParam(const BaseIPDRecord& parameter, SendMode piece) {
    // The statement's IPD holds only its own records.
    if (const auto& record = static_cast<const Or8IPDRecord&>(parameter);
        record.bindBlock.oracleType != OracleType::None) {
        return isLongType(record.bindBlock.oracleType);
    }
    if (parameter.type == SQL_LONGVARCHAR || parameter.type == SQL_WLONGVARCHAR ||
        parameter.type == SQL_LONGVARBINARY) {
        const auto number = static_cast<std::uint16_t>(parameter.boundParameter);
        return (longColumnParam && *longColumnParam == number) || piece == SendMode::WholeValue;
    }
    return false;
}

} // namespace vantorel
