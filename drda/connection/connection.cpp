#include "drda/connection/connection.h"

#include "drda/connection/buffer_setup.h"
#include "drda/connection/capabilities.h"
#include "drda/connection/messages.h"
#include "drda/session/logon.h"
#include "drda/session/transaction_request.h"
#include "drda/sql/escape_translation.h"
#include "drda/wire/ccsid_text.h"
#include "framework/diag/errors.h"
#include "framework/statement/statement.h"
#include "support/base/memory.h"

namespace vantorel {

NrqConnection::NrqConnection(BaseEnv& environment) : BaseConnection(environment) {
    describeNrqCapabilities(*this);
}

NrqConnection::~NrqConnection() {
    const PrivateErrorList ignored;
    // The statements reach the session and its buffers, which go before the framework's part.
    deleteApplicationHandles();
    socket.close();
}

Status NrqConnection::readConnectOptionsW(ZoValueParserW* parser) {
    if (characterConverter() == nullptr) {
        return Status::Failed;
    }
    plainUserName.clear();
    if (!credentials.userName.empty()) {
        ZoMemoryBuffer clear;
        RETURN_IF_FAILED(BaseConnection::getUserName(clear));
        plainUserName = std::u16string(clear.text());
    }
    RETURN_IF_FAILED(readNrqOptions(*this, parser, nrq, communication));
    if (nrq.withHold) {
        cursorCommitBehavior = SQL_CB_PRESERVE;
        cursorRollbackBehaviorStored = SQL_CB_PRESERVE;
    }
    return Status::Ok;
}

Status NrqConnection::openSocket() {
    RETURN_IF_FAILED(socket.open());
    // Each open makes a new transport, so the log is switched on for each.
    if (nrq.packetLog != 0 && socket.transport() != nullptr) {
        ignoreOutcome(socket.transport()->setLogging(nrq.packetLog));
    }
    return Status::Ok;
}

Status NrqConnection::giveSessionCredentials(bool dropMissingUser) {
    ZoMemoryBuffer clear;
    if (!credentials.userName.empty()) {
        RETURN_IF_FAILED(BaseConnection::getUserName(clear));
        RETURN_IF_FAILED(communication.setUserId(clear.text()));
    } else if (dropMissingUser) {
        RETURN_IF_FAILED(communication.setUserId(u""));
    }
    if (!credentials.password.empty()) {
        RETURN_IF_FAILED(BaseConnection::getPassword(clear));
        return communication.setPassword(clear.text());
    }
    return communication.setPassword(u"");
}

Status NrqConnection::connectSession() {
    RETURN_IF_FAILED(giveSessionCredentials(/*dropMissingUser=*/false));
    if (communication.databaseName.empty()) {
        return fail(Error::UnableToConnect, NrqConnectionMessage::NoDatabaseName);
    }
    const Status outcome = openAndLogOn();
    socket.setTimeout(options.timeouts.connection);
    if (failed(outcome)) {
        // A session that could not be set up is not left open on the server.
        socket.close();
    }
    return outcome;
}

Status NrqConnection::openAndLogOn() {
    // A retry or an alternate server starts on a line of its own.
    socket.close();
    RETURN_IF_FAILED(openSocket());
    socket.setTimeout(options.timeouts.login);
    prepareDrdaBuffers(communication, socket, readBuffer, writeBuffer, characterConverter(), nrq.longDataCacheSize);
    // The logon connects the socket, and repeats itself once with DES where an AES key agreement that the options
    // allowed to fall back has failed.
    RETURN_IF_FAILED(logOn(communication));
    noteServerReply();
    return completeLogOn();
}

Status NrqConnection::completeLogOn() {
    prepareDrdaBuffers(communication, socket, readBuffer, writeBuffer, characterConverter(), nrq.longDataCacheSize);
    if (!nrq.withHold) {
        cursorCommitBehavior = communication.profile.keepsPreparedAcrossUnitOfWork ? SQL_CB_CLOSE : SQL_CB_DELETE;
        cursorRollbackBehaviorStored = cursorCommitBehavior;
    }
    if (!communication.profile.interruptSupported) {
        driver.supportsQueryTimeout = false;
        if (statementDefaults.queryTimeout != 0) {
            return fail(Error::UnableToConnect, NrqConnectionMessage::QueryTimeoutUnsupported);
        }
    }
    applyServerFeatures();
    // Every later type lookup counts on the type rows, the CHAR row above all.
    if (failed(buildTypeInfoTable())) {
        return fail(Error::OutOfMemory);
    }
    session.remarksColumnSize = nrqRemarksColumnSize(communication.profile);
    RETURN_IF_FAILED(setUpSession(SessionSetUp::Connect));
    conversion.columnSizeAsCharacter = true;
    if (nrq.catalogSchema.empty()) {
        setDefaultCatalogSchema();
        useCatalogProcedures = communication.profile.hasCatalogProcedures();
    } else {
        useCatalogProcedures = false;
    }
    if (nrq.describeCharAsWide || nrq.describeCharAsWideAlways) {
        useCatalogProcedures = false;
    }
    driver.refusesAsync = !communication.profile.interruptSupported;
    if (!(communication.profile.describeInput && communication.profile.batches &&
          communication.profile.multiRowInput)) {
        nrq.batchSupport = false;
    }
    chooseTextCcsid();
    return Status::Ok;
}

void NrqConnection::applyServerFeatures() {
    constexpr std::uint16_t decfloatDisplayWidth = 34;
    constexpr std::uint16_t doubleDisplayWidth = 22;
    constexpr std::uint16_t fractionTwelveLevel = 10;
    constexpr std::size_t longTimestampLiteral = 32;
    constexpr std::size_t shortTimestampLiteral = 29;
    conversion.doubleDisplayWidth = communication.profile.decfloat ? decfloatDisplayWidth : doubleDisplayWidth;
    driver.longestTimestampLiteral =
        communication.sqlamLevel >= fractionTwelveLevel ? longTimestampLiteral : shortTimestampLiteral;
    session.dbmsName = nrqDbmsName(communication.profile);
    session.databaseName = communication.databaseName;
}

void NrqConnection::chooseTextCcsid() {
    constexpr std::uint16_t midraColumnsVersion = 5;
    constexpr std::uint16_t midraColumnsRelease = 20;
    const ServerProfile& profile = communication.profile;
    if (communication.serverSingleByteCcsid == utf8Ccsid || communication.singleByteCcsid == utf8Ccsid) {
        serverTextCcsid = utf8Ccsid;
        encodings.sqlText = ApiTextEncoding::Utf8;
    } else {
        serverTextCcsid = static_cast<std::uint16_t>(nrq.applicationCcsid);
    }
    luwLevel135 = profile.isLuw() && profile.levelCode == ServerProfile::luwVersion7Level;
    const bool midraFromRelease520 =
        profile.isMidra() && (profile.version > midraColumnsVersion ||
                              (profile.version == midraColumnsVersion && profile.release >= midraColumnsRelease));
    describesByColumns = midraFromRelease520 || communication.charsetFor65535Parameters();
}

Status NrqConnection::disconnectSession() {
    readBuffer.clear();
    writeBuffer.clear();
    socket.close();
    for (std::u16string* text :
         {&nrq.addToCreateTable, &nrq.catalogSchema, &nrq.grantAuthorizationId, &nrq.alternateId, &nrq.packageOwner,
          &nrq.applicationName, &nrq.clientUser, &nrq.programId, &nrq.clientHostName, &nrq.accountingInfo,
          &nrq.currentFunctionPath, &nrq.packageNamePrefix}) {
        text->clear();
    }
    typeRows_.clear();
    driver.typeTable = {};
    communication.reset();
    nrq.isolation = NrqIsolation::ReadCommitted;
    return Status::Ok;
}

Status NrqConnection::resetSession() {
    RETURN_IF_FAILED(resetSessionDefaults());
    return setUpSession(SessionSetUp::PoolReset);
}

Status NrqConnection::endTransaction(TransactionEnd end) {
    DrdaTransactionRequest request(communication);
    RETURN_IF_FAILED(
        request.sendEndUnitOfWork(end == TransactionEnd::Commit ? UnitOfWorkEnd::Commit : UnitOfWorkEnd::Rollback));
    return request.processReply();
}

Status NrqConnection::translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                             ScalarFunction function) {
    constexpr std::uint16_t lastShortTimestampSqlam = 9;
    NrqSqlServer server;
    server.profile = communication.profile;
    server.sqlamLevel = communication.sqlamLevel;
    server.databaseNamed = namedByDatabase();
    server.longestTimestampLiteral = communication.sqlamLevel > lastShortTimestampSqlam ? 32 : 29;
    server.longDataDescriptorLimit = options.describe.longDataDescriptorLimit;
    return translateNrqEscapeClause(text, argumentLength, kind, function, server);
}

void NrqConnection::onUnitOfWorkEnded(bool rolledBack) {
    session.transactionOpen = false;
    const bool closeAll =
        rolledBack ? cursorRollbackBehavior() != SQL_CB_PRESERVE : cursorCommitBehavior != SQL_CB_PRESERVE;
    std::optional<bool> reprepare;
    if (nrq.withHold) {
        reprepare = !communication.profile.keepsPreparedAcrossUnitOfWork;
    }
    ignoreOutcome(forEachStatement([&](ConnectionStatement& member) {
        if (auto* statement = dynamic_cast<NrqUnitOfWorkListener*>(&member)) {
            statement->onUnitOfWorkEnded(closeAll, reprepare);
        }
        return Status::Ok;
    }));
}

Status NrqConnection::logOnAgain(bool bindLogin) {
    socket.close();
    readBuffer.clear();
    writeBuffer.clear();
    RETURN_IF_FAILED(openSocket());
    socket.setTimeout(options.timeouts.login);
    const Status outcome = logOn(communication, bindLogin);
    socket.setTimeout(options.timeouts.connection);
    return outcome;
}

} // namespace vantorel
