#pragma once

// Statements and explicit descriptors, as their connection sees them.

#include "framework/diag/odbc.h"
#include "support/base/list.h"

#include <atomic>

namespace vantorel {

class BaseConnection;

/// What the end of a transaction does to the cursors of the connection.
enum class CursorBehavior { Delete = SQL_CB_DELETE, Close = SQL_CB_CLOSE, Preserve = SQL_CB_PRESERVE };

/// A statement is in its connection's list for its whole life. The connection owns those that the application
/// allocated; an internal statement belongs to whoever made it.
class ConnectionStatement : public ZoDNode {
public:
    ConnectionStatement(const ConnectionStatement&) = delete;
    ConnectionStatement& operator=(const ConnectionStatement&) = delete;
    /// Leaves the list, and takes the statement's events out of every log of the connection handle.
    virtual ~ConnectionStatement();

    BaseConnection& connection() const { return *connection_.load(std::memory_order_acquire); }
    bool isApplicationHandle() const { return applicationHandle_; }

    /// A transaction has ended, and the server does not preserve cursors.
    virtual Status onTransactionEnd(CursorBehavior behavior) = 0;
    /// The application has set a statement attribute on the connection; the value is the negotiated one.
    virtual Status onConnectionDefault(SQLINTEGER attribute, SQLULEN value) = 0;
    /// Releases what the statement holds on the server, since the session is about to end.
    virtual Status onDisconnect() = 0;

protected:
    explicit ConnectionStatement(BaseConnection& connection);

    /// Changes over to the replacement connection of a failover.
    void moveToConnection(BaseConnection& connection);

private:
    friend class BaseConnection;

    /// A call reads it to find its lock, while a failover may be changing it.
    std::atomic<BaseConnection*> connection_;
    bool applicationHandle_ = false;
};

/// The base of a descriptor that a connection can own.
class ConnectionDescriptor {
public:
    virtual ~ConnectionDescriptor() = default;
};

} // namespace vantorel
