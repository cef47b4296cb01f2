// The parameters as the cursor takes them: each value of each set converted to text in the session's code page, or
// kept as bytes for the binary types, and bound at its place among the text's markers.

#include "oracle/statement/parameter_binder.h"

#include "framework/convert/c_to_sql.h"
#include "framework/execute/parameter_sender.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

/// The longest text that goes as a VARCHAR2; a longer one goes as a LONG.
constexpr std::size_t longestVarcharBind = 4000;
constexpr std::size_t longestRawBind = 2000;
/// Room for a number, a date or an interval written as text.
constexpr std::size_t scalarTextRoom = 128;
/// The most bytes that one character of the application's text may take in the session's code page.
constexpr std::size_t expansionPerByte = 3;
constexpr std::int16_t nullIndicator = -1;
/// The longest output value that comes back in a bind of its own.
constexpr std::size_t longestOutputValue = 32767;

bool isBinarySqlType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

} // namespace

std::uint32_t OracleParameterBinder::bindPositionOf(SQLUSMALLINT number) const {
    if (number == 0 || number > bindPositions.size()) {
        return number;
    }
    return bindPositions[number - 1U];
}

void OracleParameterBinder::reset() {
    abandonLobStream();
    columns_.clear();
    pieces_.clear();
    setsSent_ = 0;
}

void OracleParameterBinder::forgetEntries() {
    slots_.clear();
    entriesOf_ = nullptr;
}

Status OracleParameterBinder::send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    if (number == 0) {
        return Status::Ok;
    }
    if (columns_.size() < number) {
        columns_.resize(number);
    }
    const bool collects = statement_.execution.arrayMode != ParamArrayMode::SetBySet;
    const std::size_t row = collects ? statement_.execution.setsDone : 0;
    switch (mode) {
    case SendMode::BoundArray:
        return sendArrays(number);
    case SendMode::FirstPiece:
        pieces_.clear();
        abandonLobStream();
        if (streamsIntoLob(number)) {
            RETURN_IF_FAILED(openLobStream(number, row));
        }
        [[fallthrough]];
    case SendMode::NextPiece:
        if (lobStream_ != nullptr && lobStream_->number == number) {
            if (data == nullptr || length <= 0) {
                return Status::Ok;
            }
            return streamPiece(ByteView(static_cast<const std::byte*>(data), static_cast<std::size_t>(length)), true);
        }
        if (data != nullptr && length > 0) {
            const auto* bytes = static_cast<const std::byte*>(data);
            pieces_.insert(pieces_.end(), bytes, bytes + length);
        }
        return Status::Ok;
    case SendMode::EndOfValue:
        if (lobStream_ != nullptr && lobStream_->number == number) {
            return streamPiece({}, false);
        }
        return sendValue(number, row, pieces_.data(), static_cast<SQLLEN>(pieces_.size()));
    case SendMode::WholeValue:
        break;
    }
    return sendValue(number, row, data, length);
}

Status OracleParameterBinder::sendValue(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length) {
    Column& column = columns_[number - 1U];
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    setsSent_ = std::max(setsSent_, static_cast<std::uint32_t>(row + 1));
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    if (parameter.effectiveParameterType != SQL_PARAM_INPUT) {
        // The element must hold what comes back, as text of the session's code page.
        const SQLLEN buffer = parameter.boundParameter <= statement_.apd().count()
                                  ? statement_.apd().record(parameter.boundParameter).octetLength
                                  : 0;
        column.outputRoom = std::min<std::size_t>(
            std::max<std::size_t>(scalarTextRoom,
                                  static_cast<std::size_t>(std::max<SQLLEN>(buffer, 0)) * expansionPerByte),
            longestOutputValue);
        if (column.type == OracleType::None) {
            column.type = isBinarySqlType(parameter.type) ? OracleType::Raw : OracleType::Varchar2;
        }
    }
    if (length == SQL_NULL_DATA || parameter.effectiveParameterType == SQL_PARAM_OUTPUT) {
        column.values[row].reset();
        return Status::Ok;
    }
    std::vector<std::byte> converted;
    OracleType type = OracleType::None;
    RETURN_IF_FAILED(convertValue(
        number, ByteView(static_cast<const std::byte*>(data), static_cast<std::size_t>(std::max<SQLLEN>(length, 0))),
        converted, type));
    // A parameter keeps the widest type that one of its values needs.
    if (column.type == OracleType::None || type == OracleType::Long || type == OracleType::LongRaw) {
        column.type = type;
    }
    column.values[row] = std::move(converted);
    return Status::Ok;
}

