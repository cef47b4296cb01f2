/*
 * Delivers the values of the current row into the application's buffers in the C type it asks for.
 * The general way leads from getColumnData over getQueryColumnData and deliverColumnValue to
 * ColumnDelivery, which hands LOBs in a store and XML to PieceDelivery. The direct way uses an
 * entry kept for the column, whose chosen decoder writes straight from the row. mapColumnCodePages
 * makes these entries for one description of the result, so their users check that it is still the
 * current one. Where a direct delivery declines, its caller takes the general way.
 */
#include "drda/query/column_values.h"

#include "drda/connection/connection.h"
#include "drda/query/column_description.h"
#include "drda/query/statement.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/ccsid_text.h"
#include "framework/convert/conversion_settings.h"
#include "framework/convert/data_types.h"
#include "framework/convert/messages.h"
#include "framework/fetch/fetch_plan.h"
#include "framework/fetch/messages.h"
#include "framework/params/bound_value.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"
#include "support/text/hex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace vantorel {

// A result of 0 means bytes without a code page, and the callers treat such a value as binary. The
// UTF-16 CCSIDs all give the big-endian page.
std::int32_t nrqTextCodePage(std::uint16_t ccsid) {
    if (ccsid == 0 || ccsid == binaryCcsid) {
        return 0;
    }
    if (isUtf16Ccsid(ccsid)) {
        return codePageUtf16Be;
    }
    return drdaCcsidToCodePage(ccsid, BlankMark::Plain);
}

namespace {

// Positions count characters from 0. In yyyy-mm-dd hh:mm:ss the blank is at 10 and the colons at
// 13 and 16; in hh:mm:ss the colons are at 2 and 5.
constexpr std::size_t timestampDateSeparator = 10;
constexpr std::size_t timestampHourSeparator = 13;
constexpr std::size_t timestampMinuteSeparator = 16;
constexpr std::size_t timeHourSeparator = 2;
constexpr std::size_t timeMinuteSeparator = 5;

// The name of the target's encoding goes between the two parts.
constexpr std::string_view declarationStart = "<?xml version=\"1.0\" encoding=\"";
constexpr std::string_view declarationEnd = "\" ?>";

/// The code page into which a piece of text of the C type goes; 0 for bytes.
std::int32_t targetCodePageOf(const BaseStatement& statement, SQLSMALLINT cType) {
    const ConversionSettings& settings = statement.conversionSettings();
    switch (cType) {
    case SQL_C_CHAR:
        return settings.applicationCodePage;
    case SQL_C_WCHAR:
        return settings.wideCodePage == codePageUtf8 ? codePageUtf8 : codePageUtf16;
    default:
        return 0;
    }
}

// Bytes on either side rule out a conversion. Windows-1252 text goes to a Latin-1 application as
// it is; the opposite direction is converted.
bool needsConversion(std::int32_t from, std::int32_t to) {
    return from != 0 && to != 0 && from != to && !(to == codePageLatin1 && from == codePageWindows1252);
}

// Bytes get no terminator, UTF-16 text gets two zero bytes, and text of other code pages gets one.
std::size_t terminatorOf(std::int32_t codePage) {
    if (codePage == 0) {
        return 0;
    }
    return isUtf16CodePage(codePage) ? 2 : 1;
}

/// The bytes of a value in memory; graphic lengths count characters.
ByteView memoryValue(const DrdaDescriptor& column) {
    // A VARGRAPHIC value of length 5 takes 10 bytes. The result is cut to what the buffer holds,
    // so a length beyond it cannot lead the reader outside.
    std::uint64_t length = column.valueLength;
    const SqldaType type = sqldaTypeOf(column.sqlType);
    if (type == SqldaType::VarGraphic || type == SqldaType::Graphic || type == SqldaType::LongVarGraphic) {
        length *= 2;
    }
    const ByteView buffered = column.bufferedValue();
    return buffered.first(static_cast<std::size_t>(std::min<std::uint64_t>(length, buffered.size())));
}

/// Delivers the value of a column in a store (a LOB) or an XML value piece by piece, in constant memory. The
/// descriptor's read position counts the bytes of the output already delivered, the XML declaration included.
class PieceDelivery {
public:
    PieceDelivery(NRQStatement& statement, SQLUSMALLINT number, DrdaDescriptor& column, SQLSMALLINT cType,
                  const BaseOutString& output)
        : statement_(statement), number_(number), column_(column), cType_(cType), output_(output) {}

    Status run();

private:
    // Counts the value alone, without the XML declaration, which deliverRaw adds itself.
    std::uint64_t valueLength() const { return column_.inStore ? column_.storeLength : memoryValue(column_).size(); }
    Status readValue(std::uint64_t offset, ByteSpan bytes) const;
    Status prepareDeclaration();
    Status deliverRaw(std::size_t usable, std::size_t terminator);
    Status deliverHex(std::size_t capacity, bool wideDigits);
    Status deliverConverted(std::int32_t from, std::int32_t to);
    void reportCut(std::uint64_t delivered, std::uint64_t total) const;
    bool wideIsUtf16() const { return statement_.conversionSettings().wideCodePage != codePageUtf8; }

    NRQStatement& statement_;
    const SQLUSMALLINT number_;
    DrdaDescriptor& column_;
    const SQLSMALLINT cType_;
    const BaseOutString& output_;
    /// The declaration of an XML value given as text, in the target's code page.
    std::vector<std::byte> declaration_;
};

// The caller keeps the offset and the size within valueLength: a span taken beyond the end of a
// value in memory is undefined.
Status PieceDelivery::readValue(std::uint64_t offset, ByteSpan bytes) const {
    if (column_.inStore && column_.store != nullptr) {
        return column_.store->read(offset, bytes);
    }
    const ByteView value = memoryValue(column_);
    copyBytes(bytes.data(), value.subspan(static_cast<std::size_t>(offset), bytes.size()));
    return Status::Ok;
}

// Built anew for each piece, because a PieceDelivery lives for one call. The read position on the
// descriptor is measured against its size, so it carries over correctly while the C type, and with
// it that size, stays the same.
Status PieceDelivery::prepareDeclaration() {
    const std::int32_t target = cType_ == SQL_C_BINARY ? codePageUtf8 : targetCodePageOf(statement_, cType_);
    std::string text;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        text.append(declarationStart);
        text.append(ucnvIANAidToICUnameExport(target));
        text.append(declarationEnd);
    }));
    // The declaration's text is ASCII and therefore UTF-8 already; other targets need it
    // transcoded.
    if (cType_ == SQL_C_BINARY || target == codePageUtf8) {
        const ByteView bytes = bytesOf(std::string_view(text));
        return catchOutOfMemory([&] { declaration_.assign(bytes.begin(), bytes.end()); });
    }
    std::string converted;
    RETURN_IF_FAILED(statement_.nrq().readBuffer.text().transcode(bytesOf(std::string_view(text)), utf8Ccsid,
                                                                  drdaCodePageToCcsid(target), converted));
    const ByteView bytes = bytesOf(std::string_view(converted));
    return catchOutOfMemory([&] { declaration_.assign(bytes.begin(), bytes.end()); });
}

