/*
 * Reads the reply messages that carry a statement's rows or the output values of its binds, and
 * stores the values in the elements of its defines or binds. run and readRows get a type byte
 * already read; walk lets step read that message's body, then fetches the next type byte. Row data
 * goes to readRow, which settles the column list again after any other message, takes plain values
 * straight from the packet and leaves the rest to readEntry. Surplus rows and unstorable values
 * only defer a failure, so that the reply is still read on. finish keeps the last delivered row
 * for the next fetch.
 */
#include "oracle/cursor/row_reader.h"

#include "oracle/cursor/messages.h"
#include "oracle/cursor/value_store.h"
#include "oracle/ttc/messages.h"
#include "support/errors/errors.h"
#include "support/stream/memory_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

namespace vantorel {

namespace {

using Type = TTCMessageType;

constexpr std::uint8_t typeByte(Type type) {
    return static_cast<std::uint8_t>(type);
}

// Servers numbered below this send a trailer behind every value, which rules out the short way
// through the packet, and still send an indicator and a number for a define without a value
// length.
constexpr std::int32_t versionWithoutValueTrailer = 92000;
constexpr std::int16_t nullIndicator = -1;
constexpr std::uint32_t rowCountHighUnit = 256;
/// The message that gives a new column bit vector for the rows after it.
constexpr std::uint8_t columnBitVector = 21;

// The pointer is copied out byte by byte, because an element lies wherever the stride puts it and
// need not be aligned for a pointer.
template <typename Pointer>
Pointer* pointerIn(const std::byte* element) {
    Pointer* value = nullptr;
    std::memcpy(&value, element, sizeof value);
    return value;
}

// The messages that readRows takes itself. Any other type, the status record among them, ends its
// walk with the type byte read and the body still in the buffer.
bool isPartOfRows(std::uint8_t type) {
    return type == typeByte(Type::RowHeader) || type == typeByte(Type::RowData) ||
           type == typeByte(Type::ReturnParameters) || type == columnBitVector;
}

/// A value of a form that rows seldom have, out of line.
[[gnu::noinline]] WholeValueOutcome storeValueOfOtherForm(const TTCColumnReading& column, ByteView bytes,
                                                          std::byte* element, std::size_t& length) {
    return storeWholeValueIn(column.form, column.type, column.prefix, bytes, element, column.capacity, column.room,
                             length);
}

/// Stores a value of a plain column into its element. The common forms take no call, across which the pass over a
/// row would have to keep what it holds, and most of their types have no length prefix: its steps drop out.
[[gnu::always_inline]] inline WholeValueOutcome storeColumnValue(const TTCColumnReading& column, ByteView bytes,
                                                                 std::byte* element, std::size_t& length) {
    const auto store = [&](WholeValueForm form) {
        if (column.prefix == 0) {
            return storeWholeValueIn(form, column.type, 0, bytes, element, column.capacity, column.room, length);
        }
        return storeWholeValueIn(form, column.type, column.prefix, bytes, element, column.capacity, column.room,
                                 length);
    };
    switch (column.form) {
    case WholeValueForm::Bytes:
        return store(WholeValueForm::Bytes);
    case WholeValueForm::Number:
        return store(WholeValueForm::Number);
    case WholeValueForm::Binary:
        return store(WholeValueForm::Binary);
    case WholeValueForm::Timestamp:
        return store(WholeValueForm::Timestamp);
    // Integer, Double and ZonedText values come this way. A column of the form None is never
    // plain, so it does not get here.
    default: {
        // Through a slot of its own, so that the caller's length stays in its register.
        std::size_t stored = 0;
        const WholeValueOutcome outcome = storeValueOfOtherForm(column, bytes, element, stored);
        length = stored;
        return outcome;
    }
    }
}

} // namespace

std::size_t TTCRowReader::entryCount() const {
    return entries_ == RowEntries::Defines ? statement_.defines.size() : statement_.binds.size();
}

// No vector means that the row carries every column. Otherwise column 9 is bit 1 of byte 1, and a
// column behind the vector's end counts as not carried.
bool TTCRowReader::present(std::size_t index) const {
    if (bits_.empty()) {
        return true;
    }
    const std::size_t byte = index / 8;
    return byte < bits_.size() && (bits_[byte] & (1U << (index % 8))) != 0;
}

// Reads on until the call is finished. A failure of the walk returns at once, without finish; the
// outcome that the server's status record gives comes back through result after finish has run.
TTCStatus TTCRowReader::run(std::uint8_t type) {
    TTCStatus result = TTCStatus::Ok;
    RETURN_IF_FAILED(walk(type, false, result));
    finish();
    return result;
}

// On return, type holds the first message that is not part of the rows, for the caller to read on
// from. None of the messages taken here sets result, so success is plain Ok.
TTCStatus TTCRowReader::readRows(std::uint8_t& type) {
    TTCStatus result = TTCStatus::Ok;
    RETURN_IF_FAILED(walk(type, true, result));
    finish();
    return result;
}

// Each round starts with the type byte read and the body unread, and step must consume exactly
// that body, or the next byte would be taken for a message type wrongly.
TTCStatus TTCRowReader::walk(std::uint8_t& type, bool rowsOnly, TTCStatus& result) {
    TTCNetReadBuffer& in = statement_.readBuffer;
    bool finished = false;
    for (;;) {
        if (rowsOnly && !isPartOfRows(type)) {
            return TTCStatus::Ok;
        }
        const TTCStatus stepped = step(type, finished, result);
        if (stepped != TTCStatus::Ok) {
            // A decoder's failure is still the buffer's sticky status; anything else has been recorded.
            return !reported_ && stepped == in.status() ? statement_.reportStatus(stepped) : stepped;
        }
        if (finished) {
            return TTCStatus::Ok;
        }
        if (in.getUb1(type) != TTCStatus::Ok) {
            return statement_.reportStatus(in.status());
        }
    }
}

void TTCRowReader::finish() {
    if (mode2()) {
        statement_.callState = TTCCallState::ExecutedMode2;
    }
    // After 10 delivered rows the index kept is 9. A reply without rows leaves the earlier index
    // alone, since the buffers still hold the row that it names.
    if (entries_ == RowEntries::Defines && rowsDelivered_ != 0) {
        statement_.lastDeliveredRow_ = rowsDelivered_ - 1;
    }
}

TTCStatus TTCRowReader::step(std::uint8_t type, bool& finished, TTCStatus& result) {
    TTCNetReadBuffer& in = statement_.readBuffer;
    // Other messages can change what the column settings were worked out from, such as the bind
    // directions or the described columns. Only row data directly after row data may go on using
    // them.
    if (type != typeByte(Type::RowData)) {
        settled_ = false;
    }
    switch (static_cast<Type>(type)) {
    case Type::DescribeInformation:
        // A failed read sticks to the buffer, so the outcomes of single skips can be dropped and
        // the status asked for once behind them. The same pattern serves the other runs of small
        // fields here.
        ignoreOutcome(in.skipChunked());
        ignoreOutcome(in.skipVarSb4());
        RETURN_IF_FAILED(in.status());
        return statement_.readDescribeColumns(statement_.server().chunkedTexts, true);
    case Type::RowHeader:
        return readHead(false);
    case Type::IoVector: {
        RETURN_IF_FAILED(readHead(true));
        if (call_ != Call::ExecuteMode1) {
            return TTCStatus::Ok;
        }
        std::uint8_t next = 0;
        RETURN_IF_FAILED(resendInputs(next));
        if (next == typeByte(Type::Status)) {
            finished = true;
            result = TTCStatus::Ok;
            statement_.execState = TTCExecState::Executed;
            return TTCStatus::Ok;
        }
        // resendInputs has already obtained the next message's type, so that message is handled
        // here; going back to walk would make it read another type byte first.
        return step(next, finished, result);
    }
    case Type::RowData:
        return readRow();
    case Type::ReturnParameters:
        return readReturnParameters();
    case Type::Notification:
        return statement_.readPiggyback();
    case Type::Status:
        // The status record closes the reply. Its reading returns Ok even when the server reports
        // a failure, which travels in result, so that walk ends normally and finish still runs.
        finished = true;
        return readStatusRecord(result);
    default:
        // This type has no case of its own and is picked out here. Its body is a count, which is
        // not needed, and one bit per entry rounded up to bytes: 10 entries take 2 bytes.
        if (type == columnBitVector) {
            ignoreOutcome(in.skipVarUb2());
            return readBitVector((entryCount() + 7) / 8);
        }
        return statement_.session().protocolError();
    }
}

TTCStatus TTCRowReader::readBitVector(std::size_t bytes) {
    std::array<std::byte, TTCStmt::inlineRawValueSize> inlineBytes{};
    std::vector<std::byte> owned;
    ByteView vector;
    const TTCStatus read = statement_.readRawValue(bytes, inlineBytes, vector, owned);
    if (read != TTCStatus::Ok) {
        // readRawValue has reported the failure itself; the flag keeps walk from reporting it a
        // second time.
        reported_ = true;
        return read;
    }
    try {
        bits_.resize(vector.size());
    } catch (const std::bad_alloc&) {
        return statement_.failInReply();
    }
    // The view points into the local arrays, so the bits are copied into the member before this
    // method returns. present then asks them for the rows that follow.
    std::transform(vector.begin(), vector.end(), bits_.begin(),
                   [](std::byte byte) { return std::to_integer<std::uint8_t>(byte); });
    return TTCStatus::Ok;
}

TTCStatus TTCRowReader::readHead(bool ioVector) {
    TTCNetReadBuffer& in = statement_.readBuffer;
    std::uint16_t count = 0;
    std::uint16_t high = 0;
    std::uint16_t mustBeZero = 0;
    ignoreOutcome(in.skip(1));
    ignoreOutcome(in.getVarUb2(count));
    ignoreOutcome(in.getVarUb2(high));
    ignoreOutcome(in.skipVarUb4());
    RETURN_IF_FAILED(in.getVarUb2(mustBeZero));
    if (mustBeZero != 0) {
        // The error is set as the buffer's own status, which is how walk recognises a failure that
        // it still has to report.
        return in.setStatus(TTCStatus::ProtocolError);
    }
    // The count comes in two parts: 44 with a high part of 1 gives 44 + 256 = 300.
    const std::uint32_t total = count + high * rowCountHighUnit;
    if (!mode2()) {
        ignoreOutcome(in.skipVarUb2());
        RETURN_IF_FAILED(in.skipVarUb2());
        if (ioVector) {
            // One direction byte per bind, in bind order. resendInputs uses them to see which
            // values the server wants, and settleColumns to skip the binds that return nothing.
            for (const std::unique_ptr<TTCBind>& bind : statement_.binds) {
                RETURN_IF_FAILED(in.getUb1(bind->direction));
            }
        }
    } else {
        std::uint16_t vector = 0;
        RETURN_IF_FAILED(in.getVarUb2(vector));
        if (vector != 0) {
            RETURN_IF_FAILED(in.skip(1));
            RETURN_IF_FAILED(readBitVector((entryCount() + 7) / 8));
        }
        std::uint16_t extra = 0;
        RETURN_IF_FAILED(in.getVarUb2(extra));
        if (extra != 0) {
            RETURN_IF_FAILED(in.skipChunked());
        }
        if (ioVector || statement_.isPlsql) {
            for (const std::unique_ptr<TTCBind>& bind : statement_.binds) {
                RETURN_IF_FAILED(in.getUb1(bind->direction));
            }
        }
    }
    // For binds the count is the number of values in the row and must match the statement's own,
    // because the reader walks its bind list and has no other sign of where a row's values end.
    if (entries_ == RowEntries::Binds && total != statement_.bindCount) {
        return in.setStatus(TTCStatus::ProtocolError);
    }
    return TTCStatus::Ok;
}

// A PL/SQL call says, in its I/O vector, which binds it wants again and which it returns.
TTCStatus TTCRowReader::resendInputs(std::uint8_t& type) {
    bool wantsInput = false;
    bool returnsOutput = false;
    for (const std::unique_ptr<TTCBind>& bind : statement_.binds) {
        wantsInput = wantsInput || (bind->direction & TTCBind::directionInput) != 0;
        returnsOutput = returnsOutput || (bind->direction & TTCBind::directionOutput) != 0;
    }
    // With no input wanted nothing is sent, and the reply simply goes on with its next message.
    if (!wantsInput) {
        type = 0;
        std::uint8_t next = 0;
        RETURN_IF_FAILED(statement_.readBuffer.getUb1(next));
        type = next;
        return TTCStatus::Ok;
    }
    statement_.writeBuffer.startMessage(TnsPacketType::Data);
    // Zero iterations still send one row of bind values.
    RETURN_IF_FAILED(
        statement_.writeBindRows(0, std::max<std::uint32_t>(statement_.iterations_, 1), BindValueForm::Mode1));
    std::uint32_t total = 0;
    // The switch holds for this one exchange only. It is cleared before the status is looked at,
    // so that a failed exchange does not leave it set for later calls.
    statement_.noDataIsError = returnsOutput || statement_.isPlsql;
    // With a cursor destination the dispatcher reads the return parameters whole; the number is this cursor's.
    std::int16_t named = 0;
    const TTCStatus status = statement_.sendAndRead(returnsOutput ? expectRowData : expectReturnParametersThenStatus,
                                                    {.rowCount = &total, .rowid = &statement_.rowid, .cursor = &named});
    statement_.noDataIsError = false;
    statement_.rowCount = total;
    if (failed(status)) {
        reported_ = true;
        return status;
    }
    // Tells step how to go on: with outputs, the row data message is read next; without them the
    // exchange has run through to its status, and the call is finished.
    type = returnsOutput ? typeByte(Type::RowData) : typeByte(Type::Status);
    return TTCStatus::Ok;
}

// Works out once what each row would otherwise have to ask of every entry. The list belongs to the
// statement and is reused, and settled_ is set only after the last column, so a failure on the way
// leaves the settings marked as stale.
TTCStatus TTCRowReader::settleColumns() {
    const bool mode1State = statement_.callState == TTCCallState::ExecutedMode1;
    const bool oldServer = statement_.session().serverVersion < versionWithoutValueTrailer;
    std::vector<TTCColumnReading>& columns = statement_.columnReadings_;
    try {
        columns.resize(entryCount());
    } catch (const std::bad_alloc&) {
        return statement_.failInReply();
    }
    everyColumnPlain_ = true;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        TTCBufferEntry& entry = entries_ == RowEntries::Defines
                                    ? static_cast<TTCBufferEntry&>(*statement_.defines[index])
                                    : static_cast<TTCBufferEntry&>(*statement_.binds[index]);
        TTCColumnReading& column = columns[index];
        column.entry = &entry;
        column.skipped =
            entries_ == RowEntries::Binds && (statement_.binds[index]->direction & TTCBind::directionOutput) == 0;
        OracleType type = entry.oracleType;
        // Only the local type changes; the entry keeps its own. Form, prefix, room and marker rule
        // below all follow from the type as it is read.
        if (type == OracleType::TimestampTz && !statement_.fetchZonedAsTimestamp && !oldServer && !mode2()) {
            type = OracleType::Varchar2;
        }
        column.type = type;
        column.pointerElement = isCursorType(type) || (isLongType(type) && statement_.longsToSinks);
        column.stride = entries_ == RowEntries::Binds ? entry.bufferLength : entry.elementStride(column.pointerElement);
        const std::size_t capacity = entries_ == RowEntries::Binds ? entry.bufferLength : entry.maxLength;
        // A value may never reach into the next row's element: a length of 40 with a stride of 32
        // leaves a capacity of 32.
        column.capacity = std::min(capacity, column.stride);
        // Rows beyond the limit, and columns without a buffer, are still read off the packet, into
        // an area large enough for either of the entry's two lengths.
        column.scratchSize = std::max<std::size_t>(entry.maxLength, entry.bufferLength);
        column.buffer = entry.buffer;
        column.indicators = entry.indicators;
        column.lengths = entry.lengths;
        // A column without a value length after a mode-2 execute is never sent; a REF CURSOR has no length of its own.
        column.neverSent = entries_ == RowEntries::Defines && entry.maxLength == 0 && mode2() && !isLongType(type) &&
                           !isCursorType(type);
        column.form = wholeValueForm(type, statement_.fetchZonedAsTimestamp, column.pointerElement && isLongType(type));
        column.markerRule = columnMarkerRule(statement_, type);
        column.countFollows = entries_ == RowEntries::Binds && mode2() && !oldServer && !isCursorType(type);
        column.prefix = static_cast<std::uint8_t>(valuePrefixSize(type));
        column.room = valueRoomOf(column.prefix, column.capacity);
        // A LONG value has a trailer of its own in this state, and the older servers and the first execute form
        // send one behind every value.
        column.plain = column.form != WholeValueForm::None && !isLongType(type) && !column.pointerElement &&
                       !column.neverSent && !column.skipped && !column.countFollows && column.buffer != nullptr &&
                       !mode1State && !oldServer;
        everyColumnPlain_ = everyColumnPlain_ && column.plain;
    }
    settled_ = true;
    return TTCStatus::Ok;
}

