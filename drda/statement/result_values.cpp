// The values of a result row: the SQLCA that heads it, and the value of each column, LOBs included.

#include "drda/session/sqlca.h"
#include "drda/statement/messages.h"
#include "drda/statement/output_values.h"
#include "drda/statement/result_set.h"
#include "drda/statement/statement_request.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/messages.h"
#include "framework/diag/errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vantorel {
namespace {

constexpr std::int32_t zeroDivideWarning = 802;
constexpr std::size_t timestampRepairFrom = 16;
constexpr std::size_t dateTimeTextLimit = 64;
/// Up to this SQLAM level a LOB's length in a row takes 4 bytes; above it, a mark byte and 8 bytes.
constexpr std::uint16_t lastSqlamWithFourByteLobLengths = 7;

/// Digits and punctuation of an EBCDIC date or time as ASCII, which is all the parsers read.
std::size_t asciiDateTime(ByteView bytes, std::span<char> out) {
    const std::size_t count = std::min(bytes.size(), out.size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto byte = std::to_integer<std::uint8_t>(bytes[index]);
        out[index] = byte >= 0xF0 && byte <= 0xF9 ? static_cast<char>('0' + (byte - 0xF0))
                     : byte == 0x4B               ? '.'
                     : byte == 0x60               ? '-'
                     : byte == 0x7A               ? ':'
                     : byte == 0x61               ? '/'
                                                  : ' ';
    }
    return count;
}

} // namespace

/// The row block read as the reply reader reads a reply, for the SQLCA that heads each row.
class DrdaRowSource {
public:
    DrdaRowSource(DrdaResultSetRequest& resultSet, DrdaRowBlock& rows, bool littleEndian)
        : resultSet_(resultSet), rows_(rows), littleEndian_(littleEndian) {}

    Status view(std::size_t count, ByteView& bytes) {
        RETURN_IF_FAILED(resultSet_.ensureRowBytes(count));
        bytes = rows_.unread().first(count);
        rows_.consume(count);
        return Status::Ok;
    }
    Status skipBytes(std::uint64_t count) {
        ByteView skipped;
        return view(static_cast<std::size_t>(count), skipped);
    }
    Status readByte(std::uint8_t& value) {
        ByteView bytes;
        RETURN_IF_FAILED(view(1, bytes));
        value = std::to_integer<std::uint8_t>(bytes[0]);
        return Status::Ok;
    }
    Status readUShort(std::uint16_t& value) {
        ByteView bytes;
        RETURN_IF_FAILED(view(2, bytes));
        value = loadBigEndian<std::uint16_t>(bytes.data());
        return Status::Ok;
    }
    Status readNumInt(std::int32_t& value) {
        ByteView bytes;
        RETURN_IF_FAILED(view(4, bytes));
        value = fdocaNumber<std::int32_t>(bytes, littleEndian_);
        return Status::Ok;
    }

private:
    DrdaResultSetRequest& resultSet_;
    DrdaRowBlock& rows_;
    bool littleEndian_;
};

// The SQLCA of a row.

Status DrdaResultSetRequest::readRowSqlca(bool* errorFlag, bool* endOfData, bool* runAgain) {
    if (failed(ensureRowBytes(1))) {
        return Status::Failed;
    }
    // Most rows carry a null SQLCA.
    if (std::to_integer<std::uint8_t>(rows_.unread()[0]) == sqlca_detail::nullIndicator) {
        rows_.consume(1);
        return Status::Ok;
    }
    DrdaRowSource source(*this, rows_, reply_.numberOrder == NumberOrder::LittleEndian);
    const SqlcaFormat format = sqlcaFormatOf(owner_, reply_, false);
    SqlcaGroup group;
    bool present = false;
    RETURN_IF_FAILED(readSqlcaGroup(source, format, reply_.text(), group, present));
    if (group.affectedRows > 0) {
        owner_.rowCount = group.affectedRows;
        owner_.rowCountReported = true;
    } else {
        owner_.rowCount = 0;
    }

    // Once a row was delivered, running the query again would deliver it twice.
    const SqlcodeContext context{SqlcaReader::Row, rowsFetched == 0 && runAgain != nullptr, false};
    SqlcodeReaction reaction = SqlcodeReaction::None;
    RETURN_IF_FAILED(reactOnSqlcode(owner_, group, context, reaction));
    if (reaction == SqlcodeReaction::RunAgain && runAgain != nullptr) {
        *runAgain = true;
    }
    if (reaction == SqlcodeReaction::EndOfData && endOfData != nullptr) {
        *endOfData = true;
    }
    const bool error = reaction == SqlcodeReaction::Error;
    if (error && group.sqlcode == zeroDivideWarning) {
        // The row is still delivered, with the error.
        dataError = true;
    }
    if (error && errorFlag != nullptr) {
        *errorFlag = true;
    }
    return Status::Ok;
}

