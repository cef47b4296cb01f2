// Replacing the lost connection of a handle.

#include "framework/connection/messages.h"
#include "framework/failover/statement_replay.h"
#include "support/base/scope_exit.h"

#include <thread>

namespace vantorel {
namespace {

/// Null for the events of the connection and of internal statements, which stay behind.
BaseStatement* applicationStatementOf(const BaseBufferedEvent& event) {
    const bool isOfApplication = event.statement != nullptr && event.statement->isApplicationHandle();
    return isOfApplication ? static_cast<BaseStatement*>(event.statement) : nullptr;
}

/// The application's statements of a lost connection, kept from other threads together with the connection's log.
/// That takes waiting only under `ThreadCapability::ThreadSafe`, where no lock covers them all.
class HeldStatements {
public:
    explicit HeldStatements(const BaseConnection& lost) : logLock_(lost.sharedStateLock()) {
        ScopeExit afterFailure([this] { letGo(); });
        while (!tryToHoldAll(lost.events)) {
            letGo();
            logLock_.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            logLock_.lock();
        }
        afterFailure.dismiss();
    }
    HeldStatements(const HeldStatements&) = delete;
    HeldStatements& operator=(const HeldStatements&) = delete;
    ~HeldStatements() { letGo(); }

    auto begin() const { return held_.begin(); }
    auto end() const { return held_.end(); }

private:
    bool tryToHoldAll(const EventLog& log) {
        held_.reserve(log.size());
        for (const BaseBufferedEvent& event : log) {
            BaseStatement* const statement = applicationStatementOf(event);
            if (statement == nullptr || event.kind != EventKind::StatementState ||
                StateLevel{event.id} != StateLevel::Allocated) {
                continue;
            }
            if (!StatementReplay::of(*statement).tryToHold()) {
                return false;
            }
            held_.push_back(statement);
        }
        return true;
    }

    void letGo() {
        for (BaseStatement* const statement : held_) {
            StatementReplay::existing(*statement)->letGo();
        }
        held_.clear();
    }

    std::unique_lock<ZoCriticalSection> logLock_;
    std::vector<BaseStatement*> held_;
};

Status replayConnectAttr(BaseConnection& connection, const BaseBufferedEvent& event) {
    if (connection.isConnectAttrSettable(connection.session.connected, event.id)) {
        RETURN_IF_FAILED(connection.applyConnectAttr(event.id, event.value));
        connection.recordEvent(event.kind, event.id, event.value);
    }
    return Status::Ok;
}

Status replayEvent(BaseConnection& replacement, const BaseBufferedEvent& event) {
    if (event.kind == EventKind::ConnectionAttribute) {
        return replayConnectAttr(replacement, event);
    }
    BaseStatement* const statement = applicationStatementOf(event);
    return statement != nullptr ? StatementReplay::of(*statement).replayOnConnection(replacement, event) : Status::Ok;
}

/// Gives a new connection what was set before the present one connected.
Status prepareReplacement(BaseConnection& replacement, const BaseConnection& present) {
    replacement.applyBufferedAttributes();
    const CriticalSectionGuard guard(present.sharedStateLock());
    for (const BaseBufferedEvent& event : present.events) {
        if (event.kind == EventKind::ConnectMarker) {
            break;
        }
        if (event.kind == EventKind::ConnectionAttribute) {
            RETURN_IF_FAILED(replayConnectAttr(replacement, event));
        }
    }
    return Status::Ok;
}

Status connectReplacement(BaseStubConnection& handle, BaseConnection& replacement) {
    ZoMemoryBuffer text;
    RETURN_IF_FAILED(handle.connectString().reveal(text));
    const FailoverOwnerScope owner(handle);
    const SQLRETURN result = replacement.sqlDriverConnect(nullptr, asSqlWide(text.text().data()), SQL_NTS, nullptr, 0,
                                                          nullptr, SQL_DRIVER_NOPROMPT);
    return isSqlSuccess(result) ? Status::Ok : Status::Failed;
}

/// Null when none is waiting. The connections that were lost earlier are still linked.
BaseConnection* takeSpare(BaseStubConnection& handle) {
    BaseConnection* const last = handle.connections().getLastNode();
    const bool isReady = std::exchange(handle.failover.preconnectedReady, false) && last != handle.current() &&
                         last->session.connected && !last->session.dead;
    return isReady ? last : nullptr;
}

Status reportNoServer(const BaseConnection& lost) {
    for (BaseStatement* const statement : HeldStatements(lost)) {
        statement->failover.status = FailoverStatus::NoServer;
    }
    postErrorMsg(Error::LinkFailure, ConnectionMessage::NoServerLeft) << lost.session.alternateServers;
    ZoErrorKeeper::currentList()->moveLastErrorToPos(0);
    return Status::Failed;
}

} // namespace

Status BaseConnection::replayEvents(BaseConnection& lost) {
    const HeldStatements statements(lost);
    // Should the session still be there, this makes the server roll back and release its locks.
    lost.abortSocket();
    lost.markDead();

    descriptors_.reserve(descriptors_.size() + lost.descriptors_.size());
    for (auto& descriptor : std::exchange(lost.descriptors_, {})) {
        static_cast<BaseDescriptor&>(*descriptor).moveTo(*this);
        descriptors_.push_back(std::move(descriptor));
    }

    Status outcome = Status::Ok;
    // What was set before the first connect has been applied before the replacement connected. Without a mark the log
    // holds nothing else.
    const BaseBufferedEvent* const marker = lost.events.firstConnectMarker();
    // A step may remove any other event, by deleting an internal statement.
    for (const BaseBufferedEvent* event = marker != nullptr ? lost.events.after(*marker) : nullptr; event != nullptr;
         event = lost.events.after(*event)) {
        const ErrorMark mark;
        if (failed(catchOutOfMemory([&] { return replayEvent(*this, *event); }))) {
            outcome = Status::Failed;
        } else {
            mark.removeSince();
        }
    }
    lost.session.transactionOpen = false;
    lost.session.xa = XaState::None;
    for (BaseStatement* const statement : statements) {
        StatementReplay::of(*statement).concludeReplay();
    }
    return outcome;
}

Status BaseStubConnection::failOver() {
    failover.active = true;
    const ScopeExit idle([this] { failover.active = false; });
    BaseConnection& lost = *current_;
    BaseConnection* replacement = takeSpare(*this);
    if (replacement == nullptr && failed(openReplacement(replacement))) {
        return reportNoServer(lost);
    }
    setCurrent(*replacement);
    errors_.setOwner(replacement);
    const FailoverOwnerScope owner(*this);
    return replacement->replayEvents(lost);
}

Status BaseStubConnection::openReplacement(BaseConnection*& connection) {
    connection = nullptr;
    // The connect is an ODBC function of this handle, and would clear the diagnostics of the call that is under way.
    ZoErrorList kept;
    kept.moveErrorsFromList(errors_);
    const ScopeExit restore([&, function = errors_.function()] {
        errors_.beginCall(function);
        errors_.setOwner(current());
        errors_.moveErrorsFromList(kept);
    });
    const ErrorListScope scope(errors_);

    ConnectionPtr created = environment_.createConnection(PostCreateCheck::Skip);
    if (!created) {
        return Status::Failed;
    }
    BaseConnection& replacement = linkConnection(std::move(created));
    ScopeExit afterFailure([&] { destroyConnection(replacement); });
    RETURN_IF_FAILED(prepareReplacement(replacement, *current_));
    RETURN_IF_FAILED(connectReplacement(*this, replacement));
    afterFailure.dismiss();
    connection = &replacement;
    return Status::Ok;
}

} // namespace vantorel
