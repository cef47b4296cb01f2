/*
 * Runs a prepared statement for its parameter sets: whole arrays in one driver call, sets
 * collected and executed behind the last one, or one execution per set. An Execution object lives
 * for a single call; run calls advance, which starts, continues after data or resumes, and then
 * goes through executeArrays or runSets. What has to survive a suspension is pushed as a Progress
 * onto the statement's resume stack, whereas a stop for data leaves its place in
 * statement.execution. Failures end in giveUp, which reports success when earlier sets have
 * already taken effect.
 */
#include "framework/execute/execute_core.h"

#include "framework/execute/array_transaction.h"
#include "framework/execute/call_literals.h"
#include "framework/execute/literal_lengths.h"
#include "framework/execute/messages.h"
#include "framework/execute/parameter_sender.h"
#include "framework/execute/positioned.h"
#include "framework/execute/results.h"
#include "support/base/scope_exit.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The values of BulkLoadProtocol up to this one load parameter arrays in bulk.
constexpr std::uint16_t lastBulkInsertProtocol = 1;

// The array size is compared with the threshold itself, so a threshold of 1 makes even a single
// row a bulk insert. That is why start asks this besides looking at the number of sets.
bool insertsInBulk(const BaseStatement& statement) {
    const BulkOptions& bulk = statement.connection().options.bulk;
    return bulk.enableBulkLoad && statement.prepared.type == StatementType::Insert &&
           bulk.protocol <= lastBulkInsertProtocol && statement.apd().arraySize >= bulk.loadThreshold;
}

/// One call's share of an execution: it runs until the sets are through, data is needed or the driver has to wait.
class Execution {
public:
    // An array size of 0 counts as one set, so a statement without parameter arrays still goes
    // through the loop once.
    Execution(BaseStatement& statement, ExecutionOutcome& outcome)
        : statement_(statement), connection_(statement.connection()), outcome_(outcome),
          setCount_(std::max<std::size_t>(statement.apd().arraySize, 1)), statuses_(statement.ipd().arrayStatusPtr) {}

    // Wraps advance with what has to happen however it ends: the caller's source of row numbers
    // comes back, a failure is cleaned up, and the transaction ends unless the execution is merely
    // suspended.
    Status run(SQLUSMALLINT afterParameter) {
        BaseErrorList& errors = statement_.errors();
        const std::size_t* const outerRowSource = errors.rowNumberSource();
        const ScopeExit restoreRowSource([&] { errors.setRowNumberSource(outerRowSource); });

        Status status = catchOutOfMemory([&] { return advance(afterParameter); });
        // Restored before giveUp and the end of the transaction, so that what they report is not
        // numbered by a set. The ScopeExit covers the ways out that do not get here.
        errors.setRowNumberSource(outerRowSource);
        if (failed(status)) {
            status = giveUp();
        }
        if (!statement_.resume.isSuspended()) {
            // Output values that come later go to the set that has produced the open result, else to the first.
            const bool staysAtSet = outcome_.needsData || statement_.state() == StatementState::CursorOpen;
            // After a full pass over three sets progress_.set is 3, which is no valid index, so
            // the first set is taken instead.
            statement_.execution.setIndex = staysAtSet && progress_.set < setCount_ ? progress_.set : 0;
            // A suspended execution skips this, since its transaction has been pushed with the
            // Progress and must last until the execution is taken up again.
            RETURN_IF_FAILED(progress_.transaction.end(connection_));
        }
        outcome_.affectedRows = progress_.affectedRows;
        return status;
    }

private:
    // The order in which a set moves on. ReadKeys and SendValues both lead into sendSet, and only
    // the former prepares the keys; ExecuteArrays stands apart and bypasses the loop over the
    // sets.
    enum class Step { ReadKeys, SendValues, Execute, ExecuteArrays };

    /// All that outlasts a suspension. A driver may move the statement's own counters while it executes.
    struct Progress {
        Step step = Step::ReadKeys;
        std::size_t set = 0;
        /// The sets before this one that were not ignored.
        std::size_t setsDone = 0;
        bool affectedRows = false;
        ArrayTransaction transaction;
    };

    bool collectsSets() const { return statement_.execution.arrayMode != ParamArrayMode::SetBySet; }
    // True when the driver's work has no final result yet: the statement must be prepared and
    // executed again, is suspended, or waits for data. Nothing may be recorded or counted as done
    // in that case.
    bool isInterrupted() const {
        return statement_.prepared.executeAgain || statement_.resume.isSuspended() || outcome_.needsData;
    }

