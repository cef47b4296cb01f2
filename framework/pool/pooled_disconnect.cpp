// The way of a connection back into its pool.

#include "framework/connect/disconnect.h"
#include "framework/pool/pool_manager.h"
#include "framework/pool/pool_trace.h"

namespace vantorel {
namespace {

ConnectionPtr leaveHandle(BaseConnection& connection) {
    BaseStubConnection& handle = *connection.handle();
    const ApiLock lock(&handle.apiLock());
    return handle.detachConnection(connection);
}

// The detached pointer keeps the connection alive through the close and deletes it when the
// function returns. A pooled connection is closed even when its session is no longer connected.
void closeForGood(BaseConnection& connection) {
    const ConnectionPtr detached = leaveHandle(connection);
    if (connection.session.connected || connection.pool.isPooled) {
        const ApiLock lock(lockSharedWithOtherHandles(connection));
        closeConnection(connection);
    }
}

void returnToPool(BaseConnection& connection) {
    if (const auto manager = BaseConnPoolManager::running()) {
        // Written before giveBack, since from then on another thread may use or delete the
        // connection.
        tracePoolEvent(connection, "\nConnection added to connection pool.\n");
        manager->giveBack(leaveHandle(connection));
    } else {
        closeForGood(connection);
    }
}

} // namespace

Status BaseConnection::resetForPool() {
    RETURN_IF_FAILED(beforeReset());
    if (options.pooling.connectionReset) {
        emptyObjectCaches();
    }
    // The open transaction is committed before autocommit goes back on, so the next user starts
    // without it.
    if (!attributes.autocommit) {
        RETURN_IF_FAILED(commitImplicitly());
        RETURN_IF_FAILED(setDriverConnectAttr(SQL_ATTR_AUTOCOMMIT, AttributeValue::ofInteger(SQL_AUTOCOMMIT_ON)));
    }
    std::uint32_t isolation = 0;
    RETURN_IF_FAILED(getInfoNumber(SQL_DEFAULT_TXN_ISOLATION, isolation));
    // A stored isolation of 0, or one equal to the default, needs no call. With a default of 2 and
    // 8 stored, the level is set back to 2.
    if (attributes.isolation != 0 && attributes.isolation != isolation) {
        RETURN_IF_FAILED(applyConnectAttr(SQL_ATTR_TXN_ISOLATION, AttributeValue::ofInteger(isolation)));
    }
    events.clear();
    return Status::Ok;
}

SQLRETURN disconnectPooled(BaseConnection& connection) {
    BaseErrorList& errors = connection.errors();
    if (&connection != connection.handle()->current()) {
        closeForGood(connection);
        return SQL_SUCCESS;
    }
    // A session that turns out to be lost needs no replacement now.
    const FailoverMode mode = std::exchange(connection.options.failover.mode, FailoverMode::Connection);
    const SQLRETURN result = connection.sqlDisconnect();
    if (isSqlSuccess(result) && connection.pool.isPooled) {
        returnToPool(connection);
        return result;
    }
    // The application has to end its transaction first, so the connection stays on its handle and
    // gets its failover mode back.
    if (errors.contains(Error::InvalidTransactionState) && result == SQL_ERROR) {
        connection.options.failover.mode = mode;
        return result;
    }
    // After any other failure the connection is closed all the same, so the application gets
    // success with the errors as warnings.
    closeForGood(connection);
    errors.changeErrorsToWarnings();
    return errors.withInfoForWarnings(SQL_SUCCESS);
}

} // namespace vantorel
