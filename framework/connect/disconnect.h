#pragma once

#include "framework/connection/connection.h"

namespace vantorel {

/// Whether a disconnect leaves the session open for the next connect, as some applications need.
bool keepsSession(const BaseConnection& connection);

/// Runs the work of a connect function, and takes the connection back to its unconnected state unless it succeeds or
/// asks for more data. The work answers a `Status` or an SQLRETURN.
template <typename Work>
SQLRETURN resetUnlessConnected(BaseConnection& connection, Work&& work) {
    const SQLRETURN result = catchOutOfMemory(SQLRETURN{SQL_ERROR}, [&work] { return toSqlReturn(work()); });
    if (result == SQL_ERROR || result == SQL_NO_DATA) {
        ignoreOutcome(connection.disconnectAndReset());
    }
    return result;
}

/// Ends the session of a connection that no application uses, and its pool membership. It posts and throws nothing.
void closeConnection(BaseConnection& connection);

/// Closes and deletes all connections of the handle but its current one: the lost ones and the spare. The caller holds
/// no API lock.
void discardOtherConnections(BaseStubConnection& handle);

} // namespace vantorel
