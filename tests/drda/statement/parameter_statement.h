#pragma once

#include "drda/statement/descriptor.h"
#include "drda/statement/statement_owner.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vantorel::test {

/// The statement as the engine sees it when it sends parameters: a parameter array of `rows` rows, whose values it
/// converts again when asked (and notes which).
class ArrayStatement final : public DrdaStatementOwner, public DrdaParameterBinder {
public:
    std::uint32_t queryTimeout() const override { return 30; }
    std::uint32_t interruptTimeout() const override { return 5; }
    void useQueryTimeout(std::uint32_t) override {}
    void useConnectionTimeout() override {}
    void markQueryTimedOut() override {}
    bool cancelExecution() override { return false; }
    void abortSocket() override {}
    bool suppressesReadOnly() const override { return true; }
    std::uint32_t parameterSetSize() const override { return rows; }
    bool isQuery() const override { return false; }
    bool cursorsClosedByUnitOfWork() const override { return false; }
    bool usesAtomicChains() const override { return atomicChains; }
    bool atomicChainOpen() const override { return chainOpen; }
    void setAtomicChainOpen(bool open) override { chainOpen = open; }
    bool asyncReplyPending() const override { return pending; }
    void setAsyncReplyPending(bool value) override { pending = value; }

    std::uint32_t boundParameterCount() const override { return 1; }
    std::uint32_t parameterArraySize() const override { return rows; }
    Status sendParameter(std::uint32_t number, std::uint32_t row) override {
        sent.emplace_back(number, row);
        return Status::Ok;
    }

    std::uint32_t rows = 1;
    bool atomicChains = false;
    bool chainOpen = false;
    bool pending = false;
    /// Parameter number and row of each conversion asked for.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
};

} // namespace vantorel::test
