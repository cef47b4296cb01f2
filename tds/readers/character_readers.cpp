#include "tds/readers/character_readers.h"

#include "framework/connection/data_pools.h"
#include "framework/convert/code_units.h"
#include "framework/convert/data_types.h"
#include "framework/convert/piecewise_value.h"
#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "support/codepage/code_pages.h"
#include "tds/packet/net_source.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/long_value_source.h"
#include "tds/readers/records.h"
#include "tds/readers/utf16_converter.h"
#include "tds/readers/variant_reader.h"
#include "tds/types/code_pages.h"
#include "tds/types/engine_state.h"
#include "tds/types/truncation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace vantorel {
namespace {

constexpr std::byte blank{0x20};
constexpr std::size_t narrowTerminator = 1;
constexpr std::size_t wideTerminator = 2;

/// Copies a value that fits, with its terminator, or as much as fits with a warning. The length is the whole value's.
Status copyTerminated(const BaseOutString& output, ByteView value, std::size_t terminator) {
    const ByteSpan room = output.bytes();
    if (value.size() + terminator <= room.size()) {
        output.setData(value, terminator);
        return Status::Ok;
    }
    const std::size_t fits = room.size() - std::min(room.size(), terminator);
    output.setData(value.first(fits), std::min(terminator, room.size()));
    output.setLength(value.size());
    return postTruncationWarning();
}

/// A column that the framework serves as text, unchanged where the code pages agree.
bool isServedAsText(const BaseIXDRecord* record) {
    if (record == nullptr) {
        return false;
    }
    const TypeFamily family = sqlTypeProperties(record->type).family;
    return family == TypeFamily::Character || family == TypeFamily::WideCharacter;
}

/// Whether a whole value with its terminator fits in the buffer.
bool fitsWhole(const BaseOutString& output, std::size_t size, std::size_t terminator) {
    return output.buffer() != nullptr && size + terminator <= output.capacity();
}

/// A whole value that `fitsWhole` has seen to fit, with its terminator, as `setData` writes it.
void putWhole(const BaseOutString& output, ByteView value, std::size_t terminator) {
    std::byte* const target = output.buffer();
    copyBytes(target, value);
    for (std::size_t index = 0; index < terminator; ++index) {
        target[value.size() + index] = std::byte{0};
    }
    output.setLength(value.size());
}

} // namespace

// The 2-byte-length types

// On the way of nearly every value of these types, and used only here.
[[gnu::always_inline]] inline bool ShortValueReader::readWholeInPacket(bool isUtf16, std::int32_t& kept) {
    TdsNetReadBuffer& in = reply();
    const ByteView available = in.available();
    if (available.size() < sizeof(std::uint16_t)) {
        return false;
    }
    const auto wireLength = loadLittleEndian<std::uint16_t>(available.data());
    if (wireLength == nullLength || wireLength > declaredLength_ ||
        available.size() - sizeof(std::uint16_t) < wireLength) {
        return false;
    }
    // Past the value before it is copied, which would make the reader's position be read again.
    in.skipAvailable(sizeof(std::uint16_t) + std::size_t{wireLength});
    kept = isUtf16 ? wireLength & ~1 : wireLength;
    copyBytes(valueBytes(), {available.data() + sizeof(std::uint16_t), static_cast<std::size_t>(kept)});
    return true;
}

Status ShortValueReader::readLength(std::int32_t& length) {
    std::uint16_t wireLength = 0;
    RETURN_IF_FAILED(reply().readNumber(wireLength));
    if (wireLength == nullLength) {
        length = nullMarker;
        return Status::Ok;
    }
    // The value buffer has the declared length; a longer value cannot be what the column holds.
    if (wireLength > declaredLength_) {
        length = nullMarker;
        return badLength(wireLength);
    }
    length = wireLength;
    return Status::Ok;
}

Status ShortValueReader::readValue(std::int32_t length, bool isUtf16, std::int32_t& kept) {
    kept = isUtf16 ? length & ~1 : length;
    RETURN_IF_FAILED(reply().readBytes({valueBytes(), static_cast<std::size_t>(kept)}));
    return reply().skipBytes(static_cast<std::uint64_t>(length - kept));
}

