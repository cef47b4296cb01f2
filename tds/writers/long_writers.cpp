/*
 * Takes long values from the application or from a sink, cuts them to the column size and appends
 * them to the request, as TEXT, NTEXT and IMAGE fields or as PLP chunks. A setter runs first and
 * leaves the value in one of two places: in memory behind value_, or in a sink with value_ null.
 * length_ then holds the byte count, or -1 for NULL. The write methods work from that state, so
 * they must follow a setter that succeeded. writeData empties the sink that it sends from, so the
 * value has to be supplied anew for another write.
 */
#include "tds/writers/long_writers.h"

#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/sort_ids.h"
#include "tds/types/truncation.h"
#include "tds/types/type_table.h"
#include "tds/types/wire_types.h"
#include "tds/writers/messages.h"
#include "tds/writers/writer_support.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

/// The most that a TEXT or IMAGE value holds, and an NTEXT value in characters.
constexpr std::uint32_t largestLongSize = 0x7FFFFFFF;
// Twice this is 0x7FFFFFFE bytes, so the byte length of a full NTEXT value stays within the limit
// of TEXT and IMAGE.
constexpr std::uint32_t largestWideLongSize = 0x3FFFFFFF;
// Stands for NULL in the 4-byte length of a parameter. It lies above the largest sizes, so no real
// length can be taken for it.
constexpr std::uint32_t nullLongLength = 0xFFFFFFFF;
// In the 2-byte maximum length of a TYPE_INFO this announces a PLP type instead of a size.
constexpr std::uint16_t plpMaxLength = 0xFFFF;

constexpr std::uint8_t textPointerSize = 16;
constexpr std::size_t textTimestampSize = 8;

// The fill that cutToLimit may drop from the end of a value without reporting a truncation.
std::span<const std::byte> padOf(LongValueDataWriter::Data data) {
    switch (data) {
    case LongValueDataWriter::Data::Bytes:
        return zeroPad;
    case LongValueDataWriter::Data::Text:
        return blankPad;
    case LongValueDataWriter::Data::WideText:
        break;
    }
    return widePad;
}

/// A PLP value has no column size of its own.
constexpr std::uint64_t unlimitedUnits = std::numeric_limits<std::uint64_t>::max() / 2;

} // namespace

// What the long writers share.

LongValueDataWriter::LongValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                                         Data data, std::uint64_t largestUnits)
    : DataWriter(statement, writer, number, nullLength), data_(data), largestUnits_(largestUnits) {
    // units_ and limit_ have no initializers, so they must get their values here, before a type
    // info or a cut reads them.
    takeColumnSize();
}

void LongValueDataWriter::takeColumnSize() {
    // A declared column size beyond the type's reach, or none, is the type's largest.
    const SQLLEN size = number_ != 0 ? parameterRecord().columnSize() : 0;
    // For a TEXT parameter a size of 8000 stays 8000, while 0, a negative size or 0x80000000 gives
    // 0x7FFFFFFF.
    units_ = size > 0 && static_cast<std::uint64_t>(size) <= largestUnits_ ? static_cast<std::uint64_t>(size)
                                                                           : largestUnits_;
    // A wide size of 4000 characters gives a limit of 8000 bytes. The doubling cannot overflow,
    // because the largest size that a writer passes in is half of the 64-bit range.
    limit_ = data_ == Data::WideText ? 2 * units_ : units_;
}

// The result is null for a bulk column that was given no sink, and for a parameter whose record
// has no value fields or holds no sink.
ZoTmpFileSink* LongValueDataWriter::sink() const {
    if (sink_ != nullptr || number_ == 0) {
        return sink_;
    }
    TdsValueFields* fields = valueFieldsOfRecord(parameterRecord());
    return fields != nullptr ? fields->longDataSink.get() : nullptr;
}

// Clears the sink along with the pointer, so that a refused value does not stay behind for the
// next one. The outcome of the reset is ignored because the caller already returns a failure.
void LongValueDataWriter::dropValue() {
    value_ = nullptr;
    if (ZoTmpFileSink* held = sink(); held != nullptr) {
        ignoreOutcome(held->reset());
    }
}

