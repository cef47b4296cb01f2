// The statement object: its making, its buffers and requests, reset and close, the cancel, its own attribute, and
// the engine's view of it.

#include "drda/query/statement.h"

#include "drda/connection/buffer_setup.h"
#include "drda/connection/connection.h"
#include "drda/statement/output_values.h"
#include "drda/types/type_tables.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/descriptor/implementation_descriptor.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isDecfloat(const DrdaDescriptor& column) {
    return sqldaTypeOf(column.sqlType) == SqldaType::Decfloat;
}

} // namespace

// Both requests work on the same reader and writer, so what one leaves in a buffer is there for
// the other. They also keep pointers to this object and its members, which ties them to its
// address. The array setting starts as the connection's and can then be changed for this statement
// alone through its attribute.
NRQStatement::NRQStatement(NrqConnection& connection)
    : BaseStatement(connection), connection_(connection), query_(connection.communication, &reader_, &writer_),
      execute_(connection.communication, &reader_, &writer_),
      atomicParameterArrays_(connection.nrq.atomicParameterArrays) {
    query_.setOwner(&engineOwner_);
    execute_.setOwner(&engineOwner_);
    query_.binder = this;
    execute_.binder = this;
}

NRQStatement::~NRQStatement() {
    // The nodes' requests point to the reader, the writer and the engine's owner. Clearing them
    // here ends them while those members still live, whatever the order of declaration.
    batch_.clear();
}

DrdaCommunication& NRQStatement::session() const {
    return connection_.communication;
}

Status NRQStatement::postCreate() {
    // The buffers are set up with this converter, so creation stops before them when there is
    // none.
    if (characterConverter() == nullptr) {
        return Status::Failed;
    }
    prepareBuffers();
    takeSessionPackage();
    return BaseStatement::postCreate();
}

// Runs at creation and again when setReadBufferTarget moves to a new session, so it must set each
// value that depends on the session.
void NRQStatement::prepareBuffers() {
    const DrdaCommunication& communication = session();
    prepareDrdaBuffers(communication, connection_.socket, reader_, writer_, characterConverter(),
                       connection_.nrq.longDataCacheSize);
    // The numbers' form is the session's, as its logon found it.
    reader_.hexadecimalFloats = writer_.hexadecimalFloats = communication.profile.isHostra();
    // The two directions are set apart: the writer follows the connection's own write buffer, the
    // reader the order that the session reported.
    writer_.numberOrder = connection_.writeBuffer.numberOrder;
    reader_.setSessionNumberOrder(communication.bigEndianNumbers ? NumberOrder::BigEndian : NumberOrder::LittleEndian);
    reader_.sqlamLevel = communication.sqlamLevel;
    execute_.storeBlockSize = drdaStoreBlockSize(connection_.nrq.longDataCacheSize);
}

// Covers only the two requests that live as long as the statement; those of a batch take their
// names in prepareBatch. Invalidating drops what was tied to the former package, so it must come
// before the next prepare chooses a letter.
void NRQStatement::takeSessionPackage() {
    const DrdaCommunication& communication = session();
    for (DrdaStatementRequest* request :
         {static_cast<DrdaStatementRequest*>(&query_), static_cast<DrdaStatementRequest*>(&execute_)}) {
        request->package.setNames(communication.databaseName, communication.packageCollection,
                                  communication.packageName);
        request->package.invalidate();
    }
}

void NRQStatement::emptyWriter() {
    writer_.clear();
}

Status NRQStatement::commitIfNeeded() {
    // A commit is due only for a statement that was described but not executed, with autocommit
    // on: no execution has come to end the unit of work of its description.
    if (!preparedForm_.described || run_.executed || !connection_.attributes.autocommit) {
        return Status::Ok;
    }
    return connection_.endTransaction(TransactionEnd::Commit);
}

void NRQStatement::resetRequests() {
    query_.reset();
    execute_.reset();
    execute_.perRowErrors = false;
    // The pointer may lead to a result set of one of the requests just reset, so it must not
    // outlive them.
    currentResultSet_ = nullptr;
}

Status NRQStatement::resetStatement(StatementEnd end) {
    // The commit is tried for each kind of end, and first, as it reads the flags that are cleared
    // below. Its failure stops only a reuse; otherwise the statement is let go all the same.
    if (failed(commitIfNeeded()) && end == StatementEnd::Reuse) {
        return Status::Failed;
    }
    resetRequests();
    catalog = {};
    batch_.clear();
    text_.clear();
    castParameters_.clear();
    // The FROM names belong to the statement being let go; a catalog call starts here too.
    fromNames_.reset();
    preparedForm_ = {};
    run_ = {};
    params.rowsWritten = 0;
    emptyWriter();
    takeSessionPackage();
    cancel_.clearTimedOut();
    return Status::Ok;
}

