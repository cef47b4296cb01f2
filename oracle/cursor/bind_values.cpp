#include "oracle/cursor/bind_values.h"

#include "oracle/cursor/messages.h"
#include "oracle/cursor/value_encoding.h"
#include "oracle/logon/connection_data.h"
#include "oracle/ttc/messages.h"
#include "oracle/values/number_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

// The statement text in its sent form, and the bind values of the execute calls.

namespace vantorel {

namespace {

constexpr std::uint8_t rowOfBindValues = 7;
constexpr std::uint8_t chunkedMarker = 0xFE;
constexpr std::size_t longestShortValue = 252;
constexpr std::size_t longestChunk = 255;
constexpr std::uint32_t longBindLimit = 4000;
constexpr std::uint8_t nationalForm = 2;
constexpr std::uint8_t outputOnlyDirection = 16;
constexpr std::size_t timestampDateBytes = 7;
constexpr std::int16_t nullIndicator = -1;
constexpr std::array<std::byte, 7> nullObject = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                                 std::byte{0}, std::byte{1}, std::byte{1}};

// The object payload's image header.
constexpr std::size_t objectInlineLimit = 237;
constexpr std::size_t objectFirstChunkLimit = 243;
constexpr std::size_t objectSmallOverhead = 8;
constexpr std::size_t objectLargeOverhead = 12;
constexpr std::array<std::uint8_t, 2> objectFlags = {0x01, 0x01};
constexpr std::array<std::uint8_t, 2> objectImageKind = {0x85, 0x01};
constexpr std::array<std::uint8_t, 5> objectImageVersion = {0x01, 0x00, 0x00, 0x00, 0x04};

template <std::size_t size>
ByteView bytesOfArray(const std::array<std::uint8_t, size>& bytes) {
    return bytesOf(bytes.data(), bytes.size());
}

template <typename Number>
Number loadHost(const std::byte* at) {
    Number number;
    std::memcpy(&number, at, sizeof number);
    return number;
}

/// Types whose every non-empty value takes the chunked form, and whose empty value is the single byte 0.
bool alwaysChunked(OracleType type) {
    return isLongType(type);
}

/// A value's bytes as they stand in its element.
struct BindData {
    const std::byte* data = nullptr;
    std::size_t length = 0;
};

/// The value of a layout with a length prefix of `Prefix`; false when the prefix claims more than the element.
template <typename Prefix>
bool prefixed(const std::byte* element, std::size_t elementSize, BindData& value) {
    if (elementSize < sizeof(Prefix)) {
        return false;
    }
    const std::size_t length = sizeof(Prefix) == 1 ? std::to_integer<std::size_t>(element[0])
                                                   : static_cast<std::size_t>(loadHost<Prefix>(element));
    if (length > elementSize - sizeof(Prefix)) {
        return false;
    }
    value = {element + sizeof(Prefix), length};
    return true;
}

/// The locator's length L: its first two bytes, big-endian, plus 2.
std::size_t locatorLength(const std::byte* element, std::size_t elementSize) {
    return elementSize < 2 ? elementSize + 1 : loadBigEndian<std::uint16_t>(element) + std::size_t{2};
}

} // namespace

bool isLongBind(const TTCStmt& statement, const TTCBind& bind) {
    const OracleType type = bind.oracleType;
    const bool byteLimit = type == OracleType::VarRaw || type == OracleType::LongRaw ||
                           type == OracleType::LongVarRaw || type == OracleType::Blob || type == OracleType::Bfile;
    const TTCServer& session = statement.server();
    const std::uint32_t limit = byteLimit                          ? longBindLimit
                                : bind.charsetForm == nationalForm ? session.maxNationalBindCharacters
                                                                   : session.maxBindBytes;
    std::int64_t length = bind.maxLength;
    if (!statement.isPlsql && bind.charsetForm != nationalForm) {
        if (type == OracleType::VarRaw) {
            length -= 2;
        } else if (type == OracleType::LongVarRaw) {
            length += 4;
        }
    }
    return length > static_cast<std::int64_t>(limit);
}