Status ShortValueReader::readLengthAndBytes(std::int32_t& length) {
    RETURN_IF_FAILED(readLength(length));
    return length == nullMarker ? Status::Ok : readValue(length, false, length);
}

template <std::size_t terminator>
bool ShortValueReader::putKeptWhole(const BaseOutString& output) const {
    const auto length = static_cast<std::size_t>(cachedLength_);
    if (cachedLength_ == nullMarker || !fitsWhole(output, length, terminator)) {
        return false;
    }
    putWhole(output, {valueBytes(), length}, terminator);
    return true;
}

Status ShortValueReader::skipValue() {
    std::uint16_t wireLength = 0;
    RETURN_IF_FAILED(reply().readNumber(wireLength));
    return wireLength == nullLength ? Status::Ok : reply().skipBytes(wireLength);
}

// binary and varbinary

Status BinaryDataReader::readToCache() {
    std::int32_t length = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(readLengthAndBytes(length));
    if (length == nullMarker) {
        return Status::Ok;
    }
    if (!fixed_ && engineConnection().engineOptions.padVarbinary && length < declaredLength_) {
        std::fill(valueBytes() + length, valueBytes() + declaredLength_, std::byte{0});
        length = declaredLength_;
    }
    cachedLength_ = length;
    return Status::Ok;
}

Status BinaryDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    std::int32_t length = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(readLength(length));
    if (length == nullMarker) {
        return deliverNull(cType, output);
    }
    RETURN_IF_FAILED(readValue(length, false, cachedLength_));
    return deliverBytes(cType, output, cachedLength_);
}

Status BinaryDataReader::readInVariant(VariantDataReader& variant) {
    std::uint16_t maximum = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(reply().readNumber(maximum));
    const std::size_t length = variant.valueLength();
    if (length > maximum || length > variant.valueCapacity()) {
        return badLength(static_cast<std::int64_t>(length));
    }
    declaredLength_ = maximum;
    RETURN_IF_FAILED(reply().readBytes({valueBytes(), length}));
    cachedLength_ = static_cast<std::int32_t>(length);
    return Status::Ok;
}

Status BinaryDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == nullMarker) {
        return deliverNull(cType, output);
    }
    return deliverBytes(cType, output, cachedLength_);
}

Status BinaryDataReader::deliverBytes(SQLSMALLINT cType, const BaseOutString& output, std::int32_t length) const {
    const ByteView value{valueBytes(), static_cast<std::size_t>(length)};
    if (cType == SQL_C_BINARY && output.capacity() >= value.size() && !inLaterPiece()) {
        output.setData(value);
        return Status::Ok;
    }
    return deliver(cType, output, ValueSource::binary(value), SQL_BINARY);
}

// char and varchar

Status CharDataReader::readPadded() {
    std::int32_t length = 0;
    if (!readWholeInPacket(false, length)) {
        return readPaddedInParts();
    }
    keepPadded(length);
    return Status::Ok;
}

Status CharDataReader::readPaddedInParts() {
    std::int32_t length = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(readLengthAndBytes(length));
    if (length != nullMarker) {
        keepPadded(length);
    }
    return Status::Ok;
}

void CharDataReader::keepPadded(std::int32_t length) {
    if (fixed_ && length < declaredLength_) {
        std::fill(valueBytes() + length, valueBytes() + declaredLength_, blank);
        length = declaredLength_;
    }
    cachedLength_ = length;
}

Status CharDataReader::readToCache() {
    return readPadded();
}

Status CharDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readPadded());
    if (cachedLength_ == nullMarker) {
        return deliverNull(cType, output);
    }
    const ByteView value{valueBytes(), static_cast<std::size_t>(cachedLength_)};
    if (isInApplicationCodePage(cType) && output.capacity() > value.size()) {
        output.setData(value, narrowTerminator);
        return Status::Ok;
    }
    return deliverText(cType, output);
}