void PieceDelivery::reportCut(std::uint64_t delivered, std::uint64_t total) const {
    if (delivered < total) {
        // Always announced: the framework takes the warning back where SQL_ATTR_MAX_LENGTH ended the value.
        warn(Error::DataTruncated, FetchMessage::LongColumnCut, number_);
    }
}

// With a declaration of 40 bytes, a value of 100 and 60 usable bytes, the first piece takes the
// declaration and 20 bytes of the value. The second starts at position 60, value offset 20, and
// the third delivers the last 20 bytes.
Status PieceDelivery::deliverRaw(std::size_t usable, std::size_t terminator) {
    const std::uint64_t total = declaration_.size() + valueLength();
    std::uint64_t& position = column_.storeReadPosition;
    // The position is limited to the total first, as the unsigned subtraction would wrap if it lay
    // beyond.
    const std::uint64_t remaining = total - std::min(position, total);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(usable, remaining));
    std::byte* const buffer = output_.buffer();
    if (buffer != nullptr && count != 0) {
        std::size_t written = 0;
        if (position < declaration_.size()) {
            written = std::min<std::size_t>(count, declaration_.size() - static_cast<std::size_t>(position));
            std::memcpy(buffer, declaration_.data() + position, written);
        }
        if (written < count) {
            // The position includes the declaration, so its size is taken off to get the offset in
            // the value. In a piece that begins inside the declaration, `written` brings the
            // offset to 0.
            const std::uint64_t valueOffset = position + written - declaration_.size();
            RETURN_IF_FAILED(readValue(valueOffset, ByteSpan(buffer + written, count - written)));
        }
    }
    // `usable` has left room for the terminator already; the test covers buffers too small for
    // that.
    if (buffer != nullptr && terminator != 0 && count + terminator <= output_.capacity()) {
        std::memset(buffer + count, 0, terminator);
    }
    // ODBC reports what was left before this piece and not what the piece delivered, so the length
    // is set before the position moves on.
    output_.setLength(static_cast<SQLLEN>(remaining));
    position += count;
    reportCut(position, total);
    return Status::Ok;
}

// Here the read position counts bytes of the value, not digits of the output: each byte becomes
// two digits, and the declaration is not involved.
Status PieceDelivery::deliverHex(std::size_t capacity, bool wideDigits) {
    const std::uint64_t total = valueLength();
    std::uint64_t& position = column_.storeReadPosition;
    const std::uint64_t remaining = total - std::min(position, total);
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(nrqHexPieceBytes(capacity, wideDigits, column_.inStore), remaining));
    // The digits are made from a copy of just this piece, so the memory needed follows the
    // application's buffer and not the size of the LOB.
    std::vector<std::byte> bytes;
    RETURN_IF_FAILED(catchOutOfMemory([&] { bytes.resize(count); }));
    RETURN_IF_FAILED(readValue(position, bytes));
    std::byte* const buffer = output_.buffer();
    const std::size_t unit = wideDigits ? 2 : 1;
    const std::size_t textBytes = count * 2 * unit;
    if (buffer != nullptr) {
        if (wideDigits) {
            // The application's buffer need not be aligned for 16-bit characters, so the digits
            // are formed apart and copied as bytes.
            std::vector<char16_t> digits;
            RETURN_IF_FAILED(catchOutOfMemory([&] { digits.resize(count * 2); }));
            wideHexify(digits, bytes);
            std::memcpy(buffer, digits.data(), textBytes);
        } else {
            hexify(std::span(reinterpret_cast<char*>(buffer), textBytes), bytes);
        }
        if (textBytes + unit <= output_.capacity()) {
            std::memset(buffer + textBytes, 0, unit);
        }
    }
    // Ten bytes left are reported as 20 for narrow digits and as 40 for wide ones.
    output_.setLength(static_cast<SQLLEN>(remaining * 2 * unit));
    position += count;
    reportCut(position, total);
    return Status::Ok;
}

// The total length in the target's code page is not known beforehand, so the converter's report of
// what remains decides the length and whether the value was cut.
Status PieceDelivery::deliverConverted(std::int32_t from, std::int32_t to) {
    std::uint64_t& position = column_.storeReadPosition;
    const std::size_t terminator = terminatorOf(to);
    // The declaration goes first, whole pieces of it while it does not fit.
    if (position < declaration_.size()) {
        const std::size_t usable = nrqUsableCapacity(output_.capacity(), cType_, wideIsUtf16());
        const std::size_t left = declaration_.size() - static_cast<std::size_t>(position);
        if (left > usable) {
            if (output_.buffer() != nullptr) {
                std::memcpy(output_.buffer(), declaration_.data() + position, usable);
                if (usable + terminator <= output_.capacity()) {
                    std::memset(output_.buffer() + usable, 0, terminator);
                }
            }
            position += usable;
            // How long the value is after its conversion is not known while the declaration is
            // still going out.
            output_.setLength(SQLLEN{SQL_NO_TOTAL});
            warn(Error::DataTruncated, FetchMessage::LongColumnCut, number_);
            return Status::Ok;
        }
    }
    // The converter stays on the descriptor between calls, so that the next piece goes on where
    // this one ended. A value read from position 0 gets a new one, over the store or over the
    // value in memory.
    if (position == 0 || column_.storeConverter == nullptr) {
        RETURN_IF_FAILED(catchOutOfMemory([&] {
            column_.storeConverter =
                column_.inStore && column_.store != nullptr
                    ? std::make_unique<ZoBlkTmpFileConverter>(*column_.store, column_.storeLength, from, to)
                    : std::make_unique<ZoBlkTmpFileConverter>(memoryValue(column_), from, to);
        }));
        RETURN_IF_FAILED(column_.storeConverter->reset(valueLength()));
        column_.storeConverter->setReportMode(
            static_cast<ReportCodePageErrors>(statement_.connection().options.reportCodePageConversionErrors));
    }
    // The rest of the declaration shares the buffer with the first converted text. It fits, as a
    // longer rest has returned above.
    std::size_t head = 0;
    if (position < declaration_.size()) {
        head = declaration_.size() - static_cast<std::size_t>(position);
        if (output_.buffer() != nullptr) {
            std::memcpy(output_.buffer(), declaration_.data() + position, head);
        }
        position = declaration_.size();
    }
    const ByteSpan room = output_.buffer() != nullptr ? output_.bytes().subspan(head) : ByteSpan{};
    std::size_t written = 0;
    std::optional<std::uint64_t> remaining;
    // Marks where the converter's own diagnostics begin, so that a truncation it reports itself
    // can be recognised below.
    const ErrorMark mark;
    RETURN_IF_FAILED(column_.storeConverter->convert(room, TextTermination::Terminated, written, remaining));
    position += written;
    if (remaining && *remaining == 0) {
        output_.setLength(head + written);
        return Status::Ok;
    }
    // With 10 bytes of declaration, 50 converted and 40 remaining, 100 is reported. Without a
    // known remainder the application gets SQL_NO_TOTAL.
    output_.setLength(remaining ? static_cast<SQLLEN>(head + written + *remaining) : SQLLEN{SQL_NO_TOTAL});
    // A cut is to be announced once, so the warning is added only if the converter has not given
    // one.
    bool warned = false;
    for (const ErrorPtr& record : mark.since()) {
        warned = warned || record->sqlState() == sqlStateOf(Error::DataTruncated);
    }
    if (!warned) {
        warn(Error::DataTruncated, FetchMessage::LongColumnCut, number_);
    }
    return Status::Ok;
}

