#pragma once

#include "drda/statement/descriptor.h"
#include "drda/statement/statement_owner.h"
#include "tests/drda/statement/scripted_statement.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vantorel::test {

/// The statement as the engine sees it when it sends parameters: a parameter array of `rows` rows, whose values it
/// converts again when asked (and notes which).
class ArrayStatement final : public ScriptedStatement, public DrdaParameterBinder {
public:
    ArrayStatement() {
        queryTimeoutSeconds = 30;
        interruptTimeoutSeconds = 5;
    }

    std::uint32_t boundParameterCount() const override { return 1; }
    std::uint32_t parameterArraySize() const override { return rows; }
    Status sendParameter(std::uint32_t number, std::uint32_t row) override {
        sent.emplace_back(number, row);
        return Status::Ok;
    }

    /// Parameter number and row of each conversion asked for.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
};

} // namespace vantorel::test
