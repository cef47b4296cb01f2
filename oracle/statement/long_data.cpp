// Long data: SQLGetData on a character, binary, long or LOB column streams the value in pieces. The statement finds
// the value's bytes (the row buffer, the source that a LONG streamed into, or the server behind a LOB locator) and
// their code page, and hands the framework a converter from there into the application's buffer.

#include "framework/connection/data_pools.h"
#include "framework/diag/errors.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/fetch_messages.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"
#include "support/codepage/character_converter.h"
#include "support/stream/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

constexpr std::int16_t nullIndicator = -1;
constexpr std::uint8_t nationalForm = 2;

/// What one value is, before its converter is made.
struct LongValue {
    // Holds the start of the data until `makeConverter` moves it into the converter; the value has
    // no source after that.
    SourceHandle source;
    /// Character data in this code page; none for binary data.
    std::optional<std::int32_t> codePage;
    // An unset length means unknown, which differs from 0, an empty value. A branch sets only what
    // it can tell without reading the data.
    StreamLength bytes;
    StreamLength characters;
    /// The value handed over is a prefix of the real one.
    bool cut = false;
    /// A CLOB's data, which SQL_C_BINARY receives in the column's code page, whatever the order of its units.
    bool lobText = false;
};

// Serves one call. `read` settles null values, `fromBuffer` picks a branch by the column's Oracle
// type and fills a `LongValue`, and `makeConverter` joins its source to the application's sink and
// leaves the converter with the statement. No piece of the value is converted here. The reader
// keeps references to the statement, the sink and the column record, so it must not outlive the
// call.
class LongDataReader {
public:
    // Looks the column up at once, so the number must have been checked against the descriptor's
    // count before, as `getLongData` does.
    LongDataReader(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType, ZoDataSink& sink)
        : st_(statement), number_(number), cType_(cType), sink_(sink), record_(statement.column(number)),
          row_(currentBufferRow(statement.rows)) {}

    Status read(bool& isNull);

private:
    Status fromBuffer(bool& isNull, LongValue& value);
    Status textFromBuffer(ByteView bytes, LongValue& value);
    Status longValue(LongValue& value);
    Status cachedPrefix(LongValue& value, bool text);
    Status lobValue(bool& isNull, LongValue& value);
    Status clobValue(bool& isNull, LongValue& value);
    Status blobValue(bool& isNull, LongValue& value);
    Status rowidValue(std::optional<RowidParts> parts, bool& isNull, LongValue& value);
    Status makeConverter(LongValue& value);
    std::int32_t targetCodePage() const;
    StreamLength characterCount(std::size_t bytes, std::int32_t codePage) const;
    bool staticMode() const { return st_.cursorModel == OracleCursorModel::Static; }

    Or8Statement& st_;
    SQLUSMALLINT number_;
    SQLSMALLINT cType_;
    ZoDataSink& sink_;
    Or8IRDRecord& record_;
    std::size_t row_;
};

Status LongDataReader::read(bool& isNull) {
    isNull = false;
    const std::int16_t* indicator = record_.indicatorAt(row_);
    LongValue value;
    // A column without an indicator takes the same path as a null one. With `treatEmptyAsNull` the
    // caller is told of a null; otherwise the value becomes an empty one, with a real source and
    // both lengths 0, so that it passes through a converter like other values.
    if (indicator == nullptr || *indicator == nullIndicator) {
        if (st_.ora().treatEmptyAsNull) {
            isNull = true;
            return Status::Ok;
        }
        value.source = st_.pools().acquireBufferSource({});
        if (!value.source) {
            return Status::Failed;
        }
        // Without a code page `makeConverter` takes its binary branch, so an empty value asked for
        // as SQL_C_BINARY needs no text conversion.
        if (cType_ != SQL_C_BINARY) {
            value.codePage = record_.codePage;
        }
        value.bytes = 0;
        value.characters = 0;
        return makeConverter(value);
    }
    RETURN_IF_FAILED(fromBuffer(isNull, value));
    // The branches find some nulls only by looking at the value, such as a rowid image without
    // parts or an empty CLOB. They leave no source then, or one that is not wanted, so no
    // converter may be made.
    if (isNull) {
        return Status::Ok;
    }
    return makeConverter(value);
}

