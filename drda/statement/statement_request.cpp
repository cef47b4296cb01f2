/*
 * Writes the prepare, describe, execute-immediate and commit commands of a statement into a chain,
 * sends the chain and sorts the reply objects that come back into result sets, descriptors and
 * batch elements. The write methods share one write buffer: beginChainIfNew clears leftovers of an
 * earlier chain when that buffer is empty, and chain objects supply the correlation ids and flags.
 * Those ids tie the reply to the request: inputDescribeCorrelationId tells parameter descriptions
 * from column descriptions, and an element's first id moves a batch on. processReplyObject lets
 * the current result set see an object before dispatchReplyObject handles it. In a batch,
 * targetRequest sends the results to the element's own request while this request goes on reading.
 */
#include "drda/statement/statement_request.h"

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/statement/messages.h"
#include "drda/statement/sqlda_reader.h"
#include "drda/wire/messages.h"
#include "framework/diag/errors.h"

namespace vantorel {
namespace {

/// SQL text longer than this (in characters) goes in an SQLSTT of the extended form.
constexpr std::size_t longTextAbove = 32763;
// The lower limit while data encryption is on: a text of 32760 characters goes in the ordinary
// form on a plain connection and in the extended form on an encrypting one.
constexpr std::size_t longTextAboveEncrypted = 32759;
// These two bytes enclose the text of SQLSTT and SQLATTR objects from SQLAM level 7 on; lower
// levels write neither.
constexpr std::uint8_t textPrefix = 0x00;
constexpr std::uint8_t textSuffix = 0xFF;
// The values of RTNSQLDA, which asks the server to describe the columns in the reply to the
// prepare.
constexpr std::uint8_t yes = 0xF1;
constexpr std::uint8_t no = 0xF0;
// Values of TYPSQLDA: the input kinds go with a describe of the parameters, the output kind with a
// prepare that returns its columns.
constexpr std::uint8_t inputSqlda = 1;
constexpr std::uint8_t extendedInputSqlda = 5;
constexpr std::uint8_t extendedOutputSqlda = 4;
constexpr std::uint64_t packageListEntry = 68;
constexpr std::uint8_t rolledBack = 2;
/// The request mode of an open that only describes: the reply loop ends after the SQLDARD.
constexpr std::uint32_t describeOnlyMode = 3;

// This is the connection's owner, told about ends of units of work; it is not owner_, the
// statement behind this request, and either can be null without the other.
bool hasOwner(const DrdaCommunication& communication) {
    return communication.owner != nullptr;
}

} // namespace

DrdaStatementRequest::~DrdaStatementRequest() {
    // Nothing is sent from here: the connection, and the statement that owns this request, may be gone already.
    dropResultSets();
    // The section number goes back to the connection's pool without network traffic, so another
    // statement can take it.
    releaseSection();
}

// A fixed section is shared by number and must not enter the pool, where it could be handed out as
// if it were free. The section is zeroed afterwards, so a second call returns nothing twice.
void DrdaStatementRequest::releaseSection() {
    if (!package.fixedSection && package.section != 0) {
        communication.freeSections.push_back(package.section);
    }
    package.section = 0;
    package.fixedSection = false;
}

// Makes the request ready for another statement. The order matters: closeResultSets may still talk
// to the server and can keep the first result set of a query, dropResultSets then removes that one
// too, and the section is given up last, when no cursor here uses it any more.
void DrdaStatementRequest::reset() {
    closeResultSets();
    dropResultSets();
    releaseSection();
    isCall = false;
    severalResultSets = false;
    requestMode = 0;
    rowCount = 0;
    rowCountReported = false;
    cancelled = false;
    returnStatus.reset();
    commitCorrelationId.reset();
    inputDescribeCorrelationId = -1;
}

void DrdaStatementRequest::closeResultSets() {
    for (DrdaResultSetRequest* results = firstResultSet.get(); results != nullptr && communication.socket.connected();
         results = results->next.get()) {
        // A close that fails does not keep the remaining result sets from being closed; the loop
        // ends early only when the socket is no longer connected.
        ignoreOutcome(results->close());
    }
    // A query keeps the result set of its prepare also where the end of a unit of work closes cursors: the open
    // of the prepared statement that follows has nowhere else to put its rows, and a new prepare redescribes it.
    const bool keepFirst = owner_ == nullptr || owner_->isQuery();
    // Dropping the successors frees all but the first result set. queryDescriptionSeen stays as it
    // is here, so the kept set goes on with the description it already has.
    if (keepFirst && firstResultSet) {
        firstResultSet->next.reset();
    } else {
        firstResultSet.reset();
        queryDescriptionSeen = false;
    }
    // The raw pointer may still refer to a result set that was just freed, so it is set again from
    // the list; it becomes null when the list is empty.
    currentResultSet = firstResultSet.get();
    clearResultState();
}

// Frees the list without sending a close, which makes it usable from the destructor.
// currentResultSet only borrows from the list and is cleared first.
void DrdaStatementRequest::dropResultSets() {
    currentResultSet = nullptr;
    firstResultSet.reset();
    queryDescriptionSeen = false;
    clearResultState();
}

// The correlation ids written here are unsigned 16-bit values, so -1 equals none of them and no
// SQLDARD passes for a parameter description until a new describe is written.
void DrdaStatementRequest::clearResultState() {
    outputOverride = false;
    inputDescribeCorrelationId = -1;
    requestMode = 0;
}

Status DrdaStatementRequest::addResultSet(DrdaResultSetRequest::Kind kind, DrdaResultSetRequest*& made) {
    return addResultSet(kind, made, *this);
}

// The new result set belongs to this request's list, but takes its data from `reader`. The two
// differ in a batch, where the element's request holds the rows and the statement's request reads
// the reply. `made` is a borrowed pointer, valid while the list keeps the set.
Status DrdaStatementRequest::addResultSet(DrdaResultSetRequest::Kind kind, DrdaResultSetRequest*& made,
                                          DrdaStatementRequest& reader) {
    return catchOutOfMemory([&] {
        auto resultSet = std::make_unique<DrdaResultSetRequest>(reader, kind);
        made = resultSet.get();
        if (!firstResultSet) {
            firstResultSet = std::move(resultSet);
            // Only the first result set becomes current by being added; one appended to a list
            // leaves currentResultSet alone, and callers that need it current set it themselves.
            currentResultSet = made;
            return;
        }
        // Starting at the current set merely shortens the walk; it still runs to the end, so
        // result sets keep the order in which they were added.
        DrdaResultSetRequest* last = currentResultSet != nullptr ? currentResultSet : firstResultSet.get();
        while (last->next) {
            last = last->next.get();
        }
        last->next = std::move(resultSet);
    });
}

// Counts UTF-16 units, not encoded bytes. The limit itself still fits the ordinary form: 32763
// characters do without encryption, 32764 do not.
bool DrdaStatementRequest::needsLongText(std::size_t characters) const {
    return characters > (communication.dataEncryption ? longTextAboveEncrypted : longTextAbove);
}

DssType DrdaStatementRequest::objectDssType() const {
    return communication.securityMechanism == SecurityMechanism::EncryptedUserIdPasswordData ? DssType::EncryptedObject
                                                                                             : DssType::Object;
}

// Ends the DSS of a text object. `objectStart` must be the position taken after the DSS was begun
// and before the object was, because encryption covers the data from there on. With encryption,
// encryptObjectData takes the place of endDss, and the read buffer gets the same cipher for the
// reply.
Status DrdaStatementRequest::endObjectDss(DrdaNetWriteBuffer::Position objectStart) {
    if (communication.dataEncryption && communication.crypto) {
        readBuffer.setCipher(communication.crypto.get());
        return writeBuffer.encryptObjectData(objectStart, *communication.crypto);
    }
    return writeBuffer.endDss();
}

// The copy outlives the caller's text: reexecute prepares from it again.
Status DrdaStatementRequest::keepText(std::u16string_view text) {
    return catchOutOfMemory([&] { sqlText_.assign(text); });
}

// Writes one text in the form the server level expects: enclosed UTF-8 from SQLAM level 7 on, a
// mixed and single-byte pair for an older prepare, and a zero length followed by single-byte text
// for an older immediate statement.
Status DrdaStatementRequest::writeTextObject(std::uint16_t codePoint, std::u16string_view text, bool prepare,
                                             bool longForm) {
    const auto start = longForm ? writeBuffer.beginExtendedObject(codePoint) : writeBuffer.beginObject(codePoint);
    if (communication.sqlamLevel >= 7) {
        RETURN_IF_FAILED(writeBuffer.writeByte(textPrefix));
        RETURN_IF_FAILED(writeBuffer.writeLongText(text, utf8Ccsid));
        RETURN_IF_FAILED(writeBuffer.writeByte(textSuffix));
    } else if (prepare) {
        const bool singleOnly = communication.profile.takesSingleByteStatementText();
        if (singleOnly) {
            // A mixed CCSID of 0 makes the writer use the single-byte part for such servers. It is
            // set back before the status is examined, so that a failed write does not leave 0
            // behind for later texts.
            writeBuffer.mixedCcsid = 0;
        }
        const Status written = writeBuffer.writeMixedSingleText(text);
        if (singleOnly) {
            writeBuffer.mixedCcsid = utf8Ccsid;
        }
        RETURN_IF_FAILED(written);
    } else {
        RETURN_IF_FAILED(writeBuffer.writeShort(0));
        RETURN_IF_FAILED(writeBuffer.writeVarTextW(text, writeBuffer.singleByteCcsid));
    }
    // The end call must match the begin call above, since `longForm` decides how the object's
    // length is laid out.
    return longForm ? writeBuffer.endExtendedObject(start) : writeBuffer.endObject(start);
}

DrdaPrepareChain DrdaStatementRequest::prepareChain(bool describes, bool followed) const {
    return describePrepare(true, describes, followed, chainStartCorrelationId);
}

DrdaPrepareChain DrdaStatementRequest::parameterDescribeChain() const {
    return describePrepare(false, true, false, chainStartCorrelationId);
}

// Whether a commit follows is asked here, when the chain is described; writeImmediate later looks
// only at the chain, so flags and commands agree.
DrdaImmediateChain DrdaStatementRequest::immediateChain(std::uint16_t firstCorrelationId) const {
    return describeImmediate(commitAfterStatement(), firstCorrelationId);
}

// Writes the command, then the optional attributes, then the text, all under the command's
// correlation id, and last the parameter describe under its own id if the chain has one. Nothing
// is sent yet.
Status DrdaStatementRequest::writePrepareRequest(std::u16string_view text, bool returnSqlda,
                                                 const DrdaPrepareChain& chain, bool withSqlAttr) {
    RETURN_IF_FAILED(keepText(text));
    beginChainIfNew();
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, chain.commandFlags(), chain.commandCorrelationId()));
    const auto command = writeBuffer.beginObject(codePointValue(CodePoint::PRPSQLSTT));
    // A server that cannot prepare a call gets section 1 instead of an allocated one. The
    // allocated number returns to the pool first, and fixedSection keeps the 1 from following it
    // there. This must precede writePkgNamCsn, which writes the section.
    if (isCall && !communication.profile.preparedCall) {
        if (!package.fixedSection && package.section != 0) {
            communication.freeSections.push_back(package.section);
        }
        package.fixedSection = true;
        package.section = 1;
    }
    RETURN_IF_FAILED(writePkgNamCsn(package));
    RETURN_IF_FAILED(
        writeBuffer.writeObject(codePointValue(CodePoint::RTNSQLDA), bytesOf(returnSqlda ? &yes : &no, 1)));
    if (returnSqlda && communication.profile.extendedSqlda) {
        RETURN_IF_FAILED(
            writeBuffer.writeObject(codePointValue(CodePoint::TYPSQLDA), bytesOf(&extendedOutputSqlda, 1)));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());
    // Decided once from the length of the SQL text and used for the attributes as well, so both
    // objects of a prepare have the same form even though the attributes are short.
    const bool longForm = needsLongText(text.size());
    if (withSqlAttr) {
        RETURN_IF_FAILED(writeSqlAttr(chain, longForm));
    }
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(objectDssType(), chain.textFlags(), chain.commandCorrelationId()));
    const auto object = writeBuffer.position();
    RETURN_IF_FAILED(writeTextObject(codePointValue(CodePoint::SQLSTT), text, true, longForm));
    RETURN_IF_FAILED(endObjectDss(object));
    // Forgets the describe of an earlier prepare. If this chain describes too,
    // writeDescribeRequest sets the new id; otherwise the SQLDARD that comes back is read as
    // columns.
    inputDescribeCorrelationId = -1;
    return chain.describes ? writeDescribeRequest(chain) : Status::Ok;
}

