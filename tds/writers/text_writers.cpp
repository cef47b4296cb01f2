/*
 * Turns a character or binary value of up to 8000 bytes into the bytes that go to the server. A
 * set call leaves `value_` and `length_` describing the result, which lies in the caller's memory
 * when its form already suits the server and in `own_` after a conversion. The row writer then
 * sends what these two fields describe, so memory that is pointed at has to outlive the write
 * unless `keepCopy` is called first. Inside a sql_variant the set calls are bypassed:
 * `writeAsVariant` takes the raw value from the variant writer, raises the limit and has the
 * header written once the length is known.
 */
#include "tds/writers/text_writers.h"

#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "support/text/hex.h"
#include "support/text/stepping.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/truncation.h"
#include "tds/types/wire_types.h"
#include "tds/writers/variant_writer.h"
#include "tds/writers/writer_support.h"

#include <algorithm>
#include <new>
#include <string>

namespace vantorel {
namespace {

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

// Marks NULL on the wire. It can't be mistaken for a real length, since values are cut to 8000
// bytes or less.
constexpr std::uint16_t nullShortLength = 0xFFFF;
// Counted in UTF-16 code units of two bytes: 8000 bytes hold 4000 of them.
constexpr std::size_t largestWideCount = shortValueLimit / 2;

/// A declared size that is positive and within the short form, or else the largest that it has.
std::size_t boundedSize(SQLLEN size, std::size_t largest) {
    // With a largest size of 8000, a size of 50 stays 50, while 0, a negative size and 9000 all
    // become 8000. The sign is tested before the cast, which would turn a negative size into a
    // huge one.
    return size > 0 && static_cast<std::size_t>(size) <= largest ? static_cast<std::size_t>(size) : largest;
}

/// The bytes of a column of a bulk load.
SQLLEN columnOctets(const SswpIRDRecord& column) {
    // The size in bytes is preferred; the column's length stands in when no positive one is given.
    return column.octetLength > 0 ? column.octetLength : column.length;
}

// A negative length gives an empty view instead of wrapping to a huge size in the cast.
ByteView valueBytes(const void* data, SQLLEN length) {
    return bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
}

} // namespace

// What the three share.

ShortValueDataWriter::ShortValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           std::uint16_t number, std::size_t limit)
    : DataWriter(statement, writer, number, nullLength), limit_(limit) {}

// False means that a real value follows and nothing has been pointed at yet. On true the old
// pointer is dropped, so that it can't outlast the buffer of an earlier value.
bool ShortValueDataWriter::takeIndicator(SQLLEN length) {
    if (!takeNullOrDefault(length, nullLength)) {
        return false;
    }
    value_ = nullptr;
    return true;
}

// Copies nothing: `value_` refers to the caller's memory afterwards. The length is set to NULL
// before the truncation report, so a report that fails doesn't leave the previous value's length
// behind.
Status ShortValueDataWriter::pointAt(const void* data, SQLLEN length, std::span<const std::byte> pad) {
    ByteView value = bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    length_ = nullLength;
    if (value.size() > limit_) {
        if (holdsMoreThanPad(value, limit_, pad)) {
            RETURN_IF_FAILED(reportParameterTruncation(statement_));
        }
        // Reached when the excess was mere padding or when the report let the cut pass. With a
        // limit of 10, a text of 13 bytes that ends in three blanks becomes 10 bytes without a
        // report.
        value = value.first(limit_);
    }
    value_ = value.data();
    length_ = static_cast<SQLLEN>(value.size());
    return Status::Ok;
}

// The buffer is kept for later values and is not resized. Whoever changes `limit_` must therefore
// reset `own_` first, or the span returned here would be longer than the allocation.
Status ShortValueDataWriter::ownBuffer(ByteSpan& room) {
    if (!own_) {
        // At least one byte is requested even for a limit of 0, and the non-throwing form lets a
        // lack of memory come back as a status.
        own_.reset(new (std::nothrow) std::byte[std::max<std::size_t>(limit_, 1)]);
        if (!own_) {
            return failOutOfMemory();
        }
    }
    room = ByteSpan(own_.get(), limit_);
    return Status::Ok;
}