// Chooses among three ways: hexadecimal digits for bytes read as text, conversion where the code
// pages differ, and a plain copy otherwise. XML gets a declaration first unless the connection
// describes it as SQL_LONGVARBINARY.
Status PieceDelivery::run() {
    const bool xml = column_.typeInfo().is(fdocaXml);
    const std::int16_t xmlDescribeType = statement_.nrq().nrq.xmlDescribeType;
    const std::int32_t source = statement_.columnTextCodePage(number_, column_.ccsid);
    if (xml && xmlDescribeType != SQL_LONGVARBINARY) {
        RETURN_IF_FAILED(prepareDeclaration());
        // For SQL_C_BINARY the target is 0, so needsConversion refuses and the XML value is copied
        // as it lies behind its declaration.
        const std::int32_t target = cType_ == SQL_C_BINARY ? 0 : targetCodePageOf(statement_, cType_);
        if (needsConversion(source, target)) {
            return deliverConverted(source, target);
        }
        return deliverRaw(nrqUsableCapacity(output_.capacity(), cType_, wideIsUtf16()), terminatorOf(target));
    }
    // XML that comes this far is described as binary, so it counts as bytes even if it has a code
    // page.
    const bool binary = xml || source == 0;
    if (binary && isTextCType(cType_)) {
        return deliverHex(output_.capacity(), cType_ == SQL_C_WCHAR && wideIsUtf16());
    }
    const std::int32_t target = targetCodePageOf(statement_, cType_);
    if (!binary && needsConversion(source, target)) {
        return deliverConverted(source, target);
    }
    return deliverRaw(nrqUsableCapacity(output_.capacity(), cType_, wideIsUtf16()), terminatorOf(target));
}

/// One column of the current row into the application's buffer.
class ColumnDelivery {
public:
    ColumnDelivery(NRQStatement& statement, SQLUSMALLINT number, DrdaDescriptor& column, SQLSMALLINT cType,
                   BaseOutString& output)
        : statement_(statement), number_(number), column_(column), cType_(cType), output_(output) {}

    Status run();

private:
    Status convert(const ValueSource& source) { return statement_.convertColumnToC(number_, cType_, output_, source); }
    Status deliverNumber();
    Status deliverDecimal();
    Status deliverDecfloat();
    Status deliverTimestamp();
    Status deliverTime();
    Status deliverText();
    std::size_t deliveredCharacters(std::size_t unit) const;

    NRQStatement& statement_;
    const SQLUSMALLINT number_;
    DrdaDescriptor& column_;
    // Not const: deliverText replaces it when character data is read as binary.
    SQLSMALLINT cType_;
    BaseOutString& output_;
};

// The value lies in the buffer in the machine's own form. It is copied out because the buffer need
// not be aligned for it. A C type of the same form is set directly, and the others go through the
// framework's conversion.
Status ColumnDelivery::deliverNumber() {
    const ByteView value = column_.bufferedValue();
    switch (fdocaPlainCode(column_.drdaType)) {
    case fdocaCode(FdocaType::Integer): {
        std::int32_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        if (cType_ == SQL_C_SLONG || cType_ == SQL_C_LONG) {
            output_.setFixed(number);
            return Status::Ok;
        }
        if (cType_ == SQL_C_ULONG) {
            // Without this test a negative number would turn into a large unsigned one.
            if (number < 0) {
                return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
            }
            output_.setFixed(static_cast<SQLUINTEGER>(number));
            return Status::Ok;
        }
        return convert(ValueSource::of(number));
    }
    case fdocaCode(FdocaType::SmallInt): {
        std::int16_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        if (cType_ == SQL_C_SSHORT || cType_ == SQL_C_SHORT) {
            output_.setFixed(number);
            return Status::Ok;
        }
        return convert(ValueSource::of(number));
    }
    case fdocaCode(FdocaType::Float8): {
        double number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        if (cType_ == SQL_C_DOUBLE) {
            output_.setFixed(number);
            return Status::Ok;
        }
        return convert(ValueSource::of(number));
    }
    case fdocaCode(FdocaType::Float4): {
        float number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        return convert(ValueSource::of(number));
    }
    // Of the types that `run` sends here, only the 8-byte integer is left. The copy is limited to
    // the value's size, so a shorter one leaves the remaining bytes zero.
    default: {
        std::int64_t number = 0;
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
        return convert(ValueSource::of(number));
    }
    }
}

