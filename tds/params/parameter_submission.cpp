#include "tds/params/parameter_submission.h"

#include "tds/params/declarations.h"
#include "tds/params/prepare.h"
#include "tds/params/rpc_request.h"

namespace vantorel {
namespace {

bool goesToBulkLoad(TdsParameterHost& host, SendMode mode) {
    const TdsStatementParams& params = host.params;
    if (!params.flags.bulkInsert) {
        return false;
    }
    if (params.flags.bulkBatch) {
        // Once its rows have gone as a bulk load, every execution of the statement goes that way.
        return true;
    }
    if (host.engineStatement().handles.serverHandleHeld) {
        return false;
    }
    const std::uint32_t threshold = host.engineConnection().statementOptions.bulkLoadThreshold;
    return mode == SendMode::BoundArray && host.baseStatement().apd().arraySize >= threshold;
}

} // namespace

void takeSendingCodePage(TdsParameterHost& host, BaseIPDRecord& record, SQLLEN length) {
    const std::int32_t serverCodePage = serverTextCodePage(host.engineConnection());
    switch (record.type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        setRecordCodePage(record, serverCodePage);
        return;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        setRecordCodePage(record, tdsUtf16CodePage);
        return;
    case SQL_LONGVARCHAR:
        if (length == SQL_NULL_DATA) {
            setRecordCodePage(record, serverCodePage);
        }
        return;
    case SQL_WLONGVARCHAR:
        if (length == SQL_NULL_DATA) {
            setRecordCodePage(record, tdsUtf16CodePage);
        }
        return;
    default:
        return;
    }
}

namespace {

/// With data at execution the framework hands over a parameter array set by set, and each set becomes an
/// sp_execute call of one request as soon as its last value has come.
Status appendCollectedSet(TdsParameterHost& host) {
    TdsStatementParams& params = host.params;
    if (!host.engineStatement().handles.serverHandleHeld) {
        RETURN_IF_FAILED(serverPrepare(host));
    }
    const bool isFirst = params.arrayRequest != TdsArrayRequest::Open || host.baseStatement().execution.setIndex == 0;
    if (isFirst && params.arrayRequest == TdsArrayRequest::Open) {
        // Left by an execution that did not finish: its sets must not run with these.
        params.arrayRequest = TdsArrayRequest::None;
        RETURN_IF_FAILED(abandonMessage(host.engineStatement()));
    }
    if (isFirst) {
        RETURN_IF_FAILED(applyRowCountLimit(host));
    }
    RETURN_IF_FAILED(writeExecute(host, isFirst ? RpcCallPlace::First : RpcCallPlace::Appended));
    params.arrayRequest = TdsArrayRequest::Open;
    params.setsProcessed = host.baseStatement().execution.setIndex + 1;
    return Status::Ok;
}

} // namespace

Status applyRowCountLimit(TdsParameterHost& host) {
    TdsEngineStatement& statement = host.engineStatement();
    std::int32_t limit = 0;
    const std::u16string text = statement.buildRowCountText(limit);
    if (text.empty()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(statement.runBatch(text));
    statement.recordRowCount(limit);
    return Status::Ok;
}

namespace {

/// A prepared statement declares the arguments that it takes: when a parameter turns DEFAULT, or stops being DEFAULT,
/// the statement is prepared again with its next execution.
void noteDefault(TdsParameterHost& host, TdsParameterSlot& slot) {
    const bool isDefault = slot.writer->holdsDefault();
    const bool changes = isDefault != slot.isDefault;
    slot.isDefault = isDefault;
    if (changes && host.baseStatement().apd().arraySize <= 1) {
        forgetServerHandle(host);
    }
}

/// A prepared call names its arguments in its text: once the application renames a parameter, the call is prepared
/// again with its next execution.
void noteRenaming(TdsParameterHost& host) {
    if (!host.engineStatement().handles.serverHandleHeld || !isProcedureCall(host)) {
        return;
    }
    if (const auto* ipd = dynamic_cast<const SswpIPD*>(&host.baseStatement().ipd());
        ipd != nullptr && ipd->namesChanged) {
        forgetServerHandle(host);
    }
}

Status sendValue(TdsParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    BaseStatement& statement = host.baseStatement();
    noteRenaming(host);
    if (goesToBulkLoad(host, mode)) {
        return host.sendParameterToBulkLoad(number, data, length, mode);
    }
    if (mode == SendMode::BoundArray) {
        return number == statement.getParamCount() ? sendParameterArrays(host) : Status::Ok;
    }
    BaseIPDRecord& record = statement.getParamRecord(number);
    TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr) {
        return fail(Error::General);
    }
    if (record.effectiveParameterType == SQL_PARAM_OUTPUT) {
        data = nullptr;
        length = SQL_NULL_DATA;
    }
    const bool isPrepared = host.engineStatement().handles.serverHandleHeld;
    LongParamValue value{.data = data, .length = length};
    if (!isPrepared) {
        takeSendingCodePage(host, record, length);
    }
    if (isLongParamType(record.type)) {
        RETURN_IF_FAILED(sendLongParamData(host, number, record, mode, value));
        if (value.pending) {
            return Status::Ok;
        }
    }
    RETURN_IF_FAILED(createParamWriter(host, number, record));
    RETURN_IF_FAILED(slot->writer->setFromClient(value.data, value.length));
    noteDefault(host, *slot);
    if (number == statement.getParamCount() && statement.apd().arraySize > 1) {
        return appendCollectedSet(host);
    }
    return Status::Ok;
}

} // namespace

Status sendParameter(TdsParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    const Status status = sendValue(host, number, data, length, mode);
    if (failed(status)) {
        // A request begun for the sets goes out as one that the server ignores, so that none of them runs later.
        host.params.arrayRequest = TdsArrayRequest::None;
        ignoreOutcome(abandonMessage(host.engineStatement()));
    }
    return status;
}

void forgetServerHandle(TdsParameterHost& host) {
    TdsHandleState& handles = host.engineStatement().handles;
    if (handles.serverHandleHeld) {
        host.params.handlesToRelease.push_back(handles.serverHandle);
        handles.serverHandleHeld = false;
        handles.serverHandle = -1;
    }
}

Status resetParameterState(TdsParameterHost& host, bool unbound) {
    BaseStatement& statement = host.baseStatement();
    TdsEngineStatement& engine = host.engineStatement();
    TdsStatementParams& params = host.params;
    Status status = Status::Ok;
    if (params.arrayRequest == TdsArrayRequest::Open) {
        // The sets collected so far must not go out with a later request.
        status = abandonMessage(engine);
    }
    params.arrayRequest = TdsArrayRequest::None;
    params.setsProcessed = 0;
    forgetServerHandle(host);
    params.text.usesRewritten = false;
    for (std::size_t number = 1; number <= statement.ipd().count(); ++number) {
        BaseIPDRecord& record = statement.ipd().record(number);
        if (TdsParameterSlot* slot = existingSlotOf(record)) {
            slot->writer.reset();
            slot->pieces.reset();
            slot->piecesAreNull = false;
            slot->isDefault = false;
        }
        if (TdsValueFields* fields = valueFieldsOf(record)) {
            fields->reader.reset();
        }
    }
    if (auto* ipd = dynamic_cast<SswpIPD*>(&statement.ipd()); ipd != nullptr && unbound) {
        ipd->namedParameterCount = 0;
    }
    return status;
}

} // namespace vantorel