TTCStatus checkBindValues(TTCStmt& statement, std::uint32_t firstRow, std::uint32_t rows) {
    for (const std::unique_ptr<TTCBind>& bind : statement.binds) {
        if (!bind || bind->buffer == nullptr || bind->direction <= outputOnlyDirection) {
            continue;
        }
        const bool isDouble = bind->oracleType == OracleType::Float;
        const bool isLocator = isLobType(bind->oracleType);
        if (!isDouble && !isLocator) {
            continue;
        }
        for (std::uint32_t row = firstRow; row < firstRow + rows; ++row) {
            if (bind->indicators != nullptr && bind->indicators[row] < 0) {
                continue;
            }
            const std::byte* element = bind->buffer + static_cast<std::size_t>(row) * bind->bufferLength;
            if (isDouble) {
                OraNumberBuffer number{};
                if (bind->bufferLength < sizeof(double) ||
                    oraNumberFromDouble(loadHost<double>(element), number) != TTCStatus::Ok) {
                    statement.session().record(TTCStatus::ValueOutOfRange).messageNumber =
                        static_cast<std::int32_t>(CursorMessage::NumberOutOfRange);
                    return TTCStatus::ValueOutOfRange;
                }
            } else if (locatorLength(element, bind->bufferLength) > bind->bufferLength) {
                // A locator is sent from its own element only; a longer length would send what lies behind it.
                statement.session().record(TTCStatus::ProtocolError).messageNumber =
                    static_cast<std::int32_t>(TTCMessage::ProtocolError);
                return TTCStatus::ProtocolError;
            }
        }
    }
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::setSqlText(std::u16string_view text, bool keepEntries) {
    if (text.empty()) {
        return fail(TTCStatus::BadArgument, static_cast<std::int32_t>(BindMessage::EmptySqlText));
    }
    serverSqlText.clear();
    hasServerSqlText = false;
    sqlText.clear();
    hasSqlText = false;
    if (server_->describeCacheLimit != 0) {
        // The UTF-16 text is the cache key; the sent form is made when a call needs it.
        try {
            sqlText.assign(text);
        } catch (const std::bad_alloc&) {
            return fail(TTCStatus::OutOfMemory);
        }
        hasSqlText = true;
    } else {
        // In the session's code page, in which the session declared its text to the server; with the code page
        // override -1 in the application's, as it was written.
        const TTCConnData* data = server_->connectionData();
        const bool asWritten = data != nullptr && data->clientCodePage == -1 && data->applicationCodePage != 0;
        RETURN_IF_FAILED(asWritten ? convertText(text, serverSqlText, data->applicationCodePage,
                                                 data->applicationMaxBytesPerCharacter)
                                   : convertText(text, serverSqlText));
        hasServerSqlText = true;
    }
    if (!keepEntries) {
        dropEntries();
    } else {
        // The new text's I/O vector tells the directions again; until then every bind may be an input.
        for (const std::unique_ptr<TTCBind>& bind : binds) {
            if (bind) {
                bind->direction = TTCBind::directionInput;
            }
        }
    }
    execState = TTCExecState::MustParse;
    rowCount = 0;
    return TTCStatus::Ok;
}

/// Writes one value as TTC data: writes through the write buffer, whose sticky status the caller tests.
class TTCBindWriter {
public:
    explicit TTCBindWriter(TTCStmt& statement) : statement_(statement), out_(statement.writeBuffer) {}

    TTCStatus writeRows(std::uint32_t firstRow, std::uint32_t rows, BindValueForm form);
    TTCStatus writeValue(OracleType type, std::uint8_t charsetForm, const std::byte* element, std::size_t length);

private:
    TTCStatus writeRow(std::uint32_t row, BindValueForm form);
    TTCStatus writeBind(const TTCBind& bind, std::uint32_t row);
    void putNull(OracleType type);
    void putPieces(ByteView value, bool chunked);
    void putObject(ByteView payload);
    TTCStatus badValue();

    TTCStmt& statement_;
    TTCNetWriteBuffer& out_;
};

TTCStatus TTCBindWriter::badValue() {
    statement_.session().record(TTCStatus::BadArgument);
    return out_.setStatus(TTCStatus::BadArgument);
}

void TTCBindWriter::putNull(OracleType type) {
    ignoreOutcome(type == OracleType::Object ? out_.putBytes(nullObject) : out_.putUb1(0));
}

void TTCBindWriter::putPieces(ByteView value, bool chunked) {
    if (!chunked) {
        ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(value.size())));
        ignoreOutcome(out_.putBytes(value));
        return;
    }
    ignoreOutcome(out_.putUb1(chunkedMarker));
    while (!value.empty()) {
        const std::size_t part = std::min(longestChunk, value.size());
        ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(part)));
        ignoreOutcome(out_.putBytes(value.first(part)));
        value = value.subspan(part);
    }
    ignoreOutcome(out_.putUb1(0));
}