// Values.

Status DrdaResultSetRequest::readColumnValues(std::size_t lastColumn) {
    RETURN_IF_FAILED(findColumnValues(lastColumn));
    for (std::size_t index = 0; index < nextColumn; ++index) {
        RETURN_IF_FAILED(readColumnValue(index));
    }
    return Status::Ok;
}

// Used in this file alone, by `findColumnValues` for each row.
[[gnu::always_inline]] inline void DrdaResultSetRequest::locateColumns() {
    const ByteView unread = rows_.unread();
    const std::size_t rowStart = rows_.rowOffset();
    // Held here, as what the loop stores could otherwise be the vectors' own fields for all the compiler knows.
    const DrdaDescriptorArray::Slots slots = columns.slots();
    const std::size_t count = std::min({slots.size(), steps_.size(), rowValues_.size()});
    const ColumnStep* const steps = steps_.data();
    RowValue* const values = rowValues_.data();
    const std::uint32_t rowOrder = valueForm(0, rowNumbersLittleEndian_);
    std::size_t at = 0;
    std::size_t index = nextColumn;
    for (; index < count; ++index) {
        const ColumnStep& step = steps[index];
        DrdaDescriptor* const column = slots[index];
        if (!step.left || column == nullptr) {
            break;
        }
        RowValue& where = values[index];
        std::size_t end = at;
        if (step.nullable) {
            if (end == unread.size()) {
                break;
            }
            if (unread[end] != std::byte{0}) {
                at = end + 1;
                where.form = 0;
                where.pending = false;
                column->isNull = true;
                column->valueLength = 0;
                continue;
            }
            ++end;
        }
        ByteView bytes;
        if (fdocaLocateValue(unread, end, step.shape, bytes) != FdocaRead::Ok) {
            break;
        }
        column->isNull = false;
        leaveInRow(*column, rowStart + static_cast<std::size_t>(bytes.data() - unread.data()), bytes.size(), rowOrder,
                   where);
        at = end;
    }
    nextColumn = index;
    rows_.consume(at);
}

Status DrdaResultSetRequest::findColumnValues(std::size_t lastColumn) {
    if (lastColumn != 0 && nextColumn >= lastColumn) {
        return Status::Ok;
    }
    owner_.currentResultSet = this;
    if (steps_.size() != columns.size()) {
        chooseDecoders();
    }
    if (nextColumn == 0) {
        rowNumbersLittleEndian_ = reply_.numberOrder == NumberOrder::LittleEndian;
    }
    while (nextColumn < columns.size()) {
        locateColumns();
        if (nextColumn == columns.size()) {
            break;
        }
        // A value that the block does not hold whole, a LOB or a locator.
        DrdaDescriptor* column = columns[nextColumn];
        if (column == nullptr) {
            return fail(DrdaStatementMessage::UnsupportedType);
        }
        RETURN_IF_FAILED(findColumn(*column, steps_[nextColumn], rowValues_[nextColumn]));
        ++nextColumn;
    }
    return Status::Ok;
}

void DrdaResultSetRequest::leaveInRow(DrdaDescriptor& column, std::size_t offset, std::size_t length,
                                      std::uint32_t rowOrder, RowValue& where) {
    where.offset = static_cast<std::uint32_t>(offset);
    where.length = static_cast<std::uint32_t>(length);
    where.pending = true;
    where.dateTimeCcsid = column.ccsid;
    if (column.ccsid == 0) [[unlikely]] {
        takeReplyCcsid(column, where);
    }
    where.form = column.ccsid | rowOrder;
}

void DrdaResultSetRequest::takeReplyCcsid(DrdaDescriptor& column, RowValue& where) const {
    // A text takes the reply's CCSID when its first value is read, as the row's bytes are in it; a date or time
    // is read in the reply's single-byte CCSID.
    where.dateTimeCcsid = reply_.singleByteCcsid;
    if (const std::uint16_t ccsid = defaultCcsidOf(drdaColumnDecoderOf(column.drdaType)); ccsid != 0) {
        column.ccsid = ccsid;
    }
}