// Unlike resetStatement, this keeps the text, the batch and the prepared form, so the statement
// can be executed again.
Status NRQStatement::closeCursor() {
    RETURN_IF_FAILED(commitIfNeeded());
    if (connection_.cursorCommitBehavior == SQL_CB_PRESERVE) {
        // Three cases: a server that keeps prepared statements needs no new prepare; under
        // autocommit any other needs one; in manual commit mode the flag stays as it is, and
        // onUnitOfWorkEnded can set it when the transaction ends.
        if (session().profile.keepsPreparedAcrossUnitOfWork) {
            preparedForm_.reprepare = false;
        } else if (connection_.attributes.autocommit) {
            preparedForm_.reprepare = true;
        }
    }
    {
        // What the closes post is theirs alone: what the call posted before stays.
        const ErrorMark mark;
        execute_.perRowErrors = false;
        // A query still open on the server is closed there, once. The query's result set keeps the description
        // from its prepare, which its next open reuses.
        query_.closeResultSets();
        execute_.closeCursors();
        for (std::size_t index = 0; index < batch_.size(); ++index) {
            if (DrdaStatementRequest* request = batch_.node(index).request.get()) {
                request->closeResultSets();
            }
        }
        mark.removeSince();
    }
    // Emptied after the closes, which may still read replies through this buffer.
    reader_.clear();
    currentResultSet_ = nullptr;
    // currentRequest follows this position, so the next execution starts again at the first
    // statement of the batch.
    batch_.setCurrent(0);
    // What the writer holds is given up only when the statement will be prepared again.
    if (preparedForm_.reprepare) {
        emptyWriter();
    }
    run_.executed = false;
    cancel_.clearTimedOut();
    params.rowsWritten = 0;
    return Status::Ok;
}

// Sends nothing: it brings the open flags in line with what the end of the unit of work did on the
// server, so that a later close does not address a cursor that is gone. Unless all are closed,
// result sets with a held cursor stay open.
void NRQStatement::onUnitOfWorkEnded(bool closeAllCursors, std::optional<bool> reprepare) {
    const auto markClosed = [closeAllCursors](DrdaStatementRequest& request) {
        // A request can own several result sets in a linked list, so each one is visited and not
        // just the first.
        for (DrdaResultSetRequest* results = request.firstResultSet.get(); results != nullptr;
             results = results->next.get()) {
            if (closeAllCursors || !results->cursorHeld) {
                results->open = false;
            }
        }
    };
    markClosed(query_);
    markClosed(execute_);
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        if (DrdaStatementRequest* request = batch_.node(index).request.get()) {
            markClosed(*request);
        }
    }
    // No value leaves the flag alone, which is not the same as a value of false.
    if (reprepare) {
        preparedForm_.reprepare = *reprepare;
    }
}

Status NRQStatement::requestCancel() {
    const DrdaCommunication& communication = session();
    // Without interrupt support the cancel reports success and does nothing; the execution runs to
    // its end.
    if (!communication.profile.interruptSupported) {
        return Status::Ok;
    }
    DrdaNetReadBuffer& reader = currentRequest().readBuffer;
    bool nothing = false;
    // An asynchronous statement only looks whether a reply has come, while any other waits for it.
    // If the reply is there, no interrupt is sent.
    RETURN_IF_FAILED(reader.receiveReply(options.asyncEnable ? ReplyWait::Poll : ReplyWait::Full, &nothing));
    if (nothing) {
        cancelExecution();
        // Once an interrupt went out, the execution still gets an answer, and it has to be read in
        // full before the connection can carry anything else.
        if (cancel_.sent()) {
            RETURN_IF_FAILED(reader.receiveReply(ReplyWait::Full, nullptr));
        }
    }
    // The interrupted operation finds its reply at hand.
    reader.markReplyReceived();
    return Status::Ok;
}

void NRQStatement::cancelExecution() {
    // The timeout is passed on only when it caused the cancel; a cancel asked for by the
    // application passes 0.
    const std::uint32_t timeout = cancel_.timedOut() ? static_cast<std::uint32_t>(options.queryTimeout) : 0;
    cancel_.interrupt(session(), timeout);
}