// Packed and zoned fields are both brought into a digit record, from which the framework makes the
// C type. Digits that cannot be read give an invalid character value.
Status ColumnDelivery::deliverDecimal() {
    DecimalDigitRecord digits;
    const ByteView value = memoryValue(column_);
    bool read = false;
    if (fdocaPlainCode(column_.drdaType) == fdocaCode(FdocaType::Zoned)) {
        CharacterConverter* const converter = statement_.characterConverter();
        if (converter == nullptr) {
            return Status::Failed;
        }
        // The reading rewrites the sign's zone, so it reads a copy; a field of more digits than a record holds
        // cannot be read.
        std::array<std::byte, DecimalDigitRecord::maxDigits> zoned;
        // A longer field leaves `read` false and ends in the error below, so the copy cannot
        // overrun the array.
        if (value.size() <= zoned.size()) {
            std::ranges::copy(value, zoned.begin());
            read = drdaZonedToDigits(digits, ByteSpan(zoned.data(), value.size()), column_.scale, column_.ccsid,
                                     *converter);
        }
    } else {
        read = drdaPackedToDigits(digits, value, column_.scale);
    }
    if (!read) {
        return fail(Error::InvalidCharacterValue);
    }
    return convert(ValueSource::of(digits));
}

// Text and binary floating point are made straight from the DECFLOAT. Other C types go through a
// digit record, and a value that does not fit one is out of range.
Status ColumnDelivery::deliverDecfloat() {
    const ByteView value = memoryValue(column_);
    switch (cType_) {
    case SQL_C_CHAR:
        // If the text is not written, the digit record below is tried, and the framework's
        // conversion deals with the buffer.
        if (drdaDecfloatToText(output_, value) == DecfloatText::Written) {
            return Status::Ok;
        }
        break;
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT:
        drdaDecfloatToBinary(output_, value, cType_ == SQL_C_DOUBLE);
        return Status::Ok;
    default:
        break;
    }
    DecimalDigitRecord digits;
    if (!drdaDecfloatToDigits(digits, value)) {
        return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
    }
    return convert(ValueSource::of(digits));
}

// The reported length may be that of the whole value, so it is limited to what the buffer can
// hold. With 20 bytes, a 26-character text counts as 19 narrow characters, or as 18 / 2 = 9 wide
// ones. A negative length, such as SQL_NO_TOTAL, stands for a full buffer.
std::size_t ColumnDelivery::deliveredCharacters(std::size_t unit) const {
    const SQLLEN reported = output_.getLengthAt(0);
    const std::size_t usable = nrqUsableCapacity(output_.capacity(), cType_, unit == 2);
    const std::size_t length =
        reported < 0 ? usable : std::min<std::size_t>(static_cast<std::size_t>(reported), usable);
    return length / unit;
}

Status ColumnDelivery::deliverTimestamp() {
    ByteView value = memoryValue(column_);
    const bool zoned = fdocaPlainCode(column_.drdaType) == fdocaCode(FdocaType::TimestampWithZone);
    // The zone is cut off before the conversion, where the application takes the value as a timestamp.
    if (zoned && statement_.nrq().nrq.fetchTimestampWithZoneAsTimestamp && value.size() > timestampZoneCharacters) {
        value = value.first(value.size() - timestampZoneCharacters);
    }
    // The separators' positions count from the start of the value, so only its first piece can be
    // rewritten afterwards.
    const bool firstPiece = statement_.reading.piece.offset == 0;
    RETURN_IF_FAILED(convert(ValueSource::text(value, codePageWindows1252)));
    if (statement_.nrq().nrq.nativeTimestampFormat && isTextCType(cType_) && firstPiece &&
        output_.buffer() != nullptr) {
        const std::size_t unit =
            cType_ == SQL_C_WCHAR && statement_.conversionSettings().wideCodePage != codePageUtf8 ? 2 : 1;
        nrqApplyNativeDateTimeForm(output_.buffer(), deliveredCharacters(unit), unit, true);
    }
    return Status::Ok;
}

// The time comes from the buffer as a SQL_TIME_STRUCT and becomes text in the framework's
// conversion, so the server's own separators have to be put in afterwards.
Status ColumnDelivery::deliverTime() {
    const bool firstPiece = statement_.reading.piece.offset == 0;
    SQL_TIME_STRUCT time{};
    const ByteView value = column_.bufferedValue();
    // A value shorter than the structure leaves the fields behind it zero.
    std::memcpy(&time, value.data(), std::min(value.size(), sizeof time));
    RETURN_IF_FAILED(convert(ValueSource::of(time)));
    if (statement_.nrq().nrq.nativeTimestampFormat && isTextCType(cType_) && firstPiece &&
        output_.buffer() != nullptr) {
        const std::size_t unit =
            cType_ == SQL_C_WCHAR && statement_.conversionSettings().wideCodePage != codePageUtf8 ? 2 : 1;
        nrqApplyNativeDateTimeForm(output_.buffer(), deliveredCharacters(unit), unit, false);
    }
    return Status::Ok;
}

Status ColumnDelivery::deliverText() {
    const std::int32_t page = statement_.columnTextCodePage(number_, column_.ccsid);
    const ByteView value = memoryValue(column_);
    // Data without a code page goes as bytes, and the framework decides how the C type shows them.
    if (page == 0) {
        return convert(ValueSource::binary(value));
    }
    // Character data read as binary arrives in the application's code page, unless it is UTF-16.
    if (cType_ == SQL_C_BINARY && !isUtf16Ccsid(column_.ccsid)) {
        cType_ = cTypeUnterminatedChar;
    }
    return convert(ValueSource::text(value, page));
}

// NULL comes first, as there is no value to look at then. A locator is exchanged for its value
// before the store is tested, since that value may itself lie in the store.
Status ColumnDelivery::run() {
    if (column_.isNull) {
        return output_.setNull(terminatorSizeOfCType(statement_.connection(), cType_));
    }
    const FdocaTypeInfo& info = column_.typeInfo();
    if (info.is(fdocaLocator)) {
        RETURN_IF_FAILED(column_.fetchLocatorValue(statement_.session(), false));
    }
    // XML takes the piecewise way even when it is in memory, because of its declaration.
    if (info.is(fdocaXml) || column_.inStore) {
        return PieceDelivery(statement_, number_, column_, cType_, output_).run();
    }
    switch (fdocaPlainCode(column_.drdaType)) {
    case fdocaCode(FdocaType::Integer):
    case fdocaCode(FdocaType::SmallInt):
    case fdocaCode(FdocaType::Integer8):
    case fdocaCode(FdocaType::Float8):
    case fdocaCode(FdocaType::Float4):
        return deliverNumber();
    case fdocaCode(FdocaType::Decimal):
    case fdocaCode(FdocaType::Zoned):
        return deliverDecimal();
    case fdocaCode(FdocaType::Decfloat):
        return deliverDecfloat();
    case fdocaCode(FdocaType::Date):
        // The source points at the structure in the descriptor's buffer without a copy, so the
        // buffer must stay as it is until the conversion returns.
        return convert(ValueSource{ValueKind::Date, column_.valueBuffer.data(), sizeof(SQL_DATE_STRUCT), 0});
    case fdocaCode(FdocaType::Time):
        return deliverTime();
    case fdocaCode(FdocaType::Timestamp):
    case fdocaCode(FdocaType::TimestampWithZone):
        return deliverTimestamp();
    default:
        return deliverText();
    }
}

} // namespace

