#pragma once

// What connections ask of the connection pools, which define these functions. Some of them are called with an API lock
// held, so the pools never enter an ODBC function while they hold a lock of their own.

#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

class BaseConnection;
class BaseOutString;
class BaseStubConnection;

struct PoolFigures {
    std::int32_t size = 0;
    std::int32_t inUse = 0;
    std::int32_t minimumSize = 0;
    std::int32_t maximumSize = 0;
};

/// The arguments of SQLConnect.
struct PooledLogon {
    std::u16string_view dataSource;
    std::u16string_view user;
    std::u16string_view password;
};

bool isDsnPoolingEnabled(std::u16string_view dataSource);
/// False for a connection string that does not parse; the connect reports that.
bool isPoolingRequested(std::u16string_view connectionString);

// These three are whole ODBC functions, with their own entry steps and barrier, and are called without an API lock.

/// SQLConnect with pooling. The handle, which has no connection, is given one of the pool or a new one that joins it.
SQLRETURN connectThroughPool(BaseStubConnection& handle, const PooledLogon& logon);
/// The same for SQLDriverConnect without prompting. The output counts characters.
SQLRETURN driverConnectThroughPool(BaseStubConnection& handle, std::u16string_view connectionString,
                                   const BaseOutString& output);
/// SQLDisconnect for a connection that `isPooled`. The connection leaves its handle, for its pool or for good, unless
/// it is the current one and an open transaction makes this fail.
SQLRETURN disconnectPooled(BaseConnection& connection);

bool isPoolManagerRunning();

// These five are called only for a connection that `isPooled`, whose pool may have been shut down meanwhile.
PoolFigures poolFiguresOf(const BaseConnection& connection);
void setPoolWaitLimit(const BaseConnection& connection, std::uint32_t seconds);
void closePoolOf(const BaseConnection& connection);
bool isMarkedForRemoval(const BaseConnection& connection);
/// Empties the entry of a connection that is about to be closed or deleted, and clears its `isPooled`.
void forgetPooledConnection(BaseConnection& connection);

// These two do nothing while no pool manager runs.
void closeAllPools();
/// Called without an API lock.
void shutDownPools();

} // namespace vantorel