Status CharDataReader::readInVariant(VariantDataReader& variant) {
    constexpr std::size_t collationSize = 5;
    std::array<std::byte, collationSize> collation;
    std::uint16_t maximum = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(reply().readBytes(collation));
    RETURN_IF_FAILED(reply().readNumber(maximum));
    const std::size_t length = variant.valueLength();
    if (length > maximum || length > variant.valueCapacity()) {
        return badLength(static_cast<std::int64_t>(length));
    }
    // A value whose collation names no code page is taken to be in the application's.
    const std::optional<std::int32_t> codePage = tdsCollationCodePage(collation.data());
    codePage_ = codePage && *codePage > 0 ? *codePage : statement().conversion().applicationCodePage;
    fixed_ = false;
    declaredLength_ = maximum;
    RETURN_IF_FAILED(reply().readBytes({valueBytes(), length}));
    cachedLength_ = static_cast<std::int32_t>(length);
    return Status::Ok;
}

bool CharDataReader::isInApplicationCodePage(SQLSMALLINT cType) const {
    return cType == SQL_C_CHAR && codePage_ == statement().conversion().applicationCodePage;
}

Status CharDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == nullMarker) {
        return deliverNull(cType, output);
    }
    if (output.capacity() != 0 && isInApplicationCodePage(cType)) {
        // Text in the application's code page needs no conversion, also for a later piece.
        const std::size_t offset =
            std::min<std::size_t>(owner_ == ReaderOwner::Column ? statement().columnPiece->offset : 0, cachedLength_);
        return copyTerminated(output, {valueBytes() + offset, cachedLength_ - offset}, narrowTerminator);
    }
    if (cType == SQL_C_CHAR && copiesAsAscii(output)) {
        return Status::Ok;
    }
    return deliverText(cType, output);
}

bool CharDataReader::copiesAsAscii(const BaseOutString& output) const {
    // Text that is all ASCII is the same in any code page of the application that holds ASCII in single bytes; the
    // framework's conversion would copy it just so. Any other text, and a later piece, is converted.
    const std::int32_t applicationCodePage = statement().conversion().applicationCodePage;
    if (codePage_ == 0 || codeUnitSize(applicationCodePage) != 1 || inLaterPiece() || !isServedAsText(record_) ||
        owner_ != ReaderOwner::Column || inVariant_) {
        return false;
    }
    return copyAscii(output, asciiCopyBetween(codePage_, applicationCodePage));
}

bool CharDataReader::copyAscii(const BaseOutString& output, AsciiCopy copy) const {
    const auto length = static_cast<std::size_t>(cachedLength_);
    if (copy == nullptr || !fitsWhole(output, length, narrowTerminator)) {
        return false;
    }
    const ByteSpan room = output.bytes().first(output.capacity() - narrowTerminator);
    const std::optional<std::size_t> copied = copy({valueBytes(), length}, room);
    if (!copied) {
        return false;
    }
    output.bytes()[*copied] = std::byte{0};
    output.setLength(*copied);
    return true;
}

BoundColumnDelivery CharDataReader::boundDelivery(SQLSMALLINT cType) {
    if (cType != SQL_C_CHAR || !deliversAsColumn()) {
        return {};
    }
    if (isInApplicationCodePage(cType)) {
        return {deliverInOwnCodePage, this};
    }
    const std::int32_t applicationCodePage = statement().conversion().applicationCodePage;
    if (codePage_ == 0 || codeUnitSize(applicationCodePage) != 1 || !isServedAsText(record_)) {
        return {};
    }
    deliveryCopy_ = asciiCopyBetween(codePage_, applicationCodePage);
    return {deliverAscii, this};
}

bool CharDataReader::deliverInOwnCodePage(const void* source, const BaseOutString& output) {
    return static_cast<const CharDataReader*>(source)->putKeptWhole<narrowTerminator>(output);
}

bool CharDataReader::deliverAscii(const void* source, const BaseOutString& output) {
    const auto& reader = *static_cast<const CharDataReader*>(source);
    return reader.cachedLength_ != nullMarker && reader.copyAscii(output, reader.deliveryCopy_);
}