// What remains for data once the terminator has its place: of 20 bytes, 19 for narrow text, 18 for
// UTF-16 and the whole 20 for binary. Buffers too small for both give 0.
std::size_t nrqUsableCapacity(std::size_t capacity, SQLSMALLINT cType, bool wideIsUtf16) {
    switch (cType) {
    case SQL_C_CHAR:
        return capacity >= 1 ? capacity - 1 : 0;
    case SQL_C_WCHAR:
        if (wideIsUtf16) {
            return capacity >= 3 ? capacity - 2 : 0;
        }
        return capacity >= 1 ? capacity - 1 : 0;
    default:
        return capacity;
    }
}

std::size_t nrqHexPieceBytes(std::size_t capacity, bool wideDigits, bool fromStore) {
    // The arithmetic is signed, so a tiny buffer gives a negative count, which becomes 0 here;
    // unsigned it would wrap to a huge one.
    const auto positive = [](std::ptrdiff_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; };
    const auto room = static_cast<std::ptrdiff_t>(capacity);
    if (wideDigits) {
        // A byte takes four bytes as wide digits. A buffer of 20 gives 20 / 4 - 2 = 3 bytes of the
        // value, that is 12 bytes of digits with room left for the terminator.
        return positive(room / 4 - 2);
    }
    // The two differ for odd sizes: 21 bytes give 21 / 2 - 1 = 9 from a store, and (21 - 1) / 2 =
    // 10 from memory, whose 20 digits and terminator fill the buffer exactly.
    return fromStore ? positive(room / 2 - 1) : positive((room - 1) / 2);
}

// Turns yyyy-mm-dd hh:mm:ss into yyyy-mm-dd-hh.mm.ss, and hh:mm:ss into hh.mm.ss. It works in
// place, as the text keeps its length.
void nrqApplyNativeDateTimeForm(std::byte* buffer, std::size_t delivered, std::size_t unit, bool timestamp) {
    const auto put = [&](std::size_t position, char character) {
        // Positions behind the delivered characters are skipped, so a cut value is not written
        // beyond its end and its terminator stays.
        if (position < delivered) {
            // Only the first byte of a character is written. In little-endian UTF-16 that is the
            // one that differs between ASCII characters; the second is zero already.
            buffer[position * unit] = static_cast<std::byte>(character);
        }
    };
    if (timestamp) {
        put(timestampDateSeparator, '-');
        put(timestampHourSeparator, '.');
        put(timestampMinuteSeparator, '.');
    } else {
        put(timeHourSeparator, '.');
        put(timeMinuteSeparator, '.');
    }
}

std::int32_t nrqColumnsDataType(std::int32_t serverType, std::optional<std::int32_t> decimalDigits,
                                std::uint16_t sqlamLevel, std::int16_t xmlDescribeType) {
    constexpr std::uint16_t firstNanosecondLevel = 10;
    constexpr std::int32_t largestTimestampScale = 9;
    switch (serverType) {
    case SQL_TYPE_TIMESTAMP:
        // Only the low 16 bits of the digits count as the scale. From level 10 on, a scale above 9
        // is given as SQL_VARCHAR, as nrqColumnShape describes such a result column.
        return sqlamLevel >= firstNanosecondLevel && decimalDigits && (*decimalDigits & 0xFFFF) > largestTimestampScale
                   ? SQL_VARCHAR
                   : SQL_TYPE_TIMESTAMP;
    case -370:
        return xmlDescribeType;
    case -360:
        return SQL_DOUBLE;
    case -350:
    case -97:
        return SQL_WLONGVARCHAR;
    case -99:
        return SQL_LONGVARCHAR;
    case -98:
        return SQL_LONGVARBINARY;
    case -96:
        return SQL_WVARCHAR;
    case -95:
        return SQL_WCHAR;
    default:
        return serverType;
    }
}

