/*
 * Ties the framework's connection to the TDS engine: it reads the options, adapts to the protocol
 * version and packet size, and owns the socket and one internal statement. The driver's own SQL
 * goes through runInternalSql, which can leave the result open for readSingleValue. internalUses_
 * counts the calls that are inside the internal statement, and internalDropPending_ puts off its
 * deletion until the last of them is done. dropSocket and disconnectSession clear the state that
 * belonged to one session.
 */
#include "tds/connection/connection.h"

#include "framework/statement/statement.h"
#include "tds/connection/capabilities.h"
#include "tds/connection/login_prompt.h"
#include "tds/connection/server_version.h"
#include "tds/packet/net_source.h"
#include "tds/readers/utf16_converter.h"
#include "tds/sql/escape_translation.h"

#include <utility>

namespace vantorel {

SswpConnection::SswpConnection(BaseEnv& environment) : BaseConnection(environment), TdsEngineConnection(conversion) {
    describeCapabilities(*this);
}

SswpConnection::~SswpConnection() {
    const PrivateErrorList ignored;
    // The statements reach the reader, the writer and the engine's state, which go before the framework's part.
    deleteApplicationHandles();
    internalDropPending_ = false;
    // The socket goes last, after the statements that may still refer to it.
    deleteInternalStatement();
    dropSocket();
}

Status SswpConnection::readConnectOptionsW(ZoValueParserW* parser) {
    attributeParser = parser;
    forgetCachedUserName();
    // A failure returns here, before the engine options and statementOptions are touched. Both are
    // derived from sswp, so they have to be rebuilt after it is read.
    RETURN_IF_FAILED(readSswpOptions(*this, parser, sswp));
    applyEngineOptions(*this, sswp, engineOptions, settings);
    statementOptions = {.enableScrollableCursors = sswp.enableScrollableCursors,
                        .cancelOnStatementClose = sswp.cancelOnStatementClose,
                        .processResultsOnClose = sswp.processResultsOnClose,
                        .maxRowsLimitsUpdates = sswp.maxRowsLimitsUpdates,
                        .enableBulkLoad = options.bulk.enableBulkLoad,
                        .bulkLoadThreshold = options.bulk.loadThreshold,
                        .wireProtocolModeGiven = sswp.wireProtocolModeSource.has_value(),
                        .alwaysReportTriggerResults = sswp.alwaysReportTriggerResults};
    applicationCodePage = conversion.applicationCodePage;
    wideCodePage = conversion.wideCodePage;
    applicationMaxCharBytes = static_cast<std::int32_t>(encodings.maxCharSize);
    return Status::Ok;
}

Status SswpConnection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& /*parser*/) {
    return completeSswpConnectInfo(*this, sswp, prompt);
}

Status SswpConnection::translateEscapes(BaseSqlStringW& text, EscapePurpose /*purpose*/, EscapeOutcome& outcome) {
    // With a version of 0x72000000 both settings stay off. With 0x74000000 translateTime is on,
    // and translateTimestamp follows only if sendTimestampEscapeAsString is set too.
    constexpr std::uint32_t firstTds73 = 0x73000000;
    SswpEscapeSettings escapes;
    escapes.translateTime = settings.tdsVersion >= firstTds73;
    escapes.translateTimestamp = escapes.translateTime && sswp.sendTimestampEscapeAsString;
    return translateSswpEscapes(text, escapes, outcome);
}

Status SswpConnection::translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                              ScalarFunction /*function*/) {
    return writeSswpEscapeClause(text, argumentLength, kind);
}

std::span<const std::u16string_view> SswpConnection::getHostKeyword() const {
    return sswpHostKeywords();
}

std::span<const std::u16string_view> SswpConnection::getHostKeywordShort() const {
    return sswpHostKeywordsShort();
}

std::span<const std::u16string_view> SswpConnection::getDefaultHost() const {
    return sswpDefaultHost();
}

void SswpConnection::setTdsVersion(std::uint32_t version) {
    settings.tdsVersion = normalisedTdsVersion(version);
    // From TDS 7.2 on a long value goes to the server in chunks: DefaultLongDataBuffLen does not hold one back.
    driver.unlimitedLongDataLength = settings.isTds72OrLater();
}

void SswpConnection::setServerBuild(std::uint16_t build) {
    server.build = build;
    server.dbmsVersion = dbmsVersionText(server.majorVersion, server.minorVersion, build);
}

Status SswpConnection::setPacketSize(std::uint32_t size) {
    // The writer has to accept the size first; on failure attributes.packetSize keeps its old
    // value.
    RETURN_IF_FAILED(writer_.setPacketSize(size, sswp.driverSendBufferSize));
    attributes.packetSize = size;
    return Status::Ok;
}

ZoTCPIP& SswpConnection::transport() {
    // Without a socket, or with one that has no transport, callers get idleTransport_, so they
    // need no null check.
    ZoTCPIP* const open = socket_ ? socket_->transport() : nullptr;
    return open != nullptr ? *open : idleTransport_;
}

void SswpConnection::useQueryTimeout(std::uint64_t seconds) {
    queryTimeoutMode_ = true;
    if (socket_) {
        socket_->useQueryTimeout(seconds);
    }
}

void SswpConnection::useConnectionTimeout() {
    queryTimeoutMode_ = false;
    if (socket_) {
        socket_->useConnectionTimeout();
    }
}

void SswpConnection::dropSocket() {
    if (socket_) {
        if (ZoTCPIP* const open = socket_->transport()) {
            // Closing may fail on a broken line, but the socket is destroyed either way, so the
            // outcome does not count.
            const PrivateErrorList ignored;
            ignoreOutcome(open->closePipe());
        }
        socket_.reset();
    }
    queryTimeoutMode_ = false;
    pendingStatement = nullptr;
}

