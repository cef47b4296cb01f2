// Column values: the element of the current row in the row buffer, read by the column's Oracle type and handed to
// the framework's conversions in the value kind that it has.

#include "oracle/statement/column_values.h"

#include "framework/diag/errors.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/fetch_plan.h"
#include "framework/fetch/messages.h"
#include "oracle/connection/time_zones.h"
#include "oracle/statement/fetch_messages.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/oracle_types.h"
#include "oracle/statement/statement.h"
#include "oracle/values/number_codec.h"

#include "support/codepage/character_converter.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace vantorel {
namespace {

// The indicator of a NULL. A positive indicator is the other value that read() looks for: it marks
// an element that the fetch cut.
constexpr std::int16_t nullIndicator = -1;
// The greatest length that a number in a rowid image may declare, so that the number fits the 32
// bits of bigEndianNumber.
constexpr std::size_t rowidLengthByte = 4;
// One leading byte, then numbers of 4, 2, 4 and 2 bytes: 1 + 4 + 2 + 4 + 2 = 13.
constexpr std::size_t urowidImageSize = 13;
/// The bytes of a LOB that a conversion other than a stream reads.
constexpr std::size_t inlineLobRead = 80;
// The index is the value of a six-bit digit: 0 is A, 26 is a, 52 is the character 0 and 63 is the
// slash. The order must not change, since appendBase64 indexes it directly.
constexpr char rowidAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The callers pass at most four bytes; with more, the first ones would be shifted out. The bytes
// 01 02 give 258, and no bytes give 0.
std::uint32_t bigEndianNumber(ByteView bytes) {
    std::uint32_t value = 0;
    for (const std::byte byte : bytes) {
        value = value << 8 | std::to_integer<std::uint32_t>(byte);
    }
    return value;
}

/// A length byte of 0 to 4, then that many bytes, big-endian.
bool readRowidNumber(ByteView image, std::size_t& at, std::uint32_t& number) {
    if (at >= image.size()) {
        return false;
    }
    const std::size_t length = std::to_integer<std::size_t>(image[at]);
    // The declared length is checked against the image before a byte of the number is read. On
    // refusal neither `at` nor `number` has changed. The bytes 02 01 05 give 261 and move `at` by
    // 3; a length of 0 gives the number 0 and moves it by 1.
    if (length > rowidLengthByte || at + 1 + length > image.size()) {
        return false;
    }
    number = bigEndianNumber(image.subspan(at + 1, length));
    at += 1 + length;
    return true;
}

// Writes exactly `digits` characters, filling them from the last to the first because the low six
// bits form the last digit, and then moves `out` behind them. Small values are padded with A: 65
// in three digits is ABB. Bits above the digits asked for are dropped.
void appendBase64(char*& out, std::uint32_t value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0;) {
        out[i] = rowidAlphabet[value & 0x3F];
        value >>= 6;
    }
    out += digits;
}

/// Compares a moment with a transition, field by field.
auto momentOf(const OracleDateTime& value) {
    // Seconds are left out, as a transition is known only to the minute. Both overloads must list
    // their fields in the same order, from the year down, or the tuples would not compare as
    // moments.
    return std::make_tuple(value.year, value.month, static_cast<std::int16_t>(value.day), value.hour, value.minute);
}

auto momentOf(const TimeZoneTransition& transition) {
    return std::make_tuple(transition.year, transition.month, transition.day, transition.hour, transition.minute);
}

// Turns the offset of a zone into the shift that leads from its local time back to UTC: +5 h and
// +30 min become -5 h and -30 min.
OracleZoneOffset negated(OracleZoneOffset offset) {
    return {static_cast<std::int16_t>(-offset.hours), static_cast<std::int16_t>(-offset.minutes)};
}

// The types whose NULL may stand for an empty string, which deliverNull can then deliver as an
// empty value. Object is among them because convertLobValue reads it as text, as it does a Clob.
bool isCharacterResultType(OracleType type) {
    switch (type) {
    case OracleType::Clob:
    case OracleType::LongVarchar:
    case OracleType::Long:
    case OracleType::Char:
    case OracleType::CharZ:
    case OracleType::Varchar2:
    case OracleType::Varchar:
    case OracleType::Object:
        return true;
    default:
        return false;
    }
}

// The C types that a NUMBER reaches through a signed 64-bit integer. SQL_C_BIT belongs here too;
// the framework's conversion narrows the integer to the type asked for.
bool isIntegerCType(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_BIT:
        return true;
    default:
        return false;
    }
}

// These types take the unsigned 64-bit form, so that values above the signed maximum can still be
// delivered.
bool isUnsignedCType(SQLSMALLINT cType) {
    return cType == SQL_C_ULONG || cType == SQL_C_USHORT || cType == SQL_C_UTINYINT || cType == SQL_C_UBIGINT;
}

