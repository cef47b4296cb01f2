#pragma once

#include "drda/session/request.h"
#include "drda/statement/execution_chain.h"
#include "drda/statement/result_set.h"
#include "drda/statement/statement_owner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// The request behind one SQL statement: it keeps the statement's text, writes the statement commands that carry no
/// parameter data (PRPSQLSTT with SQLATTR and SQLSTT, DSCSQLSTT, EXCSQLIMM, EXCSQLSET), sends a chain under the
/// statement's query time-out and cancels the statement when the time-out strikes, and reads the replies.
///
/// The driver calls a writer, then `sendAndReceive`, then `processReply`.
class DrdaStatementRequest : public DrdaRequest {
public:
    /// Without buffers those of the communication serve.
    using DrdaRequest::DrdaRequest;
    ~DrdaStatementRequest() override;

    /// Between statements: the result sets are closed (`closeResultSets`) and deleted, the section goes back to the
    /// pool unless it is fixed, and the reply state is cleared.
    virtual void reset();
    /// When the cursor is closed: every result set of the chain is closed, first to last, with CLSQRY while its
    /// query is open on the server, or with the commit that a query the server closed still owes under autocommit.
    /// A query's first result set stays, with the description that its next open reads into; the others, and all
    /// of a statement that is not a query, are deleted. Closing a query that was closed already sends nothing, and
    /// nothing is sent once the connection is lost. What a close posts stays on the thread's list; the result sets
    /// go whatever the server answered.
    void closeResultSets();
    /// The result sets are deleted without a word to the server: for a request that goes away, whose connection
    /// and owning statement may be gone before it.
    void dropResultSets();
    /// A new result set at the end of the chain that starts at the current one; the first becomes current. In a
    /// batch the chain is that of an element's request, while the result set still reads this request's replies.
    Status addResultSet(DrdaResultSetRequest::Kind kind, DrdaResultSetRequest*& made);
    Status addResultSet(DrdaResultSetRequest::Kind kind, DrdaResultSetRequest*& made, DrdaStatementRequest& reader);

    /// A prepare that begins where the chain stands: with the describe of its parameters behind it or not, followed
    /// in the same chain by the caller's next write or ending it.
    DrdaPrepareChain prepareChain(bool describes, bool followed) const;
    /// The describe of the parameters of a statement prepared earlier, in a chain of its own.
    DrdaPrepareChain parameterDescribeChain() const;
    /// A statement run at once, whose chain reaches it at `firstCorrelationId`: the chain's start, or where the
    /// description of a prepare that it follows ended.
    DrdaImmediateChain immediateChain(std::uint16_t firstCorrelationId) const;
    /// PRPSQLSTT, optionally SQLATTR, and SQLSTT, then DSCSQLSTT when `chain` describes; every flag and id is the
    /// chain's.
    virtual Status writePrepareRequest(std::u16string_view text, bool returnSqlda, const DrdaPrepareChain& chain,
                                       bool withSqlAttr);
    /// The cursor attributes, from SQLAM 7 on; nothing when there are none.
    Status writeSqlAttr(const DrdaPrepareChain& chain, bool extended);
    /// DSCSQLSTT for the parameters; its correlation id marks the SQLDARD that answers it.
    Status writeDescribeRequest(const DrdaPrepareChain& chain);
    /// EXCSQLIMM, and RDBCMM behind it when a commit follows the statement; a chain of its own.
    Status writeExecuteImmediate(std::u16string_view text);
    Status writeExecuteSet(std::u16string_view text);
    /// The same at the place in the chain that `chain` gives.
    Status writeExecuteImmediate(std::u16string_view text, const DrdaImmediateChain& chain);
    Status writeExecuteSet(std::u16string_view text, const DrdaImmediateChain& chain);
    /// The execute or open command of a prepared statement, described from `executionFacts`; a plain statement
    /// request has none (message 8311). `rowFollows`: the execution's next row is written into the same chain
    /// behind this one, and begins where this row's description ends; any other row begins a chain.
    Status writeExecuteRequest(std::uint16_t* correlationId, bool rowFollows, bool atomic);
    /// What the next write of the execution depends on, its parameters settled for it. A chain of several statements
    /// gathers these from each of its requests and describes all their executions at once (`describeChain`).
    virtual Status executionFacts(bool atomic, DrdaExecutionFacts& facts);
    /// PRPSQLSTT and the statement's first execution behind it, in one chain that is described whole before it is
    /// written. With `rowFollows` the execution is the first row of an array whose next row follows in the chain.
    Status writePrepareAndExecution(std::u16string_view text, bool withSqlAttr, bool rowFollows = false);
    /// Writes the execution as the chain's description gave it: `chain` was described from `executionFacts`.
    virtual Status writeExecution(const DrdaExecutionChain& chain, std::uint16_t* correlationId);

    /// Sends the written chain and reads the reply chain under the statement's query time-out.
    Status sendAndReceive(ReplyWait wait = ReplyWait::Full, bool* noData = nullptr, bool secret = false);
    /// Reads the reply chain; a first time-out cancels the statement, a second one drops the connection.
    Status awaitReply(ReplyWait wait, bool* noData);
    /// Prepares and runs the statement again, after a parameter type error.
    Status reexecute() override;

    void setOwner(DrdaStatementOwner* owner) { owner_ = owner; }
    DrdaStatementOwner* owner() const { return owner_; }
    const std::u16string& sqlText() const { return sqlText_; }