// Despite its name this also stores the value. Attributes other than the atomic one go to the base
// class.
Status NRQStatement::checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (attribute != static_cast<SQLINTEGER>(NrqStatementAttribute::AtomicParameterArrays)) {
        return BaseStatement::checkStmtAttrValue(attribute, value, length);
    }
    // An array runs as one unit in an atomic chain or as one multi-row command; a server with neither, or a session
    // that switched atomic arrays off, takes no value.
    const ServerProfile& profile = session().profile;
    if (!connection_.nrq.atomicParameterArrays || !(profile.atomicArrays || profile.multiRowInput)) {
        return fail(Error::NotImplemented);
    }
    // The number travels in the pointer argument itself and is not read through it. Accepted are 0
    // and 1; 2 is already refused.
    const auto number = reinterpret_cast<SQLULEN>(value);
    if (number > 1) {
        return fail(Error::InvalidCursorState);
    }
    atomicParameterArrays_ = number == 1;
    return Status::Ok;
}

Status NRQStatement::getStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value) {
    if (attribute != static_cast<SQLINTEGER>(NrqStatementAttribute::AtomicParameterArrays)) {
        return BaseStatement::getStmtAttrValue(attribute, value);
    }
    // A null target still returns Ok, with nothing written.
    if (value != nullptr) {
        *static_cast<SQLULEN*>(value) = atomicParameterArrays_ ? 1 : 0;
    }
    return Status::Ok;
}

SQLSMALLINT NRQStatement::getDefaultReadCType(const BaseIRDRecord& column) {
    const SQLSMALLINT type = column.type;
    if (type != SQL_FLOAT && type != SQL_DOUBLE) {
        return BaseStatement::getDefaultReadCType(column);
    }
    // A DECFLOAT has more digits than a double holds: the cache keeps its text.
    const DrdaResultSetRequest* results = currentResultSet_;
    for (std::size_t index = 0; results != nullptr && index < result.columnCount; ++index) {
        // The column is found by its address, so it must be a record of this statement's own
        // descriptor; a copy matches nothing and reads as a double. Records count from 1 and
        // described columns from 0, so record 1 goes with columns[0].
        if (&ird().record(index + 1) == &column) {
            const DrdaDescriptor* described = index < results->columns.size() ? results->columns[index] : nullptr;
            return described != nullptr && isDecfloat(*described) ? SQL_C_CHAR : SQL_C_DOUBLE;
        }
    }
    return SQL_C_DOUBLE;
}

Status NRQStatement::setParamSetCount(std::size_t count) {
    // The execution core sends fewer sets than were written for: the rows are those sent, and the multi-row command
    // says how many went.
    const auto rows = static_cast<std::uint32_t>(count);
    // The total only ever shrinks. With 10 rows written and a count of 4, it becomes 4 and the two
    // row lists are cut to at most 4; the minimum keeps a shorter list from growing.
    if (execute_.rowTotal > rows) {
        execute_.rowTotal = rows;
        execute_.rowStatus.resize(std::min<std::size_t>(execute_.rowStatus.size(), rows));
        execute_.rowResults.resize(std::min<std::size_t>(execute_.rowResults.size(), rows));
    }
    const std::optional<std::uint64_t> position = execute_.rowCountPosition;
    // No position means that no multi-row command is waiting in the writer, so there is no count
    // to correct.
    if (!position) {
        return Status::Ok;
    }
    constexpr std::uint64_t objectHeaderSize = 4;
    // The count is written high byte first, whatever the writer's number order: 300 becomes 00 00
    // 01 2C. It overwrites the value behind the object's header, so the length of the request
    // stays the same.
    const std::byte value[] = {std::byte(rows >> 24), std::byte(rows >> 16), std::byte(rows >> 8), std::byte(rows)};
    return writer_.writeAt(*position + objectHeaderSize, ByteView(value, sizeof value));
}

Status NRQStatement::setReadBufferTarget(BaseConnection& replacement) {
    RETURN_IF_FAILED(BaseStatement::setReadBufferTarget(replacement));
    // The requests are bound to this statement's connection for its life: a failover replaces the session under the
    // same connection object, so the buffers take the new session's settings again.
    prepareBuffers();
    // Names and sections of the former session mean nothing to the new one.
    takeSessionPackage();
    return Status::Ok;
}

DrdaStatementRequest& NRQStatement::currentRequest() {
    if (preparedForm_.isBatch) {
        // A batch without a current node, or with one that has no request yet, falls through to
        // the statement's own requests, so the caller always gets a reference.
        if (NrqBatchNode* node = batch_.current(); node != nullptr && node->request != nullptr) {
            return *node->request;
        }
    }
    return preparedForm_.isQuery ? static_cast<DrdaStatementRequest&>(query_)
                                 : static_cast<DrdaStatementRequest&>(execute_);
}

