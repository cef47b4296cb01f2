#pragma once

// The request chains that carry a statement, described before a byte of them is written: what each write puts into
// the chain, and the flags and correlation id of every DSS. `describeExecution` describes one write of one execution;
// `describePrepare` a prepare with the describe of its parameters; `describeImmediate` a statement run at once;
// `describeChain` the prepares, describes and executions of several statements that go out in one chain, as a
// batch's do; `DrdaContinueChain` and `DrdaCloseChain` the chains that fetch more of a query and close it. No writer
// chooses a flag or an id of its own: each takes them from its description, and the write buffer refuses a DSS whose
// id disagrees with the DSSs before it, so a chain that its description did not foresee is never sent.

#include "drda/wire/frame.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel {

/// The correlation id of a chain's first DSS. Every chain starts with it; a write that continues a chain begins where
/// the description of the write before it ended.
constexpr std::uint16_t chainStartCorrelationId = 1;

/// The command that carries an execution.
enum class DrdaChainCommand : std::uint8_t { ExecuteStatement, OpenQuery };

/// A chain that cannot be written as asked.
enum class DrdaChainFault : std::uint8_t {
    None,
    /// The command announces rows that do not all follow.
    MissesRows,
    /// Another statement behind a multi-row command whose shared SQLDTA was begun as the end of the chain.
    StatementBehindArray,
};

/// What a request and its statement know when they write one row of an execution. Every decision about the chain
/// is taken from these facts by `describeExecution`, and nowhere else.
struct DrdaExecutionFacts {
    DrdaChainCommand command = DrdaChainCommand::ExecuteStatement;
    /// The command has parameter data.
    bool parameters = false;
    bool call = false;
    /// Rows per execution: the parameter-set size, or 1.
    std::uint32_t rows = 1;
    /// The row that this write carries, from 0.
    std::uint32_t currentRow = 0;
    /// The server takes the rows of an array in one command, and the statement lets it.
    bool multiRowInput = false;
    /// The request belongs to a statement, which says whether it brackets arrays in atomic chains.
    bool owned = false;
    bool usesAtomicChains = false;
    /// The server runs atomic chains; an open query takes part in one only then.
    bool serverAtomicChains = false;
    /// The statement's atomic chain was begun by an earlier write and not yet ended.
    bool atomicChainOpen = false;
    /// The caller asks for an atomic chain.
    bool atomicRequested = false;
    /// The execution's next row is written into the same chain behind this write: a row of the same multi-row
    /// command, or the next row's command of an array that goes row by row.
    bool rowFollows = false;
    /// Another statement's commands follow the execution in the same chain, as in a batch.
    bool statementFollows = false;
    /// RDBCMM follows the execution's last row.
    bool commits = false;
    /// Some value of the command's rows travels as EXTDTA, as the command's first row settled.
    bool largeValues = false;
    /// The EXTDTA objects of this write's row.
    std::size_t extdtaPerRow = 0;
    /// The correlation id that the chain's next DSS takes.
    std::uint16_t nextCorrelationId = 1;

    /// The rows of the array go as one command.
    bool multiRow() const;
    /// This write carries the command; a later row of a multi-row command carries only its data.
    bool carriesCommand() const { return currentRow == 0 || !multiRow(); }
};