/// Appends the column's number to every diagnostic that a conversion of its value added.
void nameNumberColumn(const ErrorMark& mark, SQLUSMALLINT column) {
    // The index counts in the whole diagnostic list, so the loop starts at the mark's position;
    // diagnostics from before the mark stay as they are.
    for (std::size_t at = mark.position(); at < mark.position() + mark.since().size(); ++at) {
        appendTextToErrorAtPos(OracleFetchMessage::NumberOfResultColumn, at) << static_cast<std::int32_t>(column);
    }
}

/// The place in the list of a string-truncation warning that a conversion added since the mark.
std::optional<std::size_t> findTruncation(const ErrorMark& mark) {
    const std::span<const ErrorPtr> added = mark.since();
    for (std::size_t at = 0; at < added.size(); ++at) {
        // The result is an index into the whole list, not into the part since the mark, so that
        // convertNumberToText can remove the entry by it. Empty entries are passed over.
        if (added[at] && isCondition(static_cast<const BaseError&>(*added[at]), Error::DataTruncated)) {
            return mark.position() + at;
        }
    }
    return std::nullopt;
}

} // namespace

// The result tells whether the image is well formed, and `parts` whether there is a rowid. An
// empty image, or one whose first byte is 0, is a NULL: the result is true and `parts` stays
// empty.
bool readRowidImage(ByteView image, std::optional<RowidParts>& parts) {
    parts.reset();
    if (image.empty() || image[0] == std::byte{0}) {
        return true;
    }
    RowidParts read;
    // The numbers start behind the first two bytes. An image of a single byte needs no test of its
    // own, as readRowidNumber refuses a position at or past the end.
    std::size_t at = 2;
    if (!readRowidNumber(image, at, read.objectNumber) || !readRowidNumber(image, at, read.fileNumber)) {
        return false;
    }
    // One byte between the file number and the block number is stepped over unread. If that leads
    // past the end, the next readRowidNumber refuses.
    ++at;
    if (!readRowidNumber(image, at, read.blockNumber) || !readRowidNumber(image, at, read.rowNumber)) {
        return false;
    }
    // Numbers that together count as null leave `parts` empty, so the caller delivers a NULL and
    // not a rowid text made of A's.
    if (!read.isNull()) {
        parts = read;
    }
    return true;
}

// This form has its numbers at fixed places, without length bytes. An image of another size gives
// no parts, which the caller delivers as NULL, whereas a malformed image in readRowidImage is an
// error.
std::optional<RowidParts> readUrowidImage(ByteView image) {
    if (image.size() != urowidImageSize || image[0] == std::byte{0}) {
        return std::nullopt;
    }
    return RowidParts{bigEndianNumber(image.subspan(1, 4)), bigEndianNumber(image.subspan(5, 2)),
                      bigEndianNumber(image.subspan(7, 4)), bigEndianNumber(image.subspan(11, 2))};
}

// The text has 6 + 3 + 6 + 3 = 18 characters: object, file, block and row. An object number of 1
// is written AAAAAB. Three digits hold 18 bits, so of the file and row numbers only the low 18
// bits appear.
RowidText formatRowid(const RowidParts& parts) {
    RowidText text{};
    char* out = text.data();
    appendBase64(out, parts.objectNumber, 6);
    appendBase64(out, parts.fileNumber, 3);
    appendBase64(out, parts.blockNumber, 6);
    appendBase64(out, parts.rowNumber, 3);
    return text;
}

// The transitions must be in ascending order, as the search stops at the first one later than the
// moment. A moment before all of them takes the offset of the first. With transitions in March and
// October, a moment in June takes March's offset.
std::optional<OracleZoneOffset> regionOffsetAt(const TimeZoneRegion& region, const OracleDateTime& utc) {
    if (region.transitions.empty()) {
        return std::nullopt;
    }
    const TimeZoneTransition* chosen = &region.transitions.front();
    for (const TimeZoneTransition& transition : region.transitions) {
        // The comparison is strict, so a moment in the very minute of a transition already has the
        // new offset.
        if (momentOf(transition) > momentOf(utc)) {
            break;
        }
        chosen = &transition;
    }
    return OracleZoneOffset{chosen->offsetHours, chosen->offsetMinutes};
}

// The value is stored in the database's time zone. With a session region it goes to UTC first and
// then to local time, because the region's offset depends on the moment; with a fixed session
// offset a single shift is enough.
bool localTimeOfLtz(ByteView value, OracleZoneOffset database, const TimeZoneRegion* sessionRegion,
                    OracleZoneOffset session, OracleDateTime& local) {
    if (sessionRegion == nullptr) {
        // A database at +02:00 and a session at -05:00 give a shift of -7 hours. Hours and minutes
        // are subtracted separately, so their signs can differ: 06:00 less 05:30 is +1 hour and
        // -30 minutes, together half an hour.
        const OracleZoneOffset shift{static_cast<std::int16_t>(session.hours - database.hours),
                                     static_cast<std::int16_t>(session.minutes - database.minutes)};
        return decodeOracleDateTime(value, shift, local);
    }
    // The value is moved on a copy: the buffer's bytes stay as the server sent them.
    OracleDateTime utc;
    if (!decodeOracleDateTime(value, negated(database), utc)) {
        return false;
    }
    // The transitions are looked up by the UTC moment, which is why the value had to be moved to
    // UTC before this.
    const std::optional<OracleZoneOffset> offset = regionOffsetAt(*sessionRegion, utc);
    local = utc;
    // A region without transitions leaves the value in UTC and still counts as success; only a
    // shift that fails makes the result false.
    return !offset || shiftDateTime(local, *offset);
}