// Writes the prepare attributes, if there are any. An owner that does not suppress read-only,
// together with UseCurrentlyCommitted, gives "FOR READ ONLY USE CURRENTLY COMMITTED "; the
// trailing spaces separate the clauses. Without an owner the read-only clause is left out.
Status DrdaStatementRequest::writeSqlAttr(const DrdaPrepareChain& chain, bool extended) {
    if (communication.sqlamLevel < 7) {
        return Status::Ok;
    }
    std::u16string attributes;
    if (owner_ != nullptr && !owner_->suppressesReadOnly()) {
        attributes = u"FOR READ ONLY ";
    }
    switch (communication.concurrentAccessMode) {
    case ConcurrentAccess::UseCurrentlyCommitted:
        attributes += u"USE CURRENTLY COMMITTED ";
        break;
    case ConcurrentAccess::WaitForOutcome:
        attributes += u"WAIT FOR OUTCOME ";
        break;
    case ConcurrentAccess::ServerDefault:
        break;
    }
    if (attributes.empty()) {
        // Without attributes the whole object is omitted instead of being sent empty.
        return Status::Ok;
    }
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(objectDssType(), chain.attributeFlags(), chain.commandCorrelationId()));
    const auto object = writeBuffer.position();
    RETURN_IF_FAILED(writeTextObject(codePointValue(CodePoint::SQLATTR), attributes, true, extended));
    return endObjectDss(object);
}

