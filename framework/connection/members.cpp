/*
 * Keeps a connection's list of statements and its explicit descriptors in step with their
 * lifetimes. Statements enter the list on construction and leave it on destruction, or change
 * lists in a failover, while descriptors are held by owning pointers. `sharedStateLock_` guards
 * both collections.
 */
#include "framework/connection/members.h"

#include "framework/connection/connection.h"

#include <algorithm>

namespace vantorel {

ConnectionStatement::ConnectionStatement(BaseConnection& connection) : connection_(&connection) {
    const CriticalSectionGuard guard(connection.sharedStateLock_);
    connection.statements_.append(this);
}

ConnectionStatement::~ConnectionStatement() {
    if (const BaseStubConnection* const handle = connection().handle()) {
        // A failover leaves the statement's earlier events with the connection that was lost.
        for (BaseConnection& sibling : handle->connections()) {
            sibling.dropStatementEvents(*this);
        }
    } else {
        connection().dropStatementEvents(*this);
    }
    const CriticalSectionGuard guard(connection().sharedStateLock_);
    connection().statements_.unlink(this);
}

void ConnectionStatement::moveToConnection(BaseConnection& connection) {
    {
        // The two locks are taken one after the other, never together, so opposite moves cannot
        // deadlock. In between, the statement is in no list.
        const CriticalSectionGuard guard(this->connection().sharedStateLock_);
        this->connection().statements_.unlink(this);
    }
    const CriticalSectionGuard guard(connection.sharedStateLock_);
    connection.statements_.append(this);
    // Set after the append, so a thread that reads the new connection finds the statement already
    // in its list.
    connection_ = &connection;
}

void BaseConnection::adoptStatement(std::unique_ptr<ConnectionStatement> statement) {
    // The statement is already listed; the flag alone marks it for `deleteApplicationHandles`.
    statement.release()->applicationHandle_ = true;
}

void BaseConnection::adoptDescriptor(std::unique_ptr<ConnectionDescriptor> descriptor) {
    const CriticalSectionGuard guard(sharedStateLock_);
    descriptors_.push_back(std::move(descriptor));
}

// Hands ownership to the caller, or returns null when this connection does not own the descriptor.
std::unique_ptr<ConnectionDescriptor> BaseConnection::releaseDescriptor(ConnectionDescriptor& descriptor) {
    const CriticalSectionGuard guard(sharedStateLock_);
    const auto found = std::ranges::find(descriptors_, &descriptor, &std::unique_ptr<ConnectionDescriptor>::get);
    if (found == descriptors_.end()) {
        return nullptr;
    }
    std::unique_ptr<ConnectionDescriptor> released = std::move(*found);
    descriptors_.erase(found);
    return released;
}

void BaseConnection::deleteApplicationHandles() {
    const CriticalSectionGuard guard(sharedStateLock_);
    // A statement takes its internal statements with it, wherever they are in the list, so each search starts anew.
    const auto isHandle = [](const ConnectionStatement& statement) { return statement.isApplicationHandle(); };
    for (;;) {
        const auto found = std::find_if(statements_.begin(), statements_.end(), isHandle);
        if (found == statements_.end()) {
            break;
        }
        // The destructor takes `sharedStateLock_` again on this thread, so the lock must be
        // re-entrant.
        delete &*found;
    }
    descriptors_.clear();
}

} // namespace vantorel