bool OracleParameterBinder::streamsIntoLob(SQLUSMALLINT number) const {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const bool longType =
        parameter.type == SQL_LONGVARCHAR || parameter.type == SQL_WLONGVARCHAR || parameter.type == SQL_LONGVARBINARY;
    // A target column known to be a LONG takes the value as a LONG bind.
    const bool longColumn = statement_.longColumnParam && *statement_.longColumnParam == number;
    return longType && !longColumn && parameter.effectiveParameterType == SQL_PARAM_INPUT &&
           statement_.ttcCursor != nullptr;
}

Status OracleParameterBinder::openLobStream(SQLUSMALLINT number, std::size_t row) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    auto stream = std::make_unique<LobStream>();
    stream->number = number;
    stream->row = row;
    stream->binary = isBinarySqlType(parameter.type);
    const SQLSMALLINT cType = parameter.boundParameter <= statement_.apd().count()
                                  ? statement_.apd().record(parameter.boundParameter).type
                                  : SQL_C_CHAR;
    stream->sourceCodePage = isTextCType(cType) ? codePageOfCType(statement_.oracle().conversion, cType) : 0;
    const TTCConnData& session = statement_.oracle().connData;
    const std::uint8_t form = stream->binary ? 0 : 1;
    const auto charsetId = stream->binary ? std::uint16_t{0} : static_cast<std::uint16_t>(session.serverCharsetId);
    RETURN_IF_FAILED(stream->sink.init());
    RETURN_IF_FAILED(
        stream->sink.open(statement_.oracle(), *statement_.ttcCursor, form, charsetId, nullptr, stream->locator));
    lobStream_ = std::move(stream);
    return Status::Ok;
}

void OracleParameterBinder::abandonLobStream() {
    if (lobStream_ != nullptr && lobStream_->sink.lob() != nullptr) {
        ignoreOutcome(lobStream_->sink.close());
    }
    lobStream_.reset();
}

Status OracleParameterBinder::streamPiece(ByteView piece, bool more) {
    LobStream& stream = *lobStream_;
    // A character that a piece cuts waits for the next piece, and so does half a byte's pair of hexadecimal digits.
    std::vector<std::byte> text;
    ByteView whole = piece;
    if (stream.sourceCodePage != 0) {
        text = std::move(stream.carried);
        stream.carried.clear();
        text.insert(text.end(), piece.begin(), piece.end());
        std::size_t cut = more ? characterBoundary(ByteView(text), stream.sourceCodePage) : text.size();
        if (stream.binary && more) {
            const std::size_t unit = isUtf16CodePage(stream.sourceCodePage) ? 2 * sizeof(char16_t) : 2;
            cut -= cut % unit;
        }
        stream.carried.assign(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end());
        text.resize(cut);
        whole = ByteView(text);
    }
    Status status = Status::Ok;
    if (!whole.empty()) {
        const std::size_t room = stream.binary ? whole.size() : scalarTextRoom + whole.size() * expansionPerByte;
        std::vector<std::byte> converted(room);
        const ValueTarget target = stream.binary
                                       ? ValueTarget::binary(ByteSpan(converted))
                                       : ValueTarget::text(ByteSpan(converted), stream.sink.lob()->dataCodePage);
        std::size_t length = 0;
        status = statement_.convertParameterToSql(stream.number, whole, target, length);
        if (succeeded(status)) {
            status = stream.sink.writeData(ByteView(converted.data(), length), more);
        }
    } else if (!more) {
        status = stream.sink.writeData({}, false);
    }
    if (failed(status)) {
        abandonLobStream();
        return Status::Failed;
    }
    if (more) {
        return Status::Ok;
    }
    // The whole value is in the LOB: the set's bind takes its locator.
    Column& column = columns_[stream.number - 1U];
    const std::size_t row = stream.row;
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    if (column.lobs.size() <= row) {
        column.lobs.resize(row + 1);
        column.locators.resize(row + 1);
    }
    column.values[row].reset();
    column.lobs[row] = stream.sink.takeLob();
    column.locators[row] = stream.locator;
    column.type = stream.binary ? OracleType::Blob : OracleType::Clob;
    setsSent_ = std::max(setsSent_, static_cast<std::uint32_t>(row + 1));
    lobStream_.reset();
    return Status::Ok;
}