// In a data file a length of 0 is an empty value and a negative one is NULL; neither has bytes to
// point at. Because positive lengths return false, the code after this call can rely on a length
// above 0.
bool ShortValueDataWriter::takeFieldIndicator(SQLLEN length) {
    if (length > 0) {
        return false;
    }
    length_ = length == 0 ? 0 : nullLength;
    value_ = nullptr;
    return true;
}

// The length stays NULL until the conversion has succeeded, so a failure doesn't leave an old
// length paired with a buffer that may be partly overwritten.
Status ShortValueDataWriter::convertIntoOwn(const void* data, SQLLEN length, std::optional<std::int32_t> textCodePage) {
    ByteSpan room;
    RETURN_IF_FAILED(ownBuffer(room));
    length_ = nullLength;
    const ValueTarget target = textCodePage ? ValueTarget::text(room, *textCodePage) : ValueTarget::binary(room);
    std::size_t written = 0;
    RETURN_IF_FAILED(statement_.convertParameter(number_, valueBytes(data, length), target, written));
    value_ = room.data();
    // UTF-16 is rounded down to whole code units: 7 bytes written count as 6. Other targets keep
    // the exact count.
    length_ = static_cast<SQLLEN>(textCodePage == utf16CodePage ? written & ~std::size_t{1} : written);
    return Status::Ok;
}

// Tries the plain ASCII copy first and falls back to the converter. Both paths end with `value_`
// at the start of the own buffer, and the length is NULL until one of them succeeds.
Status ShortValueDataWriter::convertFieldIntoOwn(const void* data, SQLLEN length, std::int32_t from, std::int32_t to,
                                                 CutBlanks blanks) {
    ByteSpan room;
    RETURN_IF_FAILED(ownBuffer(room));
    length_ = nullLength;
    // ASCII that fits needs no converter: each character keeps its value, and nothing is cut.
    if (const std::optional<std::size_t> copied = copyIfAscii(from, valueBytes(data, length), to, room)) {
        value_ = room.data();
        length_ = static_cast<SQLLEN>(*copied);
        return Status::Ok;
    }
    ConvertedText converted;
    RETURN_IF_FAILED(
        convertTextFixed(statement_.converters(), from, valueBytes(data, length), to, room, blanks, converted));
    // If the report returns success, the shortened text is kept and sent.
    if (converted.truncated) {
        RETURN_IF_FAILED(reportParameterTruncation(statement_));
    }
    value_ = room.data();
    length_ = static_cast<SQLLEN>(to == utf16CodePage ? converted.length & ~std::size_t{1} : converted.length);
    return Status::Ok;
}

// Makes the value independent of the caller's buffer. Nothing is done when it already lies in the
// own buffer, or when it is NULL or empty. The copy fits because the set calls have cut the length
// to `limit_`, which is the size of the buffer.
Status ShortValueDataWriter::keepCopy() {
    if (value_ == own_.get() || length_ <= 0) {
        return Status::Ok;
    }
    ByteSpan room;
    RETURN_IF_FAILED(ownBuffer(room));
    copyBytes(room.data(), value());
    value_ = room.data();
    return Status::Ok;
}

Status ShortValueDataWriter::writeRowValue() {
    // NULL and empty differ on the wire: NULL is 0xFFFF alone, an empty value is the length 0 with
    // no bytes after it.
    if (length_ < 0) {
        return writer_.appendNumber<std::uint16_t>(nullShortLength);
    }
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(static_cast<std::uint16_t>(length_)));
    return writer_.appendBytes(value());
}

// 8-bit text.

