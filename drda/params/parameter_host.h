#pragma once

// What the parameter code asks of the NRQ statement, and what it keeps there. The statement derives from
// `NrqParameterHost`; its hooks call the functions of parameters.h:
//
//   sendParameters        -> nrqSendParameter; for a CALL that the server runs unprepared, the procedure's
//                            parameters are first read from the catalog when CharsetFor65535Mode covers parameters
//   resetParameters       -> nrqResetParameters
//   describeParameters    -> nrqDescribeParameter, once the input is described
//   after a CALL          -> nrqReturnOutputValues
//
// With ParamArrayMode::Collected, `nrqSendParameter` writes every set that the framework sends exactly once, through
// `writeArrayRow`, when the first value of parameter 1 of the next set arrives; the execution writes the last one.
// The framework sends no ignored set and puts each row's status on its own set; a set number that does not exceed the
// last one sent begins the sets of a new execution.
//
// Parameters are numbered as `BaseStatement::getParamRecord` numbers them, over the whole statement text.

#include "drda/params/parameter_types.h"
#include "drda/params/parameter_values.h"
#include "drda/sql/statement_text.h"
#include "drda/statement/statement_request.h"
#include "support/base/status.h"

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

class BaseStatement;
class NrqConnection;

/// The parameter code's own state in the statement.
struct NrqParameterState {
    /// Sets of the current parameter array written into the request chain, or to be written by the execution.
    std::uint32_t rowsWritten = 0;
    /// The framework's number of the set sent last in the current execution.
    std::optional<std::size_t> lastSentSet;
    /// The digits of a hexadecimal value in pieces that still wait for the rest of their pair.
    NrqHexPieces hexPieces;
    /// What the session decides of every parameter's description; read at the first send after a reset.
    std::optional<NrqParameterSession> session;
};

class NrqParameterHost {
public:
    virtual BaseStatement& baseStatement() = 0;
    virtual NrqConnection& nrqConnection() = 0;
    /// The request that carries parameter `number`, and the parameter's index among its descriptors: in a batch the
    /// node whose statement holds the marker, the index the number less the node's first marker.
    virtual DrdaStatementRequest& parameterRequest(SQLUSMALLINT number, std::size_t& index) = 0;
    /// The type that CAST(? AS ...) gives marker `number` of the whole text; null for none.
    virtual const CastParameterType* castParameter(SQLUSMALLINT number) const = 0;
    /// Writes a sent set (counted over the sets sent, from 0) into the request chain.
    [[nodiscard]] virtual Status writeArrayRow(std::uint32_t row) = 0;
    virtual bool isQueryStatement() const = 0;
    virtual bool isBatchStatement() const = 0;
    virtual bool isCallStatement() const = 0;
    /// Replaces the descriptors of a CALL's parameters by those that the server's catalog gives the procedure.
    [[nodiscard]] virtual Status describeProcedureParameters() = 0;

    NrqParameterState params;

protected:
    ~NrqParameterHost() = default;
};

} // namespace vantorel