// A value with nothing behind it: the row gets it, or NULL with the failure waiting for the reply's end.
[[gnu::always_inline]] inline void TTCRowReader::storePlain(const TTCColumnReading& column, std::uint32_t row,
                                                            std::optional<ByteView> bytes) {
    // The indicator starts as NULL and the length as 0, so a NULL value and a value that could not
    // be stored end up the same for the caller, apart from the deferred failure.
    std::byte* const element = column.buffer + static_cast<std::size_t>(row) * column.stride;
    std::int16_t indicator = nullIndicator;
    std::size_t length = 0;
    if (!bytes) {
        storeNullPrefix(column.prefix, element, column.capacity);
    } else {
        // A plain column has its buffer.
        switch (storeColumnValue(column, *bytes, element, length)) {
        case WholeValueOutcome::Stored:
            indicator = 0;
            break;
        case WholeValueOutcome::StoredCut:
            // The indicator is worked out from the size sent, not from the size stored, so that it
            // reflects the whole value.
            indicator = cutIndicatorOf(bytes->size());
            break;
        case WholeValueOutcome::NumberOutOfRange:
            length = 0;
            statement_.deferFailure(TTCStatus::ValueOutOfRange,
                                    static_cast<std::int32_t>(CursorMessage::NumberOutOfRange));
            break;
        case WholeValueOutcome::Malformed:
            length = 0;
            statement_.deferFailure(TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError));
            break;
        }
    }
    if (column.indicators != nullptr) {
        column.indicators[row] = indicator;
    }
    // A plain value has fewer than 254 bytes, and none of its forms stores more than a few dozen: its length fits.
    if (column.lengths != nullptr) {
        column.lengths[row] = static_cast<std::uint16_t>(length);
    }
}

