// Rows and column values, read from the token stream by the columns' value readers.
//
// In the cached mode a fetch reads every value of the row into the columns' caches, so the application may ask for
// them in any order. With LongDataCacheSize negative the values stay on the wire until they are asked for, in
// column order; the columns passed over on the way are cached, but long ones are skipped.

#include "framework/connection/connection.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/messages.h"
#include "tds/statement/messages.h"
#include "tds/statement/statement.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

Status failOutOfColumnOrder() {
    postError(Error::InvalidDescriptorIndex);
    appendTextToLastError(StatementMessage::LongDataInColumnOrder);
    return Status::Failed;
}

} // namespace

Status SswpStatement::readNullBitmap() {
    // Sized by the columns that the server announced: a bitmap of another size would misplace every value after it.
    rows.nullBitmap.resize(nbcRowBitmapSize(static_cast<std::size_t>(columnCount())));
    return reader->readBytes(writableBytesOf(rows.nullBitmap.data(), rows.nullBitmap.size()));
}

inline Status SswpStatement::nextTokenAfterRow() {
    TdsNetReadBuffer& in = *reader;
    // A 0 is no token, and the end of the packet may be that of the reply: both take the general step.
    if (const ByteView available = in.available(); !available.empty() && available[0] != std::byte{0}) [[likely]] {
        in.currentToken = std::to_integer<std::uint8_t>(available[0]);
        in.skipAvailable(1);
        return Status::Ok;
    }
    return nextToken();
}

inline Status SswpStatement::readRowIntoCache() {
    const SswpIRD& descriptor = valueDescriptor();
    const std::size_t count = columnCount();
    std::size_t number = reply.columnsRead + 1;
    DataReader* valueReader = nullptr;
    // Only an NBCROW leaves values out; the readers do not change what the row came as.
    if (rows.isNbcRow) {
        for (; number <= count; ++number) {
            valueReader = descriptor.record(number).value.reader.get();
            if (valueReader == nullptr) [[unlikely]] {
                break;
            }
            if (rows.isNullInRow(number)) {
                valueReader->clearCached();
            } else if (failed(valueReader->readToCache())) [[unlikely]] {
                break;
            }
        }
    } else {
        for (; number <= count; ++number) {
            valueReader = descriptor.record(number).value.reader.get();
            if (valueReader == nullptr || failed(valueReader->readToCache())) [[unlikely]] {
                break;
            }
        }
    }
    if (number <= count) [[unlikely]] {
        // The count of values read is kept where a value fails.
        reply.columnsRead = static_cast<std::uint16_t>(number - 1);
        return valueReader == nullptr ? engine_->protocolError(u" A row has a column that its description lacks.")
                                      : Status::Failed;
    }
    reply.columnsRead = std::max(reply.columnsRead, static_cast<std::uint16_t>(count));
    rows.valuesPending = false;
    return nextTokenAfterRow();
}

Status SswpStatement::skipRestOfRow() {
    for (std::size_t number = reply.columnsRead + 1; number <= columnCount(); ++number) {
        if (!rows.isNullInRow(number)) {
            DataReader* const valueReader = column(number).value.reader.get();
            if (valueReader == nullptr) {
                return engine_->protocolError(u" A row has a column that its description lacks.");
            }
            RETURN_IF_FAILED(valueReader->skipValue());
        }
        reply.columnsRead = static_cast<std::uint16_t>(number);
    }
    rows.valuesPending = false;
    rows.rowEndPending = false;
    return nextToken();
}

Status SswpStatement::readForwardTo(SQLUSMALLINT target, bool skipTarget) {
    if (!rows.valuesPending) {
        return Status::Ok;
    }
    const SQLUSMALLINT last = skipTarget ? static_cast<SQLUSMALLINT>(target - 1) : target;
    for (std::size_t number = reply.columnsRead + 1; number <= last; ++number) {
        SswpIRDRecord& passed = column(number);
        DataReader* const valueReader = passed.value.reader.get();
        if (valueReader == nullptr) {
            return engine_->protocolError(u" A row has a column that its description lacks.");
        }
        if (rows.isNullInRow(number)) {
            valueReader->clearCached();
        } else if (passed.value.isLong && number != target) {
            RETURN_IF_FAILED(valueReader->skipValue());
        } else {
            RETURN_IF_FAILED(valueReader->readToCache());
        }
        reply.columnsRead = static_cast<std::uint16_t>(number);
    }
    if (skipTarget) {
        // The target's value streams from the wire; it counts as read.
        reply.columnsRead = target;
    }
    if (reply.columnsRead >= columnCount()) {
        rows.valuesPending = false;
        rows.rowEndPending = true;
    }
    return Status::Ok;
}

