/*
 * Brings a column's value into a buffer, whole or piece by piece. `deliverColumn` chooses between
 * a catalog result, the client cursor, a stream and the driver's `getColumnData`, and applies
 * SQL_ATTR_MAX_LENGTH and the workarounds around that choice. Between the calls for one value,
 * `reading`, `pendingConverter` and `columnSink` on the statement hold the place reached. They
 * must therefore be reset with `beginColumn` before another value is read, and `advanceAfterPiece`
 * moves `reading` on after a piece that was cut.
 */
#include "framework/fetch/column_delivery.h"

#include "framework/connection/data_pools.h"
#include "framework/convert/data_types.h"
#include "framework/fetch/messages.h"
#include "framework/params/bound_value.h"
#include "support/store/tmp_file_stream.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The value of GETDATALENGTH with which the length of a long value is always reported.
constexpr std::uint8_t alwaysReportLength = 2;
constexpr std::size_t hexDigitsPerByte = 2;

/// How a C type's buffer relates to the value of a column.
class PieceMeasure {
public:
    // Binary data read as text becomes hex digits. With a terminator of 2 bytes, which is also the
    // size of one digit, each byte of the value takes 2 * 2 = 4 bytes in the buffer.
    PieceMeasure(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType)
        : terminator_(terminatorSizeOfCType(statement.connection(), cType)),
          isHex_(isTextCType(cType) && isBinaryType(statement.ird().record(column).type)) {}

    std::size_t terminator() const { return terminator_; }
    /// The bytes in the buffer for each byte that counts as returned.
    std::size_t expansion() const { return isHex_ ? hexDigitsPerByte * terminator_ : 1; }

    /// The whole code units in front of the terminator, in bytes.
    std::size_t usable(const BaseOutString& output) const {
        // A buffer of 11 bytes with a 2-byte terminator has room for 9, of which 8 are whole
        // units. The two guards keep a buffer smaller than its terminator from wrapping around,
        // and a type without a terminator from dividing by zero.
        const std::size_t room = output.bytes().size() - std::min(output.bytes().size(), terminator_);
        return room - room % std::max<std::size_t>(terminator_, 1);
    }

    /// The bytes in the buffer after a piece that was cut.
    std::size_t delivered(const BaseStatement& statement, const BaseOutString& output) const {
        if (statement.pendingConverter) {
            return statement.columnSink.written();
        }
        // If the conversion noted how much of the value it consumed, that is scaled to buffer
        // bytes; otherwise a cut piece is taken to have filled the usable room.
        const std::optional<std::size_t> consumed = statement.reading.piece.consumed;
        return consumed ? *consumed * expansion() : usable(output);
    }

private:
    std::size_t terminator_;
    bool isHex_;
};

// Lets the converter run through temporary files, so that the total is known before the first
// piece goes out.
Status spoolToLearnLength(BaseStatement& statement) {
    SinkHandle sink = statement.pools().acquireSink(SinkKind::TmpFile);
    SourceHandle source = statement.pools().acquireSource(SourceKind::TmpFile);
    if (!sink || !source) {
        return Status::Failed;
    }
    return statement.pendingConverter->calculateSinkBytes(std::move(sink).as<ZoTmpFileSink>(),
                                                          std::move(source).as<ZoTmpFileSource>());
}

/// Leaves no converter after NULL.
Status openStream(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output,
                  ColumnUse use) {
    if (statement.reading.piece.offset != 0) {
        // A cancel or a failure has broken the stream off, and a new one would repeat what was delivered.
        return fail(Error::OperationCanceled);
    }
    bool isNull = false;
    RETURN_IF_FAILED(statement.getLongData(column, cType, statement.columnSink, isNull));
    // While the driver's call is suspended, its answer about NULL is not final and must not be
    // used.
    if (statement.resume.isSuspended()) {
        return Status::Ok;
    }
    if (isNull) {
        statement.pendingConverter.reset();
        return output.setNull(terminatorSizeOfCType(statement.connection(), cType));
    }
    ZoDataConverter& converter = *statement.pendingConverter;
    converter.setDirect(use == ColumnUse::Bound);
    // The detour through a temporary file is needed only if the converter cannot tell the length
    // by itself.
    if (statement.connection().options.getDataLength == alwaysReportLength && !converter.expectedSinkBytes()) {
        return spoolToLearnLength(statement);
    }
    return Status::Ok;
}