namespace {

/// The SQLColumns columns that the catalog procedure's row gives in the server's terms.
enum class ColumnsColumn : SQLUSMALLINT {
    // These are ODBC's column numbers, which count from 1; columnsFixup takes 1 off to find the
    // descriptor.
    DataType = 5,
    TypeName = 6,
    ColumnSize = 7,
    BufferLength = 8,
    DecimalDigits = 9,
    CharOctetLength = 16,
};

// Reads the two integer types of these columns. A missing descriptor, a NULL or a value of another
// type gives nothing, which the fix-ups turn into NULL or leave out of their computation.
std::optional<std::int32_t> integerOf(const DrdaDescriptor* column) {
    if (column == nullptr || column->isNull) {
        return std::nullopt;
    }
    const ByteView value = column->bufferedValue();
    switch (fdocaPlainCode(column->drdaType)) {
    case fdocaCode(FdocaType::SmallInt): {
        std::int16_t number = 0;
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
        return number;
    }
    case fdocaCode(FdocaType::Integer): {
        std::int32_t number = 0;
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
        return number;
    }
    default:
        return std::nullopt;
    }
}

bool isCharacterType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

/// The value of a column of an SQLColumns row that the catalog procedure gives in the server's terms, computed from
/// the row as the server sent it; nothing for the columns that go as they are.
/// A fixed SQLColumns value: a number, or NULL.
struct FixedValue {
    bool isNull = true;
    std::int32_t number = 0;
};

// A number that the server did not give becomes NULL, not zero.
FixedValue fixedOf(std::optional<std::int32_t> value) {
    return value ? FixedValue{false, *value} : FixedValue{};
}

// There are three outcomes: no result sends the server's value out as it is, a result with
// `isNull` gives NULL, and otherwise the number replaces the value. It reads several columns of
// the row, so these must be decoded before the call.
std::optional<FixedValue> columnsFixup(NRQStatement& statement, DrdaResultSetRequest& results, SQLUSMALLINT column) {
    const auto value = [&](ColumnsColumn which) {
        return integerOf(results.columns.at(static_cast<std::size_t>(which) - 1));
    };
    const NrqConnection& connection = statement.nrq();
    const std::uint16_t level = connection.communication.sqlamLevel;
    const std::optional<std::int32_t> digits = value(ColumnsColumn::DecimalDigits);
    std::uint16_t named = 0;
    if (const DrdaDescriptor* name = results.columns.at(static_cast<std::size_t>(ColumnsColumn::TypeName) - 1);
        name != nullptr && !name->isNull) {
        // The type is found by its name in the row; when that is NULL, `named` stays 0.
        named = drdaSqlTypeForTypeName(charsOf(memoryValue(*name)));
    }
    const SqldaType namedType = sqldaTypeOf(named);
    const bool xml = namedType == SqldaType::Xml;
    const auto xmlSize = [&] {
        // The sizes of an XML column come from the type-information row and not from the server's
        // row.
        return FixedValue{
            false, connection.findTypeInfoRow(sqldaCode(SqldaType::Xml, true), 0, false, true, level).columnSize};
    };
    switch (static_cast<ColumnsColumn>(column)) {
    case ColumnsColumn::DataType: {
        const std::optional<std::int32_t> type = value(ColumnsColumn::DataType);
        if (!type) {
            return FixedValue{};
        }
        return FixedValue{false, nrqColumnsDataType(*type, digits, level, connection.nrq.xmlDescribeType)};
    }
    case ColumnsColumn::ColumnSize: {
        if (xml) {
            return xmlSize();
        }
        std::optional<std::int32_t> size = value(ColumnsColumn::ColumnSize);
        // The range test relies on the three graphic types lying next to each other in SqldaType;
        // DBCLOB lies apart. Their size is halved, from 200 to 100 for example, to count
        // characters.
        const bool graphic = (namedType >= SqldaType::VarGraphic && namedType <= SqldaType::LongVarGraphic) ||
                             namedType == SqldaType::Dbclob;
        if (size && graphic) {
            *size /= 2;
        }
        return fixedOf(size);
    }
    case ColumnsColumn::BufferLength:
        if (xml) {
            return xmlSize();
        }
        return std::nullopt;
    case ColumnsColumn::CharOctetLength: {
        if (xml) {
            return xmlSize();
        }
        SQLSMALLINT type = connection.findTypeInfoRow(named, 0, false, true, level).sqlType;
        std::optional<std::int32_t> octets = value(ColumnsColumn::CharOctetLength);
        // The same rule as for the data type: a timestamp given as SQL_VARCHAR needs the octet
        // length of text.
        if (type == SQL_TYPE_TIMESTAMP && level >= 10 && digits && *digits > 9) {
            type = SQL_VARCHAR;
        }
        // Computed by the rule that result columns follow: a VARCHAR of size 100 gives 300 if the
        // calculation is 1 and the application's code page takes up to three bytes. Without a size
        // the server's own number stays.
        if (isCharacterType(type)) {
            const std::optional<std::int32_t> size = value(ColumnsColumn::ColumnSize);
            if (size) {
                octets = static_cast<std::int32_t>(nrqOctetLength(*size, type, nrqOctetSizes(statement)));
            }
        }
        return fixedOf(octets);
    }
    // TypeName and DecimalDigits are read for the other columns' sake, but go out unchanged
    // themselves.
    default:
        return std::nullopt;
    }
}

} // namespace

void NRQStatement::mapColumnCodePages() {
    const DrdaResultSetRequest* const results = currentResultSet();
    // Clearing ends the life of the old entries. boundColumnDelivery and wholeValueDelivery give
    // out pointers to them, so deliveries obtained before this call must be asked for again.
    columnPages_.clear();
    directColumns_.clear();
    directThrough_ = 0;
    // Keeps which result set, and which of its descriptions, the entries were made for.
    describedResults_ = results;
    describedDescriptions_ = results != nullptr ? results->descriptions : 0;
    if (results == nullptr) {
        return;
    }
    columnPages_.reserve(results->columns.size());
    directColumns_.reserve(results->columns.size());
    for (std::size_t index = 0; index < results->columns.size(); ++index) {
        const DrdaDescriptor* const column = results->columns.at(index);
        const std::uint16_t ccsid = column != nullptr ? column->ccsid : 0;
        columnPages_.push_back({ccsid, nrqTextCodePage(ccsid)});
        // The decoder is not chosen yet: that needs the C type and the filled IRD record, and
        // describeColumns calls this before it fills the records.
        const DirectDelivery none{.results = results,
                                  .statement = this,
                                  .descriptor = column,
                                  .number = static_cast<SQLUSMALLINT>(index + 1)};
        // Bound columns, whole values and SQLGetData have an entry each, so reading one column in
        // two C types by different ways does not make them choose anew in turn.
        directColumns_.push_back({none, none, none});
    }
}

// Used in this file alone, by every SQLGetData of a column that has a direct form.
[[gnu::always_inline]] inline const DrdaDirectDelivery& NRQStatement::chooseDirectDelivery(DirectDelivery& entry,
                                                                                           SQLSMALLINT cType) {
    const DrdaDescriptor& column = *entry.descriptor;
    const ConversionSettings& settings = conversionSettings();
    // These are the things a choice depends on that may change between calls. The descriptor must
    // not be null; the callers have checked it.
    if (entry.cType == cType && entry.ccsid == column.ccsid &&
        entry.littleEndian == entry.results->rowNumbersLittleEndian() &&
        entry.applicationCodePage == settings.applicationCodePage && entry.wideCodePage == settings.wideCodePage)
        [[likely]] {
        return entry.delivery;
    }
    return chooseDirectDeliveryAnew(entry, cType);
}

