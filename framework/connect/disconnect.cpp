#include "framework/connect/disconnect.h"

#include "framework/connection/pool_control.h"
#include "support/config/tracing.h"
#include "support/parse/value_parser.h"

namespace vantorel {
namespace {

/// What a lost server held for the statements is gone anyway, so the loss does not stand in the way of a disconnect.
Status releaseStatements(BaseConnection& connection) {
    const ErrorMark mark;
    if (succeeded(
            connection.forEachStatement([](ConnectionStatement& statement) { return statement.onDisconnect(); }))) {
        return Status::Ok;
    }
    if (!connection.session.dead && !containsCondition(mark.since(), Error::LinkFailure)) {
        return Status::Failed;
    }
    connection.markDead();
    mark.removeSince();
    return Status::Ok;
}

Status leaveXaTransaction(BaseConnection& connection) {
    SessionState& session = connection.session;
    if (session.xa == XaState::Enlisted || session.xaBranchOpen) {
        RETURN_IF_FAILED(connection.unEnlistInXa());
        session.xa = XaState::None;
    }
    return Status::Ok;
}

bool isDead(BaseConnection& connection) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const PrivateErrorList ignored;
    ignoreOutcome(
        connection.getDriverConnectAttr(SQL_ATTR_CONNECTION_DEAD, BaseOutString(&dead, sizeof dead, nullptr)));
    return connection.session.dead || dead != SQL_CD_FALSE;
}

/// False when the connection is of no use to its pool, which it has then left.
bool prepareForPool(BaseConnection& connection) {
    connection.deleteApplicationHandles();
    if (connection.session.connected && !isDead(connection) && !isMarkedForRemoval(connection) &&
        succeeded(catchOutOfMemory([&connection] { return connection.resetForPool(); }))) {
        return true;
    }
    if (ZoErrorList* const errors = ZoErrorKeeper::currentList()) {
        errors->changeErrorsToWarnings();
    }
    forgetPooledConnection(connection);
    return false;
}

void forgetSession(BaseConnection& connection) {
    connection.deleteApplicationHandles();
    connection.packetLog.reset();
    connection.session = {.xa = connection.session.xa};
    connection.credentials = {};
    connection.browse = {};
    connection.attributes.isolation = 0;
    connection.options.initializationString.clear();
    connection.options.security = {};
    connection.resetEncodings();
}

} // namespace

bool keepsSession(const BaseConnection& connection) {
    return connection.has(Workaround::KeepSession) && connection.session.connected && !connection.pool.isPooled;
}

SQLRETURN BaseConnection::sqlDisconnect() {
    return runApi(SQL_API_SQLDISCONNECT, [this] {
        if (keepsSession(*this)) {
            return Status::Ok;
        }
        if ((session.transactionOpen || session.xa == XaState::Enlisted) && !isDead(*this)) {
            return fail(Error::InvalidTransactionState);
        }
        if (handle_ != nullptr && handle_->current() == this) {
            saveBufferedAttributes();
        }
        return disconnectAndReset();
    });
}

Status BaseConnection::disconnectAndReset() {
    RETURN_IF_FAILED(releaseStatements(*this));
    RETURN_IF_FAILED(leaveXaTransaction(*this));
    if (pool.isPooled && prepareForPool(*this)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(resetSessionDefaults());
    RETURN_IF_FAILED(disconnectSession());
    forgetSession(*this);
    return Status::Ok;
}

Status BaseConnection::resetSessionDefaults() {
    constexpr BaseStmtOptions defaults;
    unloadTranslationLibrary();
    events.clear();
    options.failover = {.cacheSize = options.failover.cacheSize};
    options.timeouts.login = TimeoutOptions::defaultLogin;
    options.workarounds.first = 0;
    options.staticToKeyset = false;
    conversion.trimTrailingZeros = false;
    attributes.statementSwitch = false;
    attributes.accessMode = SQL_MODE_READ_WRITE;
    attributes.autocommit = true;
    statementDefaults.cursorType = defaults.cursorType;
    statementDefaults.concurrency = defaults.concurrency;
    statementDefaults.rowsetSize = defaults.rowsetSize;
    statementDefaults.retrieveData = defaults.retrieveData;
    return Status::Ok;
}

void closeConnection(BaseConnection& connection) {
    if (connection.pool.isPooled) {
        forgetPooledConnection(connection);
    }
    // A driver's messages are read through the owner of the list.
    BaseErrorList ignored(&connection);
    const ErrorListScope scope(ignored);
    ignoreOutcome(catchOutOfMemory([&connection] { return connection.disconnectAndReset(); }));
}

void discardOtherConnections(BaseStubConnection& handle) {
    for (BaseConnection& connection : handle.connections()) {
        if (&connection != handle.current()) {
            const ApiLock lock(connection.apiLock(&handle.apiLock()));
            closeConnection(connection);
            handle.destroyConnection(connection);
        }
    }
    handle.failover.preconnectedReady = false;
}

} // namespace vantorel