// Chooses among three sources: a converted copy, the application's own buffer, or the sink when
// data is null. For the application's buffer just the pointer is kept, so that memory must stay
// valid until the value has been written.
Status LongValueDataWriter::setFromClient(const void* data, SQLLEN length) {
    takeColumnSize();
    if (takeNullOrDefault(length, nullLength)) {
        value_ = nullptr;
        return Status::Ok;
    }
    value_ = static_cast<const std::byte*>(data);
    // A bulk column has number 0 and no parameter record to ask for a C type, so its data is taken
    // to be in the writer's form already.
    if (value_ != nullptr && number_ != 0 && !isInWritersForm()) {
        // A character or binary parameter that is only long by its size comes as the application bound it.
        RETURN_IF_FAILED(convertIntoOwn(data, length));
    } else if (value_ != nullptr) {
        length_ = std::max<SQLLEN>(length, 0);
    } else {
        const ZoTmpFileSink* held = sink();
        length_ = held != nullptr ? static_cast<SQLLEN>(held->total()) : 0;
    }
    if (data_ == Data::WideText) {
        // An odd last byte is half a code unit, which cannot be sent.
        length_ &= ~SQLLEN{1};
    }
    // The writer goes back to NULL after a failed cut, so length_ never promises bytes that the
    // emptied sink no longer has.
    if (failed(cutToLimit())) {
        length_ = nullLength;
        dropValue();
        return Status::Failed;
    }
    return Status::Ok;
}

// Text needs both a matching C type and a matching code page: SQL_C_CHAR data in a code page other
// than the server's must still be converted. The test reads the parameter's record, so it is for
// parameters only.
bool LongValueDataWriter::isInWritersForm() const {
    const SQLSMALLINT cType = parameterRecord().getBoundCType();
    const ConversionSettings& settings = statement_.conversion();
    switch (data_) {
    case Data::Bytes:
        return cType == SQL_C_BINARY;
    case Data::Text:
        return cType == SQL_C_CHAR && settings.applicationCodePage == serverTextCodePage(connection());
    case Data::WideText:
        break;
    }
    return cType == SQL_C_WCHAR && settings.wideCodePage == utf16CodePage;
}

// The result lives in converted_, and value_ points into it until the next conversion resizes the
// buffer.
Status LongValueDataWriter::convertIntoOwn(const void* data, SQLLEN length) {
    constexpr std::size_t roomForScalars = 128;
    constexpr std::size_t widestGrowth = 4;
    const SQLSMALLINT cType = parameterRecord().getBoundCType();
    const ConversionSettings& settings = statement_.conversion();
    const auto given = static_cast<std::size_t>(std::max<SQLLEN>(length, 0));
    // Also on the bulk path, where the record that feeds the column was not made for this writer.
    const std::int32_t target = data_ == Data::WideText ? utf16CodePage : serverTextCodePage(connection());
    // Four output bytes for each input byte, and 128 more so that a short scalar has room for its
    // text form. An input of 10 bytes gets 168.
    std::size_t room = widestGrowth * given + roomForScalars;
    // Between two character forms the room depends on both code pages, so it is computed from them
    // instead of taken from the flat factor.
    if (data_ != Data::Bytes && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR)) {
        const std::int32_t source = cType == SQL_C_CHAR ? settings.applicationCodePage : settings.wideCodePage;
        room = largestConvertedSize(statement_.converters(), source, given, target) + roomForScalars;
    }
    converted_.resize(room);
    const ValueTarget into =
        data_ == Data::Bytes ? ValueTarget::binary(converted_) : ValueTarget::text(converted_, target);
    std::size_t written = 0;
    // The resize may have moved the buffer that value_ pointed into. The value therefore counts as
    // NULL until the conversion has succeeded.
    length_ = nullLength;
    value_ = nullptr;
    RETURN_IF_FAILED(statement_.convertParameter(number_, bytesOf(data, given), into, written));
    value_ = converted_.data();
    length_ = static_cast<SQLLEN>(written);
    return Status::Ok;
}

// Shortens length_ alone; the source keeps its bytes. With a limit of 4, "ab" and six blanks goes
// out as 4 bytes without a report, while "abcdef" is reported and, if the report lets it pass, cut
// to "abcd". length_ must not be negative here, since -1 would become the largest unsigned number
// and look too long.
Status LongValueDataWriter::cutToLimit() {
    if (static_cast<std::uint64_t>(length_) <= limit_) {
        return Status::Ok;
    }
    bool holdsMore = false;
    if (value_ != nullptr) {
        holdsMore = holdsMoreThanPad(bytesOf(value_, static_cast<std::size_t>(length_)),
                                     static_cast<std::size_t>(limit_), padOf(data_));
    } else {
        // With value_ null, a length above the limit can only have come from a sink's total, so
        // there is a sink to dereference.
        RETURN_IF_FAILED(sinkHoldsMoreThanPad(*sink(), limit_, padOf(data_), holdsMore));
    }
    if (holdsMore) {
        RETURN_IF_FAILED(reportParameterTruncation(statement_));
    }
    length_ = static_cast<SQLLEN>(limit_);
    return Status::Ok;
}