void reportCutPiece(const ZoDataConverter& converter, const ZoMemorySink& sink, SQLUSMALLINT column,
                    const BaseOutString& output) {
    // The length reported is what was left before this piece: with 100 bytes written and 900 still
    // to come, it is 1000.
    if (const std::optional<std::size_t> rest = converter.expectedSinkBytes()) {
        output.setLength(*rest + sink.written());
    } else {
        output.setLength(SQLLEN{SQL_NO_TOTAL});
    }
    warn(Error::DataTruncated);
    appendTextToLastError(FetchMessage::InColumn) << column;
}

Status movePiece(BaseStatement& statement, SQLUSMALLINT column, const BaseOutString& output, Error lossWarning) {
    ZoDataConverter& converter = *statement.pendingConverter;
    const ZoMemorySink& sink = statement.columnSink;
    // Set when the driver has dropped the end of the value.
    const bool isIncomplete = converter.userFlag();
    const ErrorMark mark;
    const Status outcome = converter.convert();
    if (succeeded(outcome)) {
        // Returns before the loss warning below, so a value in several pieces gets that warning
        // with its last piece, not with each one.
        if (sink.overflow()) {
            reportCutPiece(converter, sink, column, output);
            return Status::Ok;
        }
        // The bytes written are not the true length of a value that the driver has shortened, so
        // no total is given.
        output.setLength(isIncomplete ? SQLLEN{SQL_NO_TOTAL} : static_cast<SQLLEN>(sink.written()));
    }
    if (isIncomplete && !containsCondition(mark.since(), Error::DataTruncated)) {
        warn(lossWarning, FetchMessage::ValueCutByDriver, column);
    }
    return outcome;
}

Status deliverFromSource(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output,
                         ColumnUse use) {
    if (statement.usesClientCursor()) {
        return statement.readColumnValue(column, cType, output);
    }
    const BaseConnection& connection = statement.connection();
    const PlannedColumn& planned = FetchPlan::of(statement).column(column);
    // With no usable room, the configured default length is reported and the driver is not asked
    // at all.
    if (connection.has(Workaround2::LongLengthForEmptyBuffer) && isLongType(planned.sqlType) &&
        PieceMeasure(statement, column, cType).usable(output) == 0) {
        output.setLength(connection.options.defaultLongDataBuffLen);
        warn(Error::DataTruncated, FetchMessage::LongColumnCut, column);
        if (statement.pendingConverter) {
            // The sink would otherwise still point into the buffer of an earlier call.
            statement.columnSink.setBuffer({});
        }
        return Status::Ok;
    }
    return isStreamedAs(planned, cType) ? streamColumn(statement, column, cType, output, use, Error::DataTruncated)
                                        : statement.getColumnData(column, cType, output);
}

/// The capacity at which SQL_ATTR_MAX_LENGTH ends the value, if the buffer reaches that far.
std::optional<std::size_t> capacityAtMaxLength(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                               const BaseOutString& output) {
    const std::size_t limit = statement.options.maxLength;
    if (limit == 0 || !isLongType(statement.ird().record(column).type) || !isVariableLengthCType(cType)) {
        return std::nullopt;
    }
    const PieceMeasure measure(statement, column, cType);
    // With a limit of 100 and 60 bytes already returned, 40 remain. As hex digits at 4 bytes each
    // plus a 2-byte terminator, that makes a capacity of 162. Both sides count bytes of the value,
    // not of the buffer.
    const std::size_t rest = limit - std::min(limit, statement.reading.returnedTotal);
    // Dividing the room, rather than multiplying `rest`, keeps a huge limit from overflowing.
    if (output.capacity() < measure.terminator() ||
        rest > (output.capacity() - measure.terminator()) / measure.expansion()) {
        return std::nullopt;
    }
    return rest * measure.expansion() + measure.terminator();
}

