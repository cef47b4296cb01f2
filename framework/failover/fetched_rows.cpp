/*
 * Records the rows that a statement has fetched and checks that a new execution gives the same
 * ones. Unless rows are only counted, record writes a checksum for each row at the place that
 * count_ gives, and readAgain goes through the records in order, moves the driver to each row and
 * compares. A forward-only cursor reaches a row by fetching the next one, a scrolling cursor by
 * its number.
 */
#include "framework/failover/fetched_rows.h"

#include "framework/execute/execute_core.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/row_positioning.h"
#include "support/crypto/digests.h"

namespace vantorel {
namespace {

constexpr std::size_t bytesPerCacheUnit = 20000;
/// A value of fixed size is written whatever the capacity, so the buffer must hold the largest.
constexpr std::size_t roomForFixedValues = 64;

// In place of a checksum.
constexpr auto unreadableRow = static_cast<std::uint32_t>(-1);
/// The link was lost between the delivery of the row and the reading for its checksum.
constexpr auto interruptedRow = static_cast<std::uint32_t>(-2);

// A forward-only cursor stores only the first four bytes, so the checksum must stay the first
// member.
struct RowRecord {
    std::uint32_t checksum = 0;
    std::uint32_t reserved = 0;
    std::int64_t number = 0;
};

} // namespace

bool FetchedRows::keepsChecksums() const {
    return statement_.connection().options.failover.granularity != FailoverGranularity::CountRowsOnly;
}

std::size_t FetchedRows::recordSize() const {
    return scrolls() ? sizeof(RowRecord) : sizeof(RowRecord::checksum);
}

void FetchedRows::release() {
    count_ = 0;
    store_.reset();
    value_ = {};
}

std::uint32_t FetchedRows::computeRowChecksum() {
    value_.resize(statement_.connection().options.staticCursorLongColBuffLen + roomForFixedValues);
    const ErrorMark mark;
    std::uint32_t checksum = 0;
    for (SQLUSMALLINT column = 0; column < statement_.result.columnCount;) {
        SQLLEN length = 0;
        BaseOutString output(value_.data(), static_cast<SQLLEN>(value_.size()), &length);
        if (failed(readColumn(statement_, ++column, SQL_C_BINARY, output))) {
            checksum = containsCondition(mark.since(), Error::LinkFailure) ? interruptedRow : unreadableRow;
            break;
        }
        // The length goes in too, so that null differs from an empty value, and "ab", "c" from
        // "a", "bc".
        checksum = updateCRC32(checksum, bytesOf(&length, sizeof length));
        if (length != SQL_NULL_DATA) {
            // A value longer than the buffer counts only with the part that fits: a length of 5000
            // in a buffer of 1088 gives 1088 bytes.
            const std::size_t size = length == SQL_NO_TOTAL ? value_.size() : static_cast<std::size_t>(length);
            checksum = updateCRC32(checksum, ByteView(value_).first(std::min(size, value_.size())));
        }
    }
    mark.removeSince();
    beginColumn(statement_);
    return checksum;
}

Status FetchedRows::record(SQLUSMALLINT status) {
    if (keepsChecksums()) {
        if (!store_) {
            store_.emplace(statement_.connection().options.failover.cacheSize * bytesPerCacheUnit);
            if (failed(store_->initialize())) {
                // Without the reset, the next call would write to a store whose initialization had
                // failed.
                store_.reset();
                return Status::Failed;
            }
        }
        const RowRecord row{.checksum = status == SQL_ROW_ERROR ? unreadableRow : computeRowChecksum(),
                            .number = statement_.cursor.currentRow()};
        // With count_ at 3, the record goes to offset 12 for a forward-only cursor and 48 for a
        // scrolling one. A failed write leaves count_ alone, so the next row takes the same place.
        RETURN_IF_FAILED(store_->write(count_ * recordSize(), bytesOf(&row, recordSize())));
    }
    ++count_;
    return Status::Ok;
}

Status FetchedRows::stepForward() {
    bool atEnd = false;
    RETURN_IF_FAILED(runToEnd(statement_, [&] { return statement_.fetchRow(atEnd); }));
    return atEnd ? Status::Failed : Status::Ok;
}

Status FetchedRows::moveTo(SQLLEN row, bool lock) {
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    RETURN_IF_FAILED(runToEnd(statement_, [&] { return statement_.positionToRow(row, status, lock); }));
    return status == SQL_ROW_NOROW ? Status::Failed : Status::Ok;
}

Status FetchedRows::readRowAgain(std::uint64_t index) {
    if (!keepsChecksums()) {
        // A scrolling cursor can go straight to its final row, but a forward-only one has to pass
        // every row before it.
        return scrolls() ? Status::Ok : stepForward();
    }
    RowRecord row;
    RETURN_IF_FAILED(store_->read(index * recordSize(), writableBytesOf(&row, recordSize())));
    RETURN_IF_FAILED(scrolls() ? moveTo(static_cast<SQLLEN>(row.number), false) : stepForward());
    const std::uint32_t checksum = computeRowChecksum();
    // The record holds a marker instead of a checksum, so there are no contents to compare with,
    // and a forward-only cursor accepts the row.
    const bool isExcused = row.checksum == interruptedRow && !scrolls();
    return checksum == row.checksum || isExcused ? Status::Ok : Status::Failed;
}

Status FetchedRows::readAgain() {
    for (std::uint64_t index = 0; index < count_; ++index) {
        RETURN_IF_FAILED(readRowAgain(index));
    }
    const CursorPosition& cursor = statement_.cursor;
    // The last record need not be the row that the cursor stands on, so a scrolling cursor is
    // positioned once more, now with the lock if one is due.
    if (scrolls() && cursor.isOnRowset()) {
        return moveTo(cursor.currentRow(), cursor.lastRowsetSize == 1 && locksCurrentRow(statement_));
    }
    return Status::Ok;
}

} // namespace vantorel