Status DrdaResultSetRequest::findColumn(DrdaDescriptor& column, const ColumnStep& step, RowValue& where) {
    where.form = 0;
    where.pending = false;
    if (column.nullable) {
        if (rows_.empty()) {
            RETURN_IF_FAILED(readMoreOfRow());
        }
        const auto indicator = std::to_integer<std::uint8_t>(rows_.unread()[0]);
        rows_.consume(1);
        if (indicator != 0) {
            column.isNull = true;
            column.valueLength = 0;
            return Status::Ok;
        }
    }
    column.isNull = false;
    const DrdaColumnDecoder decoder = step.decoder;
    if (decoder == DrdaColumnDecoder::None) {
        return fail(DrdaStatementMessage::UnsupportedType);
    }
    FdocaValue value;
    std::size_t consumed = 0;
    RETURN_IF_FAILED(readValue(column, fdocaPlainCode(column.drdaType), decoder, value, consumed));
    if (step.left) {
        leaveInRow(column, rows_.rowOffset() + static_cast<std::size_t>(value.bytes.data() - rows_.unread().data()),
                   value.bytes.size(), valueForm(0, rowNumbersLittleEndian_), where);
        rows_.consume(consumed);
        return Status::Ok;
    }
    // The view stays valid until the block is appended to, which delivering does not do.
    const Status delivered =
        decoder == DrdaColumnDecoder::Lob ? Status::Ok : deliverValue(column, decoder, value.bytes, 0);
    rows_.consume(consumed);
    RETURN_IF_FAILED(delivered);
    if (decoder != DrdaColumnDecoder::Lob) {
        return Status::Ok;
    }
    const Status lob = decodeLob(column, value.lobLength);
    if (failed(lob) && !atEnd) {
        // The LOB's length was taken from the row, which goes on behind it; its value stays incomplete.
        ++nextColumn;
    }
    return lob;
}

Status DrdaResultSetRequest::readColumnValue(std::size_t index) {
    if (index >= nextColumn || index >= rowValues_.size() || !rowValues_[index].pending) {
        return Status::Ok;
    }
    RowValue& where = rowValues_[index];
    where.pending = false;
    ByteView bytes;
    if (columns[index] == nullptr || !rows_.rowBytes(where.offset, where.length, bytes)) {
        // The row's data was dropped (the reply could not be followed).
        return reply_.protocolError();
    }
    return deliverValue(*columns[index], steps_[index].decoder, bytes, where.dateTimeCcsid);
}

FdocaField DrdaResultSetRequest::fieldOf(const DrdaDescriptor& column, std::uint8_t type,
                                         DrdaColumnDecoder decoder) const {
    FdocaField field;
    field.type = type;
    field.length = column.length;
    if (decoder == DrdaColumnDecoder::Lob) {
        // Only the length lies in the row; the data follows as EXTDTA. Its form goes by the SQLAM level alone: the
        // capability of the 9-byte form says what the client writes, not what a row holds.
        field.nineByteLobLength = owner_.communication.sqlamLevel > lastSqlamWithFourByteLobLengths;
        field.length = field.nineByteLobLength ? fdocaNineByteLobLength : fdocaFourByteLobLength;
    }
    return field;
}

bool DrdaResultSetRequest::restOfRowArrived(std::size_t index) const {
    const ByteView unread = rows_.unread();
    std::size_t at = 0;
    for (std::size_t later = index + 1; later < columns.size() && later < steps_.size(); ++later) {
        const DrdaDescriptor* const column = columns[later];
        if (column == nullptr) {
            return true;
        }
        if (steps_[later].nullable) {
            if (at == unread.size()) {
                return false;
            }
            if (unread[at++] != std::byte{0}) {
                continue;
            }
        }
        FdocaValue value;
        std::size_t consumed = 0;
        const FdocaRead read =
            readFdocaValue(unread.subspan(at), consumed,
                           fieldOf(*column, fdocaPlainCode(column->drdaType), steps_[later].decoder), value);
        if (read == FdocaRead::Short) {
            return false;
        }
        if (read != FdocaRead::Ok) {
            return true;
        }
        at += consumed;
    }
    return true;
}