Status DrdaStatementRequest::writeDescribeRequest(const DrdaPrepareChain& chain) {
    beginChainIfNew();
    const std::uint16_t correlation = chain.describeCorrelationId();
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, chain.describeFlags(), correlation));
    const auto command = writeBuffer.beginObject(codePointValue(CodePoint::DSCSQLSTT));
    const std::uint8_t kind = communication.profile.extendedSqlda ? extendedInputSqlda : inputSqlda;
    RETURN_IF_FAILED(writeBuffer.writeObject(codePointValue(CodePoint::TYPSQLDA), bytesOf(&kind, 1)));
    RETURN_IF_FAILED(writePkgNamCsn(package));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());
    // Noted after the command was written completely: readSqldard compares it with the reply's id
    // to recognize the parameters.
    inputDescribeCorrelationId = correlation;
    return Status::Ok;
}

// Shared by EXCSQLIMM and EXCSQLSET. With `allowLong` false, as for EXCSQLSET, the text keeps the
// ordinary form whatever its length. A commit asked for by the chain is appended, so statement and
// commit travel in one request.
Status DrdaStatementRequest::writeImmediate(std::uint16_t commandCode, std::u16string_view text, bool allowLong,
                                            const DrdaImmediateChain& chain) {
    RETURN_IF_FAILED(keepText(text));
    beginChainIfNew();
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, chain.commandFlags(), chain.commandCorrelationId()));
    const auto command = writeBuffer.beginObject(commandCode);
    RETURN_IF_FAILED(writePkgNamCsn(package));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(objectDssType(), chain.textFlags(), chain.commandCorrelationId()));
    const auto object = writeBuffer.position();
    RETURN_IF_FAILED(
        writeTextObject(codePointValue(CodePoint::SQLSTT), text, false, allowLong && needsLongText(text.size())));
    RETURN_IF_FAILED(endObjectDss(object));
    return chain.commitAfter ? writeCommit(chain.commitCorrelationId()) : Status::Ok;
}

