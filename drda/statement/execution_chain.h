#pragma once

#include "drda/wire/frame.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// What one write of an execution puts into the request chain, and the flags of each DSS that follow from it.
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
///   a row's EXTDTA, or the next row of a multi-row command. Every other DSS begins a new correlation id, which the
///   write buffer gives from these flags.
///
/// Nothing here depends on the server's family: each family reads the same chain the same way.
struct DrdaExecutionChain {
    /// BGNATMCHN goes in front of the command.
    bool beginAtomic = false;
    /// This write carries the command; a later row of a multi-row command carries only its data.
    bool command = true;
    /// The command has parameter data.
    bool parameters = false;
    /// The rows of an array go as one command.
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
    /// RDBCMM follows the execution. It ends the chain: a commit follows only the last write of an execution.
    bool commitAfter = false;
    /// The caller writes more into the same chain behind this write: the next row's command, or the next statement.
    bool continues = false;

    std::uint8_t beginAtomicFlags() const { return chained; }
    std::uint8_t commandFlags() const;
    /// A shared SQLDTA is begun with its first row, before what follows its last row is known: its flags are those
    /// of the write that closes it, and the first row's are provisional.
    std::uint8_t sqldtaFlags() const;
    /// EXTDTA `index` of the row, from 0.
    std::uint8_t extdtaFlags(std::size_t index) const;
    std::uint8_t endAtomicFlags() const { return commitAfter || continues ? chained : noDssFlags; }

private:
    /// The next row of the same command follows this write's data.
    bool nextRowFollows() const { return multiRow && !lastRow; }
    /// Anything at all follows this write's data in the chain.
    bool anythingFollowsData() const { return nextRowFollows() || endAtomic || commitAfter || continues; }
};

} // namespace vantorel
