// The static cursor's row cache: the whole result fetched once after the execute and kept in a temporary store, from
// which each positioned fetch reads its row back into the defines' first elements.

#include "oracle/statement/static_cache.h"

#include "framework/diag/errors.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

// Copies each row of the result into one variable-length record and later rebuilds a row in
// element 0 of the defines from such a record. A record holds, for each column with a data buffer
// in column order, the indicator, the 16-bit length if the column keeps one, and then the value.
// Records carry no column numbers or tags, so writing and reading must walk the same columns with
// the same sizes. `rowOffsets` gives where each record starts, and `bytesUsed` where the last one
// ends.
constexpr std::size_t indicatorBytes = sizeof(std::int16_t);
constexpr std::size_t lengthBytes = sizeof(std::uint16_t);
constexpr std::size_t valueLengthBytes = sizeof(std::uint32_t);
constexpr std::int16_t nullIndicator = -1;
constexpr std::int32_t oracleTruncation = 1406;
constexpr std::int32_t oracleNullInAggregate = 24347;

/// Values cached as a 32-bit length and their bytes: the LONG types, the LOBs and named types.
bool isCachedWithLength(OracleType type) {
    // Must name the same types as the length-prefixed branches of `cacheBufferedRows`; a type in
    // only one of the two would shift every column behind it when the row is read back.
    return isLongType(type) || isLobType(type) || type == OracleType::Object;
}

bool hasDataBuffer(const Or8IRDRecord& record) {
    // Columns that fail this test take no bytes in a record, on writing and on reading alike.
    return record.data != nullptr && !record.emptyColumn;
}

void append(std::vector<std::byte>& row, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    row.insert(row.end(), bytes, bytes + size);
}

} // namespace

// The counters go back together with the store: `rowCount` bounds the index that `readRow` uses in
// `rowOffsets`, so after this each position answers as no row.
void OracleStaticCache::clear() {
    rows.tmpTruncate(true);
    rowCount = 0;
    bytesUsed = 0;
    rowOffsets.clear();
    lobCodePages.clear();
}

// Fetches batch by batch until the result ends or the store takes no more. `prefetched` tells how
// many rows came with the execute; when it is not zero, the first pass takes those from the buffer
// without a fetch.
Status OracleStaticCache::fill(Or8Statement& statement, std::optional<std::uint32_t> prefetched) {
    clear();
    TTCStmt* cursor = statement.ttcCursor.get();
    if (cursor == nullptr || !statement.resultColumnCount) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    OracleRowBuffer& buffer = statement.rows;
    // Columns count from 1, so slot 0 stays unused.
    lobCodePages.assign(std::size_t{*statement.resultColumnCount} + 1, 0);
    bool lastBatch = false;
    bool useExecuteRows = prefetched.has_value() && *prefetched != 0;
    std::uint64_t taken = 0;
    for (;;) {
        if (useExecuteRows) {
            useExecuteRows = false;
            lastBatch = cursor->rowCount < buffer.rowsPerFetch;
        } else {
            const TTCStatus status = repeatWhileBlocked([&] {
                return cursor->callState == TTCCallState::ExecutedMode2 ? cursor->fetchMode2(buffer.rowsPerFetch)
                                                                        : cursor->fetchMode1(buffer.rowsPerFetch);
            });
            // A NULL met in an aggregate is only a warning, so its diagnostic is dropped;
            // truncation and the end of the data also let the loop go on, and any other outcome
            // ends the fill.
            const std::int32_t checked = statement.checkTtcResult(status);
            if (checked == oracleNullInAggregate) {
                ZoErrorKeeper::clearLastError();
            } else if (checked != 0 && checked != statusValue(TTCStatus::NoData) && checked != oracleTruncation) {
                return Status::Failed;
            }
            // The end of the data does not leave the loop here, because the same fetch may still
            // have delivered rows that have to be cached.
            lastBatch = status == TTCStatus::NoData;
        }
        // The cursor counts rows over the whole result, so the batch is the difference from the
        // last total. With 100 rows per fetch and totals of 100, 200 and 230, the batches are 100,
        // 100 and 30, and the short one ends the loop. A result of exactly 200 rows can need one
        // more fetch, which brings 0.
        const std::uint64_t total = cursor->rowCount;
        const auto fresh = static_cast<std::uint32_t>(total - std::min(total, taken));
        taken = total;
        if (fresh == 0) {
            break;
        }
        buffer.rowsInBuffer = fresh;
        RETURN_IF_FAILED(statement.translateFetchedRows());
        bool written = true;
        RETURN_IF_FAILED(cacheBufferedRows(statement, fresh, written));
        if (!written) {
            // The store is full: the cursor serves what it holds, and says so.
            ZoErrorKeeper::clearLastError();
            warn(Error::OptionValueChanged);
            break;
        }
        if (lastBatch || fresh < buffer.rowsPerFetch) {
            break;
        }
    }
    // The buffer still holds the last batch, which is no longer a position of the cursor;
    // `readRow` puts the wanted row there.
    buffer.bufferRow = 0;
    buffer.rowsInBuffer = 0;
    // Counts the rows stored, which are fewer than the server's when the store filled up.
    statement.cursor.resultRowCount = static_cast<SQLLEN>(rowCount);
    return Status::Ok;
}