// The value already lies in a sink, so data and the code page go unused, and length serves only to
// recognize NULL. Without a sink argument the one set before is kept; if there is none, the value
// is empty.
Status LongValueDataWriter::setFromStream(const void* /*data*/, SQLLEN length, ZoTmpFileSink* sink,
                                          std::int32_t /*codePage*/) {
    value_ = nullptr;
    if (length == SQL_NULL_DATA) {
        length_ = nullLength;
        return Status::Ok;
    }
    if (sink != nullptr) {
        sink_ = sink;
    }
    length_ = sink_ != nullptr ? static_cast<SQLLEN>(sink_->total()) : 0;
    if (data_ == Data::WideText) {
        // A total of 7 bytes becomes 6, which is three whole code units.
        length_ &= ~SQLLEN{1};
    }
    // The length that a row announces is all that it carries of the field.
    if (failed(cutToLimit())) {
        length_ = nullLength;
        return Status::Failed;
    }
    return Status::Ok;
}

Status LongValueDataWriter::writeData(bool chunked) {
    if (value_ != nullptr) {
        const ByteView value = bytesOf(value_, static_cast<std::size_t>(length_));
        // An in-memory value goes out as a single chunk. A chunk of length 0 would end the PLP
        // value, so an empty one must not come here chunked.
        if (chunked) {
            RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(value.size())));
        }
        return writer_.appendBytes(value);
    }
    ZoTmpFileSink* held = sink();
    // By now the length or the PLP header is in the request. Without a source that is right only
    // for an empty value.
    if (held == nullptr) {
        return length_ == 0 ? Status::Ok : fail(Error::General, TdsWriterMessage::LongValueEndedEarly);
    }
    const Status written =
        writeSinkValue(writer_, *held, static_cast<std::uint64_t>(length_), chunked, data_ == Data::WideText);
    // The sink serves the next value, whether this one went out or not.
    const Status emptied = held->prepareToCache();
    // The error of the write takes precedence; a failure to empty the sink is returned only if the
    // value went out.
    return failed(written) ? written : emptied;
}

// TEXT, NTEXT and IMAGE.

Status LegacyLongDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wireType_));
    // For NTEXT this counts characters, while the length before a value counts bytes. units_ is at
    // most 0x7FFFFFFF, so the cast loses nothing.
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(units_)));
    return writeCollation();
}

Status LegacyLongDataWriter::writeParameterValue() {
    if (length_ < 0) {
        return writer_.appendNumber<std::uint32_t>(nullLongLength);
    }
    // An empty value is a length of 0 with nothing behind it, which keeps it distinct from the
    // all-ones length of NULL.
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(length_)));
    return length_ == 0 ? Status::Ok : writeData(false);
}

Status LegacyLongDataWriter::writeRowValue() {
    if (length_ < 0) {
        // A text pointer of length 0 is the whole field for NULL: no pointer, timestamp or value
        // length follows.
        return writer_.appendByte(0);
    }
    // No row has a text pointer yet; NTEXT marks that with ones.
    const std::byte filler = data_ == Data::WideText ? std::byte{0xFF} : std::byte{0};
    std::array<std::byte, textPointerSize + textTimestampSize> pointer;
    pointer.fill(filler);
    // The length byte counts the 16 bytes of the pointer alone, though the timestamp's 8 bytes
    // follow in the same run of 24.
    RETURN_IF_FAILED(writer_.appendByte(textPointerSize));
    RETURN_IF_FAILED(writer_.appendBytes(pointer));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(length_)));
    return length_ == 0 ? Status::Ok : writeData(false);
}

LongBinaryDataWriter::LongBinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           std::uint16_t number)
    : LegacyLongDataWriter(statement, writer, number, Data::Bytes, largestLongSize, wire(TdsType::Image)) {}

// Number 0 keeps takeColumnSize from looking up a parameter, so a bulk column gets the largest
// size of its type.
LongBinaryDataWriter::LongBinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           const SswpIRDRecord& /*column*/)
    : LegacyLongDataWriter(statement, writer, 0, Data::Bytes, largestLongSize, wire(TdsType::Image)) {}

