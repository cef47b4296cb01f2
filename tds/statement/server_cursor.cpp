// Server cursors: opening one through the cursor procedures, fetching its rows by position, naming and closing it.
//
// The server holds the cursor's rows; each sp_cursorfetch returns one rowset of them, which stays in the reply until
// it is read. The row that the application makes current is the first of the server's rowset, or one behind it in
// the same reply, so that WHERE CURRENT OF names the rows that the application sees.

#include "framework/connection/connection.h"
#include "framework/connection/data_pools.h"
#include "tds/connection/connection.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/declarations.h"
#include "tds/params/rpc_request.h"
#include "tds/statement/statement.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vantorel {
namespace {

/// The slots of the values that a cursor procedure returns, in the order of its output arguments.
enum CursorValueSlot : std::size_t { PreparedHandleSlot = 0, CursorHandleSlot = 1, ScrollSlot = 2 };

/// The kinds of a scroll option, without the flags that go with them.
constexpr std::int32_t scrollKindMask = 0x1F;

/// sp_cursorprepare describes the result that the cursor will have.
constexpr std::int32_t prepareWithDescription = 1;

/// EnableScrollableCursors: never, for scrollable types only, also for rowsets of a forward-only type, always.
enum class ScrollableCursors : std::int32_t { Never = 0, ScrollableTypes = 1, WideRowsets = 2, Always = 3 };

constexpr std::int32_t noHandle = -1;

TdsScrollOption scrollOptionFor(SQLULEN cursorType) {
    switch (cursorType) {
    case SQL_CURSOR_KEYSET_DRIVEN:
        return TdsScrollOption::Keyset;
    case SQL_CURSOR_DYNAMIC:
        return TdsScrollOption::Dynamic;
    case SQL_CURSOR_STATIC:
        return TdsScrollOption::Static;
    default:
        return TdsScrollOption::ForwardOnly;
    }
}

/// A concurrency that has no option of its own keeps the one sent before.
std::int32_t concurrencyOptionFor(SQLULEN cursorType, SQLULEN concurrency, std::int32_t previous) {
    if (cursorType == SQL_CURSOR_STATIC) {
        return static_cast<std::int32_t>(TdsCursorConcurrency::StaticReadOnly);
    }
    switch (concurrency) {
    case SQL_CONCUR_READ_ONLY:
        return static_cast<std::int32_t>(TdsCursorConcurrency::ReadOnly);
    case SQL_CONCUR_LOCK:
        return static_cast<std::int32_t>(TdsCursorConcurrency::ScrollLocks);
    case SQL_CONCUR_ROWVER:
        return static_cast<std::int32_t>(TdsCursorConcurrency::OptimisticByRowVersions);
    case SQL_CONCUR_VALUES:
        return static_cast<std::int32_t>(TdsCursorConcurrency::OptimisticByValues);
    default:
        return previous;
    }
}

/// An unnamed integer argument passed by reference, whose value comes back.
Status writeOutputIntParam(TdsNetWriteBuffer& writer, std::int32_t value) {
    constexpr std::uint8_t nameLength = 0;
    constexpr std::uint8_t byReference = 1;
    constexpr std::uint8_t intSize = 4;
    RETURN_IF_FAILED(writer.appendByte(nameLength));
    RETURN_IF_FAILED(writer.appendByte(byReference));
    RETURN_IF_FAILED(writer.appendByte(static_cast<std::uint8_t>(TdsType::IntN)));
    RETURN_IF_FAILED(writer.appendByte(intSize));
    RETURN_IF_FAILED(writer.appendByte(intSize));
    return writer.appendNumber<std::int32_t>(value);
}

/// One sp_cursorfetch call of the request: the cursor's handle, then how to move, to which row, and how many rows.
Status writeFetchCall(TdsParameterHost& host, TdsNetWriteBuffer& writer, RpcCallPlace place, TdsFetchType type,
                      std::int32_t rowNumber, std::int32_t rowCount) {
    RETURN_IF_FAILED(tdsBeginRpcById(host, TdsProcId::CursorFetch, place));
    RETURN_IF_FAILED(tdsWriteIntParam(writer, static_cast<std::int32_t>(type)));
    RETURN_IF_FAILED(tdsWriteIntParam(writer, rowNumber));
    return tdsWriteIntParam(writer, rowCount);
}

bool isKind(std::int32_t option, TdsScrollOption kind) {
    return (option & scrollKindMask) == static_cast<std::int32_t>(kind);
}

} // namespace

