#include "drda/statement/execute_request.h"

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

DrdaExecuteStatementRequest::Plan DrdaExecuteStatementRequest::plan(bool moreRows, bool atomic) const {
    const DrdaStatementOwner* const statement = owner();
    const ServerProfile& profile = communication.profile;
    Plan result;
    result.rows = !descriptors.empty() && statement != nullptr && !singleRows_
                      ? std::max<std::uint32_t>(statement->parameterSetSize(), 1)
                      : 1;
    result.multiRow = !isCall && profile.multiRowInput && !multiRowInputOff && result.rows > 1;
    result.commitAfter = commitAfterStatement() && !commitSuppressed_ && !isCall && !moreRows &&
                         (!result.multiRow || currentRow + 1 >= result.rows);
    if (!result.multiRow && result.rows > 1 && statement != nullptr && statement->usesAtomicChains()) {
        atomic = true;
    }
    if (statement != nullptr && !statement->usesAtomicChains()) {
        atomic = false;
    }
    const bool chainOpen = statement != nullptr && statement->atomicChainOpen();
    result.atomic = atomic;
    result.beginAtomic = atomic && moreRows && !chainOpen && currentRow == 0;
    result.endAtomic = atomic && !moreRows && chainOpen;
    return result;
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

Status DrdaExecuteStatementRequest::writeCommand(const Plan& plan, std::uint16_t* correlationId, bool moreRows) {
    const bool parameters = !descriptors.empty();
    std::uint8_t flags = noDssFlags;
    if (plan.beginAtomic || (commitAfterStatement() && !isCall) || parameters || (moreRows && !plan.multiRow) ||
        plan.endAtomic) {
        flags |= chained;
    }
    if (parameters) {
        flags |= sameCorrelation;
    }
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, flags, correlationId));
    const auto command = writeBuffer.beginObject(CodePoint::EXCSQLSTT);
    if (isCall && package.section == 0) {
        package.fixedSection = true;
        package.section = parameters ? sectionWithParameters : sectionWithoutParameters;
    }
    RETURN_IF_FAILED(writePkgNamCsn(package));
    if (plan.multiRow) {
        const DrdaStatementOwner* const statement = owner();
        if (statement == nullptr || !statement->usesAtomicChains()) {
            RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::ATMIND, bytesOf(&atomicRows, 1)));
        }
        rowCountPosition = writeBuffer.position();
        const auto rows = writeBuffer.beginObject(CodePoint::NBRROW);
        RETURN_IF_FAILED(writeBuffer.writeInt(communication.profile.multiRowInput ? plan.rows : 1));
        RETURN_IF_FAILED(writeBuffer.endObject(rows));
    }
    if (isCall) {
        RETURN_IF_FAILED(writeProcedureOptions());
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaExecuteStatementRequest::writeData(const Plan& plan, bool moreRows) {
    DrdaParameterWriter parameters(communication, writeBuffer, readBuffer, descriptors);
    const bool firstRow = currentRow == 0 || !plan.multiRow;
    if (firstRow) {
        std::uint64_t rowWidth = 0;
        extdtaFollows_ = parameters.scanParameters(plan.multiRow ? &rowWidth : nullptr);
        longFdodta_ = false;
        longSqldta_ = false;
        if (plan.multiRow) {
            const std::uint64_t total = plan.rows * rowWidth + fdodtaOverhead;
            longFdodta_ = total > largestPlainObject;
            longSqldta_ = longFdodta_ || 3 * descriptors.size() + total + sqldtaOverhead > largestPlainObject;
        }
    }
    const bool lastRow = !plan.multiRow || currentRow + 1 >= plan.rows;
    if (firstRow || extdtaFollows_) {
        std::uint8_t flags = noDssFlags;
        if (plan.commitAfter || extdtaFollows_ || (moreRows && !plan.multiRow) || plan.endAtomic ||
            (plan.multiRow && commitAfterStatement())) {
            flags |= chained;
        }
        if (extdtaFollows_) {
            flags |= sameCorrelation;
        }
        RETURN_IF_FAILED(writeBuffer.beginDss(objectDssType(), flags));
        dataDssStart_ = writeBuffer.position();
        sqldtaStart_ = longSqldta_ ? writeBuffer.beginExtendedObject(codePointValue(CodePoint::SQLDTA))
                                   : writeBuffer.beginObject(CodePoint::SQLDTA);
        const auto description = writeBuffer.beginObject(CodePoint::FDODSC);
        RETURN_IF_FAILED(parameters.writeFdodsc(plan.multiRow && !extdtaFollows_));
        RETURN_IF_FAILED(writeBuffer.endObject(description));
        fdodtaStart_ = longFdodta_ ? writeBuffer.beginExtendedObject(codePointValue(CodePoint::FDODTA))
                                   : writeBuffer.beginObject(CodePoint::FDODTA);
    }
    RETURN_IF_FAILED(parameters.writeFdodta());
    if (!(lastRow || extdtaFollows_)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(longFdodta_ ? writeBuffer.endExtendedObject(fdodtaStart_) : writeBuffer.endObject(fdodtaStart_));
    RETURN_IF_FAILED(longSqldta_ ? writeBuffer.endExtendedObject(sqldtaStart_) : writeBuffer.endObject(sqldtaStart_));
    RETURN_IF_FAILED(endObjectDss(dataDssStart_));
    if (!extdtaFollows_) {
        return Status::Ok;
    }
    const ServerProfile& profile = communication.profile;
    const bool chainEnd = profile.endsChainAtAtomicEnd() ? plan.endAtomic : plan.endAtomic || moreRows;
    return parameters.writeExtdtaObjects(chainEnd || plan.commitAfter || (plan.multiRow && !lastRow));
}

Status DrdaExecuteStatementRequest::writeExecuteRequest(std::uint16_t* correlationId, bool moreRows, bool atomic) {
    beginChainIfNew();
    DrdaStatementOwner* const statement = owner();
    const Plan plan = this->plan(moreRows, atomic);
    if (plan.beginAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDss(DssType::RequestWithoutReply, chained));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::BGNATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        if (statement != nullptr) {
            statement->setAtomicChainOpen(true);
        }
    }
    if (currentRow == 0 || !plan.multiRow) {
        RETURN_IF_FAILED(writeCommand(plan, correlationId, moreRows));
    }
    if (!descriptors.empty()) {
        RETURN_IF_FAILED(writeData(plan, moreRows));
    }
    if (plan.endAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, plan.commitAfter ? chained : noDssFlags));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::ENDATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        if (statement != nullptr) {
            statement->setAtomicChainOpen(false);
        }
    }
    RETURN_IF_FAILED(plan.commitAfter ? writeCommit() : Status::Ok);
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
        RETURN_IF_FAILED(writePrepareRequest(sqlText(), true, true, true, false));
        RETURN_IF_FAILED(writeDescribeRequest(false, false));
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
    case codePointValue(CodePoint::OPNQRYRM): {
        // An open that moves on to a CALL's further result set is followed by that result set's own QRYDSC.
        const DrdaResultSetRequest* const before = targetRequest().currentResultSet;
        RETURN_IF_FAILED(DrdaStatementRequest::dispatchReplyObject(header));
        if (before != nullptr && targetRequest().currentResultSet != before) {
            queryDescriptionSeen = false;
        }
        return Status::Ok;
    }
    case codePointValue(CodePoint::SQLCARD):
    case codePointValue(CodePoint::SQLDARD): {
        // In a batch an execution's SQLCA or description stands for two of the element's answers.
        RETURN_IF_FAILED(DrdaStatementRequest::dispatchReplyObject(header));
        if (DrdaBatchElement* const element = batchElement(); element != nullptr) {
            advanceBatchElement(*element, header);
        }
        return Status::Ok;
    }
    default:
        return DrdaStatementRequest::dispatchReplyObject(header);
    }
}

} // namespace vantorel