template <bool everyValuePlain>
[[gnu::always_inline]] inline TTCStatus TTCRowReader::readColumns(PacketRest& packet, std::uint32_t row, bool excess) {
    TTCNetReadBuffer& in = statement_.input();
    // What is left of the packet at hand, and the bytes at its front that plain values have taken: the reader consumes
    // them in one step before anything reads from it.
    ByteView rest = packet.rest;
    std::size_t taken = packet.taken;
    const std::vector<TTCColumnReading>& columns = statement_.columnReadings_;
    // Held apart from the list, which the stores into the buffers could otherwise be taken to change; only the value
    // reader's way may, and the list is read again after it.
    const TTCColumnReading* readings = columns.data();
    std::size_t count = columns.size();
    const bool allCarried = bits_.empty();
    for (std::size_t index = 0; index < count; ++index) {
        const TTCColumnReading& column = readings[index];
        if (!everyValuePlain && column.skipped) {
            continue;
        }
        const bool carried = everyValuePlain || allCarried || present(index);
        if (everyValuePlain || (column.plain && carried && !excess)) {
            // The packet is used up exactly at the end of a value. What was taken must be consumed
            // before the next packet is asked for, or the same bytes would come back.
            if (rest.empty()) {
                in.consume(taken);
                taken = 0;
                // Through a view of its own; the one that the pass keeps goes back to its caller with the row.
                ByteView packetRest;
                RETURN_IF_FAILED(in.peekRest(packetRest));
                rest = packetRest;
            }
            const std::size_t first = std::to_integer<std::uint8_t>(rest[0]);
            // The length byte needs its value behind it in this packet. With 6 bytes left, a
            // length of 5 fits, since 1 + 5 = 6; a length of 6 goes to the value reader, as does a
            // chunked value. A length of 0 is NULL.
            if (first == 0 || (first != ttcChunkedMarker && first < rest.size())) {
                storePlain(column, row, first == 0 ? std::nullopt : std::optional(rest.subspan(1, first)));
                taken += 1 + first;
                rest = rest.subspan(1 + first);
                continue;
            }
        }
        // The value reader works on the buffer itself, so the bytes taken so far are consumed
        // first. The view is dropped because that reader moves the buffer on; the next plain
        // column asks for a new one.
        in.consume(taken);
        taken = 0;
        rest = {};
        // Copied before the call, because reading the value may replace the list and leave the
        // column reference dangling.
        const bool countFollows = column.countFollows;
        RETURN_IF_FAILED(readEntry(column, row, excess, carried));
        if (countFollows) {
            RETURN_IF_FAILED(in.skipVarSb4());
        }
        readings = columns.data();
        count = columns.size();
    }
    // Nothing is consumed here for the last plain values. The caller can look at the byte behind
    // the row and must consume what was taken once it is done.
    packet.rest = rest;
    packet.taken = taken;
    return TTCStatus::Ok;
}

