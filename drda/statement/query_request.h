#pragma once

#include "drda/statement/statement_request.h"

#include <string>

namespace vantorel {

/// Opens a prepared query with OPNQRY and reads the open-query replies: the query opened or refused, its
/// description and its first query blocks, which go to the current result set.
///
/// The result set is made by the SQLDARD that answers the prepare (ask for it with `returnSqlda`), so a query is
/// prepared before it is opened.
class DrdaQueryStatementRequest : public DrdaStatementRequest {
public:
    using DrdaStatementRequest::DrdaStatementRequest;

    /// OPNQRY for the prepared query.
    Status executionFacts(bool atomic, DrdaExecutionFacts& facts) override;
    Status writeExecution(const DrdaExecutionChain& chain, std::uint16_t* correlationId) override;

    /// Rewrites the select list so that the CLOB columns of the described result come back as long character data.
    /// Each name put in place of "*" is written as a delimited identifier unless it is a plain upper-case one.
    Status rewriteLobSelectList(std::u16string& text) const;

protected:
    Status dispatchReplyObject(const DrdaObjectHeader& header) override;

private:
    Status readQuerySqlcard(const DrdaObjectHeader& header);
    Status readQuerySqldard(const DrdaObjectHeader& header);
};

} // namespace vantorel
