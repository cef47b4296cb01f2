#include "drda/statement/execute_request.h"

#include "drda/statement/messages.h"
#include "drda/statement/output_values.h"
#include "drda/statement/parameter_writer.h"
#include "drda/statement/sqlda_reader.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

constexpr std::uint8_t yes = 0xF1;
constexpr std::uint8_t no = 0xF0;
constexpr std::uint8_t atomicRows = 1;
constexpr std::uint8_t allResultSetOptions = 0xE0;
constexpr std::uint16_t anyResultSetCount = 0xFFFF;
constexpr std::uint32_t largestCallBlock = 0x7FFF;
constexpr std::uint16_t sectionWithoutParameters = 1;
constexpr std::uint16_t sectionWithParameters = 2;
constexpr std::uint64_t largestPlainObject = 0x7FFF;
/// The bytes around the rows of an FDODTA, and around the FDODSC entries of an SQLDTA.
constexpr std::uint64_t fdodtaOverhead = 4;
constexpr std::uint64_t sqldtaOverhead = 19;
constexpr std::uint16_t rowFailed = 5;
constexpr std::uint16_t rowUnknown = 1;
constexpr std::uint16_t rowToRunAgain = 999;

} // namespace

void DrdaExecuteStatementRequest::clearExecutionState() {
    extdtaFollows_ = false;
    longFdodta_ = false;
    longSqldta_ = false;
    rowCountPosition.reset();
}

void DrdaExecuteStatementRequest::reset() {
    DrdaStatementRequest::reset();
    clearExecutionState();
}

void DrdaExecuteStatementRequest::closeCursors() {
    closeResultSets();
    clearExecutionState();
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        if (DrdaDescriptor* descriptor = descriptors[index]; descriptor != nullptr && descriptor->store != nullptr) {
            descriptor->store->clearAndClose();
            descriptor->storeLength = 0;
        }
    }
}

Status DrdaExecuteStatementRequest::executionFacts(bool atomic, DrdaExecutionFacts& facts) {
    const DrdaStatementOwner* const statement = owner();
    const ServerProfile& profile = communication.profile;
    facts = DrdaExecutionFacts{};
    facts.command = DrdaChainCommand::ExecuteStatement;
    facts.parameters = !descriptors.empty();
    facts.call = isCall;
    facts.rows = facts.parameters && statement != nullptr && !singleRows_
                     ? std::max<std::uint32_t>(statement->parameterSetSize(), 1)
                     : 1;
    facts.currentRow = currentRow;
    facts.multiRowInput = profile.multiRowInput && !multiRowInputOff;
    facts.owned = statement != nullptr;
    facts.usesAtomicChains = statement != nullptr && statement->usesAtomicChains();
    facts.atomicChainOpen = statement != nullptr && statement->atomicChainOpen();
    facts.atomicRequested = atomic;
    facts.commits = commitAfterStatement() && !commitSuppressed_;
    DrdaParameterWriter parameters(communication, writeBuffer, readBuffer, descriptors);
    if (facts.parameters && facts.carriesCommand()) {
        // What travels as EXTDTA, and the objects' lengths, are settled with the command's first row and kept.
        std::uint64_t rowWidth = 0;
        const bool multiRow = facts.multiRow();
        extdtaFollows_ = parameters.scanParameters(multiRow ? &rowWidth : nullptr);
        longFdodta_ = false;
        longSqldta_ = false;
        if (multiRow) {
            const std::uint64_t total = facts.rows * rowWidth + fdodtaOverhead;
            longFdodta_ = total > largestPlainObject;
            longSqldta_ = longFdodta_ || 3 * descriptors.size() + total + sqldtaOverhead > largestPlainObject;
        }
    }
    facts.largeValues = extdtaFollows_;
    facts.extdtaPerRow = extdtaFollows_ ? parameters.extdtaCount() : 0;
    return Status::Ok;
}

Status DrdaExecuteStatementRequest::writeProcedureOptions() {
    if (!communication.profile.preparedCall) {
        const auto name = writeBuffer.beginObject(CodePoint::PRCNAM);
        RETURN_IF_FAILED(communication.profile.takesProcedureNamesWithoutSubstitutes()
                             ? writeBuffer.writeEbcdicName(procedureName)
                             : writeBuffer.writeEbcdic(procedureName));
        RETURN_IF_FAILED(writeBuffer.endObject(name));
    }
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::RDBCMTOK, bytesOf(&yes, 1)));
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::OUTEXP, bytesOf(descriptors.empty() ? &no : &yes, 1)));
    const auto block = writeBuffer.beginObject(CodePoint::QRYBLKSZ);
    RETURN_IF_FAILED(writeBuffer.writeInt(
        communication.sqlamLevel >= 7 && communication.queryBlockSize <= largestCallBlock ? communication.queryBlockSize
                                                                                          : largestCallBlock));
    RETURN_IF_FAILED(writeBuffer.endObject(block));
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::MAXRSLCNT, anyResultSetCount));
    return writeBuffer.writeObject(CodePoint::RSLSETFLG, bytesOf(&allResultSetOptions, 1));
}

