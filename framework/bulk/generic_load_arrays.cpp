#include "framework/bulk/generic_load_work.h"

#include "framework/convert/data_types.h"
#include "framework/execute/execute_core.h"
#include "support/base/scope_exit.h"
#include "support/codepage/handle_cache.h"

#include <algorithm>
#include <cstring>

// Parameter arrays of a generic load: their elements, filling them row by row, and executing a batch.

namespace vantorel {

namespace {

/// The characters of the longest text that a value of the column can have, sign, point and exponent included.
std::size_t longestValueText(SQLSMALLINT type, SQLULEN size) {
    constexpr std::size_t spare = 32;
    switch (type) {
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 4;
    case SQL_SMALLINT:
        return 6;
    case SQL_INTEGER:
        return 11;
    case SQL_BIGINT:
        return 20;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return static_cast<std::size_t>(size) + 3;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return 10;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return 18;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return 35;
    case SQL_GUID:
        return 38;
    default:
        return isSizedByLength(type) ? static_cast<std::size_t>(size) : static_cast<std::size_t>(size) + spare;
    }
}

} // namespace

/// Executes the statement with the arrays as they are bound.
Status GenericLoad::executeArrays(bool& succeededNow) {
    const ErrorMark mark;
    currentColumn_ = 0;
    ExecutionOutcome outcome;
    succeededNow = succeeded(runToEnd(*insert_, [&] { return executePrepared(*insert_, 0, outcome); }));
    if (insert_->state() == StatementState::CursorOpen) {
        ignoreOutcome(insert_->closeResults());
    }
    if (!succeededNow && lostLink(mark)) {
        return Status::Failed;
    }
    return insert_->resetParameters(false);
}

/// Element sizes, C types and buffers of the arrays, bound column-wise.
void GenericLoad::bindArrays() {
    SQLUSMALLINT number = 0;
    arrays_.resize(parameterCount_);
    ZoICUHandleCache& cache = connection_.converterCache();
    for (LoadColumn& column : columns_) {
        if (!column.takesPart) {
            continue;
        }
        const ConversionSettings& settings = connection_.conversion;
        if (isBinaryColumn(column.sqlType)) {
            column.cType = SQL_C_BINARY;
            column.elementSize = static_cast<std::size_t>(column.columnSize);
        } else {
            column.cType = column.codePage == settings.applicationCodePage ? SQL_C_CHAR : SQL_C_WCHAR;
            const std::int32_t bound =
                column.cType == SQL_C_CHAR ? settings.applicationCodePage : settings.wideCodePage;
            const std::size_t widest = std::max<std::size_t>(cache.getCharSizes(bound).maximum, 1);
            column.elementSize = longestValueText(column.sqlType, column.columnSize) * widest;
        }
        column.elementSize = std::max<std::size_t>(column.elementSize, 1);
        if (column.elementSize > 8) {
            column.elementSize = (column.elementSize + 3) / 4 * 4;
        }
        ParameterArray& array = arrays_[number];
        array.data.assign((column.elementSize * batchSize_ + 7) / 8 * 8, std::byte{0});
        array.lengths.assign(batchSize_, SQL_NULL_DATA);
        BaseAXDRecord& binding = insert_->apd().record(++number);
        binding.setType(column.cType);
        binding.dataPtr = array.data.data();
        binding.octetLength = static_cast<SQLLEN>(column.elementSize);
        binding.octetLengthPtr = binding.indicatorPtr = array.lengths.data();
    }
    insert_->apd().bindType = SQL_BIND_BY_COLUMN;
    insert_->apd().onBindingChanged();
}

void GenericLoad::placeRow(std::size_t row) {
    for (std::size_t index = 0; index < parameterCount_; ++index) {
        const RowValue& value = values_[index];
        ParameterArray& array = arrays_[index];
        const std::size_t elementSize = static_cast<std::size_t>(insert_->apd().record(index + 1).octetLength);
        if (value.isNull) {
            array.lengths[row] = SQL_NULL_DATA;
            continue;
        }
        std::memcpy(array.data.data() + row * elementSize, value.bytes.data(), value.bytes.size());
        array.lengths[row] = static_cast<SQLLEN>(value.bytes.size());
    }
}

void GenericLoad::numberBatchDiagnostics(const ErrorMark& mark) const {
    for (const ErrorPtr& record : mark.since()) {
        // A lone row's diagnostics are its own, whether or not the execution gave them a place.
        const std::int32_t place = batch_.size() == 1 ? 1 : record->rowNumber();
        if (place >= 1 && static_cast<std::size_t>(place) <= batch_.size()) {
            record->setRowNumber(static_cast<std::int32_t>(batch_[static_cast<std::size_t>(place) - 1].number));
        }
    }
}

/// Executes the rows of the batch. Rows that fail are copied into the failed-rows file where they can be told.
Status GenericLoad::executeBatch() {
    const std::size_t rows = batch_.size();
    if (rows == 0) {
        return Status::Ok;
    }
    statuses_.assign(rows, SQL_PARAM_UNUSED);
    insert_->apd().arraySize = rows;
    insert_->ipd().arrayStatusPtr = statuses_.data();
    const ScopeExit forgetStatuses([&] { insert_->ipd().arrayStatusPtr = nullptr; });
    bool inserted = false;
    const ErrorMark execution;
    RETURN_IF_FAILED(executeArrays(inserted));
    numberBatchDiagnostics(execution);
    const std::vector<RowRange> batch = std::exchange(batch_, {});
    if (!inserted) {
        for (const RowRange& range : batch) {
            RETURN_IF_FAILED(copyRow(range));
        }
        return Status::Ok;
    }
    SQLLEN count = static_cast<SQLLEN>(rows);
    const ErrorMark mark;
    if (failed(insert_->getRowCount(count))) {
        mark.removeSince();
        count = static_cast<SQLLEN>(rows);
    }
    if (count < 0 || count > static_cast<SQLLEN>(rows)) {
        count = static_cast<SQLLEN>(rows);
    }
    rowsLoaded_ += static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(count) < rows) {
        rowFailed_ = true;
        // Rows that the driver marks as failed are known; others that it left out cannot be told.
        for (std::size_t row = 0; row < rows; ++row) {
            if (statuses_[row] == SQL_PARAM_ERROR) {
                RETURN_IF_FAILED(copyRow(batch[row]));
            }
        }
    }
    return Status::Ok;
}

Status GenericLoad::loadArrays() {
    bindArrays();
    while (!isDone()) {
        RowOutcome outcome = RowOutcome::NoRow;
        RETURN_IF_FAILED(readRow(outcome));
        if (outcome == RowOutcome::NoRow) {
            break;
        }
        if (outcome == RowOutcome::Complete) {
            placeRow(batch_.size());
            batch_.push_back(range_);
            batch_.back().number = rowCounter_ + 1;
        }
        ++rowCounter_;
        if (batch_.size() == batchSize_) {
            RETURN_IF_FAILED(executeBatch());
        }
        stopped_ = stopped_ || toleranceExceeded();
    }
    // An exceeded tolerance ends the load as the end of the data would: the rows taken so far still go.
    RETURN_IF_FAILED(executeBatch());
    if (!stopped_) {
        ignoreOutcome(toleranceExceeded());
    }
    return Status::Ok;
}
} // namespace vantorel