Status CharDataReader::deliverText(SQLSMALLINT cType, const BaseOutString& output) const {
    const ByteView value{valueBytes(), static_cast<std::size_t>(cachedLength_)};
    return deliver(cType, output, ValueSource::text(value, codePage_), SQL_CHAR);
}

// nchar and nvarchar

Status NCharDataReader::readToCache() {
    return readWholeInPacket(true, cachedLength_) ? Status::Ok : readInParts();
}

Status NCharDataReader::readInParts() {
    std::int32_t length = 0;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(readLength(length));
    if (length == nullMarker) {
        return Status::Ok;
    }
    return readValue(length, true, cachedLength_);
}

Status NCharDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    return convertCached(cType, output);
}

Status NCharDataReader::readInVariant(VariantDataReader& variant) {
    constexpr std::size_t collationAndMaximum = 7;
    cachedLength_ = nullMarker;
    RETURN_IF_FAILED(reply().skipBytes(collationAndMaximum));
    const std::size_t length = variant.valueLength();
    if (length > variant.valueCapacity()) {
        return badLength(static_cast<std::int64_t>(length));
    }
    return readValue(static_cast<std::int32_t>(length), true, cachedLength_);
}

Status NCharDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == nullMarker) {
        return deliverNull(cType, output);
    }
    const ByteView value{valueBytes(), static_cast<std::size_t>(cachedLength_)};
    if (cType == SQL_C_WCHAR && fitsWhole(output, value.size(), wideTerminator) && owner_ == ReaderOwner::Column &&
        !inVariant_ && !inLaterPiece() && isServedAsText(record_) &&
        statement().conversion().wideCodePage == codePageUtf16Le) {
        // The application's wide characters are the wire's.
        output.setData(value, wideTerminator);
        return Status::Ok;
    }
    return deliver(cType, output, ValueSource::text(value, codePageUtf16Le), SQL_WCHAR);
}

BoundColumnDelivery NCharDataReader::boundDelivery(SQLSMALLINT cType) {
    if (cType != SQL_C_WCHAR || !deliversAsColumn() || !isServedAsText(record_) ||
        statement().conversion().wideCodePage != codePageUtf16Le) {
        return {};
    }
    return {deliverUtf16, this};
}

bool NCharDataReader::deliverUtf16(const void* source, const BaseOutString& output) {
    return static_cast<const NCharDataReader*>(source)->putKeptWhole<wideTerminator>(output);
}

// image, text and ntext

std::int32_t NTextDataReader::textCodePage() const {
    return codePageUtf16Le;
}

bool LongValueReader::cachesLongData() const {
    return fields_ != nullptr && fields_->longDataSink &&
           (fields_->cachedInEveryMode ||
            engineConnection().engineOptions.longDataCacheSize != TdsEngineOptions::longDataKeptInReply);
}

void LongValueReader::clearCached() {
    length_ = nullMarker;
    inReply_ = false;
    inSink_ = false;
    headTaken_ = false;
}

Status LongValueReader::readHeader(std::int64_t& length) {
    constexpr std::uint64_t timestampSize = 8;
    std::uint8_t pointerLength = 0;
    length = nullMarker;
    RETURN_IF_FAILED(reply().readByte(pointerLength));
    if (pointerLength == 0) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(reply().skipBytes(pointerLength + timestampSize));
    std::uint32_t wireLength = 0;
    RETURN_IF_FAILED(reply().readNumber(wireLength));
    if (wireLength > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return badLength(wireLength);
    }
    length = wireLength;
    return Status::Ok;
}

Status LongValueReader::skipValue() {
    clearCached();
    std::int64_t length = 0;
    RETURN_IF_FAILED(readHeader(length));
    return length == nullMarker ? Status::Ok : reply().skipBytes(static_cast<std::uint64_t>(length));
}

