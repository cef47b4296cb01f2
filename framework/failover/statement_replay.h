#pragma once

#include "framework/failover/fetched_rows.h"
#include "framework/failover/parameter_copy.h"

#include <array>
#include <atomic>

namespace vantorel {

/// The identifier of a statement's state event. The log holds at most one of each for a statement, in this order.
enum class StateLevel : SQLINTEGER { Allocated = 1, Prepared, Executed, CursorOpen };

/// Follows one statement closely enough to bring it back on a replacement connection, and does that.
class StatementReplay final : public StatementAttachment {
public:
    explicit StatementReplay(BaseStatement& statement) : statement_(statement), rows_(statement) {}

    /// Made at the first use.
    static StatementReplay& of(BaseStatement& statement);
    static StatementReplay* existing(const BaseStatement& statement);

    // Following the statement. While it is being restored, these leave alone what the restoration goes by.

    void recordState(StatementState state);
    void recordAttribute(SQLINTEGER attribute, const AttributeValue& value);
    /// Notes the place to which the cursor returns when the call that now begins loses the connection.
    void beginCall();
    Status recordFetchedRow(SQLUSMALLINT status);
    Status copyParameters();
    void forgetFetchedRows();
    /// The statement's text is gone.
    void forgetHistory();

    // Restoring it.

    /// Keeps other threads out of the statement until `letGo`. False while one of them is at work in it.
    bool tryToHold();
    void letGo();
    /// Repeats one of the statement's events from the log of the lost connection.
    Status replayOnConnection(BaseConnection& replacement, const BaseBufferedEvent& event);
    /// The whole log has been replayed: decides what the application is told at its next call.
    void concludeReplay();
    /// Does what the failover has left for the statement's next call.
    Status replayPendingEvents() { return repositionAfterReplay(); }

    /// Set by a call that has found the connection lost, and touches the statement no more until the failover is over.
    std::atomic<bool> awaitsFailover = false;
    /// Set by the failover that a call started: whether that call changes nothing on the server, so that making it
    /// again cannot carry out twice what the lost server may already have done. Taken by the exported function.
    bool lostCallIsRepeatable = false;

private:
    class Restoring;

    BaseConnection& connection() const { return statement_.connection(); }
    bool isFailingStatement() const { return connection().handle()->failover.failingStatement == &statement_; }
    /// Whether the rows of the current execution are of a query that can run again.
    bool isRepeatableQuery() const;
    void recordLevel(StateLevel level);

    void moveTo(BaseConnection& replacement);
    void rememberCursor();
    void leaveLostConnection();
    Status restoreAttribute(const BaseBufferedEvent& event);
    Status prepareAgain();
    Status prepareSavedText();
    Status executeAgain();
    Status executeWithCopiedValues();
    Status restorePosition();
    Status repositionAfterReplay();
    Status abandonFailover(MessageId message);

    BaseStatement& statement_;
    /// In the log of the statement's connection, by level.
    std::array<BaseBufferedEvent*, static_cast<std::size_t>(StateLevel::CursorOpen)> stateEvents_{};
    FetchedRows rows_;
    ParameterCopy parameters_;
    /// A second execution would begin with another result than the current one.
    bool isBeyondFirstResult_ = false;
    bool isRestoring_ = false;
    bool holdsApiLock_ = false;

    CursorPosition cursorBeforeCall_;
    std::uint64_t rowsBeforeCall_ = 0;

    /// The statement as the failover found it.
    struct Lost {
        /// It had results, or was in the middle of an execution.
        bool hadResults = false;
        /// Present for a cursor that can be brought back.
        std::optional<CursorPosition> cursor;
        ColumnReading reading;
        SQLULEN resultCacheMode = 0;
    };
    Lost lost_;
};

} // namespace vantorel