// Builds each row in `scratch_` and writes it in one piece. A failed write returns Ok with
// `written` false, and the rows before it stay readable.
Status OracleStaticCache::cacheBufferedRows(Or8Statement& statement, std::uint32_t count, bool& written) {
    const std::size_t columns = *statement.resultColumnCount;
    for (std::uint32_t row = 0; row < count; ++row) {
        scratch_.clear();
        for (std::size_t number = 1; number <= columns; ++number) {
            const Or8IRDRecord& record = statement.column(number);
            if (!hasDataBuffer(record)) {
                continue;
            }
            append(scratch_, record.indicatorAt(row), indicatorBytes);
            if (const std::uint16_t* length = record.lengthAt(row)) {
                append(scratch_, length, lengthBytes);
            }
            if (isLongType(record.oracleType)) {
                const std::byte* element = record.valueAt(row);
                // The stored length can be larger than what the element holds, so it is capped
                // before the bytes behind it are copied.
                const std::uint32_t length = std::min<std::uint32_t>(storedValueLength(element), record.longCapacity);
                append(scratch_, &length, valueLengthBytes);
                append(scratch_, element + valueLengthBytes, length);
            } else if (isLobType(record.oracleType) || record.oracleType == OracleType::Object) {
                RETURN_IF_FAILED(cacheLob(statement, number, row));
            } else {
                // The full stride is copied whatever the value's own length, so reading back needs
                // no length to find the next column.
                append(scratch_, record.valueAt(row), record.stride);
            }
        }
        if (failed(rows.tmpWrite(bytesUsed, ByteView(scratch_.data(), scratch_.size())))) {
            written = false;
            return Status::Ok;
        }
        // Recorded only after the write succeeded, so offsets and counters never cover a row that
        // is not in the store.
        rowOffsets.push_back(bytesUsed);
        bytesUsed += scratch_.size();
        ++rowCount;
    }
    return Status::Ok;
}