DrdaStatementRequest& NRQStatement::parameterRequest(SQLUSMALLINT number, std::size_t& index) {
    if (preparedForm_.isBatch) {
        if (NrqBatchNode* node = batch_.nodeOfMarker(number); node != nullptr && node->request != nullptr) {
            index = static_cast<std::size_t>(number - node->firstMarker);
            return *node->request;
        }
    }
    // Numbers count from 1 and indexes from 0, so 3 gives 2; number 0 is taken to index 0 as well.
    index = number > 0 ? number - 1u : 0;
    return preparedForm_.isQuery ? static_cast<DrdaStatementRequest&>(query_)
                                 : static_cast<DrdaStatementRequest&>(execute_);
}

// Null stands for number 0, a number past the list, and a marker without a CAST type. The pointer
// leads into castParameters_, so it ends with the next prepare or reset.
const CastParameterType* NRQStatement::castParameter(SQLUSMALLINT number) const {
    if (number == 0 || number > castParameters_.size() || !castParameters_[number - 1u]) {
        return nullptr;
    }
    return &*castParameters_[number - 1u];
}

// The engine's view.

std::uint32_t NRQStatement::EngineOwner::queryTimeout() const {
    return static_cast<std::uint32_t>(statement_.options.queryTimeout);
}

std::uint32_t NRQStatement::EngineOwner::interruptTimeout() const {
    // A setting of zero or below reaches the engine as 0.
    return statement_.options.interruptTimeout > 0 ? static_cast<std::uint32_t>(statement_.options.interruptTimeout)
                                                   : 0;
}

void NRQStatement::EngineOwner::useQueryTimeout(std::uint32_t seconds) {
    // The socket belongs to the connection, so this timeout outlasts the statement's operation
    // until useConnectionTimeout sets the connection's own again.
    statement_.connection_.socket.setTimeout(seconds);
}

void NRQStatement::EngineOwner::useConnectionTimeout() {
    statement_.connection_.socket.setTimeout(statement_.connection_.options.timeouts.connection);
}

void NRQStatement::EngineOwner::markQueryTimedOut() {
    statement_.cancel_.markTimedOut();
}

bool NRQStatement::EngineOwner::cancelExecution() {
    statement_.cancelExecution();
    // Tells the engine whether an interrupt really went out, and so whether an answer to it can be
    // expected.
    return statement_.cancel_.sent();
}

void NRQStatement::EngineOwner::abortSocket() {
    statement_.connection_.abortSocket();
}

bool NRQStatement::EngineOwner::suppressesReadOnly() const {
    return statement_.options.concurrency != SQL_CONCUR_READ_ONLY || statement_.prepared.hasForUpdate;
}

std::uint32_t NRQStatement::EngineOwner::parameterSetSize() const {
    // Sets that the framework runs one at a time are each an execution of one row.
    if (statement_.execution.arrayMode != ParamArrayMode::Collected) {
        return 1;
    }
    // An array size of 0 still means one row.
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(statement_.apd().arraySize), 1);
}

bool NRQStatement::EngineOwner::isQuery() const {
    return statement_.preparedForm_.isQuery;
}

bool NRQStatement::EngineOwner::cursorsClosedByUnitOfWork() const {
    return statement_.connection_.cursorCommitBehavior != SQL_CB_PRESERVE;
}

bool NRQStatement::EngineOwner::usesAtomicChains() const {
    // The attribute alone is not enough: checkStmtAttrValue also takes it for a server that has
    // only multi-row input, and there no atomic chain is used.
    return statement_.atomicParameterArrays_ && statement_.session().profile.atomicArrays;
}

bool NRQStatement::EngineOwner::atomicChainOpen() const {
    // This flag and the pending reply live in run_, so resetStatement clears both, while
    // closeCursor lowers only the executed flag and leaves them as they are.
    return statement_.run_.atomicChainOpen;
}

void NRQStatement::EngineOwner::setAtomicChainOpen(bool open) {
    statement_.run_.atomicChainOpen = open;
}

bool NRQStatement::EngineOwner::asyncReplyPending() const {
    return statement_.run_.replyPending;
}

void NRQStatement::EngineOwner::setAsyncReplyPending(bool pending) {
    statement_.run_.replyPending = pending;
}

} // namespace vantorel