// Values that lie whole in the packet at hand are taken straight from it; any other goes through the value reader,
// which crosses packets, follows chunks and reads trailers.
TTCStatus TTCRowReader::readRow() {
    const std::uint32_t row = rowsDelivered_;
    // A row beyond the limit has no element. Its values are read and dropped to keep the place in
    // the reply, the failure is deferred once, and the row is not counted.
    const bool excess = row >= limit_;
    if (excess && !excessSeen_) {
        excessSeen_ = true;
        statement_.deferFailure(TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError));
    }
    if (!settled_) {
        const TTCStatus settled = settleColumns();
        if (settled != TTCStatus::Ok) {
            reported_ = true;
            return settled;
        }
    }
    TTCNetReadBuffer& in = statement_.input();
    PacketRest packet;
    // Most rows carry every value of columns that are all plain: their pass need not ask each column again.
    if (everyColumnPlain_ && bits_.empty() && !excess) {
        RETURN_IF_FAILED(readPlainRows(packet));
    } else {
        RETURN_IF_FAILED(readColumns<false>(packet, row, excess));
        if (!excess) {
            ++rowsDelivered_;
        }
    }
    in.consume(packet.taken);
    return TTCStatus::Ok;
}

// The rows that follow one another in the packet at hand, each a row data message of plain values, are read in one
// run, as the walk would read them one by one: the run stops before any other message and at the limit.
TTCStatus TTCRowReader::readPlainRows(PacketRest& packet) {
    for (;;) {
        RETURN_IF_FAILED(readColumns<true>(packet, rowsDelivered_, false));
        ++rowsDelivered_;
        // The next byte is looked at, not consumed. At the limit the run stops even before another
        // row, which then comes through readRow as a surplus one.
        if (rowsDelivered_ >= limit_ || packet.rest.empty() ||
            std::to_integer<std::uint8_t>(packet.rest[0]) != typeByte(Type::RowData)) {
            return TTCStatus::Ok;
        }
        packet.take(1);
    }
}