// Turns the element of the current row into a source, lengths and, for text, a code page. Short
// types are read from the row buffer in place, while LONG and LOB types have branches of their
// own, because their data may lie elsewhere.
Status LongDataReader::fromBuffer(bool& isNull, LongValue& value) {
    const std::byte* element = record_.valueAt(row_);
    const std::uint16_t* length = record_.lengthAt(row_);
    // Without a lengths block the column's fixed value size stands in for the returned length.
    const std::size_t returned = length != nullptr ? *length : record_.valueSize;
    switch (record_.oracleType) {
    case OracleType::Varchar2:
    case OracleType::TimestampTz:
        // The returned length is held to the stride, the distance to the next row's element, so
        // that the text cannot run into that row.
        return textFromBuffer(ByteView(element, std::min<std::size_t>(returned, record_.stride)), value);
    case OracleType::Char:
        // A lengths block holds the returned length; the bytes behind it are another row's.
        return textFromBuffer(ByteView(element, length != nullptr ? returned : record_.valueSize), value);
    case OracleType::CharZ:
        // The last byte returned is the terminator and not data: 11 bytes returned give 10 of
        // text. The test for 0 keeps the unsigned subtraction from wrapping round.
        return textFromBuffer(ByteView(element, returned != 0 ? returned - 1 : 0), value);
    case OracleType::Varchar: {
        // The element begins with its own two-byte length, copied with `memcpy` because the
        // element need not be aligned for a direct read. The text behind it is held to the stride
        // less those two bytes: with a stride of 34, at most 32.
        std::uint16_t size = 0;
        std::memcpy(&size, element, sizeof size);
        return textFromBuffer(
            ByteView(element + sizeof size, std::min<std::size_t>(size, record_.stride - sizeof size)), value);
    }
    case OracleType::Rowid:
    case OracleType::RowidDescriptor: {
        std::optional<RowidParts> parts;
        // A malformed image is an error, whereas a readable one without parts reaches `rowidValue`
        // as a null.
        if (!readRowidImage(ByteView(element, std::min<std::size_t>(returned, record_.valueSize)), parts)) {
            return fail(Error::General, OracleFetchMessage::RowidNotConvertible);
        }
        return rowidValue(parts, isNull, value);
    }
    case OracleType::Urowid:
        return rowidValue(readUrowidImage(ByteView(element, returned)), isNull, value);
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
        return longValue(value);
    case OracleType::Raw:
        // No code page is set, which is what marks the value as binary for `makeConverter`.
        value.source = st_.pools().acquireBufferSource(ByteView(element, returned));
        value.bytes = returned;
        return value.source ? Status::Ok : Status::Failed;
    case OracleType::VarRaw: {
        std::uint16_t size = 0;
        std::memcpy(&size, element, sizeof size);
        const std::size_t held = std::min<std::size_t>(size, record_.stride - sizeof size);
        value.source = st_.pools().acquireBufferSource(ByteView(element + sizeof size, held));
        value.bytes = held;
        return value.source ? Status::Ok : Status::Failed;
    }
    case OracleType::Clob:
    case OracleType::Object:
    case OracleType::Blob:
    case OracleType::Bfile:
        return lobValue(isNull, value);
    default:
        return fail(Error::NotImplemented);
    }
}

// Makes a source of text that lies in the row buffer, cut first to the declared number of
// characters where the column is sized in characters.
Status LongDataReader::textFromBuffer(ByteView bytes, LongValue& value) {
    const Or8Connection& connection = st_.oracle();
    // Character-length semantics: a value may hold more bytes than its declared characters allow.
    const bool national = record_.charsetForm == nationalForm;
    // A national column follows the rule unless the national code page is UTF-16; another column
    // follows it only if the connection has `charSizedColumns`.
    const bool prefixRule =
        national ? !isUtf16CodePage(connection.connData.nationalCodePage) : connection.charSizedColumns;
    if (prefixRule && record_.length > 0 && !isUtf16CodePage(record_.codePage)) {
        const auto characters = static_cast<std::size_t>(record_.length);
        // UTF-8 is counted directly, other code pages through the converters. With a declared
        // length of 2, a value of three two-byte characters shrinks from 6 bytes to 4. If there is
        // no converter object, the value stays uncut.
        if (record_.codePage == codePageUtf8) {
            bytes = bytes.first(utf8PrefixLength(bytes, characters));
        } else if (CharacterConverter* converters = st_.characterConverter()) {
            std::size_t length = bytes.size();
            RETURN_IF_FAILED(charPrefixLength(*converters, record_.codePage, bytes, characters, length));
            bytes = bytes.first(length);
        }
    }
    value.source = st_.pools().acquireBufferSource(bytes);
    value.codePage = record_.codePage;
    value.bytes = bytes.size();
    // Counted after the cut, so that both lengths describe the same bytes.
    value.characters = characterCount(bytes.size(), record_.codePage);
    return value.source ? Status::Ok : Status::Failed;
}