std::size_t utf8PrefixLength(ByteView text, std::size_t characters) {
    // Each character takes at least one byte, so a text with no more bytes than the characters
    // asked for is taken whole without a scan.
    if (characters >= text.size()) {
        return text.size();
    }
    std::size_t at = 0;
    for (std::size_t count = 0; count < characters && at < text.size(); ++count) {
        const auto lead = std::to_integer<std::uint8_t>(text[at]);
        // The lead byte alone tells how long the character is; the bytes behind it are not
        // checked. In C3 A9 41 the first character takes two bytes, so one character gives a
        // prefix of 2.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // A last character whose bytes are cut off would carry the position past the end, so the
    // result is held to the text's size.
    return std::min(at, text.size());
}

Status charPrefixLength(CharacterConverter& converters, std::int32_t codePage, ByteView text, std::size_t characters,
                        std::size_t& length) {
    // Set before anything can fail: on each early return the caller has the whole text's length
    // and not an undefined one.
    length = text.size();
    if (characters >= text.size()) {
        return Status::Ok;
    }
    IcuConverter* converter = converters.getHandle(codePage);
    if (converter == nullptr) {
        return Status::Failed;
    }
    // The converter is looked up by code page and used again, so state left over from an earlier
    // text must not reach into this one.
    converter->reset();
    const char* const start = reinterpret_cast<const char*>(text.data());
    const char* const end = start + text.size();
    const char* at = start;
    for (std::size_t count = 0; count < characters && at < end; ++count) {
        UErrorCode error = U_ZERO_ERROR;
        ucnv_getNextUChar(converter->handle(), &at, end, &error);
        // A character that does not convert ends the count without an error, and `length` is still
        // that of the whole text.
        if (U_FAILURE(error)) {
            return Status::Ok;
        }
    }
    converter->reset();
    length = static_cast<std::size_t>(at - start);
    return Status::Ok;
}

// Tells whether a cut number lost only digits of its fraction. Text without a point gives false,
// as nothing shows that its integer part is complete.
bool integerPartFits(std::string_view text, std::size_t capacity, std::size_t unitSize) {
    const std::size_t point = text.find('.');
    // A cut exponent form has lost its exponent, which changes the value.
    if (text.empty() || point == std::string_view::npos || text.find_first_of("Ee") != std::string_view::npos) {
        return false;
    }
    // The point's index is the count of characters before it, a sign included; one more unit is
    // for the terminator. For 123.45 the point is at 3, so narrow text needs 4 bytes and text in
    // two-byte units needs 8.
    return capacity >= (point + 1) * unitSize;
}

// The statement's side.

namespace {

/// Reads one value of the current row for the framework's conversions.
class ColumnValueReader {
public:
    // The reader holds nothing but a reference to the statement and must not outlive it;
    // getColumnData makes one for each call.
    explicit ColumnValueReader(Or8Statement& statement) : st_(statement) {}

    Status read(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output);

private:
    Status deliverNull(const Or8IRDRecord& record, SQLSMALLINT cType, BaseOutString& output);
    Status convertValue(SQLUSMALLINT number, const Or8IRDRecord& record, std::size_t row, SQLSMALLINT cType,
                        BaseOutString& output);
    Status convertNumber(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value, SQLSMALLINT cType,
                         BaseOutString& output);
    Status convertNumberToText(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value, SQLSMALLINT cType,
                               BaseOutString& output);
    Status convertRowid(SQLUSMALLINT number, const std::optional<RowidParts>& parts, SQLSMALLINT cType,
                        BaseOutString& output);
    Status convertDateTime(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value, SQLSMALLINT cType,
                           BaseOutString& output);
    Status localTimeOfLtzValue(ByteView value, OracleDateTime& local);
    Status zonedTimestampTime(ByteView value, OracleDateTime& moment);
    Status regionOffsetOfValue(ByteView value, OracleZoneOffset& offset);
    Status convertLongValue(SQLUSMALLINT number, const Or8IRDRecord& record, const std::byte* element,
                            SQLSMALLINT cType, BaseOutString& output, bool staticMode);
    Status convertLobValue(SQLUSMALLINT number, const Or8IRDRecord& record, const std::byte* element, SQLSMALLINT cType,
                           BaseOutString& output, bool staticMode);
    Status readLobPrefix(const Or8IRDRecord& record, const std::byte* element, bool text, std::span<std::byte> room,
                         std::size_t& got, bool& more, std::int32_t& codePage);

    Or8Statement& st_;
};

// Checks the number, settles NULLs by the indicator, converts, and only then looks at whether the
// fetch had cut the value, because the conversion may have posted a truncation of its own.
Status ColumnValueReader::read(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output) {
    // Columns count from 1, so 0 is refused here as well as a number past the last column.
    if (number == 0 || number > st_.oraIrd().count()) {
        return fail(Error::InvalidDescriptorIndex);
    }
    const Or8IRDRecord& record = st_.column(number);
    const std::size_t row = currentBufferRow(st_.rows);
    const std::int16_t* indicator = record.indicatorAt(row);
    // A column without an indicator for this row is delivered as NULL, and its element is not
    // read.
    if (indicator == nullptr || *indicator == nullIndicator) {
        return deliverNull(record, cType, output);
    }
    // Taken just before the conversion, so that truncations of earlier columns are not mistaken
    // for one of this value.
    const ErrorMark mark;
    RETURN_IF_FAILED(convertValue(number, record, row, cType, output));
    // The fetch cut a value that came longer than its define: what is left of it is all there is. A LONG's cut is
    // told by its own conversion.
    if (*indicator > 0 && !isLongType(record.oracleType) && !findTruncation(mark)) {
        warn(Error::DataTruncated, FetchMessage::ValueCutByDriver, static_cast<std::int32_t>(number));
    }
    return Status::Ok;
}

Status ColumnValueReader::deliverNull(const Or8IRDRecord& record, SQLSMALLINT cType, BaseOutString& output) {
    const std::size_t wideWidth = cType == SQL_C_WCHAR ? st_.connection().encodings.wideUnitSize : 1;
    // Types that hold no characters are NULL whatever the option says. For character types the
    // option decides between NULL and an empty value.
    if (st_.ora().treatEmptyAsNull || !isCharacterResultType(record.oracleType)) {
        return output.setNull(wideWidth);
    }
    // The option's purpose: an empty value, which the server keeps as NULL, reads as one zero byte.
    static constexpr std::byte zero[1] = {};
    // The byte is static, so the view stays valid after the return.
    output.setData(ByteView(zero, 1), wideWidth);
    return Status::Ok;
}

// Picks the reading by the column's Oracle type, which decides where the value's length is found:
// in the type itself, in front of the value, in the lengths block, or in the size of the element.
Status ColumnValueReader::convertValue(SQLUSMALLINT number, const Or8IRDRecord& record, std::size_t row,
                                       SQLSMALLINT cType, BaseOutString& output) {
    const std::byte* element = record.valueAt(row);
    const std::uint16_t* length = record.lengthAt(row);
    // Without a lengths block the value counts as filling its element.
    const std::size_t returned = length != nullptr ? *length : record.valueSize;
    // In the rows of a static cursor a LONG or LOB is held as a stored length with its data, so
    // both conversions need to know the model.
    const bool staticMode = st_.cursorModel == OracleCursorModel::Static;
    switch (record.oracleType) {
    case OracleType::Integer:
        return st_.convertColumnToC(number, cType, output, {ValueKind::Int32, element, sizeof(std::int32_t)});
    case OracleType::Float:
    case OracleType::BinaryDouble:
    case OracleType::NativeDouble:
        return st_.convertColumnToC(number, cType, output, {ValueKind::Double, element, sizeof(double)});
    case OracleType::BinaryFloat:
    case OracleType::NativeFloat:
        return st_.convertColumnToC(number, cType, output, {ValueKind::Real, element, sizeof(float)});
    case OracleType::VarNum: {
        // The first byte is the count of the number's bytes behind it. It is held to the element's
        // room: with a value size of 22, at most 21 bytes are read.
        const std::size_t size = std::min<std::size_t>(std::to_integer<std::size_t>(element[0]), record.valueSize - 1);
        return convertNumber(number, record, ByteView(element + 1, size), cType, output);
    }
    case OracleType::Number:
        return convertNumber(number, record, ByteView(element, std::min<std::size_t>(returned, record.valueSize)),
                             cType, output);
    case OracleType::Varchar2:
    case OracleType::CharZ:
        return st_.convertColumnToC(number, cType, output,
                                    ValueSource::text(ByteView(element, returned), record.codePage));
    case OracleType::Char: {
        // A lengths block, which the second wire form gives CHAR, holds the returned length; without one the value
        // fills the element.
        const std::size_t size = length != nullptr ? returned : record.valueSize;
        return st_.convertColumnToC(number, cType, output, ValueSource::text(ByteView(element, size), record.codePage));
    }
    case OracleType::Varchar: {
        std::uint16_t size = 0;
        // The length sits in the first two bytes of the element and is copied out, since the
        // element need not be aligned for it. The text behind it is held to what the stride
        // leaves.
        std::memcpy(&size, element, sizeof size);
        const std::size_t held = std::min<std::size_t>(size, record.stride - sizeof size);
        return st_.convertColumnToC(number, cType, output,
                                    ValueSource::text(ByteView(element + sizeof size, held), record.codePage));
    }
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
        return convertLongValue(number, record, element, cType, output, staticMode);
    case OracleType::Rowid:
    case OracleType::RowidDescriptor: {
        std::optional<RowidParts> parts;
        if (!readRowidImage(ByteView(element, std::min<std::size_t>(returned, record.valueSize)), parts)) {
            return fail(Error::General, OracleFetchMessage::RowidNotConvertible);
        }
        return convertRowid(number, parts, cType, output);
    }
    case OracleType::Urowid:
        // An image that does not have the expected size ends as NULL here, without an error.
        return convertRowid(number, readUrowidImage(ByteView(element, returned)), cType, output);
    case OracleType::Date:
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        return convertDateTime(number, record, ByteView(element, record.valueSize), cType, output);
    case OracleType::TimestampTz:
        // With the option at 0 the element holds the value as text, with its length in the lengths
        // block. With other settings it holds the binary form, which zonedTimestampTime decodes.
        if (st_.ora().fetchTswtzAsTimestamp == 0) {
            return st_.convertColumnToC(number, cType, output,
                                        ValueSource::text(ByteView(element, returned), record.codePage));
        }
        return convertDateTime(number, record, ByteView(element, record.valueSize), cType, output);
    case OracleType::Raw:
    case OracleType::VarRaw:
        return st_.convertColumnToC(number, cType, output, ValueSource::binary(ByteView(element, returned)));
    case OracleType::Object:
    case OracleType::Clob:
    case OracleType::Blob:
    case OracleType::Bfile:
        return convertLobValue(number, record, element, cType, output, staticMode);
    default:
        return st_.convertColumnToC(number, cType, output,
                                    ValueSource::text(ByteView(element, returned), record.codePage));
    }
}

// The branches set `outcome` and do not return, so that each path reaches the end, where the
// column's number is added to whatever was posted.
Status ColumnValueReader::convertNumber(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value,
                                        SQLSMALLINT cType, BaseOutString& output) {
    const ErrorMark mark;
    Status outcome = Status::Ok;
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        outcome = convertNumberToText(number, record, value, cType, output);
    } else if (cType == SQL_C_NUMERIC) {
        auto* numeric = reinterpret_cast<SQL_NUMERIC_STRUCT*>(output.buffer());
        SQL_NUMERIC_STRUCT converted{};
        outcome = failed(oraNumberToNumeric(value, converted)) ? Status::Failed : Status::Ok;
        if (succeeded(outcome)) {
            // Without a buffer only the length is reported. The structure is copied by bytes, as
            // the application's buffer need not be aligned for it.
            if (numeric != nullptr) {
                std::memcpy(static_cast<void*>(numeric), &converted, sizeof converted);
            }
            output.setLength(sizeof converted);
        }
    } else if (isIntegerCType(cType) || isUnsignedCType(cType)) {
        const bool isUnsigned = isUnsignedCType(cType);
        std::uint64_t bits = 0;
        // The number first becomes a 64-bit integer, and the framework's conversion then narrows
        // it to the C type. A number beyond 64 bits is refused here already.
        const TTCStatus status = oraNumberToInt64(value, bits, isUnsigned);
        if (status == TTCStatus::ValueOutOfRange) {
            outcome = fail(Error::NumericOutOfRange);
        } else {
            const ValueSource source{isUnsigned ? ValueKind::UInt64 : ValueKind::Int64, &bits, sizeof bits};
            outcome = st_.convertColumnToC(number, cType, output, source);
            // The fraction of a number such as 12.7 is lost, which is a warning and no failure. It
            // is posted only once the value has been delivered.
            if (succeeded(outcome) && status == TTCStatus::DigitsCut) {
                warn(Error::FractionalTruncation);
            }
        }
    } else if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE || (cType == SQL_C_BINARY && record.type == SQL_DOUBLE)) {
        double converted = 0;
        outcome = failed(oraNumberToDouble(value, converted)) ? fail(Error::NumericOutOfRange) : Status::Ok;
        if (succeeded(outcome)) {
            outcome = st_.convertColumnToC(number, cType, output, ValueSource::of(converted));
        }
    } else if (cType == SQL_C_BINARY) {
        // Other numeric columns asked for as binary give the bytes of the Oracle number as they
        // are; only a column of type SQL_DOUBLE gives those of a double, by the branch above.
        outcome = st_.convertColumnToC(number, cType, output, ValueSource::binary(value));
    } else {
        // The remaining C types are converted from the number's decimal digits, so the value does
        // not pass through a double on the way.
        DecimalDigitRecord digits;
        std::uint32_t recordLength = 0;
        const std::uint16_t exponentForm = record.type == SQL_DOUBLE ? 1 : 0;
        if (failed(oraNumberToDecimalDigits(value, exponentForm, digits, recordLength))) {
            outcome = fail(Error::NumericOutOfRange);
        } else {
            outcome = st_.convertColumnToC(number, cType, output, {ValueKind::DigitRecord, &digits, recordLength});
        }
    }
    if (!mark.since().empty()) [[unlikely]] {
        nameNumberColumn(mark, number);
    }
    return outcome;
}