CharDataWriter::CharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                               SQLSMALLINT declaredType)
    : ShortValueDataWriter(statement, writer, number,
                           boundedSize(statement.parameterRecord(number).columnSize(), shortValueLimit)),
      serverCodePage_(serverTextCodePage(statement.engineConnection())), declaredType_(declaredType) {
    // The constructor for bulk load columns has no such step, as it works from a column record and
    // passes 0 as the parameter number.
    setParameterCodePage(statement.parameterRecord(number), serverCodePage_);
}

// The limit comes from the column's size in bytes, since a character may take more than one of
// them.
CharDataWriter::CharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column,
                               SQLSMALLINT declaredType)
    : ShortValueDataWriter(statement, writer, 0, boundedSize(columnOctets(column), shortValueLimit)),
      serverCodePage_(serverTextCodePage(statement.engineConnection())), declaredType_(declaredType) {}

Status CharDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeIndicator(length)) {
        return Status::Ok;
    }
    // Both conditions are needed to send the application's bytes as they are: a C type other than
    // SQL_C_CHAR isn't 8-bit text, and text in another code page would be read wrongly under the
    // server's collation.
    if (parameterRecord().getBoundCType() == SQL_C_CHAR &&
        statement_.conversion().applicationCodePage == serverCodePage_) {
        return pointAtText(data, length);
    }
    return convertIntoOwn(data, length, serverCodePage_);
}

Status CharDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/, std::int32_t codePage) {
    if (takeFieldIndicator(length)) {
        return Status::Ok;
    }
    // The code page given with the field decides here; the bound C type plays no part in a data
    // file.
    if (codePage == serverCodePage_) {
        return pointAtText(data, length);
    }
    return convertFieldIntoOwn(data, length, codePage, serverCodePage_, CutBlanks::Ignore);
}

// Adds to `pointAt` the care for characters of several bytes.
Status CharDataWriter::pointAtText(const void* data, SQLLEN length) {
    RETURN_IF_FAILED(pointAt(data, length, blankPad));
    // An unchanged length means that nothing was cut, so the search for a character boundary can
    // be skipped. If three-byte characters meet a limit of 5, the cut at 5 splits the second one
    // and the length goes back to 3.
    if (length <= length_) {
        return Status::Ok;
    }
    // The cut may have fallen inside a character of several bytes.
    ByteView kept = value();
    RETURN_IF_FAILED(cutToWholeCharacters(statement_.converters(), serverCodePage_, kept));
    length_ = static_cast<SQLLEN>(kept.size());
    return Status::Ok;
}

// The type byte, the size and the collation must go in this order. The declared size is the same
// `limit_` that values are cut to, so a value can't exceed its own declaration.
Status CharDataWriter::writeTypeInfo() {
    const bool variable = declaredType_ == SQL_VARCHAR || connection().engineOptions.bindCharAsVarchar;
    RETURN_IF_FAILED(writer_.appendByte(wire(variable ? TdsType::BigVarChar : TdsType::BigChar)));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(static_cast<std::uint16_t>(limit_)));
    return writer_.appendBytes(connection().server.collation);
}

Status CharDataWriter::writeAsVariant(VariantDataWriter& variant) {
    // Inside a variant the value may take up to 8000 bytes, whatever the parameter's size.
    limit_ = shortValueLimit;
    // The old buffer was sized for the parameter's limit. Dropping it makes `ownBuffer` allocate
    // for the larger one.
    own_.reset();
    const std::int32_t codePage = variant.textCodePage();
    if (codePage == serverCodePage_) {
        RETURN_IF_FAILED(pointAt(variant.value(), variant.length(), {}));
    } else {
        RETURN_IF_FAILED(
            convertFieldIntoOwn(variant.value(), variant.length(), codePage, serverCodePage_, CutBlanks::Count));
    }
    // The header contains the value's length, so it can be written only after the value has been
    // pointed at or converted.
    RETURN_IF_FAILED(variant.writeHeader(*this));
    RETURN_IF_FAILED(writer_.appendBytes(connection().server.collation));
    // The second property, the maximum length. Its 2 bytes and the 5 of the collation make up the
    // 7 property bytes that the variant writer announces for this type.
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(length_ > 0 ? shortValueLimit : 0));
    return writer_.appendBytes(value());
}

