// What the entry and exit steps of a statement's calls do about failover.

#include "framework/connection/messages.h"
#include "framework/failover/statement_replay.h"
#include "support/base/scope_exit.h"

namespace vantorel {
namespace {

Status reportNoServer(BaseStatement& statement) {
    // With this status `checkFailoverOnExit` does not take the link failure raised here for a
    // newly lost connection.
    statement.failover.status = FailoverStatus::Failed;
    return fail(Error::LinkFailure, ConnectionMessage::NoServerLeft, statement.connection().session.alternateServers);
}

Status reportReplacement(const BaseConnection& connection) {
    return fail(Error::SerializationFailure, ConnectionMessage::FailedOver, connection.session.serverDescription);
}

/// Tells the application what a failover that another call started has done to the statement, if it does not know yet.
Status giveNotice(BaseStatement& statement) {
    const BaseConnection& connection = statement.connection();
    FailoverStatus& status = statement.failover.status;
    switch (status) {
    case FailoverStatus::NoServer:
        return reportNoServer(statement);
    case FailoverStatus::ResultsLost:
    case FailoverStatus::NotRestored:
        // The error is given once: the next entry finds NoticeGiven and returns the statement to
        // Normal.
        status = FailoverStatus::NoticeGiven;
        if (connection.handle()->failover.givenUp) {
            return fail(Error::LinkFailure, ConnectionMessage::NoServerLeft, connection.session.alternateServers);
        }
        return reportReplacement(connection);
    case FailoverStatus::RestoredWithoutPosition:
        status = FailoverStatus::Restored;
        // A warning lets the call proceed, as nothing that the application was using has been
        // lost.
        warn(Error::GeneralWarning, ConnectionMessage::FailedOver, connection.session.serverDescription);
        return Status::Ok;
    default:
        return Status::Ok;
    }
}

/// A fetch reports the rows that it could not read as warnings when it has others to show.
bool mayHideLinkFailure(SQLUSMALLINT function) {
    // For these functions `checkFailoverOnExit` looks for a link failure even if the outcome is
    // not SQL_ERROR.
    return function == SQL_API_SQLFETCH || function == SQL_API_SQLFETCHSCROLL || function == SQL_API_SQLEXTENDEDFETCH;
}

bool startsAfresh(SQLUSMALLINT function) {
    return function == SQL_API_SQLPREPARE || function == SQL_API_SQLEXECUTE || function == SQL_API_SQLEXECDIRECT;
}

/// The server may have carried out a call whose reply was lost, so only one that changes nothing there is made again.
bool changesNothing(const BaseStatement& statement) {
    switch (statement.lastFunction) {
    case SQL_API_SQLEXECUTE:
    case SQL_API_SQLEXECDIRECT:
        // Repeating a SELECT is harmless, but an INSERT whose reply was lost could insert its rows
        // twice.
        return statement.prepared.type == StatementType::Select;
    case SQL_API_SQLPARAMDATA:
    case SQL_API_SQLPUTDATA:
    case SQL_API_SQLSETPOS:
    case SQL_API_SQLBULKOPERATIONS:
        return false;
    default:
        return true;
    }
}

bool canBeIssuedAgain(const BaseStatement& statement) {
    const BaseConnection& connection = statement.connection();
    if (connection.options.failover.mode != FailoverMode::Select || !statement.failover.replayable ||
        connection.session.transactionOpen || connection.session.xa != XaState::None || !changesNothing(statement)) {
        return false;
    }
    switch (statement.lastFunction) {
    case SQL_API_SQLPREPARE:
    case SQL_API_SQLEXECUTE:
    case SQL_API_SQLEXECDIRECT:
        return true;
    default:
        // Calls that bring no text of their own, such as a fetch, need a statement whose text can
        // be executed again.
        return statement.origin == StatementOrigin::Prepared || statement.origin == StatementOrigin::ExecutedDirectly;
    }
}

/// True when the statement is ready for its call to be issued again.
bool failOverFor(BaseStatement& statement) {
    const BaseConnection& lost = statement.connection();
    BaseStubConnection& handle = *lost.handle();
    // Both answers are taken before `failOver`, which changes the connection and the status that
    // they are read from.
    const bool isRepeatable = canBeIssuedAgain(statement);
    StatementReplay::of(statement).lostCallIsRepeatable = changesNothing(statement);
    BaseErrorList& errors = statement.errors();
    const std::size_t ofLostCall = errors.size();

    handle.failover.failingStatement = &statement;
    const ScopeExit done([&handle] { handle.failover.failingStatement = nullptr; });
    const Status outcome = handle.failOver();
    // Read before the next line overwrites the status.
    const bool isResultLost = statement.failover.status == FailoverStatus::ResultsLost;
    statement.failover.status = failed(outcome) ? FailoverStatus::Failed : FailoverStatus::NoticeGiven;
    // No replacement took over, so the errors of the lost call stay as the application's answer.
    if (handle.current() == &lost) {
        return false;
    }
    // Removes the errors that were there before the failover and keeps those it added. With 2 old
    // and 1 new, indexes 1 and 0 go; counting down keeps the remaining indexes valid.
    for (std::size_t index = ofLostCall; index > 0; --index) {
        errors.removeAtIndex(index - 1);
    }
    if (!errors.contains(Error::LinkFailure) && !errors.contains(Error::CompletionUnknown)) {
        ignoreOutcome(reportReplacement(*handle.current()));
    }
    // If the result is gone, a fetch would have nothing to read, but preparing or executing builds
    // its result anew.
    return succeeded(outcome) && isRepeatable && (!isResultLost || startsAfresh(statement.lastFunction));
}

} // namespace

Status BaseStatement::checkFailoverOnEntry() {
    StatementReplay& replay = StatementReplay::of(*this);
    const SQLUSMALLINT function = runningFunction();
    // Closing the cursor or freeing the statement is let through without a notice, error or
    // replay.
    if (failover.status != FailoverStatus::Normal && function != SQL_API_SQLCLOSECURSOR &&
        function != SQL_API_SQLFREESTMT) [[unlikely]] {
        if (failover.status == FailoverStatus::NoticeGiven) {
            releaseFailoverStorage();
        } else if (failover.status == FailoverStatus::ReplayDeferred) {
            RETURN_IF_FAILED(replay.replayPendingEvents());
        } else {
            RETURN_IF_FAILED(giveNotice(*this));
        }
    }
    replay.beginCall();
    return Status::Ok;
}

bool BaseStatement::checkFailoverOnExit(SQLRETURN& outcome) {
    // Cleared on each exit, so the mark covers one repetition. A repeated call that loses its
    // connection again still fails over below, but is not issued a third time.
    const bool wasIssuedAgain = std::exchange(failover.reissued, false);
    if (errors_.empty() || (outcome != SQL_ERROR && !mayHideLinkFailure(lastFunction)) ||
        !errors_.contains(Error::LinkFailure) || failover.status == FailoverStatus::Failed || !isApplicationHandle())
        [[likely]] {
        return false;
    }
    BaseStubConnection& handle = *connection().handle();
    StatementReplay& replay = StatementReplay::of(*this);
    // Set before waiting for the lock: the thread that holds it may be running a failover, and
    // `tryToHold` then lets it move this statement although this call is still in progress.
    replay.awaitsFailover = true;
    const CriticalSectionGuard guard(handle.failover.lock);
    // Declared after the guard and so run before it: the flag is down by the time another failover
    // can take the lock.
    const ScopeExit goOn([&replay] { replay.awaitsFailover = false; });

    // While this call waited, another thread's failover may have dealt with the statement. Its
    // result is then reported instead of starting a second failover.
    const bool isUnaffected = failover.status == FailoverStatus::Normal || failover.status == FailoverStatus::Restored;
    if (!isUnaffected) {
        outcome = failed(giveNotice(*this)) ? SQLRETURN{SQL_ERROR} : outcome;
        return false;
    }
    // The connection has already been replaced or given up, so the call's own error stands.
    if (&connection() != handle.current() || handle.failover.givenUp) {
        return false;
    }
    outcome = SQL_ERROR;
    return failOverFor(*this) && !wasIssuedAgain;
}

} // namespace vantorel