Status ColumnValueReader::convertNumberToText(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value,
                                              SQLSMALLINT cType, BaseOutString& output) {
    const bool wide = cType == SQL_C_WCHAR && st_.connection().encodings.wideUnitSize == 2;
    const std::size_t unit = wide ? 2 : 1;
    std::array<char, oraNumberTextRoom> text{};
    // The capacity is in bytes, the width in characters: 20 bytes hold 10 two-byte units. A
    // capacity of 0 sets no limit, and the text is made in the full room.
    const std::size_t characters = output.capacity() / unit;
    // The text is made no wider than the application's buffer, so that a cut integer part shows as an error.
    const std::uint32_t width =
        static_cast<std::uint32_t>(characters == 0 ? text.size() : std::min(characters, text.size()));
    const std::int16_t scale = record.type == SQL_DOUBLE ? std::int16_t{-127} : record.scale;
    OraNumberText made;
    const TTCStatus status = oraNumberToText(value, text, width, scale, made);
    if (status == TTCStatus::ValueOutOfRange) {
        return fail(Error::NumericOutOfRange);
    }
    // Cut digits are let through here, because whether they matter is decided after the
    // conversion; other failures end the call.
    if (failed(status) && status != TTCStatus::DigitsCut) {
        return fail(Error::General);
    }
    const std::string_view digits(text.data(), made.length);
    const ErrorMark mark;
    const ValueSource source = ValueSource::text(bytesOf(digits.data(), digits.size()), codePageUtf8);
    RETURN_IF_FAILED(st_.convertColumnToC(number, cType, output, source));
    // In a narrow buffer of 5 bytes, 123.4 loses only part of its fraction to the terminator and
    // keeps its warning. 12345 has no point, so its integer part was cut and the call fails.
    if (const std::optional<std::size_t> truncation = findTruncation(mark)) {
        if (!integerPartFits(digits, output.capacity(), unit)) {
            // The truncation warning goes before the error is posted, so that the application sees
            // the one error and not both.
            st_.errors().removeAtIndex(*truncation);
            return fail(Error::NumericOutOfRange);
        }
    } else if (status == TTCStatus::DigitsCut) {
        // The text was already made short enough for the buffer, so the conversion saw nothing to
        // cut. The warning is given here, and the length becomes that of the whole text: 12
        // characters in two-byte units are reported as 24.
        warn(Error::DataTruncated);
        output.setLength(static_cast<SQLLEN>(made.needed * unit));
    }
    return Status::Ok;
}

