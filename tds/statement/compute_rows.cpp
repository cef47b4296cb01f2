// Compute rows: an ALTROW interrupts the main rows with the values of a compute result. The application sees it as a
// result of one row between two parts of the main result, each reached through SQLMoreResults.
//
// The compute row's values are read by the readers of its own description; the statement's IRD takes over that
// description's fields meanwhile, so that the application can describe the row, and gets the main result's back
// after it.

#include "tds/packet/packet_reader.h"
#include "tds/statement/statement.h"

namespace vantorel {

Status SswpStatement::presentComputeRow() {
    std::uint16_t computeId = 0;
    RETURN_IF_FAILED(reader->readNumber(computeId));
    SswpIRD* described = nullptr;
    for (const std::unique_ptr<SswpIRD>& descriptor : reply.resultDescriptors) {
        if (descriptor && descriptor->computeId == computeId) {
            described = descriptor.get();
        }
    }
    if (described == nullptr) {
        // Without its description the values of the row cannot even be stepped over.
        return engine_->protocolError(u" A compute row names a compute id that no ALTMETADATA described.");
    }
    mainColumnCount_ = result.columnCount;
    mainDescription_ = makeDescriptor<SswpIRD>(connection(), *this);
    mainDescription_->setDescCount(mainColumnCount_);
    for (std::size_t number = 1; number <= mainColumnCount_; ++number) {
        RETURN_IF_FAILED(mainDescription_->record(number).copyFrom(ird().record(number)));
    }
    // The IRD only grows here: its records beyond the compute row's keep the main result's readers.
    if (ird().count() < described->count()) {
        ird().setDescCount(described->count());
    }
    for (std::size_t number = 1; number <= described->count(); ++number) {
        RETURN_IF_FAILED(ird().record(number).copyFrom(described->record(number)));
    }
    result.columnCount = static_cast<SQLUSMALLINT>(described->count());
    result.described = true;
    fetchPlan.reset();
    rows.computeDescriptor = described;
    rows.computeRow = ComputeRowState::OnComputeRow;
    rows.resultsConsumed = false;
    reply.newResult = true;
    return Status::Ok;
}

Status SswpStatement::readComputeRow() {
    // A compute row is short; it is cached whole, whatever the mode.
    for (std::size_t number = 1; number <= rows.computeDescriptor->count(); ++number) {
        DataReader* const valueReader = rows.computeDescriptor->record(number).value.reader.get();
        if (valueReader == nullptr) {
            return engine_->protocolError(u" A compute row has a column that its description lacks.");
        }
        RETURN_IF_FAILED(valueReader->readToCache());
    }
    reply.columnsRead = static_cast<std::uint16_t>(rows.computeDescriptor->count());
    rows.computeRow = ComputeRowState::Returned;
    return nextToken();
}

void SswpStatement::restoreMainDescription() {
    if (mainDescription_) {
        for (std::size_t number = 1; number <= mainColumnCount_; ++number) {
            ignoreOutcome(ird().record(number).copyFrom(mainDescription_->record(number)));
        }
        result.columnCount = mainColumnCount_;
        mainDescription_.reset();
    }
    rows.computeDescriptor = nullptr;
    fetchPlan.reset();
}

Status SswpStatement::advanceComputeRows(bool& presented) {
    presented = false;
    if (rows.computeRow == ComputeRowState::OnComputeRow) {
        // The application went on without fetching the compute row.
        RETURN_IF_FAILED(readComputeRow());
    }
    if (rows.computeRow == ComputeRowState::Returned) {
        restoreMainDescription();
        rows.computeRow = ComputeRowState::None;
        if (isResultRowToken(token())) {
            // The main result goes on.
            rows.resultsConsumed = false;
            reply.newResult = true;
            presented = true;
            return Status::Ok;
        }
        if (isToken(token(), TdsToken::AltRow)) {
            rows.computeRow = ComputeRowState::AltRowAtHand;
        }
    }
    if (rows.computeRow == ComputeRowState::AltRowAtHand) {
        RETURN_IF_FAILED(presentComputeRow());
        presented = true;
    }
    return Status::Ok;
}

} // namespace vantorel