Status DrdaExecuteStatementRequest::writeCommand(const DrdaExecutionChain& chain, std::uint16_t* correlationId) {
    const bool parameters = !descriptors.empty();
    const std::uint16_t id = chain.commandCorrelationId();
    if (correlationId != nullptr) {
        *correlationId = id;
    }
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, chain.commandFlags(), id));
    const auto command = writeBuffer.beginObject(CodePoint::EXCSQLSTT);
    if (isCall && package.section == 0) {
        package.fixedSection = true;
        package.section = parameters ? sectionWithParameters : sectionWithoutParameters;
    }
    RETURN_IF_FAILED(writePkgNamCsn(package));
    if (chain.multiRow) {
        const DrdaStatementOwner* const statement = owner();
        if (statement == nullptr || !statement->usesAtomicChains()) {
            RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::ATMIND, bytesOf(&atomicRows, 1)));
        }
        rowCountPosition = writeBuffer.position();
        const auto rows = writeBuffer.beginObject(CodePoint::NBRROW);
        RETURN_IF_FAILED(writeBuffer.writeInt(communication.profile.multiRowInput ? chain.rows : 1));
        RETURN_IF_FAILED(writeBuffer.endObject(rows));
    }
    if (isCall) {
        RETURN_IF_FAILED(writeProcedureOptions());
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaExecuteStatementRequest::writeData(const DrdaExecutionChain& chain, DrdaParameterWriter& parameters) {
    const bool ownSqldta = !chain.sharedSqldta;
    if (chain.command || ownSqldta) {
        RETURN_IF_FAILED(
            writeBuffer.beginDssWithId(objectDssType(), chain.sqldtaFlags(), chain.commandCorrelationId()));
        dataDssStart_ = writeBuffer.position();
        sqldtaStart_ = longSqldta_ ? writeBuffer.beginExtendedObject(codePointValue(CodePoint::SQLDTA))
                                   : writeBuffer.beginObject(CodePoint::SQLDTA);
        const auto description = writeBuffer.beginObject(CodePoint::FDODSC);
        RETURN_IF_FAILED(parameters.writeFdodsc(chain.sharedSqldta));
        RETURN_IF_FAILED(writeBuffer.endObject(description));
        fdodtaStart_ = longFdodta_ ? writeBuffer.beginExtendedObject(codePointValue(CodePoint::FDODTA))
                                   : writeBuffer.beginObject(CodePoint::FDODTA);
    }
    RETURN_IF_FAILED(parameters.writeFdodta());
    if (!(chain.lastRow || ownSqldta)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(longFdodta_ ? writeBuffer.endExtendedObject(fdodtaStart_) : writeBuffer.endObject(fdodtaStart_));
    RETURN_IF_FAILED(longSqldta_ ? writeBuffer.endExtendedObject(sqldtaStart_) : writeBuffer.endObject(sqldtaStart_));
    RETURN_IF_FAILED(endObjectDss(dataDssStart_));
    return chain.extdtaPerRow > 0 ? parameters.writeExtdtaObjects(chain) : Status::Ok;
}

Status DrdaExecuteStatementRequest::writeExecution(const DrdaExecutionChain& chain, std::uint16_t* correlationId) {
    beginChainIfNew();
    DrdaStatementOwner* const statement = owner();
    DrdaParameterWriter parameters(communication, writeBuffer, readBuffer, descriptors);
    switch (chain.fault()) {
    case DrdaChainFault::None:
        break;
    case DrdaChainFault::MissesRows:
        return fail(DrdaStatementMessage::ChainMissesRows);
    case DrdaChainFault::StatementBehindArray:
        return fail(DrdaStatementMessage::StatementBehindArray);
    }
    if (chain.beginAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::RequestWithoutReply, chain.beginAtomicFlags(),
                                                    chain.beginAtomicCorrelationId()));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::BGNATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        if (statement != nullptr) {
            statement->setAtomicChainOpen(true);
        }
    }
    if (chain.command) {
        RETURN_IF_FAILED(writeCommand(chain, correlationId));
    }
    if (chain.parameters) {
        RETURN_IF_FAILED(writeData(chain, parameters));
    }
    if (chain.endAtomic) {
        RETURN_IF_FAILED(
            writeBuffer.beginDssWithId(DssType::Request, chain.endAtomicFlags(), chain.endAtomicCorrelationId()));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::ENDATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        if (statement != nullptr) {
            statement->setAtomicChainOpen(false);
        }
    }
    RETURN_IF_FAILED(chain.commitAfter ? writeCommit(chain.commitCorrelationId()) : Status::Ok);
    return writeBuffer.hasFailed() ? Status::Failed : Status::Ok;
}

