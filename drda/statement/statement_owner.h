#pragma once

#include "drda/statement/batch_element.h"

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
    /// An execution of the statement left its cursor open on the server, and no close or commit has ended it since:
    /// a query whose end came only in the reply that its close reads is closed on the server all the same.
    virtual bool cursorLeftOpen() const = 0;
    /// The statement's cursor was closed on the server, by CLSQRY or by the commit that follows the server's close.
    virtual void cursorClosedOnServer() = 0;
    /// A reply that the statement's last request did not wait for is still to come; its rows are received first.
    virtual bool asyncReplyPending() const = 0;
    virtual void setAsyncReplyPending(bool pending) = 0;

    // A batch. Outside a batch there is no current element, and the defaults serve.

    /// The element whose replies are being read; null outside a batch.
    virtual DrdaBatchElement* currentBatchElement() { return nullptr; }
    /// The replies of `element` have begun.
    virtual void setCurrentBatchElement(DrdaBatchElement* element) { static_cast<void>(element); }
    /// The replies of `element` are all read: its row diagnostics go where the statement keeps them.
    virtual void flushRowDiagnostics(DrdaBatchElement& element) { static_cast<void>(element); }
    /// The diagnostics stay on the thread's list instead of moving to each element's own.
    virtual bool elementDiagnosticsStopped() const { return false; }

protected:
    ~DrdaStatementOwner() = default;
};

} // namespace vantorel