bool SswpStatement::usesServerCursor() {
    const auto enable = static_cast<ScrollableCursors>(engine_->statementOptions.enableScrollableCursors);
    const bool isQuery = prepared.type == StatementType::Select || isCallText();
    // A static cursor that the framework keeps on the client needs none on the server.
    if (!isQuery || enable == ScrollableCursors::Never || servesCatalogResult() || usesClientCursor()) {
        return false;
    }
    return options.cursorType != SQL_CURSOR_FORWARD_ONLY || enable == ScrollableCursors::Always ||
           (enable == ScrollableCursors::WideRowsets && options.rowsetSize > 1);
}

std::int32_t SswpStatement::cursorFetchSize(bool forFetch) const {
    auto size = static_cast<std::int32_t>(std::clamp<SQLULEN>(std::max<SQLULEN>(ard().arraySize, options.rowsetSize), 1,
                                                              std::numeric_limits<std::int32_t>::max()));
    // A statement that changes the rows that it reads takes them one rowset at a time.
    const bool mayReadAhead =
        !prepared.hasForUpdate &&
        (forFetch ? isKind(handles.cursorScrollOption, TdsScrollOption::ForwardOnly) : handles.cursorScrollOption == 0);
    if (mayReadAhead) {
        size = std::max(size, static_cast<const SswpConnection&>(connection()).sswp.fetchRowsetSize);
    }
    return size;
}

Status SswpStatement::openServerCursor(TdsProcId procedure) {
    const bool hasParameters = getParamCount() != 0;
    const std::int32_t fetchSize = cursorFetchSize(false);
    std::int32_t scroll = static_cast<std::int32_t>(scrollOptionFor(options.cursorType));
    if (hasParameters && procedure != TdsProcId::CursorExecute) {
        scroll |= tdsParameterizedCursor;
    }
    handles.cursorScrollOption = scroll;
    handles.cursorConcurrencyOption =
        concurrencyOptionFor(options.cursorType, options.concurrency, handles.cursorConcurrencyOption);
    handles.cursorValues.clear();
    // Unknown until the server returns it.
    handles.cursorRowCount = -1;
    handles.cursorProcedure = true;
    // The cursor procedures return no value of the statement's own parameters.
    handles.outputParameters.clear();
    handles.sentParameters.clear();
    handles.outputParameterIndex = 0;
    params.serverCursorMode = procedure;
    serverCursor.currentRow = 0;
    serverCursor.rowsetInReply = false;

    RETURN_IF_FAILED(tdsBeginRpcById(*this, procedure, RpcCallPlace::First));
    return writeCursorArguments(procedure, fetchSize);
}

Status SswpStatement::writeCursorArguments(TdsProcId procedure, std::int32_t fetchSize) {
    TdsNetWriteBuffer& writer = requestWriter();
    const bool hasParameters = getParamCount() != 0;
    std::optional<std::u16string_view> declarations;
    if (hasParameters && params.declarations) {
        declarations = *params.declarations;
    }
    const bool prepares = procedure == TdsProcId::CursorPrepare || procedure == TdsProcId::CursorPrepExec;
    if (prepares) {
        RETURN_IF_FAILED(tdsWriteStringParam(*this, declarations));
    }
    if (procedure != TdsProcId::CursorExecute) {
        RETURN_IF_FAILED(tdsWriteStringParam(*this, params.text.toSend()));
    }
    if (procedure == TdsProcId::CursorPrepare) {
        RETURN_IF_FAILED(tdsWriteIntParam(writer, prepareWithDescription));
    }
    RETURN_IF_FAILED(writeOutputIntParam(writer, handles.cursorScrollOption));
    RETURN_IF_FAILED(writeOutputIntParam(writer, handles.cursorConcurrencyOption));
    if (procedure == TdsProcId::CursorPrepare) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(writeOutputIntParam(writer, fetchSize));
    if (!hasParameters) {
        return Status::Ok;
    }
    if (procedure == TdsProcId::CursorOpen) {
        RETURN_IF_FAILED(tdsWriteStringParam(*this, declarations));
    }
    return tdsWriteBoundParams(*this);
}