Status DrdaStatementRequest::writeExecuteImmediate(std::u16string_view text) {
    return writeExecuteImmediate(text, immediateChain(chainStartCorrelationId));
}

Status DrdaStatementRequest::writeExecuteImmediate(std::u16string_view text, const DrdaImmediateChain& chain) {
    return writeImmediate(codePointValue(CodePoint::EXCSQLIMM), text, true, chain);
}

Status DrdaStatementRequest::writeExecuteSet(std::u16string_view text) {
    return writeExecuteSet(text, immediateChain(chainStartCorrelationId));
}

Status DrdaStatementRequest::writeExecuteSet(std::u16string_view text, const DrdaImmediateChain& chain) {
    return writeImmediate(codePointValue(CodePoint::EXCSQLSET), text, false, chain);
}

// Must run before the first write of a command. When the buffer already holds commands it does
// nothing, so a command added to a waiting chain keeps the ids noted for it; calling it twice
// before anything is written is harmless.
void DrdaStatementRequest::beginChainIfNew() {
    if (writeBuffer.empty()) {
        // Correlation ids start again with every chain: an SQLCA of this chain must not pass for that commit's, and
        // no row of an execution whose chain was given up continues it.
        commitCorrelationId.reset();
        rowChainContinuesAt_.reset();
    }
}

Status DrdaStatementRequest::writeCommit(std::uint16_t correlationId) {
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, noDssFlags, correlationId));
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::RDBCMM, {}));
    RETURN_IF_FAILED(writeBuffer.endDss());
    // Set last, so that a commit whose writing failed is not expected in the reply.
    commitCorrelationId = correlationId;
    return Status::Ok;
}

// Puts prepare and execution into one round trip. The execution facts are collected before
// anything is written, because describeChain needs both halves to assign ids and flags that follow
// on from each other.
Status DrdaStatementRequest::writePrepareAndExecution(std::u16string_view text, bool withSqlAttr, bool rowFollows) {
    beginChainIfNew();
    DrdaChainStatement statement;
    statement.prepares = true;
    statement.executes = true;
    RETURN_IF_FAILED(executionFacts(false, statement.execution));
    // Set after executionFacts, which fills in the same structure.
    statement.execution.rowFollows = rowFollows;
    DrdaChainPlace place;
    describeChain({&statement, 1}, chainStartCorrelationId, statement.execution.atomicChainOpen, {&place, 1});
    RETURN_IF_FAILED(writePrepareRequest(text, true, place.prepare, withSqlAttr));
    return writeExecutionRow(place.execution, nullptr);
}

// Writes one row of an execution. If the row before it left 4 as the next id and its commands are
// still in the buffer, this row starts at 4; with an empty buffer it starts at
// chainStartCorrelationId. beginChainIfNew therefore has to run before the stored id is read.
Status DrdaStatementRequest::writeExecuteRequest(std::uint16_t* correlationId, bool rowFollows, bool atomic) {
    beginChainIfNew();
    DrdaExecutionFacts facts;
    RETURN_IF_FAILED(executionFacts(atomic, facts));
    facts.rowFollows = rowFollows;
    facts.nextCorrelationId = rowChainContinuesAt_.value_or(chainStartCorrelationId);
    return writeExecutionRow(describeExecution(facts), correlationId);
}

Status DrdaStatementRequest::writeExecutionRow(const DrdaExecutionChain& chain, std::uint16_t* correlationId) {
    // Cleared before writing, so a row that fails leaves no id for a next one to continue from.
    rowChainContinuesAt_.reset();
    RETURN_IF_FAILED(writeExecution(chain, correlationId));
    if (chain.rowFollows) {
        rowChainContinuesAt_ = chain.nextCorrelationId();
    }
    return Status::Ok;
}

// This class has no execution of its own, so both this and writeExecution fail here; a request
// that executes has to supply them. writePrepareAndExecution then stops before it writes a
// command.
Status DrdaStatementRequest::executionFacts(bool, DrdaExecutionFacts&) {
    return fail(DrdaSessionMessage::NoMoreReply);
}

Status DrdaStatementRequest::writeExecution(const DrdaExecutionChain&, std::uint16_t*) {
    return fail(DrdaSessionMessage::NoMoreReply);
}