const DrdaDirectDelivery& NRQStatement::chooseDirectDeliveryAnew(DirectDelivery& entry, SQLSMALLINT cType) {
    const DrdaDescriptor& column = *entry.descriptor;
    const ConversionSettings& settings = conversionSettings();
    // The key is stored before the type is judged, so that a refusal is remembered too and the
    // next call with the same key returns at once.
    entry.cType = cType;
    entry.ccsid = column.ccsid;
    entry.applicationCodePage = settings.applicationCodePage;
    entry.wideCodePage = settings.wideCodePage;
    entry.littleEndian = entry.results->rowNumbersLittleEndian();
    entry.form = DrdaResultSetRequest::valueForm(entry.ccsid, entry.littleEndian);
    entry.nullTerminator = static_cast<std::uint8_t>(terminatorSizeOfCType(connection(), cType));
    entry.delivery = {};
    const FdocaTypeInfo& info = column.typeInfo();
    const std::uint8_t code = fdocaPlainCode(column.drdaType);
    // Timestamps with a zone, locators, XML and LOBs have steps of their own; a graphic text counts characters.
    if (info.is(fdocaLocator) || info.is(fdocaXml) || info.is(fdocaLob) || info.is(fdocaGraphic) ||
        code == fdocaCode(FdocaType::TimestampWithZone) || column.valueDrdaType != 0) {
        // The empty delivery stands for no direct form, and the callers then take the general way.
        return entry.delivery;
    }
    const DrdaColumnDecoder decoder = drdaColumnDecoderOf(column.drdaType);
    // The timestamp decoder may be named for a wire type other than the plain timestamp; that one
    // is left to the general way.
    if (decoder == DrdaColumnDecoder::Timestamp && code != fdocaCode(FdocaType::Timestamp)) {
        return entry.delivery;
    }
    // The described type and scale are read from the record, so the column must have been
    // described by now.
    const BaseIRDRecord& record = ird().record(entry.number);
    // A CCSID of 0 counts as EBCDIC for the text of dates and times.
    const DrdaDirectColumnType type{.decoder = decoder,
                                    .sqlType = record.type,
                                    .precision = column.precision,
                                    .scale = column.scale,
                                    .describedScale = record.description(entry.number).scale,
                                    .textCodePage = columnTextCodePage(entry.number, column.ccsid),
                                    .bigEndianNumbers = !entry.littleEndian,
                                    .hexadecimalFloats = entry.results->hexadecimalFloats(),
                                    .dateTimeInEbcdic = column.ccsid == 0 || drdaIsEbcdicCcsid(column.ccsid)};
    entry.delivery = drdaChooseDirectDelivery(type, cType, settings, connection().encodings.wideUnitSize);
    return entry.delivery;
}

// Called through a plain function pointer, so the entry arrives as an untyped pointer, which must
// be the one handed out with it. False means that the value still has to be delivered in the
// general way.
bool NRQStatement::deliverDirectly(const void* source, const BaseOutString& output) {
    const auto& entry = *static_cast<const DirectDelivery*>(source);
    const DrdaResultSetRequest& results = *entry.results;
    // Only a value that the row's reading has reached is the current row's; a value that is not left in the row (a
    // NULL, a LOB, a locator) has no direct form, nor has one found in another CCSID or byte order than the
    // delivery's.
    ByteView value;
    if (results.rowValue(entry.number - 1U, entry.form, value)) [[likely]] {
        return drdaDeliverDirect(entry.delivery, value, output);
    }
    return deliverNotInRow(entry, output);
}

bool NRQStatement::deliverNotInRow(const DirectDelivery& entry, const BaseOutString& output) {
    const DrdaDescriptor& column = *entry.descriptor;
    const DrdaResultSetRequest& results = *entry.results;
    // A value that came in another CCSID or byte order does not suit the chosen decoder.
    if (column.ccsid != entry.ccsid || entry.littleEndian != results.rowNumbersLittleEndian()) {
        return false;
    }
    // The NULL mark is the current row's only once the reading has passed the column: for column 3
    // `nextColumn` must be at least 3. Before that it may still be an earlier row's.
    return column.isNull && results.nextColumn >= entry.number && deliverNull(entry, output);
}

bool NRQStatement::deliverNull(const DirectDelivery& entry, const BaseOutString& output) {
    // Without a length target the application cannot be told of a NULL, so this is left to the
    // general way to report.
    if (!output.hasLengthTarget()) {
        return false;
    }
    ignoreOutcome(output.setNull(entry.nullTerminator));
    return true;
}

// The member pointer selects which of the column's entries is used, so that bound columns and
// whole values share these checks. The result is null where no direct form exists, and otherwise
// points into `directColumns_`.
NRQStatement::DirectDelivery* NRQStatement::chosenDirectEntry(SQLUSMALLINT number, DirectDelivery DirectColumn::*use,
                                                              SQLSMALLINT cType) {
    if (servesCatalogResult() || number == 0 || number > directColumns_.size()) {
        return nullptr;
    }
    // An entry of an earlier result set must not be used, as its descriptor belongs to that one.
    DirectDelivery& entry = directColumns_[number - 1U].*use;
    if (currentResultSet() != entry.results || entry.descriptor == nullptr || !chooseDirectDelivery(entry, cType)) {
        return nullptr;
    }
    return &entry;
}

BoundColumnDelivery NRQStatement::boundColumnDelivery(SQLUSMALLINT number, SQLSMALLINT cType) {
    DirectDelivery* const entry = chosenDirectEntry(number, &DirectColumn::bound, cType);
    if (entry == nullptr) {
        return {};
    }
    // Keeps the highest column number that has a direct delivery; mapColumnCodePages sets it back
    // to 0.
    directThrough_ = std::max<std::size_t>(directThrough_, number);
    return {deliverDirectly, entry};
}

// Differs from a bound column by its function: deliverWhole tests the result set and the column
// again at the time of the call.
BoundColumnDelivery NRQStatement::wholeValueDelivery(SQLUSMALLINT number, SQLSMALLINT cType) {
    DirectDelivery* const entry = chosenDirectEntry(number, &DirectColumn::whole, cType);
    return entry != nullptr ? BoundColumnDelivery{deliverWhole, entry} : BoundColumnDelivery{};
}

bool NRQStatement::deliverWhole(const void* source, const BaseOutString& output) {
    const auto& entry = *static_cast<const DirectDelivery*>(source);
    const NRQStatement& statement = *entry.statement;
    const DrdaResultSetRequest& results = *entry.results;
    const std::size_t index = entry.number - 1U;
    // As `getColumnData` does: the entry must be of the current result set and of the column that it has now, and a
    // description that came in the middle of the row leaves every value to the general way. A value that the row's
    // reading has not reached is left to it too, as its failures are reported there; the first value that a row is
    // asked for takes that way, and finds the whole row.
    if (statement.currentResultSet_ != &results || statement.describedAgain() || results.nextColumn <= index ||
        index >= results.columns.size() || results.columns[index] != entry.descriptor) [[unlikely]] {
        return false;
    }
    return deliverDirectly(source, output);
}

std::int32_t NRQStatement::columnTextCodePage(SQLUSMALLINT number, std::uint16_t ccsid) {
    // Without an entry the page is worked out and not kept, so a call before the columns are
    // mapped still gets an answer.
    if (number == 0 || number > columnPages_.size()) {
        return nrqTextCodePage(ccsid);
    }
    // The reader may give a value another CCSID than its description had (a timestamp's text, an XML value):
    // mapped once, that one is kept instead.
    ColumnCodePage& entry = columnPages_[number - 1U];
    if (entry.ccsid != ccsid) {
        entry = {ccsid, nrqTextCodePage(ccsid)};
    }
    return entry.codePage;
}