Status LongValueReader::readToCache() {
    clearCached();
    std::int64_t length = 0;
    RETURN_IF_FAILED(readHeader(length));
    length_ = length;
    if (length == nullMarker) {
        return Status::Ok;
    }
    if (!cachesLongData()) {
        inReply_ = true;
        return Status::Ok;
    }
    return copyIntoSink();
}

Status LongValueReader::copyIntoSink() {
    ZoTmpFileSink& sink = *fields_->longDataSink;
    const bool isUtf16 = content() == Content::Utf16;
    // An odd last byte of UTF-16 is no character; it is read and dropped.
    const std::uint64_t dropped = isUtf16 ? static_cast<std::uint64_t>(length_) & 1 : 0;
    std::uint64_t left = static_cast<std::uint64_t>(length_) - dropped;
    length_ = static_cast<std::int64_t>(left);
    RETURN_IF_FAILED(sink.prepareToCache());
    while (left != 0) {
        ByteSpan area;
        bool more = false;
        RETURN_IF_FAILED(sink.getData(area, more));
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, area.size()));
        if (isUtf16 && piece < left) {
            piece &= ~std::size_t{1};
        }
        if (piece == 0) {
            return fail(Error::General);
        }
        RETURN_IF_FAILED(reply().readBytes(area.first(piece)));
        left -= piece;
        RETURN_IF_FAILED(sink.dataWritten(piece, left != 0));
    }
    inSink_ = true;
    return reply().skipBytes(dropped);
}

Status LongValueReader::takeHeadFromReply() {
    const std::uint64_t length = static_cast<std::uint64_t>(length_);
    headLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(length, headSize));
    RETURN_IF_FAILED(reply().readBytes({head_.data(), headLength_}));
    inReply_ = false;
    return reply().skipBytes(length - headLength_);
}

Status LongValueReader::takeHeadFromSink() {
    SourceHandle source = openCachedValueSource(statement().streamPools(), *fields_->longDataSink);
    if (!source) {
        return Status::Failed;
    }
    headLength_ = 0;
    bool more = true;
    while (more && headLength_ < headSize) {
        std::size_t length = 0;
        RETURN_IF_FAILED(source->getData(ByteSpan(head_).subspan(headLength_), length, more));
        headLength_ += length;
    }
    return Status::Ok;
}

Status LongValueReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (length_ == nullMarker) {
        return deliverNull(cType, output);
    }
    if (!headTaken_) {
        if (inReply_) {
            RETURN_IF_FAILED(takeHeadFromReply());
        } else if (inSink_) {
            RETURN_IF_FAILED(takeHeadFromSink());
        }
        headTaken_ = true;
    }
    std::size_t usable = headLength_;
    if (content() == Content::Utf16) {
        usable &= ~std::size_t{1};
    }
    return deliverValue(cType, output, ByteView(head_).first(usable));
}

Status LongValueReader::deliverValue(SQLSMALLINT cType, const BaseOutString& output, ByteView value) const {
    const ValueSource source =
        content() == Content::Bytes ? ValueSource::binary(value) : ValueSource::text(value, textCodePage());
    return deliver(cType, output, source, handedSqlType());
}

SQLSMALLINT LongValueReader::handedSqlType() const {
    switch (content()) {
    case Content::Bytes:
        return SQL_BINARY;
    case Content::Text:
        return SQL_CHAR;
    case Content::Utf16:
        return SQL_WCHAR;
    }
    return SQL_BINARY;
}

