// Connecting and disconnecting a connection handle, which gains and loses its physical connections here.

#include "framework/api/export.h"
#include "framework/connect/connect_string.h"
#include "framework/connect/disconnect.h"
#include "framework/connection/pool_control.h"
#include "framework/diag/in_string.h"

using namespace vantorel;

namespace {

/// Runs a step that comes before the physical connection's own function, with the handle's diagnostics.
template <typename Step>
bool prepareHandle(BaseStubConnection& handle, SQLUSMALLINT function, Step&& step) {
    const ApiCall call(&handle.apiLock(), handle.errors(), function);
    return call.run(std::forward<Step>(step)) != SQL_ERROR;
}

Status ensureConnection(BaseStubConnection& handle) {
    if (handle.current() != nullptr) {
        return Status::Ok;
    }
    ConnectionPtr connection = handle.environment().createConnection();
    if (!connection) {
        return Status::Failed;
    }
    handle.attachConnection(std::move(connection));
    return Status::Ok;
}

/// Leaves the handle with no connection for a pool to give it one, and otherwise with one of its own.
Status chooseRoute(BaseStubConnection& handle, bool poolingWanted, bool& pooled) {
    BaseConnection* const earlier = handle.current();
    pooled = poolingWanted && (earlier == nullptr || !earlier->session.connected);
    if (!pooled) {
        return ensureConnection(handle);
    }
    if (earlier != nullptr) {
        handle.destroyConnection(*earlier);
    }
    return Status::Ok;
}

SQLRETURN disconnectCurrent(BaseConnection& connection) {
    return connection.pool.isPooled ? disconnectPooled(connection) : connection.sqlDisconnect();
}

} // namespace

VANTOREL_EXPORT SQLRETURN SQLConnectW(SQLHDBC handle, SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength,
                                      SQLWCHAR* user, SQLSMALLINT userLength, SQLWCHAR* password,
                                      SQLSMALLINT passwordLength) {
    auto& stub = *static_cast<BaseStubConnection*>(handle);
    const BaseInStringW name(dataSource, dataSourceLength);
    const BaseInStringW userName(user, userLength);
    const BaseInStringW secret(password, passwordLength);
    bool pooled = false;
    if (!prepareHandle(stub, SQL_API_SQLCONNECT, [&] {
            RETURN_IF_FAILED(name.check());
            RETURN_IF_FAILED(userName.check());
            RETURN_IF_FAILED(secret.check());
            return chooseRoute(stub, isDsnPoolingEnabled(name), pooled);
        })) {
        return SQL_ERROR;
    }
    return pooled
               ? connectThroughPool(stub, {name, userName, secret})
               : stub.current()->sqlConnect(dataSource, dataSourceLength, user, userLength, password, passwordLength);
}

VANTOREL_EXPORT SQLRETURN SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* input, SQLSMALLINT inputLength,
                                            SQLWCHAR* output, SQLSMALLINT capacity, SQLSMALLINT* outputLength,
                                            SQLUSMALLINT completion) {
    auto& stub = *static_cast<BaseStubConnection*>(handle);
    const BaseInStringW text(input, inputLength);
    bool pooled = false;
    if (!prepareHandle(stub, SQL_API_SQLDRIVERCONNECT, [&] {
            RETURN_IF_FAILED(checkConnectStringLength(text));
            return chooseRoute(stub, completion == SQL_DRIVER_NOPROMPT && isPoolingRequested(text), pooled);
        })) {
        return SQL_ERROR;
    }
    if (pooled) {
        return driverConnectThroughPool(stub, text, BaseOutString::ofCharacters(output, capacity, outputLength));
    }
    return stub.current()->sqlDriverConnect(window, input, inputLength, output, capacity, outputLength, completion);
}

VANTOREL_EXPORT SQLRETURN SQLBrowseConnectW(SQLHDBC handle, SQLWCHAR* input, SQLSMALLINT inputLength, SQLWCHAR* output,
                                            SQLSMALLINT capacity, SQLSMALLINT* outputLength) {
    auto& stub = *static_cast<BaseStubConnection*>(handle);
    if (!prepareHandle(stub, SQL_API_SQLBROWSECONNECT, [&stub] { return ensureConnection(stub); })) {
        return SQL_ERROR;
    }
    return stub.current()->sqlBrowseConnect(input, inputLength, output, capacity, outputLength);
}

VANTOREL_EXPORT SQLRETURN SQLDisconnect(SQLHDBC handle) {
    auto& stub = *static_cast<BaseStubConnection*>(handle);
    // The current connection goes first: it may refuse, and its statements may use the descriptors of a lost one.
    const SQLRETURN result = stub.current() != nullptr ? disconnectCurrent(*stub.current()) : SQLRETURN{SQL_SUCCESS};
    if (stub.current() == nullptr || !stub.current()->session.connected) {
        discardOtherConnections(stub);
        stub.failover.givenUp = false;
    }
    return result;
}