// Sends the chain and waits for its reply. For a full wait the time limit is lifted while sending,
// as 0 means no limit; awaitReply sets the real one. A failed send returns without awaitReply and
// so restores the connection's time-out itself.
Status DrdaStatementRequest::sendAndReceive(ReplyWait wait, bool* noData, bool secret) {
    if (wait == ReplyWait::Full && owner_ != nullptr) {
        owner_->useQueryTimeout(0);
    }
    if (failed(writeBuffer.sendRequest(true, &readBuffer, secret))) {
        if (owner_ != nullptr) {
            owner_->useConnectionTimeout();
        }
        return Status::Failed;
    }
    return awaitReply(wait, noData);
}

// Waits for the reply and interrupts the statement once if the time runs out. With a query
// time-out of 30 and an interrupt time-out of 5, it waits 30 seconds, cancels, and waits 5 more;
// with an interrupt time-out of 0 the second wait is 30 again. Every way out puts the connection's
// time-out back.
Status DrdaStatementRequest::awaitReply(ReplyWait wait, bool* noData) {
    const auto timedOut = [] {
        const ZoError* last = ZoErrorKeeper::getLastError();
        return last != nullptr && isCondition(*last, Error::Timeout);
    };
    const auto connectionTimeout = [&] {
        if (owner_ != nullptr) {
            owner_->useConnectionTimeout();
        }
    };
    // The last resort: a late reply would be taken for the answer to the next request, so the
    // socket is aborted. The error differs by whether an interrupt was tried before.
    const auto dropConnection = [&] {
        connectionTimeout();
        if (owner_ != nullptr) {
            owner_->abortSocket();
        }
        if (cancelled) {
            // A server that does not take the interrupt, or takes it and goes on: the line cannot be used again.
            return fail(Error::LinkFailure, DrdaSessionMessage::InterruptIgnored);
        }
        postError(Error::LinkFailure);
        return Status::Failed;
    };
    if (wait == ReplyWait::Full && owner_ != nullptr) {
        const std::uint32_t interrupt = owner_->interruptTimeout();
        // A request already cancelled gets the shorter interrupt limit from the start, if there is
        // one.
        owner_->useQueryTimeout(cancelled && interrupt != 0 ? interrupt : owner_->queryTimeout());
    }
    if (succeeded(readBuffer.receiveReply(wait, noData))) {
        connectionTimeout();
        return Status::Ok;
    }
    // A poll that finds nothing in time is no reason to cancel, and errors other than a time-out
    // are handed to the caller as they are.
    if (wait == ReplyWait::Poll || !timedOut()) {
        connectionTimeout();
        return Status::Failed;
    }
    // Without a statement to cancel, or when the cancel did not help: the reply will not come.
    if (owner_ == nullptr || cancelled) {
        return dropConnection();
    }
    // Set before the interrupt is tried, so that dropConnection also reports the ignored interrupt
    // when it could not be delivered.
    cancelled = true;
    owner_->markQueryTimedOut();
    // timedOut looks at the last error: without clearing it, the first time-out could be taken for
    // the outcome of the second wait.
    ZoErrorKeeper::clearLastError();
    const std::uint32_t interrupt = owner_->interruptTimeout();
    owner_->useQueryTimeout(interrupt != 0 ? interrupt : owner_->queryTimeout());
    if (!owner_->cancelExecution()) {
        return dropConnection();
    }
    // A reply after the interrupt counts as received; the caller processes it as usual, and the
    // owner has already been told of the time-out.
    if (succeeded(readBuffer.receiveReply(wait, noData))) {
        connectionTimeout();
        return Status::Ok;
    }
    if (!timedOut()) {
        connectionTimeout();
        return Status::Failed;
    }
    return dropConnection();
}

// Runs the kept text again in two round trips, the prepare with its parameter describe and then
// the execution. A call that the server cannot prepare goes straight to the execution. Clearing
// the buffer discards unsent commands and makes beginChainIfNew start a new chain.
Status DrdaStatementRequest::reexecute() {
    if (!(isCall && !communication.profile.preparedCall)) {
        currentRow = 0;
        writeBuffer.clear();
        RETURN_IF_FAILED(writePrepareRequest(sqlText_, true, prepareChain(true, false), false));
        RETURN_IF_FAILED(sendAndReceive());
        RETURN_IF_FAILED(processReply());
    }
    writeBuffer.clear();
    RETURN_IF_FAILED(writeExecuteRequest(nullptr, false, false));
    RETURN_IF_FAILED(sendAndReceive());
    currentRow = 0;
    return processReply();
}