Status LongValueReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    clearCached();
    std::uint16_t wireLength = 0;
    RETURN_IF_FAILED(reply().readNumber(wireLength));
    if (wireLength == ShortValueReader::nullLength) {
        return deliverNull(cType, output);
    }
    const bool isUtf16 = content() == Content::Utf16;
    const std::size_t kept = isUtf16 ? wireLength & ~1U : wireLength;
    std::vector<std::byte> value(kept);
    RETURN_IF_FAILED(reply().readBytes(value));
    RETURN_IF_FAILED(reply().skipBytes(wireLength - kept));
    length_ = static_cast<std::int64_t>(kept);

    const ConversionSettings& settings = statement().conversion();
    const bool ownForm =
        (content() == Content::Bytes && cType == SQL_C_BINARY) ||
        (content() == Content::Text && cType == SQL_C_CHAR && textCodePage() == settings.applicationCodePage) ||
        (isUtf16 && cType == SQL_C_WCHAR && settings.wideCodePage == codePageUtf16Le);
    if (ownForm) {
        const std::size_t terminator = content() == Content::Bytes ? 0 : (isUtf16 ? wideTerminator : narrowTerminator);
        if (kept + terminator <= output.capacity()) {
            output.setData(value, terminator);
            return Status::Ok;
        }
    }
    return deliverValue(cType, output, value);
}

Status LongValueReader::streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter) {
    if (!cachesLongData() && !inReply_) {
        // The statement passed the value by without reading it, so that it streams from its first byte; what is
        // known of it is the previous row's.
        clearCached();
        RETURN_IF_FAILED(readHeader(length_));
        inReply_ = length_ != nullMarker;
    }
    isNull = length_ == nullMarker;
    if (isNull) {
        return Status::Ok;
    }
    if (!inSink_ && !inReply_) {
        // The value has been taken from the reply already; it cannot be read twice.
        return fail(Error::InvalidDescriptorIndex);
    }
    DataObjectPools& pools = statement().streamPools();
    SourceHandle source = openSource(pools);
    if (!source) {
        return Status::Failed;
    }
    converter = makeConverter(pools, std::move(source), sink, cType);
    if (!converter) {
        return Status::Failed;
    }
    const bool isUtf16 = content() == Content::Utf16;
    converter->calculateSinkBytes(static_cast<std::uint64_t>(isUtf16 ? length_ & ~std::int64_t{1} : length_),
                                  std::nullopt);
    return Status::Ok;
}

SourceHandle LongValueReader::openSource(DataObjectPools& pools) {
    if (inSink_) {
        return openCachedValueSource(pools, *fields_->longDataSink);
    }
    SourceHandle source = openReplyValueSource(pools, statement().reader, static_cast<std::uint64_t>(length_),
                                               content() == Content::Utf16, false);
    if (source) {
        // The source owns the rest of the value now: what is not read it passes over when it goes back to its pool.
        inReply_ = false;
    }
    return source;
}

ConverterHandle LongValueReader::makeConverter(DataObjectPools& pools, SourceHandle source, ZoDataSink& sink,
                                               SQLSMALLINT cType) const {
    const ConversionSettings& settings = statement().conversion();
    if (content() == Content::Bytes) {
        BinaryType type = BinaryType::Bytes;
        if (cType == SQL_C_CHAR) {
            type = BinaryType::Hex;
        } else if (cType != SQL_C_BINARY) {
            type = settings.wideCodePage == codePageUtf16Le ? BinaryType::WideHex : BinaryType::Hex;
        }
        return pools.newBinaryConverter(std::move(source), SinkHandle(sink), type, type != BinaryType::Bytes);
    }
    std::int32_t target = 0;
    if (cType == SQL_C_CHAR) {
        target = settings.applicationCodePage;
    } else if (cType == SQL_C_WCHAR) {
        target = settings.wideCodePage;
    }
    if (target == 0) {
        return pools.newBinaryConverter(std::move(source), SinkHandle(sink), BinaryType::Bytes, false);
    }
    if (content() == Content::Utf16 && target == codePageUtf16Le && source->kind() == SourceKind::Driver) {
        ConverterHandle handle = pools.acquireConverter(ConverterKind::Driver);
        if (auto* utf16 = dynamic_cast<UTF16Converter*>(handle.get())) {
            const auto length = static_cast<std::uint64_t>(length_ & ~std::int64_t{1});
            if (failed(utf16->reset(std::move(source), length, SinkHandle(sink), true))) {
                return {};
            }
            return handle;
        }
    }
    return pools.newCharConverter(std::move(source), SinkHandle(sink), textCodePage(), target, true);
}

} // namespace vantorel