/// A value that ends at SQL_ATTR_MAX_LENGTH counts as whole.
Status deliverUpToMaxLength(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString output,
                            ColumnUse use) {
    BaseErrorList& errors = statement.errors();
    const std::size_t mark = errors.size();
    RETURN_IF_FAILED(deliverFromSource(statement, column, cType, output, use));
    // Only the records of this call are looked at, from the last to the first, so that a removal
    // does not shift those still to be visited. A warning that the driver cut the value stays.
    for (std::size_t index = errors.size(); index > mark; --index) {
        if (announcesFurtherPiece(errors.records()[index - 1])) {
            // Replaces the longer total, since the value is to end here.
            output.setLength(PieceMeasure(statement, column, cType).delivered(statement, output));
            errors.removeAtIndex(index - 1);
        }
    }
    return Status::Ok;
}

Status replaceEmptyValue(const BaseStatement& statement, SQLSMALLINT cType, const BaseOutString& output) {
    const BaseConnection& connection = statement.connection();
    // A length of 0 after earlier pieces is the end of a longer value, not an empty one.
    if (output.getLengthAt(0) != 0 || statement.reading.piece.offset != 0) {
        return Status::Ok;
    }
    if (connection.has(Workaround::EmptyValueIsNull)) {
        return output.setNull(terminatorSizeOfCType(connection, cType));
    }
    if (connection.has(Workaround2::EmptyValueIsZeroByte)) {
        // The length is 1 even if the buffer has no room for the byte.
        output.setLength(SQLLEN{1});
        if (!output.bytes().empty()) {
            output.bytes().front() = std::byte{0};
        }
    }
    return Status::Ok;
}

} // namespace

Status streamColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output,
                    ColumnUse use, Error lossWarning) {
    // Set on each call, because the application may pass a different buffer for each piece.
    statement.columnSink.setBuffer(output.bytes());
    Status outcome = statement.pendingConverter ? statement.pendingConverter->resetSink()
                                                : openStream(statement, column, cType, output, use);
    // There is no converter after a NULL, for which `openStream` has already set the output.
    if (succeeded(outcome) && statement.pendingConverter) {
        outcome = movePiece(statement, column, output, lossWarning);
    }
    // A broken stream cannot be continued. If something was already delivered, the next call fails
    // in `openStream` instead of starting again from the beginning.
    if (failed(outcome)) {
        statement.pendingConverter.reset();
    }
    return outcome;
}

Status deliverColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output,
                     ColumnUse use) {
    if (statement.servesCatalogResult()) {
        return statement.getCatalogColumnData(column, cType, output);
    }
    // Taken only if the buffer reaches to the limit; a smaller one gets an ordinary piece. The
    // replacement of empty values does not apply on this path.
    if (const std::optional<std::size_t> capacity = capacityAtMaxLength(statement, column, cType, output)) {
        return deliverUpToMaxLength(statement, column, cType, output.cutTo(*capacity), use);
    }
    RETURN_IF_FAILED(deliverFromSource(statement, column, cType, output, use));
    // A suspended call has not produced its value yet, so its length must not be judged.
    return statement.resume.isSuspended() ? Status::Ok : replaceEmptyValue(statement, cType, output);
}

Status readColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    if (column > statement.ird().count()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    beginColumn(statement);
    return deliverColumn(statement, column, cType, output, ColumnUse::InPieces);
}

// Both kinds of cut raise the same condition. The message number tells them apart: after a cut by
// the driver there is nothing more to fetch.
bool announcesFurtherPiece(const ErrorPtr& record) {
    return isCondition(*record, Error::DataTruncated) && record->messageNumber() != FetchMessage::ValueCutByDriver;
}

void advanceAfterPiece(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output) {
    const PieceMeasure measure(statement, column, cType);
    // Turns buffer bytes back into bytes of the value: 80 bytes of hex digits at 4 per byte count
    // as 20.
    const std::size_t returned = measure.delivered(statement, output) / measure.expansion();
    ColumnReading& reading = statement.reading;
    reading.returnedTotal += returned;
    // A stream keeps its own place; there the offset only tells that something has been delivered.
    reading.piece.advance(statement.pendingConverter ? statement.columnSink.written() : returned);
}

} // namespace vantorel