// Takes over the CCSIDs that the server announces for the data that follows. The first one of each
// kind also becomes the default: after 819 and then 1252 for CCSIDSBC, the current value is 1252
// and the default stays 819. Parameters too short for a CCSID are ignored.
Status DrdaStatementRequest::readTypeOverride(const DrdaObjectHeader& header) {
    return walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        if (parameter.dataLength() < 2) {
            return Status::Ok;
        }
        std::uint16_t ccsid = 0;
        if (parameter.is(CodePoint::CCSIDSBC)) {
            RETURN_IF_FAILED(readBuffer.readUShort(ccsid));
            readBuffer.singleByteCcsid = ccsid;
            if (readBuffer.defaultSingleByteCcsid == 0) {
                readBuffer.defaultSingleByteCcsid = ccsid;
            }
        } else if (parameter.is(CodePoint::CCSIDDBC)) {
            RETURN_IF_FAILED(readBuffer.readUShort(ccsid));
            readBuffer.doubleByteCcsid = ccsid;
            if (readBuffer.defaultDoubleByteCcsid == 0) {
                readBuffer.defaultDoubleByteCcsid = ccsid;
            }
        } else if (parameter.is(CodePoint::CCSIDMBC)) {
            RETURN_IF_FAILED(readBuffer.readUShort(ccsid));
            readBuffer.mixedCcsid = ccsid;
            if (readBuffer.defaultMixedCcsid == 0) {
                readBuffer.defaultMixedCcsid = ccsid;
            }
        }
        return Status::Ok;
    });
}

// Decides whether an SQLDARD describes columns or parameters. In a batch the element's progress
// decides, as far as it was waiting for a prepare or a describe; otherwise the correlation id
// does.
Status DrdaStatementRequest::readSqldard(const DrdaObjectHeader& header) {
    if (const DrdaBatchElement* const element = batchElement(); element != nullptr && element->request != nullptr) {
        DrdaStatementRequest& target = *element->request;
        const DrdaBatchAnswer answer = answerBatchElement(DrdaBatchReply::Sqlda, header);
        if (answer.answers(DrdaBatchProgress::AwaitingPrepare)) {
            // The element's prepare described its columns: a result set of its own request holds them.
            DrdaResultSetRequest* resultSet = nullptr;
            RETURN_IF_FAILED(target.addResultSet(DrdaResultSetRequest::Kind::Query, resultSet, *this));
            // The result set keeps its own copy of the package name and section, which the
            // element's request got when it was prepared.
            resultSet->package = target.package;
            // Needed because addResultSet leaves the current set alone when the element's request
            // already has one.
            target.currentResultSet = resultSet;
            RETURN_IF_FAILED(readDescription(header, resultSet->columns, false));
            resultSet->chooseDecoders();
            return Status::Ok;
        }
        if (answer.answers(DrdaBatchProgress::AwaitingDescribe)) {
            RETURN_IF_FAILED(readDescription(header, target.descriptors, true));
            inputDescribeCorrelationId = -1;
            return Status::Ok;
        }
    }
    // If the describe went out with id 2, the SQLDARD with id 2 is of the parameters and one with
    // id 1 is of the columns.
    const bool input = inputDescribeCorrelationId == header.correlationId;
    return readDescription(header, descriptors, input);
}

// The card is read before the batch element and the result set hear of it, since both steps follow
// from what it said. An error is kept in errorSeen, so the rest of the reply can still be read.
Status DrdaStatementRequest::readStatementSqlcard(const DrdaObjectHeader& header, DrdaBatchReply reply) {
    bool endOfData = false;
    RETURN_IF_FAILED(readSqlcard(&errorSeen, &endOfData, sqlcardScope(header)));
    answerBatchElement(reply, header);
    // The current result set's walk decides what the end of the data means where it stands.
    DrdaResultSetRequest* const resultSet = targetResultSet();
    return resultSet != nullptr ? resultSet->stepSqlcard(endOfData, endOfData) : Status::Ok;
}

// Tells the current batch element what has arrived, which advances its progress, and returns the
// step that this answered. Outside a batch the empty answer matches no step that the callers look
// for.
DrdaBatchAnswer DrdaStatementRequest::answerBatchElement(DrdaBatchReply reply, const DrdaObjectHeader& header) {
    DrdaBatchElement* const element = batchElement();
    if (element == nullptr) {
        return {};
    }
    const DrdaBatchAnswer answer = element->take(reply);
    const bool sqlca = reply == DrdaBatchReply::Sqlca || reply == DrdaBatchReply::ExecutionSqlca;
    if (sqlca && answer.answers(DrdaBatchProgress::AwaitingDescribe)) {
        // An SQLCA in the describe's place marks its id, so a following SQLDARD with that id is
        // read as parameters.
        inputDescribeCorrelationId = header.correlationId;
    }
    return answer;
}

// In a batch the results belong to the request of the element, if it has one; state of the reply
// itself, such as errorSeen, stays with this request.
DrdaStatementRequest& DrdaStatementRequest::targetRequest() {
    const DrdaBatchElement* const element = batchElement();
    if (element != nullptr && element->request != nullptr) {
        return *element->request;
    }
    return *this;
}

