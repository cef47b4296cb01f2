#pragma once

#include "drda/statement/statement_request.h"

#include <string>

namespace vantorel {

/// Runs a prepared statement that opens no query: EXCSQLSTT, for a procedure call with its procedure options, and the
/// commit behind it under autocommit.
class DrdaExecuteStatementRequest : public DrdaStatementRequest {
public:
    using DrdaStatementRequest::DrdaStatementRequest;

    /// The EXCSQLSTT chain of the current row.
    Status writeExecuteRequest(std::uint16_t* correlationId, bool moreRows, bool atomic) override;

    /// The name sent in PRCNAM for a call that the server does not prepare.
    std::u16string procedureName;
};

} // namespace vantorel