Status SswpStatement::readCursorReply() {
    // The description has come; behind it are the returned handle and options, and the end of the call.
    while (token() != 0 && !reply.replyDone && !isResultRowToken(token())) {
        RETURN_IF_FAILED(processToken());
    }
    return Status::Ok;
}

Status SswpStatement::executeServerCursor() {
    // A statement that the server prepared without a cursor is released, as the cursor's preparation replaces it.
    if (handles.serverHandleHeld) {
        RETURN_IF_FAILED(closeServerHandle());
    }
    RETURN_IF_FAILED(releaseServerHandles());
    RETURN_IF_FAILED(applyRowCount());
    if (getParamCount() != 0) {
        RETURN_IF_FAILED(buildParamDeclarations(*this));
    }
    const TdsProcId procedure = serverCursor.preparedHandle != 0      ? TdsProcId::CursorExecute
                                : origin == StatementOrigin::Prepared ? TdsProcId::CursorPrepExec
                                                                      : TdsProcId::CursorOpen;
    if (failed(openServerCursor(procedure))) {
        return abandonRequest();
    }
    Status status = sendRequest();
    if (succeeded(status)) {
        status = processResults();
    }
    // A server that runs the statement without a cursor says so; its results are then ordinary ones, and the values
    // of the cursor's arguments come at the end of its reply, where they are still expected.
    if (succeeded(status) && !reply.errorSeen && !handles.cursorProcedure) {
        engine_->useConnectionTimeout();
        params.serverCursorMode = TdsProcId::None;
        return Status::Ok;
    }
    const bool opened = succeeded(status) && !reply.errorSeen;
    if (opened) {
        status = readCursorReply();
    }
    engine_->useConnectionTimeout();
    if (procedure == TdsProcId::CursorPrepExec && handles.cursorValues.size() > PreparedHandleSlot) {
        serverCursor.preparedHandle = handles.cursorValues[PreparedHandleSlot];
    }
    // The cursor's handle is no prepared statement, which sp_unprepare would release.
    handles.serverHandleHeld = false;
    handles.handleExpected = false;
    // The values are stored in slots that exist from the first one on, so what arrived is counted by the position.
    if (failed(status) || reply.errorSeen || handles.cursorValueIndex <= ScrollSlot) {
        handles.cursorScrollOption = 0;
        handles.serverHandle = noHandle;
        params.serverCursorMode = TdsProcId::None;
        return failed(status) || reply.errorSeen ? Status::Failed : fail(Error::General);
    }
    serverCursor.open = true;
    serverCursor.grantedScroll = handles.cursorValues[ScrollSlot];
    serverCursor.lastFetchStatus = SQL_ROW_NOROW;
    RETURN_IF_FAILED(cacheCursorLongValues());
    return nameServerCursor();
}

Status SswpStatement::cacheCursorLongValues() {
    // A row's state comes behind its long values, so these cannot wait in the reply until they are asked for.
    for (std::size_t number = 1; number <= columnCount(); ++number) {
        TdsValueFields& value = column(number).value;
        if (!value.isLong) {
            continue;
        }
        if (!value.longDataSink) {
            SinkHandle sink = pools().acquireSink(SinkKind::TmpFile);
            if (!sink) {
                return Status::Failed;
            }
            value.longDataSink = std::move(sink).as<ZoTmpFileSink>();
        }
        value.cachedInEveryMode = true;
    }
    return Status::Ok;
}

Status SswpStatement::onFetch(SQLSMALLINT /*orientation*/, SQLLEN /*offset*/) {
    // The server counted the rows of a keyset or static cursor when it opened it, so the last rows need no search.
    const bool knowsItsRows = isKind(serverCursor.grantedScroll, TdsScrollOption::Keyset) ||
                              isKind(serverCursor.grantedScroll, TdsScrollOption::Static);
    if (hasServerCursor() && knowsItsRows && handles.cursorRowCount >= 0 && !cursor.resultRowCount) {
        cursor.resultRowCount = handles.cursorRowCount;
    }
    return Status::Ok;
}