void TTCBindWriter::putObject(ByteView payload) {
    const std::size_t n = payload.size();
    const bool inline_ = n <= objectInlineLimit;
    ignoreOutcome(out_.putFill(0, 4));
    ignoreOutcome(
        out_.putVarUb4(static_cast<std::uint32_t>(n + (inline_ ? objectSmallOverhead : objectLargeOverhead))));
    ignoreOutcome(out_.putBytes(bytesOfArray(objectFlags)));
    if (inline_) {
        ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(n + objectSmallOverhead)));
        ignoreOutcome(out_.putBytes(bytesOfArray(objectImageKind)));
        ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(n + objectSmallOverhead)));
        ignoreOutcome(out_.putBytes(bytesOfArray(objectImageVersion)));
        ignoreOutcome(out_.putBytes(payload));
        return;
    }
    const std::size_t first = std::min(n, objectFirstChunkLimit);
    ignoreOutcome(out_.putUb1(chunkedMarker));
    ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(first + objectLargeOverhead)));
    ignoreOutcome(out_.putBytes(bytesOfArray(objectImageKind)));
    ignoreOutcome(out_.putUb1(chunkedMarker));
    ignoreOutcome(out_.putUb4(static_cast<std::uint32_t>(n + objectLargeOverhead)));
    ignoreOutcome(out_.putBytes(bytesOfArray(objectImageVersion)));
    ignoreOutcome(out_.putBytes(payload.first(first)));
    for (ByteView rest = payload.subspan(first); !rest.empty();) {
        const std::size_t part = std::min(longestChunk, rest.size());
        ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(part)));
        ignoreOutcome(out_.putBytes(rest.first(part)));
        rest = rest.subspan(part);
    }
    ignoreOutcome(out_.putUb1(0));
}

