#include "drda/statement/execution_chain.h"

namespace vantorel {
namespace {

/// Whether the execution runs in an atomic chain. An array that goes row by row is bracketed by the statement's
/// choice; an open query takes part only where the server runs atomic chains.
bool runsAtomic(const DrdaExecutionFacts& facts) {
    if (facts.command == DrdaChainCommand::OpenQuery) {
        return facts.atomicRequested && facts.owned && facts.usesAtomicChains && facts.serverAtomicChains;
    }
    bool atomic = facts.atomicRequested;
    if (!facts.multiRow() && facts.rows > 1 && facts.owned && facts.usesAtomicChains) {
        atomic = true;
    }
    if (facts.owned && !facts.usesAtomicChains) {
        atomic = false;
    }
    return atomic;
}

} // namespace

bool DrdaExecutionFacts::multiRow() const {
    return command == DrdaChainCommand::ExecuteStatement && !call && multiRowInput && rows > 1;
}

DrdaExecutionChain describeExecution(const DrdaExecutionFacts& facts) {
    DrdaExecutionChain chain;
    chain.parameters = facts.parameters;
    chain.multiRow = facts.multiRow();
    chain.command = facts.carriesCommand();
    chain.lastRow = !chain.multiRow || facts.currentRow + 1 >= facts.rows;
    chain.sharedSqldta = chain.multiRow && !facts.largeValues;
    chain.extdtaPerRow = facts.parameters ? facts.extdtaPerRow : 0;
    const bool atomic = runsAtomic(facts);
    // The query's command opens no array: each of its writes may begin the atomic chain.
    const bool firstRow = facts.command == DrdaChainCommand::OpenQuery || facts.currentRow == 0;
    const bool follows = facts.rowFollows || facts.statementFollows;
    chain.beginAtomic = atomic && follows && !facts.atomicChainOpen && firstRow;
    chain.endAtomic = atomic && !follows && facts.atomicChainOpen;
    chain.endAtomicAtEnd = atomic && (facts.atomicChainOpen || chain.beginAtomic);
    chain.commitAtEnd = facts.command == DrdaChainCommand::ExecuteStatement && facts.commits && !facts.call;
    chain.commitAfter = chain.commitAtEnd && !follows && chain.lastRow;
    // A multi-row command's next row is part of the command; anything else written later continues the chain.
    chain.rowFollows = facts.rowFollows;
    chain.continues = follows && chain.lastRow;
    chain.firstCorrelationId = facts.nextCorrelationId;
    chain.rows = facts.rows;
    return chain;
}

DrdaChainFault DrdaExecutionChain::fault() const {
    if (multiRow && !lastRow && !rowFollows) {
        // The command announces rows that would never come, and the server would wait for them.
        return DrdaChainFault::MissesRows;
    }
    if (sharedSqldta && !command && lastRow && continues) {
        // The shared SQLDTA was begun as followed by nothing but ENDATMCHN or RDBCMM.
        return DrdaChainFault::StatementBehindArray;
    }
    return DrdaChainFault::None;
}

std::uint8_t DrdaExecutionChain::commandFlags() const {
    if (parameters) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

std::uint8_t DrdaExecutionChain::sqldtaFlags() const {
    if (sharedSqldta) {
        // The rows of the command are all inside it: only what follows the last row follows the DSS.
        return endAtomicAtEnd || commitAtEnd ? chained : noDssFlags;
    }
    if (extdtaPerRow > 0 || nextRowFollows()) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

std::uint8_t DrdaExecutionChain::extdtaFlags(std::size_t index) const {
    if (index + 1 < extdtaPerRow || nextRowFollows()) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

std::uint16_t DrdaExecutionChain::commandCorrelationId() const {
    // BGNATMCHN is answered on its own: the command takes the id after it.
    return static_cast<std::uint16_t>(firstCorrelationId + (beginAtomic ? 1 : 0));
}

std::uint16_t DrdaExecutionChain::endAtomicCorrelationId() const {
    // The command and its data took one id; a later row of a shared SQLDTA writes no DSS and takes none.
    const bool wroteDss = command || writesSqldtaDss();
    return static_cast<std::uint16_t>(commandCorrelationId() + (wroteDss ? 1 : 0));
}

std::uint16_t DrdaExecutionChain::commitCorrelationId() const {
    return static_cast<std::uint16_t>(endAtomicCorrelationId() + (endAtomic ? 1 : 0));
}

std::uint16_t DrdaExecutionChain::nextCorrelationId() const {
    if (nextRowFollows() && !sharedSqldta) {
        // The next row's SQLDTA is data of the same command.
        return commandCorrelationId();
    }
    return static_cast<std::uint16_t>(commitCorrelationId() + (commitAfter ? 1 : 0));
}

DrdaPrepareChain describePrepare(bool prepares, bool describes, bool followed, std::uint16_t firstCorrelationId) {
    DrdaPrepareChain chain;
    chain.prepares = prepares;
    chain.describes = describes;
    chain.followed = followed;
    chain.firstCorrelationId = firstCorrelationId;
    return chain;
}

DrdaImmediateChain describeImmediate(bool commitAfter, std::uint16_t firstCorrelationId) {
    DrdaImmediateChain chain;
    chain.commitAfter = commitAfter;
    chain.firstCorrelationId = firstCorrelationId;
    return chain;
}

void describeChain(std::span<const DrdaChainStatement> statements, std::uint16_t firstCorrelationId,
                   bool atomicChainOpen, std::span<DrdaChainPlace> places) {
    std::uint16_t next = firstCorrelationId;
    bool atomicOpen = atomicChainOpen;
    for (std::size_t index = 0; index < statements.size() && index < places.size(); ++index) {
        const DrdaChainStatement& statement = statements[index];
        DrdaChainPlace& place = places[index];
        place = DrdaChainPlace{};
        place.followed = index + 1 < statements.size();
        place.firstCorrelationId = next;
        const bool prepares = statement.prepares || statement.describes;
        if (prepares) {
            // Whatever follows the statement follows its prepare and describe, and its execution follows both.
            place.prepare =
                describePrepare(statement.prepares, statement.describes, place.followed || statement.executes, next);
            next = place.prepare.nextCorrelationId();
        }
        if (!statement.executes) {
            continue;
        }
        DrdaExecutionFacts facts = statement.execution;
        // Whatever follows the statement in the chain follows its execution: the next statement.
        facts.statementFollows = place.followed;
        facts.atomicChainOpen = atomicOpen;
        facts.nextCorrelationId = next;
        place.execution = describeExecution(facts);
        if (!prepares) {
            // The atomic chain's BGNATMCHN is not answered: the statement's replies begin with its command's.
            place.firstCorrelationId = place.execution.commandCorrelationId();
        }
        atomicOpen = place.execution.endAtomic ? false : atomicOpen || place.execution.beginAtomic;
        next = place.execution.nextCorrelationId();
    }
}

} // namespace vantorel