Status LongDataReader::rowidValue(std::optional<RowidParts> parts, bool& isNull, LongValue& value) {
    if (!parts) {
        isNull = true;
        return Status::Ok;
    }
    // The text is made here, so the source holds it for as long as the value streams.
    const RowidText text = formatRowid(*parts);
    auto source = st_.pools().acquireSource(SourceKind::MultiMemory).as<ZoMultiMemorySource>();
    if (!source) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(source->append(bytesOf(text.data(), text.size())));
    value.source = std::move(source);
    value.codePage = codePageUtf8;
    // The formatted text is plain ASCII, so its size serves as both the byte and the character
    // count.
    value.bytes = text.size();
    value.characters = text.size();
    return Status::Ok;
}

// Takes a LONG from one of two places: the column's own source, if the fetch streamed into one and
// the cursor is not static, or else the row element, which holds a four-byte length and then the
// data.
Status LongDataReader::longValue(LongValue& value) {
    const bool text = record_.oracleType == OracleType::Long || record_.oracleType == OracleType::LongVarchar;
    if (text) {
        value.codePage = record_.codePage;
    }
    if (record_.longSource && !staticMode()) {
        // The fetch streamed the whole value into the column's own source, which stays the column's.
        RETURN_IF_FAILED(record_.longSource->reset());
        value.source = SourceHandle(*record_.longSource);
        value.bytes = record_.longSource->total();
        return Status::Ok;
    }
    const std::byte* element = record_.valueAt(row_);
    std::size_t length = storedValueLength(element);
    if (staticMode()) {
        // The option is a size for binary data, and text gets three times as much: an option of
        // 1024 keeps 1024 raw bytes but 3072 bytes of text. A text of exactly 3072 bytes is still
        // whole.
        const std::size_t kept = st_.connection().options.staticCursorLongColBuffLen * (text ? 3 : 1);
        value.cut = length > kept;
        length = std::min(length, kept);
    } else if (record_.longCapacity != 0) {
        // A value as long as the room behind its length was cut by the fetch.
        value.cut = length >= record_.longCapacity;
        length = std::min<std::size_t>(length, record_.longCapacity);
    }
    value.source = st_.pools().acquireBufferSource(ByteView(element + sizeof(std::uint32_t), length));
    // The length of a prefix is not the length of the value, so a cut value leaves both lengths
    // unknown.
    if (!value.cut) {
        value.bytes = length;
        if (text) {
            value.characters = characterCount(length, record_.codePage);
        }
    }
    return value.source ? Status::Ok : Status::Failed;
}

// Serves a LOB of a static cursor from the prefix stored in the row, without a call to the server.
// The element has the layout of a stored LONG: a four-byte length, then the data.
Status LongDataReader::cachedPrefix(LongValue& value, bool text) {
    const std::byte* element = record_.valueAt(row_);
    const std::size_t stored = storedValueLength(element);
    const std::size_t kept = st_.connection().options.staticCursorLongColBuffLen * (text ? 3 : 1);
    // A stride too small for the length field gives no room, where a plain subtraction would wrap
    // to a huge size.
    const std::size_t room = record_.stride > sizeof(std::uint32_t) ? record_.stride - sizeof(std::uint32_t) : 0;
    // The smallest of the three limits wins: 5000 bytes stored, 3072 kept and room for 4096 give a
    // prefix of 3072, marked as cut.
    const std::size_t length = std::min({stored, kept, room});
    value.cut = stored > length;
    value.source = st_.pools().acquireBufferSource(ByteView(element + sizeof(std::uint32_t), length));
    if (text) {
        // The data may have been stored in another code page than the column's, so the page noted
        // on the LOB, when it is not 0, comes before the column's as the fallback.
        const std::int32_t fallback =
            record_.lob != nullptr && record_.lob->dataCodePage != 0 ? record_.lob->dataCodePage : record_.codePage;
        value.codePage = st_.cache.lobCodePage(number_, fallback);
    }
    if (!value.cut) {
        value.bytes = length;
    }
    return value.source ? Status::Ok : Status::Failed;
}