TTCStatus TTCBindWriter::writeValue(OracleType type, std::uint8_t charsetForm, const std::byte* element,
                                    std::size_t length) {
    BindData value{element, length};
    switch (type) {
    case OracleType::VarNum:
    case OracleType::Rowid:
        if (!prefixed<std::uint8_t>(element, length, value)) {
            return badValue();
        }
        break;
    case OracleType::Varchar:
    case OracleType::VarRaw:
        if (!prefixed<std::uint16_t>(element, length, value)) {
            return badValue();
        }
        break;
    case OracleType::Long:
    case OracleType::LongRaw:
    case OracleType::LongVarchar:
    case OracleType::LongVarRaw:
    case OracleType::Object:
        if (!prefixed<std::uint32_t>(element, length, value)) {
            return badValue();
        }
        break;
    case OracleType::Char:
    case OracleType::CharZ:
        if (charsetForm != nationalForm) {
            value.length = static_cast<std::size_t>(std::find(element, element + length, std::byte{0}) - element);
        }
        break;
    case OracleType::Integer: {
        if (length < sizeof(std::int32_t)) {
            return badValue();
        }
        OraNumberBuffer number{};
        oraNumberFromInt32(loadHost<std::int32_t>(element), number);
        return out_.putBytes(ByteView(number).first(1 + std::to_integer<std::size_t>(number[0])));
    }
    case OracleType::Float: {
        OraNumberBuffer number{};
        if (length < sizeof(double)) {
            return badValue();
        }
        if (oraNumberFromDouble(loadHost<double>(element), number) != TTCStatus::Ok) {
            statement_.session().record(TTCStatus::ValueOutOfRange).messageNumber =
                static_cast<std::int32_t>(CursorMessage::NumberOutOfRange);
            return out_.setStatus(TTCStatus::ValueOutOfRange);
        }
        return out_.putBytes(ByteView(number).first(1 + std::to_integer<std::size_t>(number[0])));
    }
    case OracleType::BinaryFloat: {
        if (length < sizeof(float)) {
            return badValue();
        }
        ignoreOutcome(out_.putUb1(binaryFloatSize));
        return out_.putBytes(encodeBinaryFloat(loadHost<float>(element)));
    }
    case OracleType::BinaryDouble: {
        if (length < sizeof(double)) {
            return badValue();
        }
        ignoreOutcome(out_.putUb1(binaryDoubleSize));
        return out_.putBytes(encodeBinaryDouble(loadHost<double>(element)));
    }
    case OracleType::Clob:
    case OracleType::Blob:
    case OracleType::Bfile: {
        const std::size_t locator = locatorLength(element, length);
        if (locator > length) {
            statement_.session().record(TTCStatus::ProtocolError).messageNumber =
                static_cast<std::int32_t>(TTCMessage::ProtocolError);
            return out_.setStatus(TTCStatus::ProtocolError);
        }
        ignoreOutcome(out_.putVarUb4(static_cast<std::uint32_t>(locator)));
        putPieces(ByteView(element, locator), locator > longestChunk);
        return out_.status();
    }
    case OracleType::Cursor:
    case OracleType::ResultSet:
        ignoreOutcome(out_.putUb1(1));
        return out_.putUb1(0);
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        if (length >= oracleTimestampSize && std::all_of(element + timestampDateBytes, element + oracleTimestampSize,
                                                         [](std::byte b) { return b == std::byte{0}; })) {
            value.length = timestampDateBytes;
        }
        break;
    default:
        break;
    }
    if (type == OracleType::Object) {
        putObject(ByteView(value.data, value.length));
        return out_.status();
    }
    if (type == OracleType::Rowid) {
        // The stored image goes as it is: it holds its wire form already.
        return value.length == 0 ? out_.putUb1(0) : out_.putBytes(ByteView(value.data, value.length));
    }
    if (value.length == 0) {
        return out_.putUb1(0);
    }
    putPieces(ByteView(value.data, value.length), value.length > longestShortValue || alwaysChunked(type));
    return out_.status();
}

