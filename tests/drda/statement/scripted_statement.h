#pragma once

#include "drda/statement/statement_owner.h"

#include <cstdint>
#include <vector>

namespace vantorel::test {

/// The statement as the engine sees it, with plain answers that a test sets and a record of what it was asked to do.
/// Tests override what they need to act on.
class ScriptedStatement : public DrdaStatementOwner {
public:
    virtual ~ScriptedStatement() = default;

    std::uint32_t queryTimeout() const override { return queryTimeoutSeconds; }
    std::uint32_t interruptTimeout() const override { return interruptTimeoutSeconds; }
    void useQueryTimeout(std::uint32_t seconds) override { timeouts.push_back(static_cast<int>(seconds)); }
    void useConnectionTimeout() override { timeouts.push_back(-1); }
    void markQueryTimedOut() override { timedOut = true; }
    bool cancelExecution() override {
        ++cancels;
        return false;
    }
    void abortSocket() override { ++aborts; }
    bool suppressesReadOnly() const override { return suppressReadOnly; }
    std::uint32_t parameterSetSize() const override { return rows; }
    bool isQuery() const override { return query; }
    bool cursorsClosedByUnitOfWork() const override { return false; }
    bool usesAtomicChains() const override { return atomicChains; }
    bool atomicChainOpen() const override { return chainOpen; }
    void setAtomicChainOpen(bool open) override { chainOpen = open; }
    bool asyncReplyPending() const override { return pending; }
    void setAsyncReplyPending(bool value) override { pending = value; }
    bool cursorLeftOpen() const override { return leftOpen; }
    void cursorClosedOnServer() override { leftOpen = false; }

    DrdaBatchElement* currentBatchElement() override { return element; }
    void setCurrentBatchElement(DrdaBatchElement* next) override { element = next; }
    void flushRowDiagnostics(DrdaBatchElement& finished) override { flushed.push_back(&finished); }

    std::uint32_t queryTimeoutSeconds = 5;
    std::uint32_t interruptTimeoutSeconds = 2;
    std::uint32_t rows = 1;
    bool suppressReadOnly = true;
    bool query = false;
    bool atomicChains = false;
    bool chainOpen = false;
    bool pending = false;
    bool leftOpen = false;
    /// The batch element whose replies are read; none outside a batch.
    DrdaBatchElement* element = nullptr;

    bool timedOut = false;
    int cancels = 0;
    int aborts = 0;
    /// Each query time-out put on the socket, -1 for the connection's.
    std::vector<int> timeouts;
    /// The elements whose row diagnostics were flushed, in order.
    std::vector<DrdaBatchElement*> flushed;
};

} // namespace vantorel::test
