#pragma once

#include <cstdint>

namespace vantorel {

/// What a statement request asks of the statement that owns it. The engine includes no driver class: the driver's
/// statement implements this.
class DrdaStatementOwner {
public:
    /// Seconds; 0 waits without limit.
    virtual std::uint32_t queryTimeout() const = 0;
    /// Seconds to wait for the reply once the request was cancelled; 0 means the query time-out.
    virtual std::uint32_t interruptTimeout() const = 0;
    /// The socket's waits: the query time-out of a running statement, or the connection's.
    virtual void useQueryTimeout(std::uint32_t seconds) = 0;
    virtual void useConnectionTimeout() = 0;
    /// The query time-out struck.
    virtual void markQueryTimedOut() = 0;
    /// Interrupts the running request over a second connection; answers whether the interrupt was delivered.
    virtual bool cancelExecution() = 0;
    /// Drops the connection whose reply never came.
    virtual void abortSocket() = 0;

    /// The application's statement does not ask for a read-only cursor to be named.
    virtual bool suppressesReadOnly() const = 0;
    /// Rows of the parameter array; 1 without one.
    virtual std::uint32_t parameterSetSize() const = 0;
    virtual bool isQuery() const = 0;
    /// The end of the unit of work closed the statement's cursors.
    virtual bool cursorsClosedByUnitOfWork() const = 0;
    virtual bool usesAtomicChains() const = 0;
    virtual bool atomicChainOpen() const = 0;
    virtual void setAtomicChainOpen(bool open) = 0;
    /// A reply that the statement's last request did not wait for is still to come; its rows are received first.
    virtual bool asyncReplyPending() const = 0;
    virtual void setAsyncReplyPending(bool pending) = 0;

protected:
    ~DrdaStatementOwner() = default;
};

} // namespace vantorel