Status OracleParameterBinder::bindLobColumn(TTCStmt& cursor, std::uint32_t position, Column& column,
                                            OracleBindBlock& block, std::uint32_t rows) {
    block.oracleType = column.type;
    block.elementSize = static_cast<std::uint32_t>(lobLocatorSize);
    block.values.assign(std::size_t{lobLocatorSize} * rows, std::byte{0});
    block.indicators.assign(rows, nullIndicator);
    block.lengths.assign(rows, 0);
    TTCLob* typed = nullptr;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const bool streamed = row < column.lobs.size() && column.lobs[row] != nullptr;
        if (!streamed) {
            if (row < column.values.size() && column.values[row]) {
                // A set whose value came whole cannot share a bind with the sets that went into LOBs.
                return fail(Error::General);
            }
            continue;
        }
        std::copy(column.locators[row].begin(), column.locators[row].end(),
                  block.values.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * lobLocatorSize));
        block.indicators[row] = 0;
        block.lengths[row] = static_cast<std::uint16_t>(lobLocatorSize);
        typed = typed != nullptr ? typed : column.lobs[row].get();
    }
    return bindToCursor(cursor, position, block.values.data(), block.elementSize, block.oracleType, block.bind,
                        block.indicators.data(), block.lengths.data(), typed);
}

Status OracleParameterBinder::sendArrays(SQLUSMALLINT number) {
    const auto applicationNumber = static_cast<SQLUSMALLINT>(number + (statement_.prepared.hasReturnValue ? 1 : 0));
    std::size_t& set = statement_.execution.setIndex;
    const std::size_t sets = std::max<SQLULEN>(statement_.apd().arraySize, 1);
    std::size_t row = 0;
    for (set = 0; set < sets; ++set) {
        if (isSetIgnored(statement_, set)) {
            continue;
        }
        ParameterValue value;
        const Status read = readParameter(statement_, applicationNumber, value);
        if (failed(read)) {
            set = 0;
            return read;
        }
        const Status sent = sendValue(number, row++, value.data, value.length);
        if (failed(sent)) {
            set = 0;
            return sent;
        }
    }
    set = 0;
    return Status::Ok;
}

Status OracleParameterBinder::convertValue(SQLUSMALLINT number, ByteView value, std::vector<std::byte>& converted,
                                           OracleType& type) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const bool binary = isBinarySqlType(parameter.type);
    const std::size_t room = binary ? value.size() : scalarTextRoom + value.size() * expansionPerByte;
    converted.resize(std::max<std::size_t>(room, 1));
    const ValueTarget target = binary ? ValueTarget::binary(ByteSpan(converted))
                                      : ValueTarget::text(ByteSpan(converted), statement_.sessionCodePage());
    std::size_t length = 0;
    RETURN_IF_FAILED(statement_.convertParameterToSql(number, value, target, length));
    converted.resize(length);
    if (binary) {
        type = length > longestRawBind ? OracleType::LongRaw : OracleType::Raw;
    } else {
        type = length > longestVarcharBind ? OracleType::Long : OracleType::Varchar2;
    }
    return Status::Ok;
}