    // A pushed Progress takes precedence over the arguments. The parameter number is dropped then,
    // because a resumed execution knows its place from its step.
    Status advance(SQLUSMALLINT afterParameter) {
        if (const std::optional<Progress> progress = statement_.resume.pop<Progress>()) {
            progress_ = *progress;
            afterParameter = 0;
        } else {
            RETURN_IF_FAILED(afterParameter == 0 ? start() : continueAfterData());
        }
        RETURN_IF_FAILED(progress_.step == Step::ExecuteArrays ? executeArrays() : runSets(afterParameter));
        // The fresh Execution of the next call finds its place only through this copy.
        if (statement_.resume.isSuspended()) {
            statement_.resume.push(progress_);
        }
        return Status::Ok;
    }

    // Clears what the previous execution left in the statement and chooses the path. Markers and
    // cursor are checked before a transaction begins, so a statement that cannot run does not open
    // one.
    Status start() {
        ExecutionProgress& execution = statement_.execution;
        execution.setIndex = execution.setsDone = 0;
        RETURN_IF_FAILED(checkMarkersAreBound(statement_));
        if (statement_.prepared.hasCurrentOf) {
            RETURN_IF_FAILED(checkCursorIsOnRow(statement_));
        }
        RETURN_IF_FAILED(connection_.beginTransactionIfNeeded());
        execution.rowCount = 0;
        execution.arrayHasDataAtExec = false;
        execution.refusedSet.reset();
        execution.arrayMode = statement_.getParamArrayMode();
        if (setCount_ > 1) {
            statement_.failover.replayable = false;
        }
        const bool isArray = setCount_ > 1 || insertsInBulk(statement_);
        // Every set starts as unused, so sets that are never reached, for instance behind one that
        // fails, keep a truthful status.
        if (isArray && statuses_ != nullptr) {
            std::fill_n(statuses_, setCount_, SQL_PARAM_UNUSED);
        }
        if (isArray && driverReadsArrays()) {
            numberDiagnosticsBySet();
            RETURN_IF_FAILED(sendWholeArrays(statement_));
            // Arrays with values that arrive only at execution cannot go out in one call, so those
            // fall through to the path that sends set by set.
            if (!execution.arrayHasDataAtExec) {
                progress_.step = Step::ExecuteArrays;
                return Status::Ok;
            }
        }
        return wrapInTransaction();
    }

    // The Execution that stopped for data is gone, so the place is rebuilt from the counters in
    // the statement. Starting at SendValues skips the keys, which were prepared before the stop.
    Status continueAfterData() {
        RETURN_IF_FAILED(checkMarkersAreBound(statement_));
        progress_ = {Step::SendValues, statement_.execution.setIndex, statement_.execution.setsDone};
        return wrapInTransaction();
    }

    // Call literals, emulated positioned statements and call escapes need work for each set, which
    // only runSets does.
    bool driverReadsArrays() const {
        return statement_.execution.arrayMode == ParamArrayMode::WholeArrays && !statement_.prepared.hasCallLiterals &&
               !statement_.added.emulatesPositioned && statement_.prepared.callKind == CallEscapeKind::None;
    }

    // Only sets executed one by one need a transaction around them. A statement with result
    // columns gets none, as its cursor stays open after this call.
    Status wrapInTransaction() {
        const bool executesRepeatedly = setCount_ > 1 && !collectsSets() && statement_.result.columnCount == 0;
        return executesRepeatedly ? progress_.transaction.begin(connection_) : Status::Ok;
    }

    /// The statement of a row operation leaves the diagnostics the number of its row.
    void numberDiagnosticsBySet() {
        if (statement_.errors().rowNumberSource() == nullptr) {
            statement_.errors().setRowNumberSource(&statement_.execution.setIndex);
        }
    }