Status SswpStatement::finishRowsAtDone(bool& atEnd, bool errorAmongRows) {
    reply.afterRows = true;
    const SQLUSMALLINT keptColumns = result.columnCount;
    const Status status = walkResults(errorAmongRows);
    if (failed(status) || reply.errorSeen) {
        return Status::Failed;
    }
    const std::uint16_t command = reply.doneCommand;
    if (isCommandBetween(command, TdsDoneCommand::Insert, TdsDoneCommand::Update)) {
        // The description of the rows survives the data-changing statement that followed them.
        result.columnCount = keptColumns;
    }
    rows.resultsConsumed = true;
    atEnd = true;
    return Status::Ok;
}

Status SswpStatement::fetchRow(bool& atEnd) {
    return hasServerCursor() ? fetchNextCursorRow(atEnd) : readNextRow(atEnd);
}

// Kept out of `fetchRow`, whose other way is taken for each row of a rowset.
[[gnu::noinline]] Status SswpStatement::fetchNextCursorRow(bool& atEnd) {
    SQLUSMALLINT status = SQL_ROW_NOROW;
    RETURN_IF_FAILED(fetchCursorRow(serverCursor.currentRow + 1, &status));
    atEnd = status == SQL_ROW_NOROW;
    return Status::Ok;
}

Status SswpStatement::readNextRow(bool& atEnd) {
    atEnd = false;
    if (rows.computeRow == ComputeRowState::OnComputeRow) {
        return readComputeRow();
    }
    if (rows.computeRow != ComputeRowState::None) {
        // Past the compute row, or at one that the next result presents.
        atEnd = true;
        return Status::Ok;
    }
    if (rows.rowEndPending) {
        rows.rowEndPending = false;
        RETURN_IF_FAILED(nextToken());
    }
    if (rows.valuesPending) {
        RETURN_IF_FAILED(skipRestOfRow());
    }
    // Only an error of this fetch's tokens fails it; the flag may still tell of an earlier one.
    bool errorMet = false;
    std::uint8_t at = 0;
    for (;;) {
        at = reader->currentToken;
        if (at == 0 || isToken(at, TdsToken::ColMetadata) || reply.replyDone) {
            rows.resultsConsumed = true;
            atEnd = true;
            return reader->broken() ? Status::Failed : Status::Ok;
        }
        if (isResultRowToken(at)) {
            break;
        }
        if (isToken(at, TdsToken::AltRow)) {
            // The compute row is the next result; the main rows go on after it.
            rows.computeRow = ComputeRowState::AltRowAtHand;
            rows.resultsConsumed = true;
            atEnd = true;
            return Status::Ok;
        }
        if (isDoneToken(at)) {
            // An error after the last row, as an overflow in a computed column gives, fails the row that it ended;
            // the error bit of the DONE behind it is that error's, not a cancel's.
            return finishRowsAtDone(atEnd, errorMet);
        }
        const bool seenBefore = std::exchange(reply.errorSeen, false);
        RETURN_IF_FAILED(processToken());
        errorMet = errorMet || reply.errorSeen;
        reply.errorSeen = reply.errorSeen || seenBefore;
    }
    if (columnCount() == 0) {
        return engine_->protocolError(u" The server sent a row before describing its columns.");
    }
    rows.isNbcRow = isToken(at, TdsToken::NbcRow);
    rows.resultsConsumed = false;
    reply.columnsRead = 0;
    if (rows.isNbcRow) {
        RETURN_IF_FAILED(readNullBitmap());
    }
    rows.valuesPending = true;
    if (!inPlaceMode()) {
        RETURN_IF_FAILED(readRowIntoCache());
    }
    // An error that arrived in front of the row fails the fetch; the row stays at hand.
    return errorMet ? Status::Failed : Status::Ok;
}

