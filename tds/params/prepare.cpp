/*
 * Turns a statement's text into the form the server takes and, on demand, has the server prepare
 * it. `prepareStatementText` comes first and settles the rewritten text and the flags from the
 * text alone. `serverPrepare` runs later, because the declarations it sends must be built before
 * the request, and it completes a whole exchange of its own. Both work on `host.params`, so its
 * text and flags belong to the latest prepare.
 */
#include "tds/params/prepare.h"

#include "support/parse/scanner.h"
#include "tds/params/declarations.h"
#include "tds/params/messages.h"
#include "tds/params/parameter_submission.h"
#include "tds/params/rpc_request.h"

namespace vantorel {
namespace {

/// The values of BulkLoadProtocol that let an array INSERT go as a bulk load; 0 also falls back to INSERT statements.
constexpr std::uint16_t firstNonBulkInsertProtocol = 2;
constexpr std::uint16_t fallbackBulkInsertProtocol = 0;

/// Replaces the markers by @P1, @P2 ... and notes where each name ends.
void rewriteMarkers(const BaseSqlStringW& given, TdsStatementText& text) {
    const std::u16string_view source = given.view();
    text.given.assign(source);
    text.own.clear();
    text.markerEnds.clear();
    text.rewritten.clear();
    text.usesRewritten = false;
    std::size_t copied = 0;
    std::size_t number = 0;
    // Positions must ascend, or `position - copied` would wrap. For "a=? AND b=?" they are 2 and
    // 10: the first pass gives "a=@P1" and notes end 5, the second appends " AND b=@P2" and notes
    // end 15.
    for (const std::size_t position : given.analysis.markerPositions) {
        text.own += source.substr(copied, position - copied);
        text.own += formatParamName(++number);
        text.markerEnds.push_back(text.own.size());
        copied = position + 1;
    }
    // A marker at the very end leaves `copied` equal to the length, which `substr` accepts and
    // answers with an empty tail.
    text.own += source.substr(copied);
}

// Leading comments are skipped; a text that begins with anything but a word gives an empty view.
std::u16string_view firstWord(std::u16string_view text) {
    ZoScannerW scanner{ZoSubStringW(text)};
    scanner.skipComments = true;
    const ZoTokenW token = scanner.getToken();
    return token.type == TokenType::Word ? token.view() : std::u16string_view();
}

bool isDataChange(StatementType type) {
    return type == StatementType::Update || type == StatementType::Delete || type == StatementType::Insert;
}

Status checkBulkInsert(TdsParameterHost& host) {
    TdsPreparedFlags& flags = host.params.flags;
    flags.bulkInsert = analyseBulkInsert(host.params.text.given, flags.insertTable, flags.insertColumns);
    if (flags.bulkInsert) {
        return Status::Ok;
    }
    flags.insertTable.clear();
    flags.insertColumns.clear();
    // The caller lets only protocols 0 and 1 through, so 1 fails here, while 0 warns and leaves
    // `bulkInsert` false for ordinary execution.
    if (host.baseStatement().connection().options.bulk.protocol != fallbackBulkInsertProtocol) {
        return fail(Error::General, TdsParamsMessage::BulkInsertRequired);
    }
    warn(Error::GeneralWarning, TdsParamsMessage::BulkInsertNotPossible);
    return Status::Ok;
}

/// sp_prepare of the text to send, with its declarations.
Status writePrepare(TdsParameterHost& host) {
    RETURN_IF_FAILED(tdsBeginRpcById(host, TdsProcId::Prepare, RpcCallPlace::First));
    const std::optional<std::u16string>& declarations = host.params.declarations;
    RETURN_IF_FAILED(
        tdsWriteStringParam(host, declarations ? std::optional<std::u16string_view>(*declarations) : std::nullopt));
    return tdsWriteStringParam(host, host.params.text.toSend());
}

} // namespace

Status prepareStatementText(TdsParameterHost& host, BaseSqlStringW& text) {
    BaseStatement& statement = host.baseStatement();
    TdsEngineConnection& connection = host.engineConnection();
    TdsStatementParams& params = host.params;
    // The held handle stands for the previous text, so it is given up before that text is
    // replaced.
    forgetServerHandle(host);
    params.flags = {};
    params.procedureParameters.reset();
    rewriteMarkers(text, params.text);

    const StatementType type = text.getStatementType();
    const TdsStatementOptions& options = connection.statementOptions;
    params.flags.needsRowCount =
        type == StatementType::Select && !options.maxRowsLimitsUpdates && isRowCountEligible(params.text.given);
    const BulkOptions& bulk = statement.connection().options.bulk;
    // Without a marker there are no parameter rows to load, so such an INSERT takes the ordinary
    // path.
    if (!params.flags.needsRowCount && options.enableBulkLoad && type == StatementType::Insert &&
        bulk.protocol < firstNonBulkInsertProtocol && !params.text.markerEnds.empty()) {
        return checkBulkInsert(host);
    }
    if (options.alwaysReportTriggerResults || !isDataChange(type)) {
        // The server takes a batch that opens with a bare name as a procedure call, hence the test
        // of the first word.
        params.flags.procedureInvocation =
            type == StatementType::Other && !isStatementKeyword(firstWord(params.text.given));
        return Status::Ok;
    }
    params.flags.multipleResults = hasFurtherResults(params.text.given);
    return Status::Ok;
}

Status serverPrepare(TdsParameterHost& host) {
    BaseStatement& statement = host.baseStatement();
    TdsEngineStatement& engine = host.engineStatement();
    RETURN_IF_FAILED(buildParamDeclarations(host));
    const bool isQuery = statement.prepared.type == StatementType::Select;
    if (statement.options.cursorType != SQL_CURSOR_FORWARD_ONLY && isQuery) {
        // Set before the cursor call because `tdsWriteStringParam` looks at this mode and then
        // writes every text as NTEXT.
        host.params.serverCursorMode = TdsProcId::CursorPrepare;
        return host.prepareServerCursor();
    }
    if (failed(writePrepare(host))) {
        // Packets of it may be out already, and the next request would read as their continuation.
        ignoreOutcome(abandonMessage(engine));
        return Status::Failed;
    }
    RETURN_IF_FAILED(engine.sendRequest());
    // The whole reply is read even after an error, so that the line is free for the next request.
    while (!engine.reply.replyDone) {
        RETURN_IF_FAILED(engine.processResults());
    }
    if (engine.reply.errorSeen) {
        return Status::Failed;
    }
    // Writing the request cleared `serverHandleHeld`, so true here means that the reply brought a
    // new handle; a reply with neither error nor handle counts as a failure.
    return engine.handles.serverHandleHeld ? Status::Ok : fail(Error::General);
}

} // namespace vantorel
