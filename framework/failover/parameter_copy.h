#pragma once

#include "framework/statement/statement.h"

#include <memory>
#include <vector>

namespace vantorel {

/// The values with which a query was executed, in a descriptor with buffers of its own: by the time of a failover the
/// application has put other values into its buffers, or freed them.
class ParameterCopy {
public:
    /// Copies the statement's only parameter set, whose values have been checked and sent.
    Status take(BaseStatement& statement);
    void clear();

    /// Null for a query without parameters.
    BaseAXD* descriptor() const { return descriptor_.get(); }

private:
    struct Value {
        std::vector<std::byte> bytes;
        SQLLEN length = 0;
    };

    Status copyParamForFailover(BaseStatement& statement, SQLUSMALLINT number);

    std::unique_ptr<BaseAXD> descriptor_;
    std::vector<Value> values_;
};

} // namespace vantorel