/// What one write of an execution puts into the request chain, and the flags and correlation id of each DSS.
///
/// An execution writes, in this order: BGNATMCHN when an atomic chain begins; the command (EXCSQLSTT or OPNQRY); the
/// parameter data of the row (an SQLDTA, then one EXTDTA for each large value); ENDATMCHN when the atomic chain ends;
/// RDBCMM when a commit follows. A parameter array sent as one multi-row command writes the command with its first
/// row only, and each later write adds a row of the same command: without EXTDTA the rows share one SQLDTA that the
/// last row closes, with EXTDTA each row has an SQLDTA of its own.
///
/// Two rules of DRDA give every flag:
/// - A DSS is chained (0x40) when any DSS follows it in the chain that goes out with it.
/// - A DSS takes the same correlation (0x10) when the DSS behind it belongs to the same command: the command's SQLDTA,
///   a row's EXTDTA, or the next row of a multi-row command. Every other DSS begins a new correlation id.
///
/// Nothing here depends on the server's family: each family reads the same chain the same way.
struct DrdaExecutionChain {
    /// BGNATMCHN goes in front of the command.
    bool beginAtomic = false;
    /// This write carries the command.
    bool command = true;
    bool parameters = false;
    bool multiRow = false;
    /// This write carries the last row of its command.
    bool lastRow = true;
    /// The rows of a multi-row command go in one SQLDTA, as they do while none has large values; else each row has
    /// an SQLDTA of its own.
    bool sharedSqldta = false;
    /// The EXTDTA objects of this write's row.
    std::size_t extdtaPerRow = 0;
    /// ENDATMCHN follows the data of this write.
    bool endAtomic = false;
    /// ENDATMCHN follows the command's last row. A shared SQLDTA is begun with the first row and closed with the last:
    /// what follows it is known when it begins.
    bool endAtomicAtEnd = false;
    /// RDBCMM follows this write. It ends the chain: a commit follows only the last write of an execution.
    bool commitAfter = false;
    /// RDBCMM follows the command's last row.
    bool commitAtEnd = false;
    /// The execution's next row is written behind this write.
    bool rowFollows = false;
    /// Another command follows this write's last DSS in the chain: the next row's command, or the next statement.
    bool continues = false;
    /// The correlation id of the first DSS of this write; each later one's follows from the flags before it.
    std::uint16_t firstCorrelationId = 1;
    /// Rows per execution, as NBRROW announces them to a multi-row command.
    std::uint32_t rows = 1;

    std::uint8_t beginAtomicFlags() const { return chained; }
    std::uint8_t commandFlags() const;
    std::uint8_t sqldtaFlags() const;
    /// EXTDTA `index` of the row, from 0.
    std::uint8_t extdtaFlags(std::size_t index) const;
    std::uint8_t endAtomicFlags() const { return commitAfter || continues ? chained : noDssFlags; }

    std::uint16_t beginAtomicCorrelationId() const { return firstCorrelationId; }
    /// The command and its data (SQLDTA and EXTDTA) share one correlation id.
    std::uint16_t commandCorrelationId() const;
    std::uint16_t endAtomicCorrelationId() const;
    std::uint16_t commitCorrelationId() const;
    /// The id that the chain's next DSS behind this write takes: the command's, when that DSS is the SQLDTA of the
    /// command's next row.
    std::uint16_t nextCorrelationId() const;

    /// What the caller asked for and the chain cannot carry, if anything.
    DrdaChainFault fault() const;

private:
    /// The next row of the same command follows this write's data.
    bool nextRowFollows() const { return multiRow && !lastRow; }
    /// Anything at all follows this write's data in the chain.
    bool anythingFollowsData() const { return nextRowFollows() || endAtomic || commitAfter || continues; }
    /// This write opens a DSS for its row's data: a shared SQLDTA only with the command.
    bool writesSqldtaDss() const { return parameters && (command || !sharedSqldta); }
};

/// The chain of one row of an execution.
[[nodiscard]] DrdaExecutionChain describeExecution(const DrdaExecutionFacts& facts);

/// PRPSQLSTT, with SQLATTR and SQLSTT behind it as objects of the same command, and the DSCSQLSTT of the statement's
/// parameters when the chain carries one. A chain may also carry the describe alone, for a statement prepared
/// earlier.
struct DrdaPrepareChain {
    /// The chain carries PRPSQLSTT and its SQL text.
    bool prepares = true;
    /// DSCSQLSTT follows the prepare.
    bool describes = false;
    /// The caller writes more into the same chain behind these commands: the execution, or another statement.
    bool followed = false;
    /// The correlation id of the first command.
    std::uint16_t firstCorrelationId = 1;

    /// SQLATTR or SQLSTT follows the command and belongs to it.
    std::uint8_t commandFlags() const { return chainedSameCorrelation; }
    /// SQLSTT follows the attributes.
    std::uint8_t attributeFlags() const { return chainedSameCorrelation; }
    std::uint8_t textFlags() const { return describes || followed ? chained : noDssFlags; }
    std::uint8_t describeFlags() const { return followed ? chained : noDssFlags; }

    std::uint16_t commandCorrelationId() const { return firstCorrelationId; }
    /// DSCSQLSTT is answered on its own, by the description of the parameters.
    std::uint16_t describeCorrelationId() const {
        return static_cast<std::uint16_t>(firstCorrelationId + (prepares ? 1 : 0));
    }
    /// The id that the chain's next DSS behind these commands takes.
    std::uint16_t nextCorrelationId() const {
        return static_cast<std::uint16_t>(describeCorrelationId() + (describes ? 1 : 0));
    }
};