// Moves on to the next batch element when an object carries that element's first id. If the
// current element starts at 1 and the next at 4, objects with ids 1 to 3 stay with the current one
// and the object with id 4 makes the switch. The last element has no successor and stays current.
void DrdaStatementRequest::followBatch(const DrdaObjectHeader& header) {
    DrdaBatchElement* const finished = batchElement();
    if (finished == nullptr || finished->next == nullptr ||
        header.correlationId != finished->next->firstCorrelationId) {
        return;
    }
    DrdaBatchElement* const next = finished->next;
    const bool moveDiagnostics = !owner_->elementDiagnosticsStopped();
    // The list is given up only if it is this element's own, so a list that someone else set on
    // the thread stays in place. This comes before the flush and before the next element's list is
    // set.
    if (moveDiagnostics && finished->errors != nullptr && ZoErrorKeeper::currentList() == finished->errors) {
        ignoreOutcome(ZoErrorKeeper::giveUpErrorList());
    }
    if (moveDiagnostics) {
        owner_->flushRowDiagnostics(*finished);
    }
    owner_->setCurrentBatchElement(next);
    if (moveDiagnostics && next->errors != nullptr) {
        ZoErrorKeeper::setErrorList(*next->errors);
    }
}

// Reads one SQLDARD into `into`, either the parameters or the columns. A failure of the reader is
// recorded in errorSeen and not returned, so the remaining objects of the reply are still
// consumed.
Status DrdaStatementRequest::readDescription(const DrdaObjectHeader& header, DrdaDescriptorArray& into, bool input) {
    DrdaSqldaTarget target{into, userTypes, input, isCall, redescribing};
    target.inputDescribeCorrelationId = inputDescribeCorrelationId;
    // A batch element's parameters are numbered across the whole text: only the statement's own requests convert
    // theirs again.
    if (input && batchElement() == nullptr) {
        target.binder = binder;
    }
    // One describe has one answer: a later SQLDARD must not be taken for parameters again. The
    // target received its copy of the id above, which is why the reset comes after it.
    if (input) {
        inputDescribeCorrelationId = -1;
    }
    // The SQLCA that heads the description answers the prepare or the describe; its error fails the reply once the
    // reply was read.
    if (failed(drdaReadSqldard(*this, target, true))) {
        errorSeen = true;
    }
    if (requestMode == describeOnlyMode) {
        continueReply = false;
    }
    return skip(header);
}

// Handles the objects that concern a cursor and its rows. `handled` is false for anything else,
// which dispatchReplyObject then tries itself. The target's current result set may be null, and
// each case decides whether that is an error or a reason to skip.
Status DrdaStatementRequest::processQueryObject(const DrdaObjectHeader& header, bool& handled) {
    handled = true;
    DrdaStatementRequest& target = targetRequest();
    DrdaResultSetRequest* const resultSet = target.currentResultSet;
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::PKGNAMCSN: {
        DrdaResultSetRequest* made = nullptr;
        RETURN_IF_FAILED(target.addResultSet(
            isCall ? DrdaResultSetRequest::Kind::ProcedureResult : DrdaResultSetRequest::Kind::Query, made, *this));
        // Adding to a list that is not empty does not select the new set, so an element's request
        // without a current one gets it here, ready for the query data that follows.
        if (&target != this && target.currentResultSet == nullptr) {
            target.currentResultSet = made;
        }
        return made->readPackageName(header);
    }
    case CodePoint::QRYDTA: {
        if (resultSet == nullptr) {
            // Query data without a query to hold it.
            ignoreOutcome(skip(header));
            return readBuffer.protocolError();
        }
        const Status read = resultSet->stepQueryData(header);
        // The element is told even if reading the rows failed; the failure is returned afterwards.
        answerBatchElement(DrdaBatchReply::QueryData, header);
        return read;
    }
    case CodePoint::OPNQRYRM:
        return markQueryOpen(header);
    case CodePoint::QRYNOPRM:
    case CodePoint::QRYPOPRM:
    case CodePoint::OPNQFLRM:
        // Without a query, the reply answers a close, or the prepare that failed before the open. With one, the walk
        // over its rows answers it where it stands.
        if (resultSet != nullptr) {
            RETURN_IF_FAILED(resultSet->stepNotOpen(header));
        }
        return resultSet != nullptr && header.is(CodePoint::OPNQFLRM) ? descend() : skip(header);
    case CodePoint::QRYDSC:
        return readQueryDescription(header);
    case CodePoint::QRYINSID: {
        DrdaPkgNamCsn& named = target.package;
        // Limited by both the object and the array, so a longer identifier cannot run past the
        // array and a shorter one reads no more than was sent.
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(header.dataLength(), named.queryInstance.size()));
        RETURN_IF_FAILED(readBuffer.readBytes(ByteSpan(named.queryInstance).first(count)));
        named.queryInstanceLength = count;
        // The result set has a separate copy of the package, and needs the instance too for its
        // own requests.
        if (resultSet != nullptr) {
            resultSet->package.queryInstance = named.queryInstance;
            resultSet->package.queryInstanceLength = count;
        }
        return Status::Ok;
    }
    case CodePoint::SQLCINRD:
        return resultSet != nullptr ? resultSet->stepColumnInfo(header) : skip(header);
    case CodePoint::EXTDTA:
        return resultSet != nullptr ? resultSet->stepLobData(header) : skip(header);
    case CodePoint::SQLCSRHLD:
        return resultSet != nullptr ? resultSet->processReplyObject(header) : skip(header);
    case CodePoint::QRYPRCTYP:
    case CodePoint::QRYATTUPD:
    case CodePoint::QRYATTSCR:
    case CodePoint::QRYATTSNS:
    case CodePoint::QRYATTRIBUTE:
    case CodePoint::SQLRSLRD:
        return skip(header);
    default:
        handled = false;
        return Status::Ok;
    }
}