Status ColumnValueReader::convertRowid(SQLUSMALLINT number, const std::optional<RowidParts>& parts, SQLSMALLINT cType,
                                       BaseOutString& output) {
    // No parts means a NULL rowid, whatever the indicator said.
    if (!parts) {
        return output.setNull(cType == SQL_C_WCHAR ? st_.connection().encodings.wideUnitSize : 1);
    }
    const RowidText text = formatRowid(*parts);
    return st_.convertColumnToC(number, cType, output,
                                ValueSource::text(bytesOf(text.data(), text.size()), codePageUtf8));
}

Status ColumnValueReader::convertDateTime(SQLUSMALLINT number, const Or8IRDRecord& record, ByteView value,
                                          SQLSMALLINT cType, BaseOutString& output) {
    // Asked for as binary, the value is handed over in the server's own bytes, without decoding or
    // a shift of zone.
    if (cType == SQL_C_BINARY) {
        return st_.convertColumnToC(number, cType, output, ValueSource::binary(value));
    }
    OracleDateTime moment;
    bool decoded = false;
    switch (record.oracleType) {
    case OracleType::TimestampLtz:
        decoded = succeeded(localTimeOfLtzValue(value, moment));
        break;
    case OracleType::TimestampTz:
        decoded = succeeded(zonedTimestampTime(value, moment));
        break;
    default:
        decoded = decodeOracleDateTime(value, {}, moment);
        break;
    }
    // The helpers' statuses end up in `decoded`, so a time zone that could not be looked up is
    // also reported as an invalid datetime.
    if (!decoded) {
        return fail(Error::InvalidDatetimeFormat);
    }
    return st_.convertColumnToC(number, cType, output, ValueSource::of(timestampOf(moment)));
}

