/*
 * Writes the RPC calls that prepare, execute and release statements, in wire order: procedure
 * header, handle arguments, texts, then the bound parameters. Alongside the bytes it keeps the
 * statement's handle state in step, noting whether a handle is to come back and which parameters
 * were sent, so that returned values can be matched to them. The parameters' writers must hold
 * their values before an execution is written. `writeExecutionRequest` chooses among the forms of
 * execution by the state that earlier prepares and arrays left.
 */
#include "tds/params/rpc_request.h"

#include "tds/packet/packet_writer.h"
#include "tds/params/declarations.h"
#include "tds/types/wire_types.h"

namespace vantorel {
namespace {

// Stands where a call by name has the length of the name, and announces that a procedure number
// follows.
constexpr std::uint16_t procIdSwitch = 0xFFFF;
constexpr std::uint16_t noMetadataOption = 0x0002;
constexpr std::uint8_t batchSeparator = 0xFF;
constexpr std::uint8_t batchSeparatorBeforeTds72 = 0x80;

enum class ParamStatus : std::uint8_t { Input = 0, ByReference = 1 };

constexpr std::uint8_t intSize = 4;
constexpr std::uint8_t tinyIntSize = 1;
// In bytes, so 4000 UTF-16 units.
constexpr std::uint16_t largestNVarCharBytes = 8000;
constexpr std::uint32_t largestNTextBytes = 0x7FFFFFFF;
// NULL needs a length of its own, since length 0 means an empty text.
constexpr std::uint16_t nullShortLength = 0xFFFF;
constexpr std::uint32_t nullLongLength = 0xFFFFFFFF;

/// The arguments that the procedures take in front of the statement's parameters.
constexpr std::uint16_t executeSqlLeadingArguments = 2;
// Handle, declarations and text. sp_execute has the handle alone, and sp_executesql has text and
// declarations but no handle.
constexpr std::uint16_t prepExecLeadingArguments = 3;
constexpr std::uint16_t executeLeadingArguments = 1;

// These calls ask the server to leave out the column metadata, so whoever reads their rows must
// know the columns already.
bool skipsMetadata(TdsProcId procedure) {
    return procedure == TdsProcId::Execute || procedure == TdsProcId::CursorFetch || procedure == TdsProcId::Cursor;
}

/// The calls whose handle argument is an output that receives a new handle.
bool returnsHandle(TdsProcId procedure) {
    switch (procedure) {
    case TdsProcId::PrepExec:
    case TdsProcId::CursorOpen:
    case TdsProcId::CursorPrepExec:
    case TdsProcId::Prepare:
    case TdsProcId::CursorPrepare:
        return true;
    default:
        return false;
    }
}

// `CursorExecute` is listed here but not in `returnsHandle`: its prepared handle goes in as plain
// input, yet a cursor handle still comes back.
bool preparesCursor(TdsProcId procedure) {
    return procedure == TdsProcId::CursorPrepare || procedure == TdsProcId::CursorExecute ||
           procedure == TdsProcId::CursorPrepExec;
}

Status appendProcedureHeader(TdsNetWriteBuffer& writer, TdsProcId procedure) {
    RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(procIdSwitch));
    RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(static_cast<std::uint16_t>(procedure)));
    return writer.appendNumber<std::uint16_t>(skipsMetadata(procedure) ? noMetadataOption : 0);
}

// The zero name length makes the argument unnamed, so the server matches it by position and the
// order of the calls to these helpers matters.
Status appendParamHeader(TdsNetWriteBuffer& writer, ParamStatus status, TdsType type) {
    const std::uint8_t nameLength = 0;
    RETURN_IF_FAILED(writer.appendByte(nameLength));
    RETURN_IF_FAILED(writer.appendByte(static_cast<std::uint8_t>(status)));
    return writer.appendByte(static_cast<std::uint8_t>(type));
}

// The type is followed by the largest size, the actual size and the value. An input of 5 has the
// sizes 4 and 4 and then four value bytes; NULL has the sizes 4 and 0 and ends there.
Status appendIntParam(TdsNetWriteBuffer& writer, ParamStatus status, std::optional<std::int32_t> value) {
    RETURN_IF_FAILED(appendParamHeader(writer, status, TdsType::IntN));
    RETURN_IF_FAILED(writer.appendByte(intSize));
    if (!value) {
        return writer.appendByte(0);
    }
    RETURN_IF_FAILED(writer.appendByte(intSize));
    return writer.appendNumber<std::int32_t>(*value);
}