// A static cursor answers from its cached rows; the other models need the LOB object and an open
// result cursor, on which the reads run.
Status LongDataReader::lobValue(bool& isNull, LongValue& value) {
    const bool text = record_.oracleType == OracleType::Clob || record_.oracleType == OracleType::Object;
    if (staticMode()) {
        RETURN_IF_FAILED(cachedPrefix(value, text));
        // A cut value has no byte length, and an unset length does not equal 0, so it cannot be
        // mistaken for an empty one. An empty BLOB stays an empty value.
        isNull = text && value.bytes == 0 && st_.ora().treatEmptyAsNull;
        return Status::Ok;
    }
    if (record_.lob == nullptr || st_.resultCursor() == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    return text ? clobValue(isNull, value) : blobValue(isNull, value);
}

Status LongDataReader::blobValue(bool& isNull, LongValue& value) {
    // Set before the source is opened: raw bytes have no varying-width form, and the flag must not
    // stay undecided or keep an earlier value.
    record_.lob->needsVaryingWidth = 0;
    auto source = st_.pools().acquireSource(SourceKind::Driver).as<ZoLobSource>();
    if (!source) {
        return Status::Failed;
    }
    const ByteView locator(record_.valueAt(row_), record_.stride);
    RETURN_IF_FAILED(source->open(st_.oracle(), *st_.resultCursor(), *record_.lob, locator, lobRawBytes));
    // A BLOB's or BFILE's length is counted in bytes, so it can be used as it is.
    value.bytes = source->totalLength();
    isNull = false;
    value.source = std::move(source);
    return Status::Ok;
}

// Settles the form of the CLOB's data, opens a source on its locator and works out which lengths
// can be known beforehand. The order matters, since each step rests on the one before.
Status LongDataReader::clobValue(bool& isNull, LongValue& value) {
    TTCStmt& cursor = *st_.resultCursor();
    const ByteView locator(record_.valueAt(row_), record_.stride);
    const bool bigEndianServer = cursor.server().byteOrder == 1;
    // This call also decides `needsVaryingWidth`, so it must come before the flag is read below.
    const std::int32_t lobPage =
        clobDataCodePage(*record_.lob, locator, record_.codePage, st_.oracle().connData.serverVersion, bigEndianServer);
    const bool varying = record_.lob->needsVaryingWidth == 1;
    const std::int32_t target = targetCodePage();
    std::int32_t readPage = lobPage;
    if (varying) {
        // Varying-width data are asked for in a form that the converters read.
        readPage = (target == codePageUtf8 || (target == 0 && record_.codePage == codePageUtf8)) ? codePageUtf8
                                                                                                 : codePageUtf16Le;
    }
    auto source = st_.pools().acquireSource(SourceKind::Driver).as<ZoLobSource>();
    if (!source) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(source->open(st_.oracle(), cursor, *record_.lob, locator, readPage));
    // Counts characters here, not bytes.
    const std::uint64_t length = source->totalLength();
    if (length == 0 && st_.ora().treatEmptyAsNull) {
        isNull = true;
        return Status::Ok;
    }
    // Data held in the locator are measured in bytes, and only UTF-16 gives a character count from
    // them: 200 bytes are 100 units. In other code pages the count stays unknown.
    if (const std::size_t held = source->inlineDataLength(); held != 0) {
        value.bytes = held;
        value.characters = isUtf16CodePage(lobPage) ? StreamLength(held / 2) : std::nullopt;
    } else {
        // On the server the length is in characters, and bytes follow only for UTF-16: 500
        // characters make 1000 bytes. For other code pages the byte length stays unset, because
        // characters may differ in width.
        value.characters = length;
        if (isUtf16CodePage(readPage)) {
            value.bytes = length * 2;
        }
    }
    value.codePage = readPage;
    value.lobText = true;
    value.source = std::move(source);
    return Status::Ok;
}

// The application's code page for the C type asked for; 0 means that the type is not text, and
// `clobValue` then goes by the column's code page.
std::int32_t LongDataReader::targetCodePage() const {
    const ConversionSettings& settings = st_.conversionSettings();
    if (cType_ == SQL_C_CHAR) {
        return settings.applicationCodePage;
    }
    if (cType_ == SQL_C_WCHAR) {
        return settings.wideCodePage;
    }
    return 0;
}

// Gives a count only where width is fixed. UTF-16 counts two-byte units, so a surrogate pair
// counts as two. Otherwise the widest and narrowest character must agree: 20 bytes of a
// single-byte code page are 20 characters, while UTF-8 gives no count. The test for 0 also guards
// the division.
StreamLength LongDataReader::characterCount(std::size_t bytes, std::int32_t codePage) const {
    if (isUtf16CodePage(codePage)) {
        return bytes / 2;
    }
    CharacterConverter* converter = st_.oracle().characterConverter();
    if (converter == nullptr) {
        return std::nullopt;
    }
    const std::size_t widest = converter->wnMaxCharSize(codePage);
    if (widest != 0 && widest == converter->wnMinCharSize(codePage)) {
        return bytes / widest;
    }
    return std::nullopt;
}

// Chooses the converter by two questions, whether the value is text and whether the application
// wants bytes, then passes on the lengths and hands the converter to the statement.
Status LongDataReader::makeConverter(LongValue& value) {
    DataObjectPools& pools = st_.pools();
    const std::int32_t target = targetCodePage();
    ConverterHandle converter;
    if (!value.codePage) {
        // Binary data: as they are, or as hexadecimal text.
        BinaryType type = BinaryType::Bytes;
        if (cType_ == SQL_C_CHAR) {
            type = BinaryType::Hex;
        } else if (cType_ == SQL_C_WCHAR) {
            // Wide hexadecimal digits are made only for little-endian UTF-16; another wide code
            // page gets the plain ones.
            type = target == codePageUtf16Le ? BinaryType::WideHex : BinaryType::Hex;
        }
        converter =
            pools.newBinaryConverter(std::move(value.source), SinkHandle(sink_), type, type != BinaryType::Bytes);
    } else if (cType_ == SQL_C_BINARY) {
        // Text as bytes of the column's code page; UTF-16BE data become little-endian on the way.
        const std::int32_t columnPage = record_.codePage;
        // With equal code pages the bytes pass through unchanged and the known byte length still
        // holds. UTF-16BE is left out, since its units must be swapped even then.
        if (*value.codePage == columnPage && *value.codePage != codePageUtf16Be) {
            converter = pools.newBinaryConverter(std::move(value.source), SinkHandle(sink_), BinaryType::Bytes, false);
        } else {
            // A UTF-16BE value goes to UTF-16LE unless it comes from a CLOB, whose data go to the
            // column's code page instead.
            const bool littleEndianUnits = *value.codePage == codePageUtf16Be && !value.lobText;
            const std::int32_t into = littleEndianUnits ? codePageUtf16Le : columnPage;
            converter =
                pools.newCharConverter(std::move(value.source), SinkHandle(sink_), *value.codePage, into, false);
            // The source's byte length need not be the length after this conversion, so it is
            // dropped and the total is left unknown.
            value.bytes.reset();
        }
    } else {
        converter = pools.newCharConverter(std::move(value.source), SinkHandle(sink_), *value.codePage, target, true);
    }
    if (!converter) {
        return Status::Failed;
    }
    // Must follow the choice of converter, which may have dropped the byte length. A cut value
    // passes no lengths, so that the prefix is not taken for the whole.
    converter->calculateSinkBytes(value.cut ? StreamLength{} : value.bytes,
                                  value.cut ? StreamLength{} : value.characters);
    converter->setUserFlag(value.cut);
    // The statement owns the converter from here on, and with it the source, so the value can be
    // streamed after this reader is gone.
    st_.pendingConverter = std::move(converter);
    return Status::Ok;
}

} // namespace

// Columns count from 1, so 0, the bookmark column in ODBC, is refused like a number past the last
// column. The check comes first because the reader looks up the column record as it is
// constructed.
Status Or8Statement::getLongData(SQLUSMALLINT number, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) {
    isNull = false;
    if (number == 0 || number > oraIrd().count()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    return LongDataReader(*this, number, cType, sink).read(isNull);
}

} // namespace vantorel