// A session region is preferred to a fixed offset, because its offset follows the value's own
// moment, as with daylight saving time.
Status ColumnValueReader::localTimeOfLtzValue(ByteView value, OracleDateTime& local) {
    Or8Connection& connection = st_.oracle();
    const OracleZoneOffset database{connection.timeZones.databaseHours, connection.timeZones.databaseMinutes};
    std::uint16_t regionId = 0;
    bool found = false;
    RETURN_IF_FAILED(connection.getSessionTimeZoneRegionId(regionId, found));
    const TimeZoneRegion* region = nullptr;
    if (found) {
        RETURN_IF_FAILED(connection.getTimeZoneRegion(regionId, region));
    }
    std::int8_t hours = 0;
    std::int8_t minutes = 0;
    // The session's fixed offset is asked for only when there is no region to use; otherwise the
    // two zeros are passed on and localTimeOfLtz does not look at them.
    if (region == nullptr) {
        RETURN_IF_FAILED(connection.getSessionTimeZone(hours, minutes));
    }
    return localTimeOfLtz(value, database, region, {hours, minutes}, local) ? Status::Ok : Status::Failed;
}

Status ColumnValueReader::zonedTimestampTime(ByteView value, OracleDateTime& moment) {
    constexpr std::uint32_t ownZone = 1;
    constexpr std::uint32_t sessionZone = 3;
    const std::uint32_t mode = st_.ora().fetchTswtzAsTimestamp;
    OracleZoneOffset offset{};
    // The size is checked before the zone bytes are read. A shorter value keeps the offset of
    // zero, as it does in modes other than these two, and is delivered in its stored UTC fields.
    if (mode == ownZone && value.size() >= oracleZonedTimestampSize) {
        offset = oracleZoneOffsetOf(value);
        // An offset that cannot be applied as hours and minutes means that the zone bytes name a
        // region, whose offset has to be looked up for this moment.
        if (!isShiftableOffset(offset)) {
            RETURN_IF_FAILED(regionOffsetOfValue(value, offset));
        }
    } else if (mode == sessionZone) {
        std::int8_t hours = 0;
        std::int8_t minutes = 0;
        RETURN_IF_FAILED(st_.oracle().getSessionTimeZone(hours, minutes));
        offset = {hours, minutes};
    }
    // Only the timestamp part goes to the decoder; the zone bytes behind it have done their work
    // in `offset`.
    return decodeOracleDateTime(value.first(std::min(value.size(), oracleTimestampSize)), offset, moment)
               ? Status::Ok
               : Status::Failed;
}