TTCBind*& OracleParameterBinder::slotAt(TTCStmt& cursor, std::uint32_t position) {
    if (entriesOf_ != &cursor || cursor.binds.size() < slots_.size()) {
        slots_.clear();
        entriesOf_ = &cursor;
    }
    if (slots_.size() < position) {
        slots_.resize(position, nullptr);
    }
    return slots_[position - 1];
}

Status OracleParameterBinder::bindToCursor(TTCStmt& cursor, std::uint32_t position, std::byte* data,
                                           std::uint32_t length, OracleType type, TTCBind*& entry,
                                           std::int16_t* indicators, std::uint16_t* lengths, TTCLob* lob) {
    TTCBind*& slot = slotAt(cursor, position);
    for (;;) {
        const TTCStatus status =
            cursor.bindParameter(slot, position, data, length, type, indicators, lengths, lob, nullptr);
        const std::int32_t checked = statement_.checkTtcResult(status);
        if (checked == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        if (checked != 0) {
            return Status::Failed;
        }
        entry = slot;
        return Status::Ok;
    }
}

namespace {

/// Writes a value into its element: the LONG kinds carry their length in front of it, in host order.
std::size_t storeElement(OracleType type, std::byte* element, ByteView value) {
    const std::size_t prefix = valuePrefixSize(type);
    if (prefix == sizeof(std::uint32_t)) {
        const auto length = static_cast<std::uint32_t>(value.size());
        std::memcpy(element, &length, sizeof length);
    }
    std::copy(value.begin(), value.end(), element + prefix);
    return prefix + value.size();
}

} // namespace

Status OracleParameterBinder::bindColumn(TTCStmt& cursor, std::uint32_t position, Column& column,
                                         OracleBindBlock& block, std::uint32_t rows) {
    block.oracleType = column.type == OracleType::None ? OracleType::Varchar2 : column.type;
    const std::size_t prefix = valuePrefixSize(block.oracleType);
    std::size_t element = std::max<std::size_t>(1, column.outputRoom != 0 ? prefix + column.outputRoom : 0);
    for (std::uint32_t row = 0; row < rows && row < column.values.size(); ++row) {
        if (column.values[row]) {
            element = std::max(element, prefix + column.values[row]->size());
        }
    }
    block.elementSize = static_cast<std::uint32_t>(element);
    block.values.assign(element * rows, std::byte{0});
    block.indicators.assign(rows, nullIndicator);
    block.lengths.assign(rows, 0);
    for (std::uint32_t row = 0; row < rows && row < column.values.size(); ++row) {
        if (const SentValue& value = column.values[row]) {
            const std::size_t stored =
                storeElement(block.oracleType, block.values.data() + row * element, ByteView(*value));
            block.indicators[row] = 0;
            block.lengths[row] = static_cast<std::uint16_t>(std::min<std::size_t>(stored, UINT16_MAX));
        }
    }
    RETURN_IF_FAILED(bindToCursor(cursor, position, block.values.data(), block.elementSize, block.oracleType,
                                  block.bind, block.indicators.data(), block.lengths.data()));
    if (block.bind->rowLengths) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            block.bind->rowLengths[row] = row < column.values.size() && column.values[row]
                                              ? static_cast<std::uint32_t>(prefix + column.values[row]->size())
                                              : 0;
        }
    }
    return Status::Ok;
}

Status OracleParameterBinder::bindLiteral(TTCStmt& cursor, DeferredLobParam& literal) {
    // A long literal goes as a LONG of the session's code page, or a LONG RAW of its bytes, which the server takes
    // into a LOB column as well as into a LONG one.
    if (literal.oracleType == OracleType::Blob || literal.oracleType == OracleType::LongRaw ||
        literal.oracleType == OracleType::LongVarRaw) {
        literal.convertedValue = literal.value;
        literal.oracleType = OracleType::LongRaw;
    } else {
        const std::size_t units = literal.value.size() / sizeof(char16_t);
        literal.convertedValue.resize(units * expansionPerByte + 1);
        std::size_t length = 0;
        const SqlDescription description{SQL_LONGVARCHAR, 0, 0, false, literal.paramNumber};
        RETURN_IF_FAILED(
            convertCToSql(statement_.conversionContext(), SQL_C_WCHAR, description, ByteView(literal.value),
                          ValueTarget::text(ByteSpan(literal.convertedValue), statement_.sessionCodePage()), length));
        literal.convertedValue.resize(length);
        literal.oracleType = OracleType::Long;
    }
    std::vector<std::byte> element(sizeof(std::uint32_t) + literal.convertedValue.size());
    storeElement(literal.oracleType, element.data(), ByteView(literal.convertedValue));
    literal.convertedValue = std::move(element);
    return bindToCursor(cursor, literal.paramNumber, literal.convertedValue.data(),
                        static_cast<std::uint32_t>(literal.convertedValue.size()), literal.oracleType,
                        literal.bindEntry);
}