std::unique_ptr<ZoDataSource> SswpConnection::createLobSource() {
    return std::make_unique<TdsNetSource>();
}

std::unique_ptr<ZoDataConverter> SswpConnection::createDataConverter() {
    return std::make_unique<UTF16Converter>();
}

void SswpConnection::forgetRoutingTarget() {
    server.routingServer.clear();
    server.routingPort = 0;
}

void SswpConnection::abortSocket() {
    dropSocket();
}

Status SswpConnection::acquireInternalStatement(TdsEngineStatement*& statement) {
    if (!internal_ || internalDropPending_) {
        // The caller's own use is already counted, so a count of 1 lets it replace the statement,
        // while 2 means that an outer call still holds it and it must not be deleted.
        if (internal_ && internalUses_ > 1) {
            // A call further out is still inside the statement that is to go.
            return fail(Error::LinkFailure);
        }
        deleteInternalStatement();
        internal_ = createStatement();
        if (!internal_) {
            return Status::Failed;
        }
    }
    statement = dynamic_cast<TdsEngineStatement*>(internal_.get());
    return statement != nullptr ? Status::Ok : fail(Error::General);
}

void SswpConnection::releaseInternalStatement() {
    // The last user carries out a deletion that was put off while the statement was in use.
    if (--internalUses_ == 0 && internalDropPending_) {
        deleteInternalStatement();
    }
}

void SswpConnection::deleteInternalStatement() {
    internalDropPending_ = false;
    if (!internal_) {
        return;
    }
    // pendingStatement does not own the statement and would otherwise be left pointing at a
    // deleted one.
    if (pendingStatement == dynamic_cast<TdsEngineStatement*>(internal_.get())) {
        pendingStatement = nullptr;
    }
    internal_.reset();
}

Status SswpConnection::closeInternalStatement(bool drop) {
    if (!internal_) {
        return Status::Ok;
    }
    InternalUse use(*this);
    // The drop is marked only after a successful close. If closing fails the statement stays, and
    // dropInternalStatement and disconnectSession then delete it themselves.
    RETURN_IF_FAILED(internal_->closeCursor());
    if (drop) {
        internalDropPending_ = true;
    }
    return Status::Ok;
}

void SswpConnection::dropInternalStatement() {
    if (!internal_) {
        return;
    }
    if (internalUses_ != 0) {
        internalDropPending_ = true;
        return;
    }
    const PrivateErrorList ignored;
    if (failed(closeInternalStatement(/*drop=*/true))) {
        // The line is gone, so whatever the statement still expected will never come.
        deleteInternalStatement();
    }
}

Status SswpConnection::runInternalSql(std::u16string_view text, bool closeAfter) {
    InternalUse use(*this);
    TdsEngineStatement* statement = nullptr;
    RETURN_IF_FAILED(use.acquire(statement));
    RETURN_IF_FAILED(statement->startRequest(TdsPacketType::SqlBatch));
    RETURN_IF_FAILED(writer_.appendUtf16(text));
    RETURN_IF_FAILED(statement->sendRequest());
    RETURN_IF_FAILED(statement->processResults());
    // processResults can succeed although the server answered with an error, so the reply is
    // checked as well.
    if (statement->reply.errorSeen) {
        return Status::Failed;
    }
    return closeAfter ? closeInternalStatement(/*drop=*/false) : Status::Ok;
}

// Calls read at most once, for the first row. The internal statement must already exist with its
// result open, as runInternalSql leaves it when closeAfter is false. Without columns or rows read
// is not called and the outcome can still be Ok, so a caller has to note in its own callback
// whether a value came.
Status SswpConnection::readSingleValue(const std::function<Status(BaseStatement&)>& read) {
    InternalUse use(*this);
    BaseStatement& statement = *internal_;
    SQLUSMALLINT columns = 0;
    Status outcome = statement.getResultColumnCount(columns);
    if (succeeded(outcome) && columns != 0) {
        bool atEnd = false;
        outcome = statement.fetchRow(atEnd);
        if (succeeded(outcome) && !atEnd) {
            outcome = read(statement);
            if (succeeded(outcome)) {
                outcome = statement.fetchRow(atEnd);
            }
        }
    }
    // The statement is closed after a failure too, and an error from reading takes precedence over
    // one from closing.
    const Status closed = closeInternalStatement(/*drop=*/false);
    return failed(outcome) ? outcome : closed;
}

Status SswpConnection::disconnectSession() {
    const PrivateErrorList ignored;
    sswp.language.reset();
    for (std::u16string* text : {&sswp.applicationName, &sswp.workstationId, &sswp.domain, &sswp.trustedConnection,
                                 &sswp.serverPrincipalName, &sswp.sericePrincipalName}) {
        text->clear();
    }
    dropSocket();
    sswp.quotedIdentifiers = false;
    server.transactionDescriptor = 0;
    // The writer holds its own copy of the descriptor, so both are cleared; otherwise a later
    // request could still name the old transaction.
    writer_.setTransactionDescriptor(0);
    forgetRoutingTarget();
    sessionRowCount = 0;
    // The same level that SQL_DEFAULT_TXN_ISOLATION reports in the info table.
    isolationLevel = SQL_TXN_READ_COMMITTED;
    preserveCursors = true;
    if (failed(closeInternalStatement(/*drop=*/true))) {
        deleteInternalStatement();
    }
    return Status::Ok;
}

} // namespace vantorel