TTCStatus TTCRowReader::readEntry(const TTCColumnReading& column, std::uint32_t row, bool excess, bool carried) {
    TTCNetReadBuffer& in = statement_.readBuffer;
    std::int16_t indicatorScratch = 0;
    std::uint16_t lengthScratch = 0;
    TTCValueTarget target;
    // A surplus row must not touch the caller's arrays, so its indicator and length go to locals.
    target.indicator = !excess && column.indicators != nullptr ? &column.indicators[row] : &indicatorScratch;
    target.length = !excess && column.lengths != nullptr ? &column.lengths[row] : &lengthScratch;
    if (!excess && column.buffer != nullptr) {
        std::byte* element = column.buffer + static_cast<std::size_t>(row) * column.stride;
        if (column.pointerElement) {
            if (isCursorType(column.type)) {
                target.cursor = pointerIn<TTCStmt>(element);
            } else {
                target.longSink = pointerIn<ZoMultiMemorySource>(element);
            }
        } else {
            target.element = element;
            target.capacity = column.capacity;
        }
    } else if (!column.pointerElement) {
        if (scratch_.size() < column.scratchSize) {
            try {
                scratch_.resize(column.scratchSize);
            } catch (const std::bad_alloc&) {
                return statement_.failInReply();
            }
        }
        target.element = scratch_.data();
        target.capacity = column.scratchSize;
    }

    if (column.neverSent) {
        *target.indicator = nullIndicator;
        // An older server still sends an indicator and a number for such a define, and both must
        // be read to stay in step with the reply.
        if (statement_.session().serverVersion < versionWithoutValueTrailer && carried) {
            ignoreOutcome(in.getVarSb2(*target.indicator));
            RETURN_IF_FAILED(in.skipVarSb4());
        }
        return TTCStatus::Ok;
    }
    if (carried) {
        return statement_.readValue(column, target);
    }
    return excess ? TTCStatus::Ok : copyUnchanged(column, row);
}