    // Both executeArrays and execute reach the driver through here, so the length check and the
    // bookkeeping around a call are the same for whole arrays and for sets.
    Status callDriver() {
        // The check is made once, before the first attempt and not on resumption. It runs another
        // statement to its end, which would block an application that asked for asynchronous
        // execution.
        if (!statement_.resume.isSuspended() && !connection_.driver.skipsLiteralLengthCheck &&
            !statement_.options.asyncEnable) {
            RETURN_IF_FAILED(checkLiteralLengths(statement_));
        }
        hasCalledDriver_ = true;
        const Status status = statement_.executeStatement();
        // The text is kept while the statement is suspended, because the driver's call is not
        // over.
        if (failed(status) || !statement_.resume.isSuspended()) {
            statement_.execution.literalText.clear();
        }
        if (succeeded(status) && !statement_.resume.isSuspended()) {
            // The session now holds work that a silent move to another connection would lose.
            statement_.connection().noteServerReply();
        }
        return status;
    }

    Status executeArrays() {
        // One call covers all the sets, so the set index says nothing about which of them a
        // diagnostic belongs to.
        statement_.errors().setRowNumberSource(nullptr);
        RETURN_IF_FAILED(callDriver());
        if (isInterrupted()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(recordResult(statement_, progress_.affectedRows));
        return cacheResultIfStatic(statement_);
    }

    // Goes through the sets from progress_.set on. afterParameter concerns the set that had waited
    // for data; the loop's step resets it, and each later set starts with its keys.
    Status runSets(SQLUSMALLINT afterParameter) {
        numberDiagnosticsBySet();
        for (; progress_.set < setCount_; ++progress_.set, progress_.step = Step::ReadKeys, afterParameter = 0) {
            // On resumption the driver may have moved these counters itself, so they are left as
            // they are.
            if (!statement_.resume.isSuspended()) {
                statement_.execution.setIndex = progress_.set;
                statement_.execution.setsDone = progress_.setsDone;
                reportSetProcessed(statement_, progress_.set);
            }
            RETURN_IF_FAILED(runSet(afterParameter));
            if (isInterrupted()) {
                return Status::Ok;
            }
            // The open result belongs to this set. Executing another would disturb it, so the
            // remaining sets are not run.
            if (hasOpenedCursor_) {
                break;
            }
            progress_.setsDone = setsSent();
        }
        return complete();
    }

    /// With the set at hand.
    std::size_t setsSent() const { return progress_.setsDone + (isSetIgnored(statement_, progress_.set) ? 0 : 1); }

    // Sends the set unless it is ignored or has been sent already, then executes at once or, for
    // collected sets, behind the last. With three sets of which the last is ignored, setsDone is 2
    // and the two others are still executed; when all are ignored, the driver is not called.
    Status runSet(SQLUSMALLINT afterParameter) {
        const bool isIgnored = isSetIgnored(statement_, progress_.set);
        if (progress_.step != Step::Execute && !isIgnored) {
            if (failed(sendSet(afterParameter))) {
                return refuseSet();
            }
            // The set is waiting for data or for the driver. The caller sees that through
            // isInterrupted and does not count the set.
            if (progress_.step != Step::Execute) {
                return Status::Ok;
            }
        }
        if (!collectsSets()) {
            return isIgnored ? Status::Ok : executeSingleSet();
        }
        const bool isLast = progress_.set + 1 == setCount_;
        return isLast && setsSent() > 0 ? executeCollectedSets() : Status::Ok;
    }

    /// Reaches `Step::Execute` unless it has to wait.
    Status sendSet(SQLUSMALLINT afterParameter) {
        const AddedParameters& added = statement_.added;
        // Preparing again would lose the sets that the driver has collected.
        if (progress_.step == Step::ReadKeys && added.keys && (!collectsSets() || progress_.setsDone == 0)) {
            RETURN_IF_FAILED(preparePositionedKeys(statement_));
            if (statement_.resume.isSuspended()) {
                return Status::Ok;
            }
        }
        if (statement_.prepared.hasCallLiterals) {
            // The literals are bound once for the statement and sent for each set.
            RETURN_IF_FAILED(added.callLiterals ? Status::Ok : bindCallLiterals(statement_));
            RETURN_IF_FAILED(sendCallLiterals(statement_));
        } else {
            RETURN_IF_FAILED(sendParameterSet(statement_, afterParameter, outcome_.needsData));
        }
        // The step stays short of Execute, so that runSet does not execute a set whose values are
        // incomplete.
        if (outcome_.needsData) {
            return Status::Ok;
        }
        // The keys follow only once the application's own values are complete, since a stop for
        // data returns above.
        if (added.keys) {
            RETURN_IF_FAILED(sendPositionedKeys(statement_));
        }
        progress_.step = Step::Execute;
        return connection_.options.failover.enabled() ? statement_.copyParametersForFailover() : Status::Ok;
    }

    /// A value of the set at hand was refused before it went out. Executed one by one, the sets before it stay done;
    /// collected, none went out, and the set is the one refused unless the driver named an earlier one.
    Status refuseSet() {
        if (setCount_ <= 1 || outcome_.needsData) {
            return Status::Failed;
        }
        // Executed one by one, the earlier sets have taken effect. With two done and the third
        // refused, succeededInPart_ makes giveUp return success with warnings.
        if (!collectsSets()) {
            if (statuses_ != nullptr) {
                statuses_[progress_.set] = SQL_PARAM_ERROR;
            }
            succeededInPart_ = progress_.setsDone > 0;
        } else if (statement_.execution.arrayMode == ParamArrayMode::Collected &&
                   !statement_.execution.refusedSet.has_value()) {
            statement_.execution.refusedSet = progress_.set;
        }
        return Status::Failed;
    }

    /// Notes in `lastStatus_` what the execution amounts to for a single set.
    Status execute() {
        // A suspension inside the driver's call then resumes at the call and does not send the
        // values again.
        progress_.step = Step::Execute;
        // The mark limits the look at the error list to what this call adds, so a warning from an
        // earlier set does not colour the status of this one.
        const ErrorMark mark;
        RETURN_IF_FAILED(callDriver());
        lastStatus_ = mark.since().empty() ? SQL_PARAM_SUCCESS : SQL_PARAM_SUCCESS_WITH_INFO;
        return Status::Ok;
    }

    Status takeResult() {
        if (isInterrupted()) {
            return Status::Ok;
        }
        // A result with columns means an open cursor, at which runSets stops.
        hasOpenedCursor_ = statement_.result.columnCount != 0;
        return recordResult(statement_, progress_.affectedRows);
    }

    Status executeSingleSet() {
        const Status status = execute();
        // A status is written once it is final. An interrupted set gets none until it is resumed,
        // but a failed one gets it right away.
        if (setCount_ > 1 && statuses_ != nullptr && (failed(status) || !isInterrupted())) {
            statuses_[progress_.set] = failed(status) ? SQL_PARAM_ERROR : lastStatus_;
        }
        if (failed(status)) {
            succeededInPart_ = progress_.setsDone > 0;
            return status;
        }
        return takeResult();
    }

    // Executes everything the driver has collected in one call. With five sets of which one is
    // ignored, count is 4; the driver is told so, and the descriptor shows 4 instead of 5 during
    // the call.
    Status executeCollectedSets() {
        const std::size_t count = setsSent();
        // On resumption the driver already knows the count, so it is not told a second time.
        if (count < setCount_ && !statement_.resume.isSuspended()) {
            RETURN_IF_FAILED(statement_.setParamSetCount(count));
        }
        {
            // The driver finds the number of its sets in the descriptor, and the application must never.
            SQLULEN& arraySize = statement_.apd().arraySize;
            // The application's size comes back on every way out, including failure and
            // suspension, where a later call reads setCount_ from it again.
            const ScopeExit restore([&arraySize, given = std::exchange(arraySize, count)] { arraySize = given; });
            RETURN_IF_FAILED(execute());
        }
        return takeResult();
    }

    /// A driver that collects sets writes the statuses of those it was sent one behind the other.
    void spreadStatuses(SQLUSMALLINT statusOfLoneSet) {
        if (!collectsSets() || statuses_ == nullptr || setCount_ <= 1 || progress_.step == Step::ExecuteArrays) {
            return;
        }
        // Behind a finished loop progress_.set equals setCount_, so the sum is capped and setsDone
        // is already complete. Inside the loop the set at hand has to be added.
        const std::size_t reached = std::min(progress_.set + 1, setCount_);
        std::size_t sent = progress_.set < setCount_ ? setsSent() : progress_.setsDone;
        // Nothing has to move when no set was ignored. The flag prevents a second spreading, which
        // would move statuses already in place, when complete has spread them and then fails on
        // the commit.
        if (sent == reached || std::exchange(hasSpreadStatuses_, true)) {
            return;
        }
        if (sent == 1) {
            statuses_[0] = statusOfLoneSet;
        }
        // Going backwards never overwrites a status still to be read, as the source index is at
        // most the target's. For four sets with the second ignored, the three statuses A B C
        // become A, unused, B, C: C moves to index 3, B to 2, and A stays.
        for (std::size_t set = reached; set-- > 0;) {
            statuses_[set] = isSetIgnored(statement_, set) ? SQLUSMALLINT{SQL_PARAM_UNUSED} : statuses_[--sent];
        }
    }

    /// No set went out: the refused one failed, every other is unused, and the sets up to it count as processed.
    void markRefusedSet(std::size_t refused) {
        if (statuses_ != nullptr && setCount_ > 1) {
            std::fill_n(statuses_, setCount_, SQLUSMALLINT{SQL_PARAM_UNUSED});
            statuses_[refused] = SQL_PARAM_ERROR;
        }
        reportSetProcessed(statement_, refused);
    }

    Status complete() {
        // What the commit reports belongs to no single set. A source of row numbers that a row
        // operation has installed is left alone.
        if (statement_.errors().rowNumberSource() == &statement_.execution.setIndex) {
            statement_.errors().setRowNumberSource(nullptr);
        }
        statement_.execution.setsDone = progress_.setsDone;
        spreadStatuses(lastStatus_);
        RETURN_IF_FAILED(progress_.transaction.commit(connection_));
        RETURN_IF_FAILED(markStatementsLostAtCommit());
        RETURN_IF_FAILED(cacheResultIfStatic(statement_));
        // The execution as a whole has succeeded, so errors that the driver noted for single sets
        // must not look like a failure of the call.
        if (collectsSets()) {
            statement_.errors().changeErrorsToWarnings();
        }
        return Status::Ok;
    }

    // Marks every prepared statement of the connection when the commit has made the server forget
    // them. A statement with result columns does not ask.
    Status markStatementsLostAtCommit() {
        bool areLost = false;
        if (connection_.has(Workaround::PrepareAgainAfterCommit) && statement_.result.columnCount == 0) {
            RETURN_IF_FAILED(autocommitDropsStatements(connection_, areLost));
        }
        if (!areLost) {
            return Status::Ok;
        }
        return connection_.forEachStatement([](ConnectionStatement& member) {
            auto& other = static_cast<BaseStatement&>(member);
            // The flag is only ever added, so a statement that already needs preparing keeps it.
            other.prepared.needsReprepare |= other.origin == StatementOrigin::Prepared;
            return Status::Ok;
        });
    }

    /// Succeeds when earlier sets have, whose changes the application must hear of.
    Status giveUp() {
        // Abandoned first, so that run sees no suspension and ends the transaction.
        statement_.resume.abandon();
        statement_.execution.literalText.clear();
        outcome_.needsData = false;
        const std::optional<std::size_t> refused = collectsSets() ? statement_.execution.refusedSet : std::nullopt;
        if (refused.has_value() && *refused < setCount_) {
            markRefusedSet(*refused);
        } else {
            spreadStatuses(SQL_PARAM_ERROR);
        }
        // Sets that the driver has collected would otherwise go out with the next execution.
        if (collectsSets() && progress_.setsDone > 0 && !hasCalledDriver_) {
            ignoreOutcome(statement_.resetParameters(false));
        }
        if (statement_.added.emulatesPositioned) {
            appendTextToErrorAtPos(ExecuteMessage::InPositionedStatement, 0);
        }
        if (!succeededInPart_) {
            return Status::Failed;
        }
        statement_.errors().changeErrorsToWarnings();
        statement_.setState(StatementState::Executed);
        return Status::Ok;
    }

    BaseStatement& statement_;
    BaseConnection& connection_;
    ExecutionOutcome& outcome_;
    const std::size_t setCount_;
    // Null when the application gave no status array, so each use checks it.
    SQLUSMALLINT* const statuses_;
    Progress progress_;
    SQLUSMALLINT lastStatus_ = SQL_PARAM_SUCCESS;
    bool hasCalledDriver_ = false;
    bool hasOpenedCursor_ = false;
    bool hasSpreadStatuses_ = false;
    bool succeededInPart_ = false;
};

} // namespace

// The outcome is cleared on each call, including one that resumes; affectedRows comes back from
// the pushed Progress.
Status executeCore(BaseStatement& statement, SQLUSMALLINT afterParameter, ExecutionOutcome& outcome) {
    outcome = {};
    return Execution(statement, outcome).run(afterParameter);
}

} // namespace vantorel