Status DrdaResultSetRequest::readValue(const DrdaDescriptor& column, std::uint8_t type, DrdaColumnDecoder decoder,
                                       FdocaValue& value, std::size_t& consumed) {
    const FdocaField field = fieldOf(column, type, decoder);
    for (;;) {
        consumed = 0;
        const FdocaRead read = readFdocaValue(rows_.unread(), consumed, field, value);
        if (read == FdocaRead::Ok) {
            return Status::Ok;
        }
        if (read == FdocaRead::Unsupported) {
            return fail(DrdaStatementMessage::UnsupportedType);
        }
        if (read == FdocaRead::Malformed) {
            return reply_.protocolError();
        }
        RETURN_IF_FAILED(readMoreOfRow());
    }
}

Status DrdaResultSetRequest::deliverValue(DrdaDescriptor& column, DrdaColumnDecoder decoder, ByteView bytes,
                                          std::uint16_t dateTimeCcsid) {
    const bool little = rowNumbersLittleEndian_;
    const auto keep = [&](const auto number) -> Status {
        RETURN_IF_FAILED(column.reserveValue(sizeof number));
        std::memcpy(column.valueBuffer.data(), &number, sizeof number);
        column.valueLength = sizeof number;
        return Status::Ok;
    };
    switch (decoder) {
    case DrdaColumnDecoder::Integer:
        return keep(fdocaNumber<std::int32_t>(bytes, little));
    case DrdaColumnDecoder::SmallInt:
        return keep(fdocaNumber<std::int16_t>(bytes, little));
    case DrdaColumnDecoder::BigInt:
        return keep(fdocaNumber<std::int64_t>(bytes, little));
    case DrdaColumnDecoder::Double: {
        const auto bits = fdocaNumber<std::uint64_t>(bytes, little);
        return keep(reply_.hexadecimalFloats ? drdaHexDoubleToDouble(bits) : std::bit_cast<double>(bits));
    }
    case DrdaColumnDecoder::Real: {
        const auto bits = fdocaNumber<std::uint32_t>(bytes, little);
        return keep(reply_.hexadecimalFloats ? drdaHexFloatToFloat(bits) : std::bit_cast<float>(bits));
    }
    case DrdaColumnDecoder::Date:
    case DrdaColumnDecoder::Time:
    case DrdaColumnDecoder::Timestamp:
    case DrdaColumnDecoder::VarTimestamp:
        return deliverDateTime(column, decoder, bytes, dateTimeCcsid);
    case DrdaColumnDecoder::FixedGraphic:
    case DrdaColumnDecoder::VarGraphic:
        // A graphic value's length on the wire counts characters; `valueLength` counts its bytes, as for every value,
        // so that the whole text is read back.
        return deliverText(column, bytes, reply_.doubleByteCcsid);
    case DrdaColumnDecoder::FixedMixed:
    case DrdaColumnDecoder::VarMixed:
        return deliverText(column, bytes, reply_.mixedCcsid != 0 ? reply_.mixedCcsid : reply_.singleByteCcsid);
    case DrdaColumnDecoder::BlobLocator:
        column.valueComplete = false;
        column.storeReadPosition = 0;
        column.inStore = false;
        return column.setBufferedValue(bytes);
    case DrdaColumnDecoder::CharacterLocator:
        column.valueComplete = false;
        column.storeReadPosition = 0;
        return column.setBufferedValue(bytes);
    default:
        // Decimals, DECFLOAT, character and binary data stay as they came; the driver converts them from there.
        return deliverText(column, bytes, reply_.singleByteCcsid);
    }
}

std::uint16_t DrdaResultSetRequest::defaultCcsidOf(DrdaColumnDecoder decoder) const {
    switch (decoder) {
    case DrdaColumnDecoder::Integer:
    case DrdaColumnDecoder::SmallInt:
    case DrdaColumnDecoder::BigInt:
    case DrdaColumnDecoder::Double:
    case DrdaColumnDecoder::Real:
    case DrdaColumnDecoder::Date:
    case DrdaColumnDecoder::Time:
    case DrdaColumnDecoder::Timestamp:
    case DrdaColumnDecoder::VarTimestamp:
        return 0;
    case DrdaColumnDecoder::FixedGraphic:
    case DrdaColumnDecoder::VarGraphic:
        return reply_.doubleByteCcsid;
    case DrdaColumnDecoder::FixedMixed:
    case DrdaColumnDecoder::VarMixed:
        return reply_.mixedCcsid != 0 ? reply_.mixedCcsid : reply_.singleByteCcsid;
    default:
        return reply_.singleByteCcsid;
    }
}