LongCharDataWriter::LongCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : LegacyLongDataWriter(statement, writer, number, Data::Text, largestLongSize, wire(TdsType::Text)),
      sortId_(sortIdForCodePage(serverTextCodePage(statement.engineConnection()))) {}

LongCharDataWriter::LongCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                       const SswpIRDRecord& /*column*/)
    : LegacyLongDataWriter(statement, writer, 0, Data::Text, largestLongSize, wire(TdsType::Text)) {}

// A TDS collation has five bytes. The server's first four are kept, and the writer's own sort id
// takes the place of the fifth.
Status LongCharDataWriter::writeCollation() {
    const auto& collation = connection().server.collation;
    RETURN_IF_FAILED(writer_.appendBytes(ByteView(collation).first(4)));
    return writer_.appendByte(sortId_);
}

LongWCharDataWriter::LongWCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : LegacyLongDataWriter(statement, writer, number, Data::WideText, largestWideLongSize, wire(TdsType::NText)) {}

LongWCharDataWriter::LongWCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                         const SswpIRDRecord& /*column*/)
    : LegacyLongDataWriter(statement, writer, 0, Data::WideText, largestWideLongSize, wire(TdsType::NText)) {}

Status LongWCharDataWriter::writeCollation() {
    return writer_.appendBytes(connection().server.collation);
}

// PLP.

namespace {

LongValueDataWriter::Data plpDataOfParameter(TdsEngineStatement& statement, std::uint16_t number) {
    const BaseIPDRecord& record = statement.parameterRecord(number);
    switch (record.type) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        // Bytes stay bytes whatever the connection makes of character data.
        return LongValueDataWriter::Data::Bytes;
    default:
        break;
    }
    // Either the connection or the parameter's record can ask for UTF-16. Otherwise the text goes
    // out in the server's code page.
    const bool wide = statement.engineConnection().engineOptions.codePageOverride == utf16CodePage ||
                      record.codePage == utf16CodePage;
    return wide ? LongValueDataWriter::Data::WideText : LongValueDataWriter::Data::Text;
}

LongValueDataWriter::Data plpDataOfColumn(const SswpIRDRecord& column) {
    switch (tdsTypeOf(column.value.wire.tdsType)) {
    case TdsType::BigVarBinary:
    case TdsType::BigBinary:
        return LongValueDataWriter::Data::Bytes;
    case TdsType::NVarChar:
    case TdsType::NChar:
    case TdsType::Xml:
        return LongValueDataWriter::Data::WideText;
    // Types without a case of their own, BigVarChar among them, are sent as single-byte or
    // multibyte text.
    default:
        return LongValueDataWriter::Data::Text;
    }
}

} // namespace

// The largest size exceeds what a length can reach in practice, so a value is cut only if the
// parameter declares a column size.
PLPDataWriter::PLPDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : LongValueDataWriter(statement, writer, number, plpDataOfParameter(statement, number), unlimitedUnits) {}

PLPDataWriter::PLPDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column)
    : LongValueDataWriter(statement, writer, 0, plpDataOfColumn(column), unlimitedUnits) {}

Status PLPDataWriter::writeTypeInfo() {
    // Three types cover all PLP values here; an xml column counts as wide text and is announced as
    // NVarChar.
    TdsType type = TdsType::BigVarChar;
    if (data_ == Data::Bytes) {
        type = TdsType::BigVarBinary;
    } else if (data_ == Data::WideText) {
        type = TdsType::NVarChar;
    }
    RETURN_IF_FAILED(writer_.appendByte(wire(type)));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(plpMaxLength));
    return data_ == Data::Bytes ? Status::Ok : writer_.appendBytes(connection().server.collation);
}

Status PLPDataWriter::writeRowValue() {
    if (length_ < 0) {
        // NULL is this 8-byte field alone, without chunks or a terminator.
        return writer_.appendNumber<std::uint64_t>(plpNullLength);
    }
    RETURN_IF_FAILED(writer_.appendNumber<std::uint64_t>(plpUnknownLength));
    // An empty value in memory skips the call, as its chunk would read as the terminator. An empty
    // value in a sink still goes through writeData, which readies the sink for its next value.
    if (length_ > 0 || value_ == nullptr) {
        RETURN_IF_FAILED(writeData(true));
    }
    constexpr std::uint32_t terminator = 0;
    return writer_.appendNumber<std::uint32_t>(terminator);
}

} // namespace vantorel