Status ColumnValueReader::regionOffsetOfValue(ByteView value, OracleZoneOffset& offset) {
    // Bytes 11 and 12 must exist: the caller comes here only with a value of the full zoned size.
    const auto high = std::to_integer<std::uint16_t>(value[11]);
    const auto low = std::to_integer<std::uint16_t>(value[12]);
    // The low seven bits of the first byte become the upper part of the number, the upper six bits
    // of the second its lower part. For 0x81 and 0x04 that is 64 and 1, so region 65.
    const auto regionId = static_cast<std::uint16_t>(((high << 6) & 0x1FFF) | (low >> 2));
    const TimeZoneRegion* region = nullptr;
    RETURN_IF_FAILED(st_.oracle().getTimeZoneRegion(regionId, region));
    OracleDateTime utc;
    if (region == nullptr || !decodeOracleDateTime(value.first(oracleTimestampSize), {}, utc)) {
        return Status::Failed;
    }
    // A region without transitions counts as UTC.
    offset = regionOffsetAt(*region, utc).value_or(OracleZoneOffset{});
    return Status::Ok;
}

Status ColumnValueReader::convertLongValue(SQLUSMALLINT number, const Or8IRDRecord& record, const std::byte* element,
                                           SQLSMALLINT cType, BaseOutString& output, bool staticMode) {
    const bool text = record.oracleType == OracleType::Long || record.oracleType == OracleType::LongVarchar;
    if (element == nullptr) {
        return output.setNull(1);
    }
    // The element begins with a four-byte length, and the data follow it.
    std::size_t length = storedValueLength(element);
    bool cut = false;
    if (staticMode) {
        // The option's size counts three bytes per unit for text and one for binary data: a
        // setting of 1000 keeps 3000 bytes of a LONG and 1000 of a LONG RAW.
        const std::size_t kept = st_.connection().options.staticCursorLongColBuffLen * (text ? 3 : 1);
        cut = length > kept;
        length = std::min(length, kept);
    } else {
        // A value as long as the room behind the length may have been cut by the fetch.
        cut = record.longCapacity != 0 && length >= record.longCapacity;
        // A capacity of 0 means that no limit is known, and the stored length is then taken as it
        // is.
        length = std::min<std::size_t>(length, record.longCapacity != 0 ? record.longCapacity : length);
    }
    // Of the four types only Long can be delivered as an empty value, and only while the option
    // does not ask for NULL.
    if (length == 0 && (st_.ora().treatEmptyAsNull || record.oracleType != OracleType::Long)) {
        return output.setNull(cType == SQL_C_WCHAR ? st_.connection().encodings.wideUnitSize : 1);
    }
    const ByteView bytes(element + sizeof(std::uint32_t), length);
    const ErrorMark mark;
    RETURN_IF_FAILED(st_.convertColumnToC(
        number, cType, output, text ? ValueSource::text(bytes, record.codePage) : ValueSource::binary(bytes)));
    // One warning is enough: if the conversion has already reported a truncation, the fetch's cut
    // is not told again.
    if (cut && !findTruncation(mark)) {
        warn(Error::General, FetchMessage::ValueCutByDriver, static_cast<std::int32_t>(number));
    }
    return Status::Ok;
}