Status appendHandleArguments(TdsParameterHost& host, TdsNetWriteBuffer& writer, TdsProcId procedure) {
    TdsHandleState& handles = host.engineStatement().handles;
    handles.handleExpected = returnsHandle(procedure);
    handles.cursorValueIndex = 1;
    // Settled before `handleExpected` is raised for the cursor calls below, so the prepared handle
    // of `CursorExecute` stays an input.
    const ParamStatus status = handles.handleExpected ? ParamStatus::ByReference : ParamStatus::Input;
    if (procedure == TdsProcId::CursorPrepare || procedure == TdsProcId::CursorPrepExec) {
        RETURN_IF_FAILED(appendIntParam(writer, status, std::nullopt));
        handles.cursorValueIndex = 0;
    } else if (procedure == TdsProcId::CursorExecute) {
        RETURN_IF_FAILED(appendIntParam(writer, status, handles.preparedHandle));
    } else {
        RETURN_IF_FAILED(appendIntParam(writer, status, handles.serverHandle));
    }
    if (procedure == TdsProcId::CursorExecute || procedure == TdsProcId::CursorPrepExec) {
        // The cursor handle that comes back.
        RETURN_IF_FAILED(appendIntParam(writer, ParamStatus::ByReference, 0));
    }
    if (preparesCursor(procedure)) {
        handles.handleExpected = true;
    }
    if (handles.handleExpected) {
        // Cleared only after the arguments are written, because the branch above may still send
        // the old `serverHandle`. From here until a new handle arrives the statement counts as
        // holding none.
        handles.serverHandle = -1;
        handles.serverHandleHeld = false;
    }
    return Status::Ok;
}

// A direction of 0, ODBC's SQL_PARAM_TYPE_UNKNOWN, counts as input.
bool isInputOnly(const BaseIPDRecord& record) {
    return record.effectiveParameterType == SQL_PARAM_INPUT || record.effectiveParameterType == 0;
}

/// The parameters that the request sends behind the leading arguments, those among them whose values come back, and
/// the count of the arguments in front of them. A returned value names its argument by position, which a parameter
/// left out as DEFAULT does not take.
void collectOutputParameters(TdsParameterHost& host, std::uint16_t leadingArguments) {
    BaseStatement& statement = host.baseStatement();
    TdsHandleState& handles = host.engineStatement().handles;
    handles.outputParameters.clear();
    handles.sentParameters.clear();
    handles.outputParameterIndex = 0;
    handles.leadingArguments = leadingArguments;
    // Say sp_execute has three parameters, the second DEFAULT and the third an output.
    // `sentParameters` becomes 1, 3 and `outputParameters` becomes 3; with one leading argument,
    // parameter 3 is the third argument of the call.
    for (SQLUSMALLINT number = 1; number <= statement.getParamCount(); ++number) {
        BaseIPDRecord& record = statement.getParamRecord(number);
        const TdsParameterSlot* slot = parameterSlotOf(record);
        // A parameter without a slot is still listed here, but `tdsWriteBoundParams` then fails
        // the request.
        if (slot != nullptr && slot->isDefault) {
            continue;
        }
        handles.sentParameters.push_back(number);
        if (!isInputOnly(record)) {
            handles.outputParameters.push_back(number);
        }
    }
}

// Absent declarations go out as NULL, which differs from declarations that are present but empty.
std::optional<std::u16string_view> declarationsToSend(const TdsParameterHost& host) {
    if (!host.params.declarations) {
        return std::nullopt;
    }
    return std::u16string_view(*host.params.declarations);
}

} // namespace

Status tdsBeginRpcById(TdsParameterHost& host, TdsProcId procedure, RpcCallPlace place) {
    TdsEngineStatement& statement = host.engineStatement();
    TdsNetWriteBuffer& writer = host.engineConnection().requestWriter();
    // An appended call relies on a request that is already open: it writes just a separator, whose
    // value depends on the protocol version, and no separator follows the last call.
    if (place == RpcCallPlace::First) {
        RETURN_IF_FAILED(statement.startRequest(TdsPacketType::Rpc));
    } else {
        const bool isTds72OrLater = host.engineConnection().settings.isTds72OrLater();
        RETURN_IF_FAILED(writer.appendByte(isTds72OrLater ? batchSeparator : batchSeparatorBeforeTds72));
    }
    RETURN_IF_FAILED(appendProcedureHeader(writer, procedure));
    // sp_executesql takes no handle argument. The flag is lowered so that an expectation left by
    // an earlier call does not carry over to this reply.
    if (procedure == TdsProcId::ExecuteSql) {
        statement.handles.handleExpected = false;
        return Status::Ok;
    }
    return appendHandleArguments(host, writer, procedure);
}