/// The chain of a prepare, a prepare and its describe, or (`prepares` false) a describe alone.
[[nodiscard]] DrdaPrepareChain describePrepare(bool prepares, bool describes, bool followed,
                                               std::uint16_t firstCorrelationId);

/// EXCSQLIMM or EXCSQLSET with the SQLSTT that belongs to it, and RDBCMM behind them when a commit follows. It ends
/// its chain: it goes out as a chain of its own, or behind a prepare whose description says that it is followed.
struct DrdaImmediateChain {
    bool commitAfter = false;
    std::uint16_t firstCorrelationId = 1;

    std::uint8_t commandFlags() const { return chainedSameCorrelation; }
    std::uint8_t textFlags() const { return commitAfter ? chained : noDssFlags; }
    std::uint16_t commandCorrelationId() const { return firstCorrelationId; }
    /// RDBCMM is a command of its own, answered on its own.
    std::uint16_t commitCorrelationId() const { return static_cast<std::uint16_t>(firstCorrelationId + 1); }
};

[[nodiscard]] DrdaImmediateChain describeImmediate(bool commitAfter, std::uint16_t firstCorrelationId);

/// One statement of a chain that goes out in one write: a batch's statements, each with its prepare and describe, or
/// each with its execution; or a single statement's prepare with its first execution.
struct DrdaChainStatement {
    /// The chain carries the statement's PRPSQLSTT, with its SQLSTT.
    bool prepares = false;
    /// The chain carries the DSCSQLSTT of the statement's parameters, behind its prepare.
    bool describes = false;
    /// The chain carries the statement's execution, which its request describes in `execution`.
    bool executes = false;
    /// What follows it, whether an atomic chain is open and where it begins are the chain's to say.
    DrdaExecutionFacts execution;
};

/// Where one statement stands in the chain, and what its execution writes there.
struct DrdaChainPlace {
    /// The correlation id of the first command of the statement that the server answers: the prepare's, or the
    /// execution's command; its replies begin with it.
    std::uint16_t firstCorrelationId = 1;
    /// Its PRPSQLSTT and DSCSQLSTT, when the chain carries them; their replies answer the statement first.
    DrdaPrepareChain prepare;
    /// Another statement follows it in the chain.
    bool followed = false;
    DrdaExecutionChain execution;
};

/// Describes a chain of several statements at once. The statements' prepares, describes and executions go in their
/// order; each takes its correlation ids where the one before it left off (the chain's first takes
/// `firstCorrelationId`), learns whether another statement follows it, and, for its execution, whether the atomic
/// chain that an earlier statement began is open. `places` holds one entry for each statement.
void describeChain(std::span<const DrdaChainStatement> statements, std::uint16_t firstCorrelationId,
                   bool atomicChainOpen, std::span<DrdaChainPlace> places);

/// CNTQRY, and the OUTOVR behind it that asks for LOB columns as values, which belongs to the same command. The
/// CNTQRY chain is sent on its own, so its ids start at 1.
struct DrdaContinueChain {
    bool outputOverride = false;
    std::uint16_t firstCorrelationId = 1;

    std::uint8_t commandFlags() const { return outputOverride ? chainedSameCorrelation : noDssFlags; }
    std::uint8_t overrideFlags() const { return noDssFlags; }
    std::uint16_t commandCorrelationId() const { return firstCorrelationId; }
    /// OUTOVR is data of the command: it keeps the command's id.
    std::uint16_t overrideCorrelationId() const { return firstCorrelationId; }
};

/// CLSQRY, and RDBCMM behind it when the close ends the unit of work; a chain of its own.
struct DrdaCloseChain {
    bool commitAfter = false;
    std::uint16_t firstCorrelationId = 1;

    std::uint8_t commandFlags() const { return commitAfter ? chained : noDssFlags; }
    std::uint16_t commandCorrelationId() const { return firstCorrelationId; }
    /// RDBCMM is a command of its own, answered on its own.
    std::uint16_t commitCorrelationId() const { return static_cast<std::uint16_t>(firstCorrelationId + 1); }
};

} // namespace vantorel
