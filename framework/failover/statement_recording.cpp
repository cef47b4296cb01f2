// What a statement notes while its connection has a failover mode.

#include "framework/failover/statement_replay.h"
#include "framework/params/bound_value.h"

namespace vantorel {
namespace {

// A state without a level makes `recordState` mark the statement as not replayable.
std::optional<StateLevel> levelOf(StatementState state) {
    switch (state) {
    case StatementState::Allocated:
        return StateLevel::Allocated;
    case StatementState::Prepared:
        return StateLevel::Prepared;
    case StatementState::Executed:
        return StateLevel::Executed;
    case StatementState::CursorOpen:
        return StateLevel::CursorOpen;
    default:
        return std::nullopt;
    }
}

/// Only the options are negotiated anew with the replacement. Every other attribute moves with the statement as it
/// stands, in a descriptor or in the driver's part; so no event names an application's memory or an explicit
/// descriptor, either of which may be gone by the time of a failover.
bool isNegotiatedOption(SQLINTEGER attribute) {
    // The range takes in negative identifiers too: SQL_ATTR_CURSOR_SCROLLABLE (-1) and
    // SQL_ATTR_QUERY_TIMEOUT (0) pass, while SQL_ATTR_ROW_BIND_TYPE (5) and
    // SQL_ATTR_PARAM_BIND_TYPE (18) do not.
    return attribute == SQL_ATTR_METADATA_ID ||
           (attribute <= SQL_ATTR_USE_BOOKMARKS && attribute != SQL_ATTR_ROW_BIND_TYPE);
}

bool hasOutputParameter(const BaseStatement& statement) {
    // The counter is wider than the marker count, so the loop also ends at a count of 65535.
    for (std::size_t number = 1; number <= statement.prepared.markerCount; ++number) {
        if (returnsValue(statement.ipd().record(number).effectiveParameterType)) {
            return true;
        }
    }
    return false;
}

} // namespace

StatementReplay& StatementReplay::of(BaseStatement& statement) {
    if (!statement.failover.storage) {
        statement.failover.storage = std::make_unique<StatementReplay>(statement);
    }
    return *existing(statement);
}

StatementReplay* StatementReplay::existing(const BaseStatement& statement) {
    // The cast relies on `of` filling the storage with a StatementReplay. Before that the result
    // is null.
    return static_cast<StatementReplay*>(statement.failover.storage.get());
}

bool StatementReplay::isRepeatableQuery() const {
    const bool hasText =
        statement_.origin == StatementOrigin::Prepared || statement_.origin == StatementOrigin::ExecutedDirectly;
    return connection().options.failover.mode == FailoverMode::Select && statement_.isApplicationHandle() && hasText &&
           statement_.prepared.type == StatementType::Select && statement_.failover.replayable && !isBeyondFirstResult_;
}

void StatementReplay::recordState(StatementState state) {
    const std::optional<StateLevel> level = levelOf(state);
    if (!level) {
        statement_.failover.replayable = false;
        return;
    }
    // An opening cursor belongs to the execution already noted, so it keeps that execution's rows.
    // Any lower level begins something new and drops them.
    if (*level != StateLevel::CursorOpen && !isRestoring_) {
        forgetFetchedRows();
        // SQLMoreResults brings a further result of the same execution, whereas executing again
        // would start from the first one.
        isBeyondFirstResult_ = *level == StateLevel::Executed && statement_.runningFunction() == SQL_API_SQLMORERESULTS;
    }
    // A new statement is not yet known to be the application's; the replay passes over the internal ones.
    if (statement_.isApplicationHandle() || stateEvents_.front() == nullptr) {
        recordLevel(*level);
    }
}

void StatementReplay::recordLevel(StateLevel level) {
    // Levels start at 1 and slots at 0. Going back to Prepared (2) uses slot 1 and removes the
    // events in slots 2 and 3, Executed and CursorOpen.
    const auto index = static_cast<std::size_t>(level) - 1;
    const CriticalSectionGuard guard(connection().sharedStateLock());
    for (BaseBufferedEvent*& higher : std::span(stateEvents_).subspan(index + 1)) {
        if (higher != nullptr) {
            connection().events.remove(*std::exchange(higher, nullptr));
        }
    }
    BaseBufferedEvent*& event = stateEvents_[index];
    if (event == nullptr) {
        event = &connection().recordEvent(EventKind::StatementState, static_cast<SQLINTEGER>(level), {}, &statement_);
    } else if (level != StateLevel::Allocated) {
        // A level reached again goes behind the attributes recorded since. The Allocated event
        // keeps its early place, ahead of them.
        connection().events.moveToEnd(*event);
    }
}

/// Only the last value is kept, or the log of a long-lived statement would grow without end.
void StatementReplay::recordAttribute(SQLINTEGER attribute, const AttributeValue& value) {
    const CriticalSectionGuard guard(connection().sharedStateLock());
    const BaseBufferedEvent& added =
        connection().recordEvent(EventKind::StatementAttribute, attribute, value, &statement_);
    // The new event is added first and excluded by its address, so exactly one event for this
    // attribute remains. The lock covers both steps, so no holder of it sees two.
    connection().events.removeIf([&added](const BaseBufferedEvent& event) {
        return &event != &added && event.statement == added.statement && event.kind == added.kind &&
               event.id == added.id;
    });
}

void StatementReplay::beginCall() {
    // Going on with a suspended call is not a new call: the position from its first entry must
    // survive.
    if (!statement_.resume.isSuspended()) {
        cursorBeforeCall_ = statement_.cursor;
        rowsBeforeCall_ = rows_.count();
    }
}

Status StatementReplay::recordFetchedRow(SQLUSMALLINT status) {
    if (!isRepeatableQuery()) {
        return Status::Ok;
    }
    // A record with a gap would lead the cursor to the wrong row.
    statement_.failover.replayable = false;
    // A failure returns with the flag still cleared, so later rows are not recorded and the query
    // does not count as repeatable.
    RETURN_IF_FAILED(rows_.record(status));
    statement_.failover.replayable = true;
    return Status::Ok;
}

Status StatementReplay::copyParameters() {
    // During a restoration the copy itself stands in as the statement's `apd_`. Taking it again
    // would clear the very values about to be sent.
    if (isRestoring_) {
        return Status::Ok;
    }
    isBeyondFirstResult_ = false;
    if (!isRepeatableQuery()) {
        return Status::Ok;
    }
    // A query with output parameters is not replayed, since executing it again would return values
    // into them a second time.
    statement_.failover.replayable = !hasOutputParameter(statement_);
    return statement_.failover.replayable ? parameters_.take(statement_) : Status::Ok;
}

void StatementReplay::forgetFetchedRows() {
    if (isRestoring_) {
        return;
    }
    rows_.truncate(0);
    cursorBeforeCall_ = {};
    // Without recorded rows there is no position left to go back to, so the deferred replay is
    // dropped with them.
    if (statement_.failover.status == FailoverStatus::ReplayDeferred) {
        statement_.failover.status = FailoverStatus::Normal;
    }
}

void StatementReplay::forgetHistory() {
    // Preparing again during a restoration must not wipe the rows and values that later steps
    // read.
    if (!isRestoring_) {
        rows_.release();
        parameters_.clear();
        statement_.releaseFailoverStorage();
    }
}

void BaseStatement::recordState(StatementState state) {
    StatementReplay::of(*this).recordState(state);
}

void BaseStatement::recordAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (isNegotiatedOption(attribute)) {
        StatementReplay::of(*this).recordAttribute(attribute, AttributeValue(value, length));
    }
}

Status BaseStatement::recordFetchedRow(SQLUSMALLINT status) {
    return StatementReplay::of(*this).recordFetchedRow(status);
}

Status BaseStatement::copyParametersForFailover() {
    return StatementReplay::of(*this).copyParameters();
}

void BaseStatement::forgetFetchedRows() {
    StatementReplay::of(*this).forgetFetchedRows();
}

void BaseStatement::forgetFailoverHistory() {
    StatementReplay::of(*this).forgetHistory();
}

// Resets the flags but leaves `failover.storage` in place, so a StatementReplay reference obtained
// earlier stays valid. `checkFailoverOnEntry` goes on using one after this call.
void BaseStatement::releaseFailoverStorage() {
    failover.status = FailoverStatus::Normal;
    failover.replayed = false;
    failover.replayable = true;
}

} // namespace vantorel