Status DrdaResultSetRequest::deliverText(DrdaDescriptor& column, ByteView bytes, std::uint16_t defaultCcsid) {
    if (column.ccsid == 0) {
        column.ccsid = defaultCcsid;
    }
    return column.setBufferedValue(bytes);
}

Status DrdaResultSetRequest::deliverDateTime(DrdaDescriptor& column, DrdaColumnDecoder decoder, ByteView bytes,
                                             std::uint16_t ccsid) {
    std::array<char, dateTimeTextLimit> text;
    std::size_t length = 0;
    if (ccsid != dateTimeCcsid_) {
        // Looked up once for the CCSID, not for each value.
        dateTimeCcsid_ = ccsid;
        dateTimeInEbcdic_ = drdaIsEbcdicCcsid(ccsid);
    }
    if (dateTimeInEbcdic_) {
        length = asciiDateTime(bytes, text);
    } else {
        length = std::min(bytes.size(), text.size());
        std::memcpy(text.data(), bytes.data(), length);
    }
    const std::string_view view(text.data(), length);
    const auto keep = [&](const auto& value) -> Status {
        RETURN_IF_FAILED(column.reserveValue(sizeof value));
        std::memcpy(column.valueBuffer.data(), &value, sizeof value);
        column.valueLength = sizeof value;
        return Status::Ok;
    };
    if (decoder == DrdaColumnDecoder::Date) {
        SQL_DATE_STRUCT date{};
        if (!drdaParseDate(date, view)) {
            return reply_.protocolError();
        }
        return keep(date);
    }
    if (decoder == DrdaColumnDecoder::Time) {
        SQL_TIME_STRUCT time{};
        if (!drdaParseTime(time, view)) {
            return reply_.protocolError();
        }
        return keep(time);
    }
    // A timestamp stays text, with a blank between date and time and colons between the time's fields, in code page
    // 1252 whatever the column's CCSID, which stays the one that the next row's bytes are in.
    if (length > timestampRepairFrom) {
        text[10] = ' ';
        text[13] = ':';
        text[16] = ':';
    }
    return column.setBufferedValue(bytesOf(std::string_view(text.data(), length)));
}

// LOB values.

Status DrdaResultSetRequest::decodeLob(DrdaDescriptor& column, std::uint64_t length) {
    if (fdocaPlainCode(column.drdaType) == fdocaCode(FdocaType::Xml)) {
        // The XML CCSID that the server announced at the logon holds for every reply of the session.
        const std::uint16_t xmlCcsid = reply_.xmlCcsid != 0 ? reply_.xmlCcsid : owner_.communication.serverXmlCcsid;
        column.ccsid = xmlCcsid != 0 ? xmlCcsid : reply_.doubleByteCcsid;
        column.storeConverter.reset();
    }
    column.valueComplete = false;
    column.storeReadPosition = 0;
    column.extdtaLength = length;
    column.storeLength = 0;
    column.inStore = false;
    // Empty until its data comes: a value whose data never comes must not show the one of the row before.
    column.valueLength = 0;
    if (length == 0) {
        column.valueComplete = true;
        return Status::Ok;
    }
    // The value follows in the reply as EXTDTA objects, behind the query data.
    return awaitLobData(column);
}

Status DrdaResultSetRequest::readSqlcardBehindLob() {
    const auto following = reply_.peekNextDssObject();
    if (!following || following->first != codePointValue(CodePoint::SQLCARD)) {
        return Status::Ok;
    }
    DrdaObjectHeader header;
    RETURN_IF_FAILED(reply_.readObjectHeader(header));
    reply_.enterObject(header);
    const Status read = readLobSqlcard();
    reply_.leaveFinishedObjects();
    return read;
}

Status DrdaResultSetRequest::readLobSqlcard() {
    // The server reports here what went wrong with the value.
    bool error = false;
    RETURN_IF_FAILED(owner_.readSqlcard(&error, nullptr, DrdaRequest::SqlcaScope::Value));
    return error ? Status::Failed : Status::Ok;
}

} // namespace vantorel