// The first open acknowledges the current result set, the next one its successor, which becomes
// current. With three sets, three opens mark them in list order; a further open marks none and its
// content is still walked.
Status DrdaStatementRequest::markQueryOpen(const DrdaObjectHeader&) {
    DrdaStatementRequest& target = targetRequest();
    DrdaResultSetRequest* resultSet = target.currentResultSet;
    if (resultSet == nullptr) {
        return readBuffer.protocolError();
    }
    if (resultSet->openAcknowledged) {
        // A further open answers the next result set of the chain.
        resultSet = resultSet->next.get();
        if (resultSet == nullptr) {
            return descend();
        }
        target.currentResultSet = resultSet;
    }
    resultSet->markOpened();
    return descend();
}

// Lets the result set read its columns from the QRYDSC. Only the first description is used;
// further ones are skipped until the result sets are dropped, so decoders already chosen stay
// valid for the rows.
Status DrdaStatementRequest::readQueryDescription(const DrdaObjectHeader& header) {
    DrdaResultSetRequest* const resultSet = targetResultSet();
    if (resultSet == nullptr) {
        return skip(header);
    }
    // In a batch this makes the statement's own request point at a set that the element's request
    // owns.
    currentResultSet = resultSet;
    if (queryDescriptionSeen) {
        return skip(header);
    }
    const DrdaSqldaTarget target{resultSet->columns, userTypes, false, isCall, redescribing};
    RETURN_IF_FAILED(drdaReadFdocaDescriptor(*this, header, target, false, resultSet));
    resultSet->chooseDecoders();
    queryDescriptionSeen = true;
    // With a LOB column the description already counts as query data for the batch element.
    if (resultSet->hasLobColumn()) {
        answerBatchElement(DrdaBatchReply::QueryData, header);
    }
    return Status::Ok;
}

// In a batch the element is switched first, so that the object that opens the next element's reply
// is handled there and not by the element before it.
Status DrdaStatementRequest::processReplyObject(const DrdaObjectHeader& header) {
    if (owner_ == nullptr || owner_->currentBatchElement() == nullptr) {
        RETURN_IF_FAILED(stepResultSet(header));
        return dispatchReplyObject(header);
    }
    followBatch(header);
    RETURN_IF_FAILED(stepResultSet(header));
    RETURN_IF_FAILED(dispatchReplyObject(header));
    // Asked for again, because handling the object may have changed the element's progress. The
    // count is copied after each object once the element has executed, so the last value stands.
    if (DrdaBatchElement* const element = batchElement(); element != nullptr && element->executed()) {
        element->rowCount = rowCount;
    }
    return Status::Ok;
}

Status DrdaStatementRequest::stepResultSet(const DrdaObjectHeader& header) {
    // The walk over the current result set's rows answers each object first, where it stands.
    DrdaResultSetRequest* const resultSet = targetResultSet();
    return resultSet != nullptr ? resultSet->stepReplyObject(header) : Status::Ok;
}

// Query objects come first, then those of the statement, and whatever is left goes to the base
// class.
Status DrdaStatementRequest::dispatchReplyObject(const DrdaObjectHeader& header) {
    bool handled = false;
    RETURN_IF_FAILED(processQueryObject(header, handled));
    if (handled) {
        return Status::Ok;
    }
    switch (header.codePoint) {
    case codePointValue(CodePoint::TYPDEFOVR):
        return readTypeOverride(header);
    case codePointValue(CodePoint::SQLCARD):
        return readStatementSqlcard(header, DrdaBatchReply::Sqlca);
    case codePointValue(CodePoint::SQLDARD):
        return readSqldard(header);
    case codePointValue(CodePoint::FDODTA):
        // The SQLCA of a procedure's output row.
        RETURN_IF_FAILED(readSqlcard(&errorSeen, nullptr));
        return skip(header);
    // The owner learns that the unit of work ended, with true for a disposition of 2 and false for
    // any other value.
    case codePointValue(CodePoint::UOWDSP): {
        std::uint8_t disposition = 0;
        RETURN_IF_FAILED(readBuffer.readByte(disposition));
        if (hasOwner(communication)) {
            communication.owner->onUnitOfWorkEnded(disposition == rolledBack);
        }
        return Status::Ok;
    }
    case codePointValue(CodePoint::RDBUPDRM):
        // A procedure may have ended units of work on the server, so its update notice is passed
        // on as an end without rollback. Other statements ignore it.
        if (isCall && hasOwner(communication)) {
            communication.owner->onUnitOfWorkEnded(false);
        }
        return skip(header);
    case codePointValue(CodePoint::PKGSNLST):
        // The division counts whole entries: 68 bytes are one result set and give false, 136 are
        // two and give true.
        targetRequest().severalResultSets = header.dataLength() / packageListEntry > 1;
        return descend();
    case codePointValue(CodePoint::FDODSC):
        // The description of output parameters, which the execute request reads.
        return skip(header);
    default:
        return DrdaRequest::processReplyObject(header);
    }
}

} // namespace vantorel
