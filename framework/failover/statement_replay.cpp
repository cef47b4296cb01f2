// Bringing a statement back on the replacement of its connection.

#include "framework/failover/statement_replay.h"

#include "framework/connection/messages.h"
#include "framework/execute/execute_core.h"
#include "framework/failover/messages.h"
#include "support/base/scope_exit.h"

namespace vantorel {
namespace {

/// Gives a variable another value for a scope.
template <typename Value>
auto replacedBy(Value& variable, std::type_identity_t<Value> value) {
    // The result must be kept in a named variable, or the former value returns at once. The
    // variable is held by reference and has to outlive it. `type_identity_t` takes the second
    // argument out of deduction, which lets callers pass `nullptr` for a pointer.
    return ScopeExit([&variable, former = std::exchange(variable, value)] { variable = former; });
}

} // namespace

/// A step of the restoration, which the application has not asked for and cannot be asked to wait for.
class [[nodiscard]] StatementReplay::Restoring {
public:
    explicit Restoring(StatementReplay& replay)
        : replay_(replay), wasRestoring_(std::exchange(replay.isRestoring_, true)),
          wasAsynchronous_(std::exchange(replay.statement_.options.asyncEnable, false)) {}
    Restoring(const Restoring&) = delete;
    Restoring& operator=(const Restoring&) = delete;
    ~Restoring() {
        replay_.statement_.options.asyncEnable = wasAsynchronous_;
        replay_.isRestoring_ = wasRestoring_;
    }

private:
    StatementReplay& replay_;
    bool wasRestoring_;
    bool wasAsynchronous_;
};

Status BaseStatement::setReadBufferTarget(BaseConnection& /*replacement*/) {
    // It comes from the pools of the lost connection, and the value that it was streaming is gone.
    pendingConverter.reset();
    return Status::Ok;
}

bool StatementReplay::tryToHold() {
    // A call that awaits the failover keeps its hands off the statement, so no lock is taken from
    // it. `holdsApiLock_` is then false, and `letGo` does not release a lock that belongs to that
    // call.
    holdsApiLock_ = !awaitsFailover && statement_.apiLock_.try_lock();
    return holdsApiLock_ || awaitsFailover;
}

void StatementReplay::letGo() {
    if (std::exchange(holdsApiLock_, false)) {
        statement_.apiLock_.unlock();
    }
}

Status StatementReplay::replayOnConnection(BaseConnection& replacement, const BaseBufferedEvent& event) {
    // The first event to arrive moves the statement; later ones find it already on the
    // replacement.
    if (&connection() != &replacement) {
        moveTo(replacement);
    }
    if (event.kind == EventKind::StatementAttribute) {
        return restoreAttribute(event);
    }
    // A step that fails replaces Moved with another status, which makes the statement's remaining
    // state events pass without effect. Attributes are restored regardless.
    if (statement_.failover.status != FailoverStatus::Moved || connection().handle()->failover.givenUp) {
        return Status::Ok;
    }
    switch (StateLevel{event.id}) {
    case StateLevel::Prepared:
        return statement_.origin == StatementOrigin::Prepared ? prepareAgain() : Status::Ok;
    case StateLevel::Executed:
        // A cursor is present just where `rememberCursor` found one that can be brought back.
        // Other executions are not repeated, as they might change data twice.
        return lost_.cursor && replacement.attributes.autocommit ? executeAgain() : Status::Ok;
    case StateLevel::CursorOpen:
        // The cursor is open here if the preceding Executed event was repeated successfully.
        return statement_.state() == StatementState::CursorOpen ? restorePosition() : Status::Ok;
    default:
        return Status::Ok;
    }
}

void StatementReplay::moveTo(BaseConnection& replacement) {
    const Restoring restoring(*this);
    const FailoverStatus before = std::exchange(statement_.failover.status, FailoverStatus::Moved);
    // The application has not yet heard of results lost in an earlier failover, so they count as
    // lost in this one too.
    const bool owesNotice = before == FailoverStatus::ResultsLost || before == FailoverStatus::NotRestored;
    lost_.hadResults = statement_.state() > StatementState::Prepared || statement_.resume.isSuspended() || owesNotice;
    lost_.cursor.reset();
    // After a failover that failed, the cursor has moved over rows that the application never got.
    if (before != FailoverStatus::Failed) {
        rememberCursor();
    }

    // The old log is being read, so its events stay where they are.
    stateEvents_ = {};
    {
        const PrivateErrorList ignored;
        // Under this mode `isRepeatableQuery` is false, so the cleanup records no rows or
        // parameters.
        const auto unrecorded = replacedBy(connection().options.failover.mode, FailoverMode::Connection);
        leaveLostConnection();
        ignoreOutcome(statement_.setReadBufferTarget(replacement));
    }
    statement_.moveTo(replacement);
    // The copied values must follow as well, because `executeWithCopiedValues` binds them on the
    // replacement.
    if (BaseAXD* const copy = parameters_.descriptor()) {
        copy->moveTo(replacement);
    }
    statement_.setState(StatementState::Allocated);
}

void StatementReplay::rememberCursor() {
    const ColumnReading& reading = statement_.reading;
    // A value read in part cannot be continued from a new result, but one read to its end can be
    // left behind.
    const bool isInsideValue = reading.piece.offset != 0 && !reading.exhausted;
    // Covers a suspended call and a call on another thread that lost the connection too, but did
    // not start this failover. Where such a call had got to is not known.
    const bool isInsideOtherCall = statement_.resume.isSuspended() || (awaitsFailover && !isFailingStatement());
    // Returning early leaves `lost_.cursor` empty, which later keeps `executeAgain` from running.
    // An open transaction rules out a replay because its work went with the old connection.
    if (statement_.state() != StatementState::CursorOpen || !isRepeatableQuery() || isInsideValue ||
        isInsideOtherCall || connection().session.transactionOpen) {
        return;
    }
    lost_.cursor = statement_.cursor;
    if (isFailingStatement()) {
        // The application never got the rows of the call that failed.
        lost_.cursor = cursorBeforeCall_;
        // With 20 rows recorded before a fetch and 3 more during it, the record shrinks from 23 to
        // 20, so that the fetch can be issued again from its starting point.
        rows_.truncate(rowsBeforeCall_);
    }
    lost_.cursor->positionedRow = 0;
    lost_.cursor->resultRowCount.reset();
    // The offset within the value is left at its default, since a partly read value was ruled out
    // above.
    lost_.reading = {.column = reading.column, .cType = reading.cType, .exhausted = reading.exhausted};
    lost_.resultCacheMode = statement_.resultCacheMode;
}

/// The driver's hooks may fail here, having no server. Nothing that came from the lost connection may stay.
void StatementReplay::leaveLostConnection() {
    statement_.resume.abandon();
    // Runs from record 0, the bookmark's, through the last one inclusive.
    for (std::size_t number = 0; number <= statement_.ipd().count(); ++number) {
        statement_.ipd().record(number).discardPutData();
    }
    statement_.discardRows();
    statement_.added = {};
    statement_.catalogInfo.reset();
    // If the reset fails, the old result's description would otherwise remain, so it is dropped
    // separately.
    if (failed(statement_.resetToAllocated())) {
        statement_.forgetResultDescription();
    }
    statement_.result = {};
}

Status StatementReplay::restoreAttribute(const BaseBufferedEvent& event) {
    // A value that the replacement does not accept is not recorded. The statement has already
    // moved, so an accepted one enters the replacement's log.
    RETURN_IF_FAILED(statement_.checkStmtAttrValue(event.id, event.value.pointer(), event.value.length()));
    recordAttribute(event.id, event.value);
    return Status::Ok;
}

Status StatementReplay::prepareSavedText() {
    if (!statement_.prepared.saved) {
        return Status::Failed;
    }
    // A copy of its own, so that the text outlives any change that preparing makes to
    // `prepared.saved`.
    const std::u16string text = *statement_.prepared.saved;
    return runToEnd(statement_, [&] { return prepareText(statement_, text); });
}

Status StatementReplay::prepareAgain() {
    const Restoring restoring(*this);
    if (succeeded(prepareSavedText())) {
        return Status::Ok;
    }
    const FailoverGranularity granularity = connection().options.failover.granularity;
    // The atomic granularities give up the whole connection when one statement cannot be prepared;
    // the others lose just this statement. Setting Failed first keeps `concludeReplay` from
    // choosing another status.
    if (granularity == FailoverGranularity::Atomic || granularity == FailoverGranularity::AtomicWithPosition) {
        statement_.failover.status = FailoverStatus::Failed;
        return abandonFailover(ConnectionMessage::NoServerLeft);
    }
    statement_.failover.status = FailoverStatus::NotRestored;
    return Status::Failed;
}

Status StatementReplay::executeAgain() {
    const Restoring restoring(*this);
    if (failed(executeWithCopiedValues())) {
        const PrivateErrorList ignored;
        ignoreOutcome(statement_.closeOrReset());
        statement_.failover.status = FailoverStatus::NotRestored;
        return Status::Failed;
    }
    // `replayOnConnection` has checked that the cursor is present. This restores the bookkeeping
    // alone: the new result still stands at its start until `repositionAfterReplay` has read the
    // rows again.
    statement_.cursor = *lost_.cursor;
    statement_.resultCacheMode = lost_.resultCacheMode;
    return Status::Ok;
}

/// A warning fails it too: the result may not be the one that the application was reading.
Status StatementReplay::executeWithCopiedValues() {
    // Declared before `values`, so that `apd_` gets its former descriptor back before this one is
    // destroyed.
    BaseAXD noParameters(connection(), DescriptorAllocation::ImplicitParameter);
    noParameters.setDescCount(0);
    BaseAXD* const copy = parameters_.descriptor();
    const auto values = replacedBy(statement_.apd_, copy != nullptr ? copy : &noParameters);
    // The execution must not write to the application's status array or row counter, whose memory
    // may be gone.
    const auto statuses = replacedBy(statement_.ipd().arrayStatusPtr, nullptr);
    const auto processed = replacedBy(statement_.ipd().rowsProcessedPtr, nullptr);

    const ErrorMark mark;
    // A directly executed statement arrives here unprepared, because `replayOnConnection` prepares
    // again only what the application had prepared.
    if (statement_.state() == StatementState::Allocated) {
        RETURN_IF_FAILED(prepareSavedText());
    }
    ExecutionOutcome outcome;
    RETURN_IF_FAILED(runToEnd(statement_, [&] { return executePrepared(statement_, 0, outcome); }));
    if (!mark.since().empty() || statement_.state() != StatementState::CursorOpen) {
        return Status::Failed;
    }
    statement_.adjustConcurrency();
    mark.removeSince();
    return Status::Ok;
}

Status StatementReplay::restorePosition() {
    // The failing statement needs its position now, as its call may be issued again directly.
    // Others may wait for their next call, where `replayPendingEvents` does this work.
    if (isFailingStatement() || connection().options.failover.granularity == FailoverGranularity::AtomicWithPosition) {
        return repositionAfterReplay();
    }
    statement_.failover.status = FailoverStatus::ReplayDeferred;
    return Status::Ok;
}

Status StatementReplay::repositionAfterReplay() {
    const Restoring restoring(*this);
    statement_.failover.status = FailoverStatus::Replaying;
    const ErrorMark mark;
    if (succeeded(catchOutOfMemory([this] { return rows_.readAgain(); }))) {
        mark.removeSince();
        statement_.reading = std::move(lost_.reading);
        statement_.failover.status = FailoverStatus::Restored;
        return Status::Ok;
    }
    // A statement whose own call does not see this failure has yet to hear of it.
    const bool isInCall = isFailingStatement() || !connection().handle()->failover.active;
    statement_.failover.status = isInCall ? FailoverStatus::Failed : FailoverStatus::NotRestored;
    statement_.resume.abandon();
    {
        const PrivateErrorList ignored;
        if (failed(statement_.closeResults())) {
            ignoreOutcome(statement_.resetForReuse());
        }
    }
    if (connection().options.failover.granularity == FailoverGranularity::AtomicWithPosition) {
        return abandonFailover(FailoverMessage::ResultChangedFailoverAbandoned);
    }
    return fail(Error::CompletionUnknown, FailoverMessage::ResultChanged, connection().session.serverDescription);
}

Status StatementReplay::abandonFailover(MessageId message) {
    connection().abortSocket();
    connection().markDead();
    // Makes `replayOnConnection` skip the remaining state events and keeps `checkFailoverOnExit`
    // from starting another failover on this handle.
    connection().handle()->failover.givenUp = true;
    return fail(Error::LinkFailure, message, connection().session.alternateServers);
}

void StatementReplay::concludeReplay() {
    FailoverState& failover = statement_.failover;
    // Still Moved means that no step has settled the outcome. A statement that was past Prepared
    // becomes ResultsLost, which is an error at its next call; one merely prepared becomes
    // RestoredWithoutPosition, which is a warning.
    if (failover.status == FailoverStatus::Moved) {
        const bool isLost = lost_.hadResults || connection().handle()->failover.givenUp;
        failover.status = isLost ? FailoverStatus::ResultsLost : FailoverStatus::RestoredWithoutPosition;
    }
    failover.replayed = lost_.hadResults || statement_.origin == StatementOrigin::Prepared;
    if (statement_.state() == StatementState::Allocated) {
        // A text that was not prepared again must not seem to be.
        const Restoring restoring(*this);
        const PrivateErrorList ignored;
        ignoreOutcome(statement_.resetForReuse());
    }
}

} // namespace vantorel