// UTF-16 text.

WCharDataWriter::WCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                                 SQLSMALLINT declaredType)
    : ShortValueDataWriter(statement, writer, number,
                           2 * boundedSize(statement.parameterRecord(number).columnSize(), largestWideCount)),
      declaredType_(declaredType) {
    setParameterCodePage(statement.parameterRecord(number), utf16CodePage);
}

// Here `column.length` counts code units, not bytes, and is doubled: a length of 50 gives a limit
// of 100 bytes. An unusable length gives 4000 units, or 8000 bytes.
WCharDataWriter::WCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column,
                                 SQLSMALLINT declaredType)
    : ShortValueDataWriter(statement, writer, 0, 2 * boundedSize(column.length, largestWideCount)),
      declaredType_(declaredType) {}

Status WCharDataWriter::pointAtUnits(const void* data, SQLLEN length) {
    // An odd last byte is half a code unit, which cannot be sent.
    RETURN_IF_FAILED(pointAt(data, length & ~SQLLEN{1}, widePad));
    // The limit is even, so a cut falls between code units but may still split a surrogate pair.
    // Take a limit of 4 bytes and a text of one plain unit followed by a pair, 6 bytes in total:
    // the cut keeps the plain unit and the leading surrogate, and the surrogate is then dropped,
    // which leaves 2 bytes.
    const bool cut = static_cast<std::size_t>(length) > limit_;
    if (cut && length_ >= 2 && isLeadSurrogate(loadLittleEndian<char16_t>(value_ + length_ - 2))) {
        // Half a surrogate pair would be a character that the text never had.
        length_ -= 2;
    }
    return Status::Ok;
}

Status WCharDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeIndicator(length)) {
        return Status::Ok;
    }
    // Wide text can be sent as it is only if the application's wide characters are UTF-16;
    // otherwise it is converted like other C types.
    if (parameterRecord().getBoundCType() == SQL_C_WCHAR && statement_.conversion().wideCodePage == utf16CodePage) {
        return pointAtUnits(data, length);
    }
    return convertIntoOwn(data, length, utf16CodePage);
}

Status WCharDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/, std::int32_t codePage) {
    if (takeFieldIndicator(length)) {
        return Status::Ok;
    }
    if (codePage == utf16CodePage) {
        return pointAtUnits(data, length);
    }
    return convertFieldIntoOwn(data, length, codePage, utf16CodePage, CutBlanks::Count);
}

Status WCharDataWriter::writeTypeInfo() {
    // The server takes the collation of national text from its own; the zeros are what it expects here.
    constexpr std::byte noCollation[5]{};
    // SQL_VARCHAR counts as variable too, because this writer also serves character data that is
    // sent as UTF-16.
    const bool variable =
        declaredType_ == SQL_WVARCHAR || declaredType_ == SQL_VARCHAR || connection().engineOptions.bindCharAsVarchar;
    RETURN_IF_FAILED(writer_.appendByte(wire(variable ? TdsType::NVarChar : TdsType::NChar)));
    // The variable type declares the full 8000 bytes whatever the parameter's size, while the
    // fixed type declares its own limit. Values are cut to `limit_` in both cases.
    RETURN_IF_FAILED(
        writer_.appendNumber<std::uint16_t>(static_cast<std::uint16_t>(variable ? shortValueLimit : limit_)));
    return writer_.appendBytes(noCollation);
}