// A column that the row does not carry repeats the last row delivered before it, in this call or the one before.
TTCStatus TTCRowReader::copyUnchanged(const TTCColumnReading& column, std::uint32_t row) {
    // Row 0 of a fetch has no row before it in this call and falls back on the last row of the
    // earlier one: after 10 rows that is element 9. Binds have no earlier row to repeat.
    std::int64_t source = static_cast<std::int64_t>(row) - 1;
    if (source < 0 && entries_ == RowEntries::Defines) {
        source = statement_.lastDeliveredRow_;
    }
    TTCBufferEntry& entry = *column.entry;
    if (source < 0) {
        statement_.deferFailure(TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError));
        if (entry.indicators != nullptr) {
            entry.indicators[row] = nullIndicator;
        }
        return TTCStatus::Ok;
    }
    const auto from = static_cast<std::size_t>(source);
    // When the earlier fetch delivered a single row, source and target are both element 0, and the
    // value is already in place.
    if (from == row) {
        return TTCStatus::Ok;
    }
    const bool pointerElement = column.pointerElement;
    const std::size_t stride = column.stride;
    std::int16_t indicator = 0;
    if (entry.indicators != nullptr) {
        indicator = entry.indicators[from];
        entry.indicators[row] = indicator;
    }
    // Without a length array the whole element is copied. With one, a length of 5 copies 5 bytes
    // and the type's prefix, never more than the stride.
    std::size_t length = stride;
    if (entry.lengths != nullptr) {
        entry.lengths[row] = entry.lengths[from];
        length = entry.lengths[from] + valuePrefixSize(entry.oracleType);
    }
    if (indicator == nullIndicator || entry.buffer == nullptr) {
        return TTCStatus::Ok;
    }
    const std::byte* previous = entry.buffer + from * stride;
    std::byte* current = entry.buffer + static_cast<std::size_t>(row) * stride;
    if (!pointerElement && isLongType(entry.oracleType) && stride >= sizeof(std::uint32_t)) {
        // A LONG value's length slot holds at most 16 bits; its element's own 32-bit length is the whole count.
        std::uint32_t stored = 0;
        std::memcpy(&stored, previous, sizeof stored);
        length = std::size_t{stored} + sizeof stored;
    }
    if (!pointerElement) {
        std::memmove(current, previous, std::min(length, stride));
        return TTCStatus::Ok;
    }
    // A cursor element points to a statement that belongs to that row, so the pointer is left as
    // it is.
    if (isCursorType(entry.oracleType)) {
        return TTCStatus::Ok;
    }
    ZoMultiMemorySource* const from_ = pointerIn<ZoMultiMemorySource>(previous);
    ZoMultiMemorySource* const to = pointerIn<ZoMultiMemorySource>(current);
    // Two elements that share one source must stop here, since preparing the target would act on
    // the very data to be copied.
    if (from_ == nullptr || to == nullptr || from_ == to) {
        return TTCStatus::Ok;
    }
    bool copied = !failed(to->init()) && !failed(from_->reset());
    for (bool more = true; copied && more;) {
        ByteView piece;
        copied = !failed(from_->getData(piece, more)) && !failed(to->append(piece));
    }
    if (!copied) {
        statement_.recordCopyError();
        // A failed copy does not disturb the reply, so reading goes on. An earlier deferred
        // failure keeps its place.
        if (statement_.deferredFailure_ == TTCStatus::Ok) {
            statement_.deferredFailure_ = TTCStatus::Error;
        }
    }
    return TTCStatus::Ok;
}