// Used in this file alone, once the entry of the column is known to be the current result set's and the column one
// of its columns.
[[gnu::always_inline]] inline Status NRQStatement::readDirectly(DirectDelivery& entry, SQLUSMALLINT column,
                                                                SQLSMALLINT cType, BaseOutString& output) {
    const std::size_t index = column - 1U;
    DrdaResultSetRequest& results = *currentResultSet();
    // Found, the value is the current row's; a delivery chosen for it matches its CCSID and byte order. A NULL is not
    // left in the row.
    ByteView value;
    if (entry.descriptor == results.columns[index] && results.rowValue(index, value)) [[likely]] {
        const DrdaDirectDelivery& delivery = chooseDirectDelivery(entry, cType);
        // A null decoder means no direct form. A decoder that returns false leaves the value to
        // the general way, which delivers it from the start.
        if (delivery.decode != nullptr && delivery.decode(delivery, value, output)) [[likely]] {
            return Status::Ok;
        }
    }
    // The column has been found in the row by now, so the search of getQueryColumnData is left
    // out.
    return deliverColumnValue(results, column, cType, output);
}

Status NRQStatement::readFoundDirectly(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    // Moves the reading forward to the column. It has to come before the entry is used, as new
    // data may replace the description that the entry was made for.
    RETURN_IF_FAILED(currentResultSet()->findColumnValues(column));
    if (describedAgain()) [[unlikely]] {
        // Reading on in the row brought a description of the result in the middle of it: the entries are the old
        // columns'.
        return getQueryColumnData(column, cType, output);
    }
    return readDirectly(directColumns_[column - 1U].read, column, cType, output);
}

Status NRQStatement::getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    // The rows of a catalog query in the server's own terms are made into the catalog function's rows; those of a
    // catalog procedure are the function's rows already.
    if (servesCatalogResult()) {
        return catalog.procedureMode ? getQueryColumnData(column, cType, output)
                                     : getCatalogData(column, cType, output);
    }
    // The first piece of a value whose delivery needs none of the framework's steps goes straight into the buffer,
    // as a bound column's does, without the general way's set-up. Column 0 wraps around to no entry.
    const std::size_t index = std::size_t{column} - 1U;
    // Later pieces, a missing fetch plan and a plan that needs the framework's own steps take the
    // general way.
    if (index >= directColumns_.size() || reading.piece.offset != 0 || fetchPlan == nullptr ||
        static_cast<const FetchPlan&>(*fetchPlan).needsFullDelivery()) {
        return getQueryColumnData(column, cType, output);
    }
    // An entry was made for the result set that is current, or for one before it; a server that has described the
    // result again since may have given it fewer columns.
    DirectDelivery& entry = directColumns_[index].read;
    if (entry.results != currentResultSet() || entry.descriptor == nullptr || index >= entry.results->columns.size())
        [[unlikely]] {
        return getQueryColumnData(column, cType, output);
    }
    // `nextColumn` counts the columns that the reading has passed: index 2 is reached once it is
    // 3.
    if (entry.results->nextColumn <= index) {
        return readFoundDirectly(column, cType, output);
    }
    return readDirectly(entry, column, cType, output);
}

// The general way for one column. It serves result sets of queries and of catalog procedures, and
// makes no assumption about the direct entries, which it tests before use.
Status NRQStatement::getQueryColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    DrdaResultSetRequest* const results = currentResultSet();
    if (results == nullptr || column == 0 || column > results->columns.size()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    const bool catalogColumns = servesCatalogResult() && catalog.kind == CatalogKind::Columns && catalog.procedureMode;
    // The fix-ups of a catalog row read other columns than the one asked for, so the whole row is decoded first.
    RETURN_IF_FAILED(catalogColumns ? results->readColumnValues(0) : results->findColumnValues(column));
    // Looked up after the reading and not before, as the reading may have brought a new
    // description with other descriptors.
    DrdaDescriptor* const descriptor = results->columns.at(column - 1U);
    if (descriptor == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    if (catalogColumns) {
        // Without a fix-up the column goes on like one of any other result.
        if (const std::optional<FixedValue> fixed = columnsFixup(*this, *results, column)) {
            if (fixed->isNull) {
                return output.setNull(terminatorSizeOfCType(connection(), cType));
            }
            return convertColumnToC(column, cType, output, ValueSource::of(fixed->number));
        }
    }
    // The first piece of a value whose delivery needs none of the framework's steps goes straight into the buffer,
    // as a bound column's does.
    const bool mayGoDirect = reading.piece.offset == 0 && fetchPlan != nullptr &&
                             !static_cast<const FetchPlan&>(*fetchPlan).needsFullDelivery() &&
                             column <= directColumns_.size() && directColumns_[column - 1U].read.results == results &&
                             directColumns_[column - 1U].read.descriptor == descriptor && !describedAgain();
    // A NULL is not left in the row, so deliverColumnValue handles it.
    if (mayGoDirect && !descriptor->isNull) {
        DirectDelivery& entry = directColumns_[column - 1U].read;
        // If the direct delivery declines, nothing is reported and the general way below delivers
        // the value.
        if (chooseDirectDelivery(entry, cType) && deliverDirectly(&entry, output)) {
            return Status::Ok;
        }
    }
    return deliverColumnValue(*results, column, cType, output);
}

Status NRQStatement::deliverColumnValue(DrdaResultSetRequest& results, SQLUSMALLINT column, SQLSMALLINT cType,
                                        BaseOutString& output) {
    DrdaDescriptor* const descriptor = results.columns.at(column - 1U);
    if (descriptor == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    // Makes sure that the value is decoded into its descriptor, where ColumnDelivery looks for it;
    // the direct way leaves it in the row.
    RETURN_IF_FAILED(results.readColumnValue(column - 1U));
    if (!descriptor->isNull && !descriptor->valueComplete && descriptor->typeInfo().is(fdocaLob)) [[unlikely]] {
        // A LOB whose data did not come (its failure was reported when the row was read) has no value to give.
        return fail(Error::General);
    }
    // The delivery object lives for this one call. What must outlast it between the pieces of a
    // long value is kept on the descriptor and in the statement's reading state.
    return ColumnDelivery(*this, column, *descriptor, cType, output).run();
}

} // namespace vantorel