// Replaces the locator in the element by the value's first bytes. A zero length goes in first and
// is overwritten at the end; for NULL it stays, and no value bytes follow.
Status OracleStaticCache::cacheLob(Or8Statement& statement, std::size_t number, std::uint32_t row) {
    const Or8IRDRecord& record = statement.column(number);
    // An offset and not a pointer, since `scratch_` may move when it grows.
    const std::size_t lengthAt = scratch_.size();
    std::uint32_t length = 0;
    append(scratch_, &length, valueLengthBytes);
    if (*record.indicatorAt(row) == nullIndicator || record.lob == nullptr) {
        return Status::Ok;
    }
    // The prefix that reading back can put into the element behind its length.
    const std::size_t room = record.stride > valueLengthBytes ? record.stride - valueLengthBytes : 0;
    const ByteView locator(record.valueAt(row), record.stride);
    std::int32_t codePage = lobRawBytes;
    if (record.oracleType == OracleType::Clob || record.oracleType == OracleType::Object) {
        TTCStmt* cursor = statement.ttcCursor.get();
        codePage = clobDataCodePage(*record.lob, locator, record.codePage, statement.oracle().connData.serverVersion,
                                    cursor != nullptr && cursor->server().byteOrder == 1);
        if (record.lob->needsVaryingWidth == 1) {
            codePage = codePageUtf16Le;
        }
        lobCodePages[number] = codePage;
    } else {
        record.lob->needsVaryingWidth = 0;
    }
    ZoLobSource source;
    RETURN_IF_FAILED(source.open(statement.oracle(), *statement.ttcCursor, *record.lob, locator, codePage));
    scratch_.resize(lengthAt + valueLengthBytes + room);
    std::size_t got = 0;
    bool more = false;
    RETURN_IF_FAILED(source.getData(ByteSpan(scratch_.data() + lengthAt + valueLengthBytes, room), got, more));
    source.freeMemory();
    // A prefix ends on a whole character.
    got = characterBoundary(ByteView(scratch_.data() + lengthAt + valueLengthBytes, got), codePage);
    // Gives back the unused room, so that the next column follows the value directly.
    scratch_.resize(lengthAt + valueLengthBytes + got);
    length = static_cast<std::uint32_t>(got);
    std::memcpy(scratch_.data() + lengthAt, &length, sizeof length);
    return Status::Ok;
}

// Rows count from 1. A position outside the cache is not an error: it reports no row and leaves
// the buffer as it was.
Status OracleStaticCache::readRow(Or8Statement& statement, SQLLEN row, SQLUSMALLINT& status) {
    if (row < 1 || static_cast<std::uint64_t>(row) > rowCount || !statement.resultColumnCount) {
        status = SQL_ROW_NOROW;
        return Status::Ok;
    }
    const auto index = static_cast<std::size_t>(row - 1);
    const std::uint64_t start = rowOffsets[index];
    // A record ends where the next begins, the last one at `bytesUsed`. With offsets 0, 120 and
    // 250 and 400 bytes used, row 3 is the 150 bytes from 250.
    const std::uint64_t end = index + 1 < rowOffsets.size() ? rowOffsets[index + 1] : bytesUsed;
    scratch_.resize(static_cast<std::size_t>(end - start));
    RETURN_IF_FAILED(rows.tmpRead(start, ByteSpan(scratch_.data(), scratch_.size())));
    std::size_t at = 0;
    // Copies no more than the record still has, but moves on by the full size.
    const auto take = [&](void* into, std::size_t size) {
        const std::size_t available = std::min(size, scratch_.size() - std::min(at, scratch_.size()));
        std::memcpy(into, scratch_.data() + at, available);
        at += size;
    };
    for (std::size_t number = 1; number <= *statement.resultColumnCount; ++number) {
        Or8IRDRecord& record = statement.column(number);
        if (!hasDataBuffer(record)) {
            continue;
        }
        take(record.indicatorAt(0), indicatorBytes);
        if (std::uint16_t* length = record.lengthAt(0)) {
            take(length, lengthBytes);
        }
        std::byte* element = record.valueAt(0);
        if (isCachedWithLength(record.oracleType)) {
            std::uint32_t length = 0;
            take(&length, valueLengthBytes);
            const std::size_t room = record.stride > valueLengthBytes ? record.stride - valueLengthBytes : 0;
            // The length written to the element is the capped one, and the bytes left out are
            // skipped below. For a length of 100 and room for 60, 60 are copied and `at` moves 40
            // further, to the next column's indicator.
            const std::uint32_t kept = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(room));
            std::memcpy(element, &kept, sizeof kept);
            take(element + valueLengthBytes, kept);
            at += length - kept;
        } else {
            take(element, record.stride);
        }
    }
    // The row now stands as a batch of one, which is the state that the conversion below works on.
    statement.rows.bufferRow = 0;
    statement.rows.rowsInBuffer = 1;
    status = SQL_ROW_SUCCESS;
    return statement.translateFetchedRows();
}

Status Or8Statement::cacheStaticRows(std::optional<std::uint32_t> prefetched) {
    return cache.fill(*this, prefetched);
}

} // namespace vantorel