Status DrdaExecuteStatementRequest::rerunRow(std::uint32_t row, bool last) {
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        DrdaDescriptor* const descriptor = descriptors[index];
        if (descriptor == nullptr) {
            continue;
        }
        descriptor->isNull = false;
        descriptor->deriveFromBinding = false;
        if (binder != nullptr) {
            RETURN_IF_FAILED(descriptor->rebindParameter(static_cast<std::uint32_t>(index + 1), row, *binder));
        }
    }
    const auto book = [&](std::uint16_t status) {
        if (row < rowStatus.size()) {
            rowStatus[row] = status;
        }
        if (row < rowResults.size() && status == rowFailed) {
            rowResults[row] = 0;
        }
    };
    writeBuffer.clear();
    currentRow = 0;
    singleRows_ = true;
    commitSuppressed_ = !last;
    const Status written = writeExecuteRequest(nullptr, false, false);
    singleRows_ = false;
    commitSuppressed_ = false;
    if (failed(written)) {
        book(rowFailed);
        return Status::Failed;
    }
    RETURN_IF_FAILED(sendAndReceive());
    // The row's SQLCA raises the current row to the row's own number, so its state and diagnostics are its own.
    book(rowUnknown);
    currentRow = row;
    rowCount = 0;
    const Status processed = processReply();
    if (failed(processed)) {
        book(rowFailed);
    }
    return processed;
}

Status DrdaExecuteStatementRequest::reexecute() {
    const DrdaStatementOwner* const statement = owner();
    const std::uint32_t rows = statement != nullptr ? statement->parameterSetSize() : 1;
    if (rows <= 1 || descriptors.empty()) {
        return DrdaStatementRequest::reexecute();
    }
    if (!(isCall && !communication.profile.preparedCall)) {
        currentRow = 0;
        writeBuffer.clear();
        RETURN_IF_FAILED(writePrepareRequest(sqlText(), true, prepareChain(true, false), false));
        RETURN_IF_FAILED(sendAndReceive());
        RETURN_IF_FAILED(processReply());
    }
    std::vector<std::uint32_t> again;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        for (std::uint32_t row = 0; row < rows; ++row) {
            if (!perRowErrors || (row < rowStatus.size() && rowStatus[row] == rowToRunAgain)) {
                again.push_back(row);
            }
        }
    }));
    const std::uint32_t total = rowTotal;
    rowTotal = std::max(rowTotal, rows);
    Status result = Status::Ok;
    for (std::size_t index = 0; index < again.size() && succeeded(result); ++index) {
        result = rerunRow(again[index], index + 1 == again.size());
    }
    rowTotal = total;
    currentRow = 0;
    return result;
}

Status DrdaExecuteStatementRequest::openProcedureResultSet(const DrdaObjectHeader& header) {
    DrdaStatementRequest& target = targetRequest();
    DrdaResultSetRequest* resultSet = target.currentResultSet;
    if (resultSet == nullptr) {
        resultSet = target.firstResultSet.get();
        if (resultSet == nullptr) {
            return DrdaStatementRequest::dispatchReplyObject(header);
        }
    } else {
        // A procedure's result sets open in their order, each before its own description: the one that opens now is
        // the first that has neither opened nor been described, whatever the application did with those before it.
        while ((resultSet->columnInfoRead || resultSet->openAcknowledged) && resultSet->next) {
            resultSet = resultSet->next.get();
        }
        queryDescriptionSeen = false;
    }
    target.currentResultSet = resultSet;
    resultSet->markOpened();
    return descend();
}

Status DrdaExecuteStatementRequest::dispatchReplyObject(const DrdaObjectHeader& header) {
    switch (header.codePoint) {
    case codePointValue(CodePoint::FDODSC): {
        const DrdaSqldaTarget target{descriptors, userTypes};
        return drdaReadFdocaDescriptor(*this, header, target, true, nullptr);
    }
    case codePointValue(CodePoint::FDODTA):
        // The SQLCA of the procedure's output row, then its values.
        RETURN_IF_FAILED(readSqlcard(&errorSeen, nullptr));
        return drdaReadOutputValues(*this, descriptors, userTypes, storeBlockSize);
    case codePointValue(CodePoint::OPNQRYRM):
        return openProcedureResultSet(header);
    case codePointValue(CodePoint::SQLCARD):
        return readStatementSqlcard(header, DrdaBatchReply::ExecutionSqlca);
    default:
        return DrdaStatementRequest::dispatchReplyObject(header);
    }
}

} // namespace vantorel