TTCStatus TTCRowReader::readReturnParameters() {
    std::int16_t cursor = statement_.cursorId;
    RETURN_IF_FAILED(statement_.readReturnNumbers(&cursor));
    // Zero names no cursor and must not wipe out the number that the statement has.
    if (cursor != 0) {
        statement_.cursorId = cursor;
    }
    return statement_.skipReturnParameterTail();
}

TTCStatus TTCRowReader::readStatusRecord(TTCStatus& result) {
    std::uint32_t total = 0;
    std::int16_t cursor = 0;
    // The cursor number is asked for only while the statement has none, so a status record cannot
    // replace a known one. The row count is stored whatever the outcome.
    result = statement_.readStatus(
        {.rowCount = &total, .rowid = &statement_.rowid, .cursor = statement_.cursorId == 0 ? &cursor : nullptr});
    statement_.rowCount = total;
    if (cursor != 0 && statement_.cursorId == 0) {
        statement_.cursorId = cursor;
    }
    return TTCStatus::Ok;
}

// Gives a view of the bytes, in the caller's inline buffer if they fit and in owned otherwise, so
// both must outlive the view. Skipped bytes are consumed and the view stays empty. Failures are
// reported here.
TTCStatus TTCStmt::readRawValue(std::size_t length, std::span<std::byte, inlineRawValueSize> inlineBuffer,
                                ByteView& value, std::vector<std::byte>& owned, bool skip) {
    constexpr std::size_t wordSize = 4;
    value = {};
    if (skip) {
        const TTCStatus skipped = readBuffer.skip(length);
        return skipped == TTCStatus::Ok ? skipped : reportStatus(skipped);
    }
    ByteSpan target = ByteSpan(inlineBuffer).first(std::min(length, inlineBuffer.size()));
    if (length > inlineBuffer.size()) {
        try {
            // The storage is rounded up to whole words of 4 bytes, so 1001 bytes get 1004, with
            // zeros behind the value. The view still covers only the 1001.
            owned.assign((length + wordSize - 1) / wordSize * wordSize, std::byte{0});
        } catch (const std::bad_alloc&) {
            return failInReply();
        }
        target = ByteSpan(owned).first(length);
    }
    if (const TTCStatus read = readBuffer.getBytes(target); read != TTCStatus::Ok) {
        return reportStatus(read);
    }
    value = target;
    return TTCStatus::Ok;
}

} // namespace vantorel