    /// When set and autocommit is on, RDBCMM follows EXCSQLIMM, EXCSQLSET and EXCSQLSTT.
    bool commitFollows = true;
    /// The last PKGSNLST named more than one result set.
    bool severalResultSets = false;
    /// The DSS correlation id of the last DSCSQLSTT; -1 for none.
    std::int32_t inputDescribeCorrelationId = -1;

    /// The parameters' descriptors, and the user-defined types of the statement's descriptions.
    DrdaDescriptorArray descriptors;
    DrdaUserTypes userTypes;
    /// The statement whose parameter values are converted again when their description changes; none for none.
    DrdaParameterBinder* binder = nullptr;

    /// The result sets of the statement, in order; each owns the next.
    std::unique_ptr<DrdaResultSetRequest> firstResultSet;
    /// The result set that reply objects of a query belong to; none before the first.
    DrdaResultSetRequest* currentResultSet = nullptr;
    /// A QRYDSC was decoded for the current query.
    bool queryDescriptionSeen = false;
    /// LOB columns must come back as locators: CNTQRY carries an output override.
    bool outputOverride = false;

    /// RDBCMM behind the statement, with the correlation id that the chain assigned to it; its SQLCA is then told
    /// apart from the statement's.
    Status writeCommit(std::uint16_t correlationId);
    /// Every writer calls this before it writes: a chain that the write buffer does not hold yet begins, and the
    /// correlation ids of an earlier chain's commit no longer apply.
    void beginChainIfNew();

protected:
    /// Every reply object passes here: in a batch it moves the diagnostics to the element that the reply answers,
    /// and copies the element's row count once its execution is answered.
    Status processReplyObject(const DrdaObjectHeader& header) final;
    /// The current result set's walk answers the object before a handler reads it; fails when the walk refuses it.
    Status stepResultSet(const DrdaObjectHeader& header);
    /// The statement's own handlers; a derived request takes its code points first and passes the others here.
    virtual Status dispatchReplyObject(const DrdaObjectHeader& header);

    /// The batch element whose replies are being read; null outside a batch.
    DrdaBatchElement* batchElement() const { return owner_ != nullptr ? owner_->currentBatchElement() : nullptr; }
    /// Whose result sets, package name and descriptors the replies fill: the current batch element's request, or
    /// this one.
    DrdaStatementRequest& targetRequest();
    /// The result set that query replies belong to: the current one of the target request.
    DrdaResultSetRequest* targetResultSet() { return targetRequest().currentResultSet; }
    /// Books a reply object on the current batch element and answers which of the element's steps it answered;
    /// nothing outside a batch. An SQLCA that answers the describe leaves its correlation id as the describe's.
    DrdaBatchAnswer answerBatchElement(DrdaBatchReply reply, const DrdaObjectHeader& header);
    /// SQLCARD: the statement's SQLCA, booked on the batch element as `reply`, then the current result set's step.
    Status readStatementSqlcard(const DrdaObjectHeader& header, DrdaBatchReply reply);
    /// The SQLCA scope of an SQLCARD: the commit's when its DSS answers the chained RDBCMM.
    SqlcaScope sqlcardScope(const DrdaObjectHeader& header) const {
        return commitCorrelationId == header.correlationId ? SqlcaScope::Commit : SqlcaScope::Statement;
    }
    /// The reply objects of a query, for the current result set; `handled` is false for other objects.
    Status processQueryObject(const DrdaObjectHeader& header, bool& handled);
    /// OPNQRYRM: the current result set's query is open, or the next one's when that one's open was answered.
    Status markQueryOpen(const DrdaObjectHeader& header);
    /// QRYDSC: the columns of the current result set, once per query.
    Status readQueryDescription(const DrdaObjectHeader& header);
    /// An SQLDARD with its SQLCA into the descriptors: of the parameters (`input`) or of result columns.
    Status readDescription(const DrdaObjectHeader& header, DrdaDescriptorArray& into, bool input);
    /// The DSS type of an object that carries SQL text or data.
    DssType objectDssType() const;
    /// Closes the object DSS that begins at `objectStart`: enciphered when the communication enciphers data.
    Status endObjectDss(DrdaNetWriteBuffer::Position objectStart);
    bool commitAfterStatement() const { return communication.autocommit && commitFollows; }

private:
    /// The section goes back to the pool unless it is fixed.
    void releaseSection();
    /// What the reply state keeps of the last result sets.
    void clearResultState();
    Status keepText(std::u16string_view text);
    /// SQLSTT or SQLATTR holding the text.
    Status writeTextObject(std::uint16_t codePoint, std::u16string_view text, bool prepare, bool longForm);
    bool needsLongText(std::size_t characters) const;
    Status writeImmediate(std::uint16_t command, std::u16string_view text, bool allowLong,
                          const DrdaImmediateChain& chain);
    /// Writes one row of an execution, and keeps where the chain goes on when the execution's next row follows.
    Status writeExecutionRow(const DrdaExecutionChain& chain, std::uint16_t* correlationId);
    Status readTypeOverride(const DrdaObjectHeader& header);
    Status readSqldard(const DrdaObjectHeader& header);
    /// The replies of the next batch element have begun when the DSS carries its first correlation id.
    void followBatch(const DrdaObjectHeader& header);

    std::u16string sqlText_;
    DrdaStatementOwner* owner_ = nullptr;
    /// Where the next row of an execution begins in the chain, while the row written last says that one follows.
    std::optional<std::uint16_t> rowChainContinuesAt_;
};

} // namespace vantorel
