#pragma once

#include "drda/statement/execution_chain.h"
#include "drda/statement/statement_request.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

class DrdaParameterWriter;

/// Runs a prepared statement that opens no query: EXCSQLSTT with the SQLDTA of its parameters and their EXTDTA
/// objects, for one row, for a parameter array sent as one multi-row SQLDTA (NBRROW) or as a chain of rows (in an
/// atomic chain where the statement asks for one), for a procedure call with its procedure options, and the commit
/// behind it under autocommit. Its reply loop reads a call's output row into the parameter descriptors.
///
/// The parameters are the statement request's `descriptors`, one for each parameter in order.
class DrdaExecuteStatementRequest : public DrdaStatementRequest {
public:
    using DrdaStatementRequest::DrdaStatementRequest;

    void reset() override;
    /// When the cursor is closed: also the long values of the parameters are let go.
    void closeCursors();

    /// The EXCSQLSTT chain of the current row (`currentRow`, from 0). For a multi-row execution it is called once
    /// for each row: the command goes with the first, each call adds its row, and the last closes the SQLDTA.
    /// With the command's first row, what travels as EXTDTA and the objects' lengths are settled here and kept for
    /// the command's later rows.
    Status executionFacts(bool atomic, DrdaExecutionFacts& facts) override;
    Status writeExecution(const DrdaExecutionChain& chain, std::uint16_t* correlationId) override;
    /// Prepares and runs the statement again after a parameter type error. The rows of a parameter array that are to
    /// run again (all, or with per-row errors those marked to run again) are bound from their own place in the
    /// application's array, and their answers are booked there.
    Status reexecute() override;

    /// The name sent in PRCNAM for a call that the server does not prepare.
    std::u16string procedureName;
    /// The memory of a long output value's store (the connection's LongDataCacheSize).
    std::size_t storeBlockSize = 32768;
    /// Where the NBRROW parameter of the last multi-row command begins in the write buffer.
    std::optional<std::uint64_t> rowCountPosition;
    /// The rows of a parameter array go as commands of their own, not as one multi-row command, which the server
    /// runs as one unit; set by the statement for each array execution.
    bool multiRowInputOff = false;

protected:
    Status dispatchReplyObject(const DrdaObjectHeader& header) override;

private:
    Status writeCommand(const DrdaExecutionChain& chain, std::uint16_t* correlationId);
    Status writeData(const DrdaExecutionChain& chain, DrdaParameterWriter& parameters);
    Status writeProcedureOptions();
    /// OPNQRYRM of one of a procedure's result sets.
    Status openProcedureResultSet(const DrdaObjectHeader& header);
    void clearExecutionState();
    /// One row of the application's array, run again on its own.
    Status rerunRow(std::uint32_t row, bool last);

    bool extdtaFollows_ = false;
    bool longFdodta_ = false;
    bool longSqldta_ = false;
    std::uint64_t sqldtaStart_ = 0;
    std::uint64_t fdodtaStart_ = 0;
    std::uint64_t dataDssStart_ = 0;
    /// Rows run again go one by one, each its own command.
    bool singleRows_ = false;
    bool commitSuppressed_ = false;
};

} // namespace vantorel