Status tdsBeginRpcByName(TdsParameterHost& host, std::u16string_view name) {
    TdsNetWriteBuffer& writer = host.engineConnection().requestWriter();
    // The driver calls procedures by name for its own purposes only; their rows come whole, whatever ROWCOUNT an
    // application's statement left on the session.
    RETURN_IF_FAILED(host.engineStatement().bringRowCountTo(0));
    // Must follow the ROWCOUNT step, since a batch sent for that could not go out in the middle of
    // a begun request.
    RETURN_IF_FAILED(host.engineStatement().startRequest(TdsPacketType::Rpc));
    // The length counts UTF-16 units, not bytes.
    RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(static_cast<std::uint16_t>(name.size())));
    RETURN_IF_FAILED(writer.appendUtf16(name));
    // The option word, with no option set. Unlike `tdsBeginRpcById`, no handle argument follows
    // and `handleExpected` is left as it was.
    return writer.appendNumber<std::uint16_t>(0);
}

Status tdsWriteStringParam(TdsParameterHost& host, std::optional<std::u16string_view> text) {
    TdsNetWriteBuffer& writer = host.engineConnection().requestWriter();
    const ByteView collation(host.engineConnection().server.collation);
    const std::size_t byteLength = text ? 2 * text->size() : 0;
    // A text of 4000 units, 8000 bytes, still goes as NVARCHAR, and one of 4001 goes as NTEXT.
    // NULL counts as length 0 and is therefore short too, except in `CursorPrepare` mode, where
    // everything goes as NTEXT.
    const bool isShort = byteLength <= largestNVarCharBytes && host.params.serverCursorMode != TdsProcId::CursorPrepare;
    if (isShort) {
        RETURN_IF_FAILED(appendParamHeader(writer, ParamStatus::Input, TdsType::NVarChar));
        RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(largestNVarCharBytes));
        RETURN_IF_FAILED(writer.appendBytes(collation));
        RETURN_IF_FAILED(
            writer.appendNumber<std::uint16_t>(text ? static_cast<std::uint16_t>(byteLength) : nullShortLength));
    } else {
        // Keeps the length within the declared maximum, and so also within the 32 bits to which it
        // is cast below.
        if (byteLength > largestNTextBytes) {
            return fail(Error::General);
        }
        RETURN_IF_FAILED(appendParamHeader(writer, ParamStatus::Input, TdsType::NText));
        RETURN_IF_FAILED(writer.appendNumber<std::uint32_t>(largestNTextBytes));
        RETURN_IF_FAILED(writer.appendBytes(collation));
        RETURN_IF_FAILED(
            writer.appendNumber<std::uint32_t>(text ? static_cast<std::uint32_t>(byteLength) : nullLongLength));
    }
    // NULL and empty text both end after the length, which has already told them apart.
    return text && !text->empty() ? writer.appendUtf16(*text) : Status::Ok;
}

Status tdsWriteIntParam(TdsNetWriteBuffer& writer, std::int32_t value) {
    return appendIntParam(writer, ParamStatus::Input, value);
}

// Tinyint shares the type IntN with int; only the size of 1, given as both largest and actual
// size, tells them apart.
Status tdsWriteTinyIntParam(TdsNetWriteBuffer& writer, std::uint8_t value) {
    RETURN_IF_FAILED(appendParamHeader(writer, ParamStatus::Input, TdsType::IntN));
    RETURN_IF_FAILED(writer.appendByte(tinyIntSize));
    RETURN_IF_FAILED(writer.appendByte(tinyIntSize));
    return writer.appendByte(value);
}

bool isProcedureCall(TdsParameterHost& host) {
    return host.baseStatement().prepared.callKind != CallEscapeKind::None || host.params.flags.procedureInvocation;
}