Status ColumnValueReader::convertLobValue(SQLUSMALLINT number, const Or8IRDRecord& record, const std::byte* element,
                                          SQLSMALLINT cType, BaseOutString& output, bool staticMode) {
    const bool text = record.oracleType == OracleType::Clob || record.oracleType == OracleType::Object;
    // A static cursor's rows hold the LOB's data behind a four-byte length, so nothing is read
    // from the server. Otherwise the element is what the LOB is opened from.
    if (staticMode) {
        const std::size_t stored = storedValueLength(element);
        const std::size_t kept = st_.connection().options.staticCursorLongColBuffLen * (text ? 3 : 1);
        const std::size_t length = std::min(stored, kept);
        const ByteView bytes(element + sizeof(std::uint32_t), length);
        const std::int32_t codePage =
            record.lob != nullptr && record.lob->dataCodePage != 0 ? record.lob->dataCodePage : record.codePage;
        const ErrorMark mark;
        RETURN_IF_FAILED(st_.convertColumnToC(number, cType, output,
                                              text ? ValueSource::text(bytes, codePage) : ValueSource::binary(bytes)));
        // Data beyond the kept length are not delivered, which needs a warning even if the kept
        // part fits the application's buffer.
        if (stored > kept && !findTruncation(mark)) {
            warn(Error::General, FetchMessage::ValueCutByDriver, static_cast<std::int32_t>(number));
        }
        return Status::Ok;
    }
    if (record.lob == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    std::array<std::byte, inlineLobRead> read{};
    std::size_t got = 0;
    bool more = false;
    std::int32_t codePage = lobRawBytes;
    // Of a BLOB of 200 bytes the first 80 are read and converted, and `more` comes back true.
    RETURN_IF_FAILED(readLobPrefix(record, element, text, read, got, more, codePage));
    const ByteView bytes(read.data(), got);
    const ErrorMark mark;
    // The conversion names the column in what it posts.
    RETURN_IF_FAILED(st_.convertColumnToC(number, cType, output,
                                          text ? ValueSource::text(bytes, codePage) : ValueSource::binary(bytes)));
    // What the conversion was given may have fitted the buffer whole, so it cannot know that the
    // LOB goes on; that is told here.
    if (more && !findTruncation(mark)) {
        warn(Error::DataTruncated, FetchMessage::LongColumnCut, static_cast<std::int32_t>(number));
    }
    return Status::Ok;
}

// Opens the LOB for this one read, takes at most `room` bytes from its start and lets it go again.
// The caller must have made sure that the column has its LOB record, which is used here without a
// test.
Status ColumnValueReader::readLobPrefix(const Or8IRDRecord& record, const std::byte* element, bool text,
                                        std::span<std::byte> room, std::size_t& got, bool& more,
                                        std::int32_t& codePage) {
    TTCStmt* cursor = st_.resultCursor();
    if (cursor == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    ZoLobSource source;
    codePage = lobRawBytes;
    if (text) {
        // The code page is settled before the LOB is opened, as it is handed to the source, and
        // the caller then converts the bytes by the same one.
        codePage = clobDataCodePage(*record.lob, ByteView(element, record.valueSize), record.codePage,
                                    st_.oracle().connData.serverVersion, cursor->server().byteOrder == 1);
        if (record.lob->needsVaryingWidth == 1) {
            // Varying-width data are asked for in a form that converts.
            codePage = record.codePage == codePageUtf16Le ? codePageUtf16Le : codePageUtf8;
        }
    } else {
        // Bytes have no character width, so the flag is cleared before the record goes to the
        // source.
        record.lob->needsVaryingWidth = 0;
    }
    RETURN_IF_FAILED(source.open(st_.oracle(), *cursor, *record.lob, ByteView(element, record.valueSize), codePage));
    RETURN_IF_FAILED(source.getData(room, got, more));
    source.freeMemory();
    return Status::Ok;
}

} // namespace

Status Or8Statement::getColumnData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output) {
    // The rows of a catalog result are served on their own path, so this is asked before the row
    // buffer is touched.
    if (servesCatalogResult()) {
        return getCatalogData(number, cType, output);
    }
    // The first piece of a value that a direct delivery serves whole is all there is of it.
    if (reading.piece.offset == 0 && options.maxLength == 0 && !FetchPlan::of(*this).needsFullDelivery() &&
        deliverColumnDirectly(*this, number, cType, output)) {
        return Status::Ok;
    }
    // Later pieces of a value, a limited maximum length, plans that need full delivery and values
    // that the direct delivery declined are read here.
    return ColumnValueReader(*this).read(number, cType, output);
}

} // namespace vantorel