Status SswpStatement::nameServerCursor() {
    // WHERE CURRENT OF in another statement finds the cursor by the statement's name.
    makeDefaultCursorName();
    const std::u16string name = cursorName;
    if (failed(tdsBeginRpcById(*this, TdsProcId::CursorOption, RpcCallPlace::First)) ||
        failed(tdsWriteIntParam(requestWriter(), static_cast<std::int32_t>(TdsCursorOptionCode::CursorName))) ||
        failed(tdsWriteStringParam(*this, std::u16string_view(name)))) {
        return abandonRequest();
    }
    Status status = sendAndProcess();
    if (succeeded(status)) {
        status = readCursorReply();
    }
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::prepareServerCursor() {
    if (failed(openServerCursor(TdsProcId::CursorPrepare))) {
        return abandonRequest();
    }
    // sp_cursorprepare returns no cursor handle, so its values come one slot early. The scroll option noted here
    // keeps the check for a cursor that the server downgraded from reading the concurrency option as one; the
    // execution opens the cursor and makes that check with the right value.
    handles.cursorScrollOption = static_cast<std::int32_t>(TdsScrollOption::ForwardOnly);
    Status status = sendRequest();
    if (succeeded(status)) {
        status = processResults();
    }
    const bool errorSeen = reply.errorSeen;
    if (succeeded(status)) {
        status = readCursorReply();
    }
    engine_->useConnectionTimeout();
    serverCursor.preparedHandle =
        handles.cursorValues.size() > PreparedHandleSlot ? handles.cursorValues[PreparedHandleSlot] : 0;
    handles.serverHandle = noHandle;
    handles.serverHandleHeld = false;
    handles.handleExpected = false;
    handles.cursorScrollOption = 0;
    // The texts that later calls send go as short ones again.
    params.serverCursorMode = TdsProcId::None;
    if (failed(status) || errorSeen || reply.errorSeen) {
        return Status::Failed;
    }
    return serverCursor.preparedHandle != 0 ? Status::Ok : fail(Error::General);
}

Status SswpStatement::sendCursorFetch(SQLLEN row, std::int32_t rowCount) {
    TdsNetWriteBuffer& writer = requestWriter();
    const auto target = static_cast<std::int32_t>(std::min<SQLLEN>(row, std::numeric_limits<std::int32_t>::max()));
    reply.errorSeen = reply.infoSeen = false;
    Status status = Status::Ok;
    if (row == serverCursor.currentRow + 1) {
        status = writeFetchCall(*this, writer, RpcCallPlace::First, TdsFetchType::Next, 1, rowCount);
    } else if (isKind(serverCursor.grantedScroll, TdsScrollOption::Dynamic)) {
        // A dynamic cursor has no absolute positions: it goes before the first row, and on from there.
        status = writeFetchCall(*this, writer, RpcCallPlace::First, TdsFetchType::First, 0, 0);
        if (succeeded(status)) {
            status = writeFetchCall(*this, writer, RpcCallPlace::Appended, TdsFetchType::Relative, target, rowCount);
        }
    } else {
        status = writeFetchCall(*this, writer, RpcCallPlace::First, TdsFetchType::Absolute, target, rowCount);
    }
    if (failed(status)) {
        return abandonRequest();
    }
    return sendRequest();
}

Status SswpStatement::readCursorRow(SQLUSMALLINT& found) {
    found = SQL_ROW_NOROW;
    if (rows.rowEndPending) {
        rows.rowEndPending = false;
        RETURN_IF_FAILED(nextToken());
    }
    if (rows.valuesPending) {
        RETURN_IF_FAILED(skipRestOfRow());
    }
    const bool errorBefore = reply.errorSeen;
    while (token() != 0 && !reply.replyDone && !isResultRowToken(token())) {
        RETURN_IF_FAILED(processToken());
    }
    if (reply.errorSeen && !errorBefore) {
        return Status::Failed;
    }
    serverCursor.rowsetInReply = isResultRowToken(token()) && !reply.replyDone;
    if (!serverCursor.rowsetInReply) {
        return Status::Ok;
    }
    bool atEnd = false;
    RETURN_IF_FAILED(readNextRow(atEnd));
    if (atEnd) {
        serverCursor.rowsetInReply = false;
        return Status::Ok;
    }
    // The row's state is its last value, in a column that the application does not see.
    if (result.hiddenColumnCount == 0) {
        found = SQL_ROW_SUCCESS;
        return Status::Ok;
    }
    DataReader* const statusReader = column(columnCount()).value.reader.get();
    if (statusReader == nullptr) {
        return engine_->protocolError(u" A cursor row has no status column.");
    }
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    RETURN_IF_FAILED(statusReader->convertCached(SQL_C_SLONG, BaseOutString(&value, sizeof value, &length)));
    found = length == SQL_NULL_DATA ? SQL_ROW_SUCCESS : tdsCursorRowStatus(value);
    return Status::Ok;
}

Status SswpStatement::fetchCursorRow(SQLLEN row, SQLUSMALLINT* status) {
    SQLUSMALLINT found = SQL_ROW_NOROW;
    Status outcome = Status::Ok;
    if (serverCursor.rowsetInReply && row == serverCursor.currentRow + 1) {
        // The row follows the current one in the rowset that the last fetch returned.
        outcome = readCursorRow(found);
    }
    if (succeeded(outcome) && found == SQL_ROW_NOROW) {
        serverCursor.rowsetInReply = false;
        // Positioning for a change moves the server's rowset to the one row, which WHERE CURRENT OF then names.
        const bool positionsOnly = runningFunction() == SQL_API_SQLSETPOS || row <= serverCursor.currentRow;
        outcome = sendCursorFetch(row, positionsOnly ? 1 : cursorFetchSize(true));
        if (succeeded(outcome)) {
            outcome = readCursorRow(found);
        }
        engine_->useConnectionTimeout();
    }
    serverCursor.currentRow = row;
    if (failed(outcome)) {
        found = SQL_ROW_ERROR;
    }
    serverCursor.lastFetchStatus = found;
    if (status != nullptr) {
        *status = found;
    }
    return outcome;
}

Status SswpStatement::sendCursorCall(TdsProcId procedure, std::int32_t handle) {
    if (engine_->broken() || handle == 0 || handle == noHandle) {
        // Whatever the session held on the server went with it.
        return Status::Ok;
    }
    handles.serverHandle = handle;
    const Status written = tdsBeginRpcById(*this, procedure, RpcCallPlace::First);
    handles.serverHandle = noHandle;
    if (failed(written)) {
        return abandonRequest();
    }
    Status status = sendAndProcess();
    if (succeeded(status)) {
        status = readCursorReply();
    }
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::closeServerCursor() {
    if (!serverCursor.open) {
        return Status::Ok;
    }
    serverCursor.open = false;
    serverCursor.rowsetInReply = false;
    serverCursor.currentRow = 0;
    cursor.resultRowCount.reset();
    const std::int32_t handle = handles.serverHandle;
    handles.serverHandle = noHandle;
    handles.cursorScrollOption = 0;
    params.serverCursorMode = TdsProcId::None;
    return sendCursorCall(TdsProcId::CursorClose, handle);
}

Status SswpStatement::releaseServerCursor() {
    Status outcome = closeServerCursor();
    if (serverCursor.preparedHandle != 0 &&
        failed(sendCursorCall(TdsProcId::CursorUnprepare, serverCursor.preparedHandle))) {
        outcome = Status::Failed;
    }
    serverCursor = {};
    params.serverCursorMode = TdsProcId::None;
    handles.cursorScrollOption = 0;
    // The type that the server could not give is asked for again with the next statement.
    if (handles.savedCursorType == SQL_CURSOR_KEYSET_DRIVEN) {
        options.cursorType = handles.savedCursorType;
        options.concurrency = handles.savedConcurrency;
    }
    handles.savedCursorType = 0;
    handles.savedConcurrency = 0;
    return outcome;
}

PositionedOpSupport SswpStatement::getPositionedOpSupport(SQLSETPOSIROW /*row*/, SQLUSMALLINT operation,
                                                          SQLUSMALLINT /*lock*/) {
    const auto enable = static_cast<ScrollableCursors>(engine_->statementOptions.enableScrollableCursors);
    const bool scrollsForwardOnly =
        enable == ScrollableCursors::Always || (enable == ScrollableCursors::WideRowsets && options.rowsetSize >= 2);
    if (operation == SQL_ADD && options.cursorType == SQL_CURSOR_FORWARD_ONLY && scrollsForwardOnly) {
        postError(Error::InvalidCursorPosition);
        return PositionedOpSupport::Failed;
    }
    return PositionedOpSupport::LeftToFramework;
}

} // namespace vantorel