// The source code page is the statement's wide one, whereas 8-bit text asks the variant for its
// code page. As there, the limit is raised and the buffer dropped before the value is taken, and
// the header waits for the length.
Status WCharDataWriter::writeAsVariant(VariantDataWriter& variant) {
    limit_ = shortValueLimit;
    own_.reset();
    const std::int32_t codePage = statement_.conversion().wideCodePage;
    if (codePage == utf16CodePage) {
        RETURN_IF_FAILED(pointAtUnits(variant.value(), variant.length()));
    } else {
        RETURN_IF_FAILED(
            convertFieldIntoOwn(variant.value(), variant.length(), codePage, utf16CodePage, CutBlanks::Count));
    }
    RETURN_IF_FAILED(variant.writeHeader(*this));
    // Inside a variant the server's collation is sent, not the zeros of the ordinary TYPE_INFO.
    RETURN_IF_FAILED(writer_.appendBytes(connection().server.collation));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(length_ > 0 ? shortValueLimit : 0));
    return writer_.appendBytes(value());
}

// Bytes.

BinaryDataWriter::BinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : ShortValueDataWriter(statement, writer, number,
                           boundedSize(statement.parameterRecord(number).columnSize(), shortValueLimit)) {}

BinaryDataWriter::BinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                   const SswpIRDRecord& column)
    : ShortValueDataWriter(statement, writer, 0, boundedSize(columnOctets(column), shortValueLimit)) {}

Status BinaryDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeIndicator(length)) {
        return Status::Ok;
    }
    // Bytes need no code page, so the C type alone decides whether they can be pointed at. Without
    // a code page the conversion targets plain bytes.
    if (parameterRecord().getBoundCType() == SQL_C_BINARY) {
        return pointAt(data, length, zeroPad);
    }
    return convertIntoOwn(data, length, std::nullopt);
}

Status BinaryDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                       std::int32_t codePage) {
    if (takeFieldIndicator(length)) {
        return Status::Ok;
    }
    if (codePage == 0) {
        return pointAt(data, length, zeroPad);
    }
    return decodeDigits(data, length, codePage == utf16CodePage);
}

// Two hexadecimal digits make one byte, so the result needs the own buffer and can't point at the
// field.
Status BinaryDataWriter::decodeDigits(const void* data, SQLLEN length, bool wide) {
    // `digits` counts characters, not bytes: a wide field of 24 bytes has 12. A stray last byte of
    // a wide field is lost in the division.
    std::size_t digits = static_cast<std::size_t>(length) / (wide ? 2 : 1);
    // With a limit of 4, those 12 digits would give 6 bytes; the cut is reported and the first 8
    // digits are decoded.
    if (dehexifiedSize(digits) > limit_) {
        RETURN_IF_FAILED(reportParameterTruncation(statement_));
        digits = 2 * limit_;
    }
    ByteSpan room;
    RETURN_IF_FAILED(ownBuffer(room));
    length_ = nullLength;
    // The span is narrowed to the exact decoded size because the value's length is taken from it
    // below.
    room = room.first(dehexifiedSize(digits));
    if (wide) {
        // The field need not be aligned for UTF-16.
        std::u16string text(digits, u'\0');
        copyBytes(text.data(), bytesOf(data, 2 * digits));
        RETURN_IF_FAILED(wideDehexify(room, text));
    } else {
        RETURN_IF_FAILED(dehexify(room, std::string_view(static_cast<const char*>(data), digits)));
    }
    value_ = room.data();
    length_ = static_cast<SQLLEN>(room.size());
    return Status::Ok;
}

// BIGVARBINARY has no collation, and the size declared is the largest one, not the parameter's
// limit.
Status BinaryDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::BigVarBinary)));
    return writer_.appendNumber<std::uint16_t>(shortValueLimit);
}

Status BinaryDataWriter::writeAsVariant(VariantDataWriter& variant) {
    limit_ = shortValueLimit;
    own_.reset();
    // The bytes are taken unconverted, and the empty pad means that excess zeros count as lost
    // data too.
    RETURN_IF_FAILED(pointAt(variant.value(), variant.length(), {}));
    RETURN_IF_FAILED(variant.writeHeader(*this));
    // The maximum length is the sole property here, which matches the 2 property bytes announced
    // in the header.
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(shortValueLimit));
    return writer_.appendBytes(value());
}

} // namespace vantorel