Status tdsWriteBoundParams(TdsParameterHost& host) {
    BaseStatement& statement = host.baseStatement();
    TdsNetWriteBuffer& writer = host.engineConnection().requestWriter();
    for (SQLUSMALLINT number = 1; number <= statement.getParamCount(); ++number) {
        BaseIPDRecord& record = statement.getParamRecord(number);
        TdsParameterSlot* slot = parameterSlotOf(record);
        // Values must have been handed to the writers first. A failure here can leave a
        // half-written call behind, which the caller has to abandon.
        if (slot == nullptr || !slot->writer) {
            return fail(Error::General);
        }
        // DEFAULT stands in the text in the place of the marker, so the argument is left out.
        if (slot->isDefault) {
            continue;
        }
        // Only name length and status are written here; the writer continues from the type
        // onwards, which is why `appendParamHeader` is not used.
        const std::uint8_t nameLength = 0;
        RETURN_IF_FAILED(writer.appendByte(nameLength));
        const ParamStatus status = isInputOnly(record) ? ParamStatus::Input : ParamStatus::ByReference;
        RETURN_IF_FAILED(writer.appendByte(static_cast<std::uint8_t>(status)));
        RETURN_IF_FAILED(slot->writer->writeParameter());
    }
    return Status::Ok;
}

Status writeExecuteSql(TdsParameterHost& host) {
    // Built before the request is started, so a failure here leaves no message begun.
    RETURN_IF_FAILED(buildParamDeclarations(host));
    RETURN_IF_FAILED(tdsBeginRpcById(host, TdsProcId::ExecuteSql, RpcCallPlace::First));
    // sp_executesql takes the text before the declarations, the reverse of sp_prepexec.
    RETURN_IF_FAILED(tdsWriteStringParam(host, host.params.text.toSend()));
    const bool hasParameters = host.params.declarations && !host.params.declarations->empty();
    if (hasParameters) {
        RETURN_IF_FAILED(tdsWriteStringParam(host, declarationsToSend(host)));
    }
    // Without parameters the declarations are left out altogether, so only the text stands in
    // front.
    collectOutputParameters(host, hasParameters ? executeSqlLeadingArguments : 1);
    return tdsWriteBoundParams(host);
}

// Prepares and executes in one round trip. Once the reply has brought the handle,
// `writeExecutionRequest` turns to sp_execute for the executions that follow.
Status writePrepExec(TdsParameterHost& host) {
    RETURN_IF_FAILED(buildParamDeclarations(host));
    RETURN_IF_FAILED(tdsBeginRpcById(host, TdsProcId::PrepExec, RpcCallPlace::First));
    RETURN_IF_FAILED(tdsWriteStringParam(host, declarationsToSend(host)));
    RETURN_IF_FAILED(tdsWriteStringParam(host, host.params.text.toSend()));
    collectOutputParameters(host, prepExecLeadingArguments);
    return tdsWriteBoundParams(host);
}

Status writeExecute(TdsParameterHost& host, RpcCallPlace place) {
    RETURN_IF_FAILED(tdsBeginRpcById(host, TdsProcId::Execute, place));
    // Appended calls of an array keep the lists made for the first call; collecting again would
    // clear them and reset `outputParameterIndex`.
    if (place == RpcCallPlace::First) {
        collectOutputParameters(host, executeLeadingArguments);
    }
    return tdsWriteBoundParams(host);
}

Status writeExecutionRequest(TdsParameterHost& host) {
    // The sets of an array were written as they were collected, so writing here again would
    // execute them a second time or disturb the open request.
    if (host.params.arrayRequest != TdsArrayRequest::None) {
        return Status::Ok;
    }
    // Tested before the origin, so a prepared statement uses sp_prepexec only while no handle is
    // held.
    if (host.engineStatement().handles.serverHandleHeld) {
        return writeExecute(host, RpcCallPlace::First);
    }
    return host.baseStatement().origin == StatementOrigin::Prepared ? writePrepExec(host) : writeExecuteSql(host);
}

// Writes its header directly instead of through `tdsBeginRpcById`, which would send the
// statement's current `serverHandle`. The handle to release is usually one that
// `forgetServerHandle` has set aside, and the current one must stay untouched.
Status writeUnprepare(TdsParameterHost& host, std::int32_t handle) {
    RETURN_IF_FAILED(host.engineStatement().startRequest(TdsPacketType::Rpc));
    TdsNetWriteBuffer& writer = host.engineConnection().requestWriter();
    RETURN_IF_FAILED(appendProcedureHeader(writer, TdsProcId::Unprepare));
    host.engineStatement().handles.handleExpected = false;
    return appendIntParam(writer, ParamStatus::Input, handle);
}

} // namespace vantorel