Status SswpStatement::fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool /*lock*/) {
    if (hasServerCursor()) {
        return fetchCursorRow(row, &status);
    }
    bool atEnd = false;
    const Status outcome = fetchRow(atEnd);
    status = failed(outcome) ? SQL_ROW_ERROR : atEnd ? SQL_ROW_NOROW : SQL_ROW_SUCCESS;
    return outcome;
}

Status SswpStatement::getColumnData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output) {
    if (number == 0 || number > columnCount()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    // The first piece of a cached value that its reader can put in the buffer as it puts a bound column's goes there
    // at once. Values that stay on the wire, a compute row's columns, a catalog function's values and UDT columns
    // (whose readers deliver nothing whole) take the steps of `convertColumnData`.
    if (reading.piece.offset == 0 && !showsComputeRow() && !servesCatalogResult() && !inPlaceMode()) [[likely]] {
        DataReader* const valueReader = sswpIrd().record(number).value.reader.get();
        const bool deliversWhole = valueReader != nullptr;
        if (deliversWhole && valueReader->deliverWhole(cType, conversionSettings(), output)) {
            return Status::Ok;
        }
        return convertColumnData(number, cType, output, deliversWhole);
    }
    return convertColumnData(number, cType, output, false);
}

Status SswpStatement::convertColumnData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output,
                                        bool wholeTried) {
    SswpIRDRecord& record = column(number);
    if (inPlaceMode() && !showsComputeRow()) {
        if (record.value.isLong && number <= reply.columnsRead) {
            return failOutOfColumnOrder();
        }
        RETURN_IF_FAILED(readForwardTo(number, false));
    }
    if (record.value.reader == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    if (tdsTypeOf(record.value.wire.tdsType) == TdsType::Udt) {
        const std::int32_t behavior = engine_->engineOptions.udtTypeBehavior;
        if (tdsHasUdtBehavior(behavior, TdsUdtBehavior::RefuseOnRead)) {
            return fail(Error::General, TdsReaderMessage::UdtColumnRefused);
        }
        if (tdsHasUdtBehavior(behavior, TdsUdtBehavior::WarnOnRead)) {
            warn(Error::GeneralWarning, TdsReaderMessage::UdtColumnReturned);
        }
    }
    if (!wholeTried && reading.piece.offset == 0 && !showsComputeRow() && !servesCatalogResult() &&
        record.value.reader->deliverWhole(cType, conversionSettings(), output)) {
        return Status::Ok;
    }
    // The conversion names the column in its own diagnostics.
    Status status = record.value.reader->convertCached(cType, output);
    if (succeeded(status) && servesCatalogResult()) {
        status = correctCatalogValue(number, cType, output);
    }
    return status;
}

BoundColumnDelivery SswpStatement::boundColumnDelivery(SQLUSMALLINT number, SQLSMALLINT cType) {
    // Values that stay on the wire are read as they are asked for; the reply to each fetch of a server cursor may
    // describe its columns anew, which replaces their readers; a compute row and a UDT column have steps of their own.
    if (number == 0 || number > columnCount() || inPlaceMode() || hasServerCursor() || showsComputeRow() ||
        servesCatalogResult()) {
        return {};
    }
    const SswpIRDRecord& record = column(number);
    if (record.value.reader == nullptr || tdsTypeOf(record.value.wire.tdsType) == TdsType::Udt) {
        return {};
    }
    return record.value.reader->boundDelivery(cType);
}

Status SswpStatement::getLongData(SQLUSMALLINT number, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) {
    isNull = false;
    if (number == 0 || number > columnCount()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    SswpIRDRecord& record = column(number);
    if (inPlaceMode() && !showsComputeRow()) {
        if (number <= reply.columnsRead || !rows.valuesPending) {
            return failOutOfColumnOrder();
        }
        RETURN_IF_FAILED(readForwardTo(number, true));
        if (rows.isNullInRow(number)) {
            isNull = true;
            return Status::Ok;
        }
    }
    if (record.value.reader == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    return record.value.reader->streamLongData(sink, cType, isNull, pendingConverter);
}

} // namespace vantorel