Status OracleParameterBinder::deliverOutputs() {
    const std::size_t count = statement_.getParamCount();
    const SQLUSMALLINT shift = statement_.prepared.hasReturnValue ? 1 : 0;
    for (SQLUSMALLINT number = 1; number <= count && number <= columns_.size(); ++number) {
        auto& record = static_cast<Or8IPDRecord&>(statement_.getParamRecord(number));
        const OracleBindBlock& block = record.bindBlock;
        if (record.effectiveParameterType == SQL_PARAM_INPUT || block.bind == nullptr || block.indicators.empty()) {
            continue;
        }
        const auto applicationNumber = static_cast<SQLUSMALLINT>(number + shift);
        if (block.indicators[0] == nullIndicator) {
            RETURN_IF_FAILED(statement_.convertToBoundParameter(applicationNumber, std::nullopt));
            continue;
        }
        const std::size_t prefix = valuePrefixSize(block.oracleType);
        const std::size_t length = std::min<std::size_t>(block.lengths[0], block.elementSize - prefix);
        const ByteView bytes(block.values.data() + prefix, length);
        const ValueSource value = block.oracleType == OracleType::Raw || block.oracleType == OracleType::LongRaw
                                      ? ValueSource::binary(bytes)
                                      : ValueSource::text(bytes, statement_.sessionCodePage());
        RETURN_IF_FAILED(statement_.convertToBoundParameter(applicationNumber, value));
    }
    return Status::Ok;
}

Status OracleParameterBinder::bindAll(TTCStmt& cursor, std::uint32_t rows) {
    cursor.paramArraySize = std::max<std::uint32_t>(rows, 1);
    const std::size_t count = statement_.getParamCount();
    if (columns_.size() < count) {
        columns_.resize(count);
    }
    // The cursor takes its binds in the order of the text's markers, literals among the parameters.
    struct Marker {
        std::uint32_t position;
        std::size_t parameter;
        DeferredLobParam* literal;
    };
    std::vector<Marker> markers;
    markers.reserve(count + statement_.deferredLobParams.size());
    for (std::size_t number = 1; number <= count; ++number) {
        markers.push_back({bindPositionOf(static_cast<SQLUSMALLINT>(number)), number, nullptr});
    }
    for (DeferredLobParam& literal : statement_.deferredLobParams) {
        markers.push_back({literal.paramNumber, 0, &literal});
    }
    std::sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.position < b.position; });
    for (const Marker& marker : markers) {
        if (marker.literal != nullptr) {
            RETURN_IF_FAILED(bindLiteral(cursor, *marker.literal));
            continue;
        }
        auto& record =
            static_cast<Or8IPDRecord&>(statement_.getParamRecord(static_cast<SQLUSMALLINT>(marker.parameter)));
        if (Column& column = columns_[marker.parameter - 1]; !column.lobs.empty()) {
            RETURN_IF_FAILED(bindLobColumn(cursor, marker.position, column, record.bindBlock, cursor.paramArraySize));
            continue;
        }
        RETURN_IF_FAILED(bindColumn(cursor, marker.position, columns_[marker.parameter - 1], record.bindBlock,
                                    cursor.paramArraySize));
    }
    return Status::Ok;
}

} // namespace vantorel
