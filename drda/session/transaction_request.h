#pragma once

#include "drda/session/request.h"

namespace vantorel {

enum class UnitOfWorkEnd { Commit = 1, Rollback = 2 };

/// Commits or rolls back the unit of work: `sendEndUnitOfWork`, then `processReply`.
class DrdaTransactionRequest : public DrdaRequest {
public:
    using DrdaRequest::DrdaRequest;

    Status sendEndUnitOfWork(UnitOfWorkEnd end);
    /// The last UOWDSP of the reply; 0 when none came.
    std::uint8_t disposition = 0;

protected:
    Status processReplyObject(const DrdaObjectHeader& header) override;
};

} // namespace vantorel