TTCStatus TTCBindWriter::writeBind(const TTCBind& bind, std::uint32_t row) {
    if (bind.indicators != nullptr && bind.indicators[row] < 0) {
        putNull(bind.oracleType);
        return out_.status();
    }
    if (bind.buffer == nullptr) {
        return badValue();
    }
    const std::byte* element = bind.buffer + static_cast<std::size_t>(row) * bind.bufferLength;
    std::size_t length = bind.bufferLength;
    if (bind.rowLengths && row < bind.rowLengthCount) {
        length = std::min<std::size_t>(bind.rowLengths[row], bind.bufferLength);
    } else if (bind.lengths != nullptr) {
        length = std::min<std::size_t>(bind.lengths[row], bind.bufferLength);
    }
    // The prefixed and fixed layouts read their own lengths inside the element.
    switch (bind.oracleType) {
    case OracleType::VarNum:
    case OracleType::Rowid:
    case OracleType::Varchar:
    case OracleType::VarRaw:
    case OracleType::Long:
    case OracleType::LongRaw:
    case OracleType::LongVarchar:
    case OracleType::LongVarRaw:
    case OracleType::Object:
    case OracleType::Clob:
    case OracleType::Blob:
    case OracleType::Bfile:
    case OracleType::Integer:
    case OracleType::Float:
    case OracleType::BinaryFloat:
    case OracleType::BinaryDouble:
        length = bind.bufferLength;
        break;
    case OracleType::Char:
    case OracleType::CharZ:
        if (bind.charsetForm != nationalForm) {
            length = bind.bufferLength;
        }
        break;
    default:
        break;
    }
    return writeValue(bind.oracleType, bind.charsetForm, element, length);
}

TTCStatus TTCBindWriter::writeRow(std::uint32_t row, BindValueForm form) {
    ignoreOutcome(out_.putUb1(rowOfBindValues));
    std::optional<std::size_t> firstLong;
    std::size_t lastLong = 0;
    const std::vector<std::unique_ptr<TTCBind>>& binds = statement_.binds;
    for (std::size_t position = 0; position < binds.size(); ++position) {
        const TTCBind* bind = binds[position].get();
        if (bind == nullptr) {
            statement_.session().record(TTCStatus::Error).messageNumber =
                static_cast<std::int32_t>(CursorMessage::BindWithoutSlot);
            return TTCStatus::Error;
        }
        if (bind->direction <= outputOnlyDirection) {
            if (form == BindValueForm::Mode2) {
                putNull(OracleType::None);
            }
            continue;
        }
        if (isLongBind(statement_, *bind)) {
            firstLong = firstLong.value_or(position);
            lastLong = position;
            continue;
        }
        ignoreOutcome(writeBind(*bind, row));
    }
    // Long values follow all the others.
    for (std::size_t position = firstLong.value_or(binds.size()); firstLong && position <= lastLong; ++position) {
        const TTCBind& bind = *binds[position];
        if (bind.direction <= outputOnlyDirection || !isLongBind(statement_, bind)) {
            continue;
        }
        if (bind.indicators != nullptr && bind.indicators[row] == nullIndicator) {
            putNull(bind.oracleType);
        } else {
            ignoreOutcome(writeBind(bind, row));
        }
    }
    return out_.status();
}

TTCStatus TTCBindWriter::writeRows(std::uint32_t firstRow, std::uint32_t rows, BindValueForm form) {
    RETURN_IF_FAILED(checkBindValues(statement_, firstRow, rows));
    for (std::uint32_t row = firstRow; row < firstRow + rows; ++row) {
        const TTCStatus written = writeRow(row, form);
        if (written == TTCStatus::Error) {
            return written;
        }
        if (written != TTCStatus::Ok) {
            // A value refused here was recorded already; a failed write is the reply core's to map.
            return written == TTCStatus::BadArgument || written == TTCStatus::ValueOutOfRange ||
                           written == TTCStatus::ProtocolError
                       ? written
                       : statement_.reportStatus(written);
        }
    }
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::writeBindRows(std::uint32_t firstRow, std::uint32_t rows, BindValueForm form) {
    return TTCBindWriter(*this).writeRows(firstRow, rows, form);
}

TTCStatus TTCStmt::writeBindValue(OracleType type, std::uint8_t charsetForm, const std::byte* value,
                                  std::size_t length) {
    const TTCStatus written = TTCBindWriter(*this).writeValue(type, charsetForm, value, length);
    if (written == TTCStatus::Ok || written == TTCStatus::BadArgument || written == TTCStatus::ValueOutOfRange ||
        written == TTCStatus::ProtocolError) {
        return written;
    }
    return reportStatus(written);
}

} // namespace vantorel
