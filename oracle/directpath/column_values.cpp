/*
 * Plans how each column of a direct path load travels in the row stream and turns source values
 * into the bytes of that plan. Planning maps the server's type code to a form, then settles the
 * code page, number handling and size from it; conversion and filling follow the plan's form.
 * Whole values go through one conversion call, while LONG and LOB values are started once and then
 * fed piece by piece. In both ways, binary columns read hexadecimal text through the same decoder
 * and text columns share one transcoder, so the two uses must not overlap.
 */
#include "oracle/directpath/column_values.h"

#include "framework/convert/datetime_conversion.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/diag/errors.h"
#include "oracle/cursor/value_encoding.h"
#include "oracle/directpath/messages.h"
#include "oracle/values/number_codec.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/conversion_status.h"
#include "support/text/messages.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

namespace {

// The underlying type is fixed, so casting any server type code to this enum is well defined, even
// for a code that has no enumerator. `formOf` relies on that and catches such codes in its default
// case.
enum class OracleType : std::uint8_t {
    Varchar2 = 1,
    Number = 2,
    Varnum = 6,
    Long = 8,
    Varchar = 9,
    Date = 12,
    Varraw = 15,
    BinaryFloatOld = 21,
    BinaryDoubleOld = 22,
    Raw = 23,
    LongRaw = 24,
    LongVarchar = 94,
    LongVarraw = 95,
    Char = 96,
    Charz = 97,
    BinaryFloat = 100,
    BinaryDouble = 101,
    Clob = 112,
    Blob = 113,
    Timestamp = 180,
    TimestampWithZone = 181,
    TimestampWithLocalZone = 231,
};

// A NUMBER with this scale is planned as VARNUM whatever its precision.
constexpr std::int16_t floatScale = -127;
// From this length on, a text column is given three more bytes in the fixed size.
constexpr std::size_t wideColumnLength = 65521;
constexpr std::size_t varnumFixedSize = 23;
constexpr std::size_t dateFixedSize = 8;
constexpr std::size_t zonedFixedSize = 14;
// The row size starts here before any column is added, so a row without columns still has this
// size.
constexpr std::size_t rowFixedBase = 4;
// The two exponent limits are not used alike: -129 still passes and -130 is too small, while 127
// is already too large and 126 is the highest that reaches the encoder.
constexpr std::int16_t smallestExponent = -129;
constexpr std::int16_t largestExponent = 127;
constexpr int nanosecondScale = 9;
// Bounds how much of the source text the warning about an ignored zone quotes.
constexpr std::size_t quotedCharacters = 40;

struct TypeForm {
    DirectPathForm form;
    bool isLong;
};

// Chooses the form that every later step switches on. CLOB joins the LONG types and BLOB the LONG
// RAW types as long data; their ordinary counterparts share the form but not the flag. A code that
// is not listed becomes AsGiven, whose values `convert` copies unchanged and `fill` leaves empty.
TypeForm formOf(std::uint8_t code) {
    switch (static_cast<OracleType>(code)) {
    case OracleType::Varchar2:
    case OracleType::Varchar:
    case OracleType::Char:
    case OracleType::Charz:
        return {DirectPathForm::Text, false};
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::Clob:
        return {DirectPathForm::Text, true};
    case OracleType::Raw:
    case OracleType::Varraw:
        return {DirectPathForm::Binary, false};
    case OracleType::LongRaw:
    case OracleType::LongVarraw:
    case OracleType::Blob:
        return {DirectPathForm::Binary, true};
    case OracleType::Number:
    case OracleType::Varnum:
        return {DirectPathForm::Number, false};
    case OracleType::Date:
    case OracleType::Timestamp:
    case OracleType::TimestampWithZone:
    case OracleType::TimestampWithLocalZone:
        return {DirectPathForm::DateTime, false};
    case OracleType::BinaryFloat:
    case OracleType::BinaryFloatOld:
        return {DirectPathForm::BinaryFloat, false};
    case OracleType::BinaryDouble:
    case OracleType::BinaryDoubleOld:
        return {DirectPathForm::BinaryDouble, false};
    default:
        return {DirectPathForm::AsGiven, false};
    }
}

// The order of the tests matters: a national column takes the national code page even when it is a
// CLOB, and `utf16Clob` then stays false. Otherwise a CLOB under `clobAsUtf16` becomes big-endian
// at level 300 or above, or in a big-endian session, and little-endian in the remaining case. At
// level 200 in a little-endian session, for example, it is little-endian.
std::int32_t textCodePageOf(const DirectPathColumn& column, const DirectPathSessionFacts& facts, std::uint16_t level,
                            bool& utf16Clob) {
    constexpr std::uint8_t nationalForm = 2;
    utf16Clob = false;
    if (column.charsetForm == nationalForm) {
        return facts.nationalCodePage;
    }
    if (column.oracleType == static_cast<std::uint8_t>(OracleType::Clob) && facts.clobAsUtf16) {
        utf16Clob = true;
        return level >= 300 || facts.bigEndianSession ? codePageUtf16Be : codePageUtf16Le;
    }
    return facts.databaseCodePage;
}

// Needs the form, type, lengths and `varnum` of the plan to be set already. At level 300, text of
// length 20 takes 20 + 1 = 21 bytes, and below level 300 it takes 23. Text of length 65521 takes
// 65521 + 1 + 3 = 65525 at level 300.
std::size_t fixedSizeOf(const DirectPathColumnPlan& plan, std::uint16_t level) {
    const bool oldLevel = level < 300;
    switch (plan.form) {
    case DirectPathForm::Text:
        return plan.maxLength + 1 + (plan.maxLength >= wideColumnLength ? 3 : 0) + (oldLevel ? 2 : 0);
    case DirectPathForm::Number:
        // The division drops the remainder: precision 10 and scale 2 give 5 + 3 = 8, while
        // precision 5 and scale 1 give 2 + 3 + 1 = 6. Comparing the remainder with zero rather
        // than one also counts negative odd scales.
        return (plan.varnum ? varnumFixedSize : plan.precision / 2 + 3 + (plan.scale % 2 != 0 ? 1 : 0)) +
               (oldLevel ? 1 : 0);
    case DirectPathForm::DateTime:
        return (plan.oracleType == static_cast<std::uint8_t>(OracleType::TimestampWithZone) ? zonedFixedSize
                                                                                            : dateFixedSize) +
               (oldLevel ? 1 : 0);
    default:
        return plan.maxLength + 1 + (oldLevel ? 1 : 0);
    }
}

bool isUtf16(std::int32_t codePage) {
    return codePage == codePageUtf16Le || codePage == codePageUtf16Be;
}

/// The blank of a code page, for padding and filling.
ByteView blankOf(std::int32_t codePage) {
    // The arrays are static because the returned view points into them and outlives the call.
    static constexpr std::byte bigEndian[] = {std::byte{0}, std::byte{0x20}};
    static constexpr std::byte littleEndian[] = {std::byte{0x20}, std::byte{0}};
    static constexpr std::byte ebcdic[] = {std::byte{0x40}};
    static constexpr std::byte ascii[] = {std::byte{0x20}};
    if (codePage == codePageUtf16Be) {
        return bigEndian;
    }
    if (codePage == codePageUtf16Le) {
        return littleEndian;
    }
    // Negative code pages are handled as EBCDIC, whose blank is 0x40; `convertDateTime` gives them
    // a route of their own too.
    return codePage < 0 ? ByteView(ebcdic) : ByteView(ascii);
}

// The length counts bytes, and only whole blanks are added. A two-byte UTF-16 value padded to 5
// stops at 4, since another blank would make 6. A value already at or beyond the length is left as
// it is, never cut.
void padWithBlanks(std::vector<std::byte>& value, std::int32_t codePage, std::size_t length) {
    const ByteView blank = blankOf(codePage);
    while (value.size() + blank.size() <= length) {
        value.insert(value.end(), blank.begin(), blank.end());
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the full code unit, not a byte, so that a UTF-16 unit such as 0x0141 is refused instead of
// passing for 'A' by its low byte. The result is 0 to 15, or -1 for a character that is no digit.
int hexValue(std::uint32_t unit) {
    if (unit >= '0' && unit <= '9') {
        return static_cast<int>(unit - '0');
    }
    if (unit >= 'A' && unit <= 'F') {
        return static_cast<int>(unit - 'A' + 10);
    }
    if (unit >= 'a' && unit <= 'f') {
        return static_cast<int>(unit - 'a' + 10);
    }
    return -1;
}

} // namespace

// Plans keep the order of the columns. At level 300, a VARCHAR2 of length 20 and a NUMBER(10,2)
// give a row size of 4 + 21 + 8 = 33.
DirectPathRowPlan planDirectPathRow(std::span<const DirectPathColumn> columns, const DirectPathSessionFacts& facts,
                                    std::uint16_t level) {
    DirectPathRowPlan row;
    row.fixedRowSize = rowFixedBase;
    for (const DirectPathColumn& column : columns) {
        DirectPathColumnPlan plan;
        const TypeForm form = formOf(column.oracleType);
        plan.form = form.form;
        plan.isLong = form.isLong;
        plan.oracleType = column.oracleType;
        plan.nullable = column.nullable;
        plan.maxLength = column.maxLength;
        plan.padToLength = column.oracleType == static_cast<std::uint8_t>(OracleType::Char);
        // NUMBER(10,2) keeps its precision and scale, while a NUMBER described with precision 0
        // and scale 0 is treated as VARNUM. For VARNUM the plan's precision and scale stay at 0,
        // and those zeros are what `convertNumber` puts in its rules.
        plan.varnum = column.oracleType == static_cast<std::uint8_t>(OracleType::Varnum) ||
                      (column.oracleType == static_cast<std::uint8_t>(OracleType::Number) &&
                       ((column.precision == 0 && column.scale == 0) || column.scale == floatScale));
        if (!plan.varnum) {
            plan.precision = column.precision;
            plan.scale = column.scale;
        }
        if (plan.form == DirectPathForm::Text) {
            // Also sets `utf16Clob`. Columns of the other forms keep code page 0 in their plan.
            plan.codePage = textCodePageOf(column, facts, level, plan.utf16Clob);
        }
        // Must follow the assignments above, because the size is computed from the plan and not
        // from the column.
        plan.fixedSize = fixedSizeOf(plan, level);
        row.fixedRowSize += plan.fixedSize;
        row.hasLongColumn = row.hasLongColumn || plan.isLong;
        row.columns.push_back(plan);
    }
    return row;
}

// Works from the end: the last five characters must read as dd:dd, and the one before them decides
// whether they are a zone. "2004-02-29 13:05 +02:00" gives +2 hours and leaves "2004-02-29 13:05"
// in `rest`.
std::optional<OracleZoneOffset> takeZoneSuffix(std::string_view text, std::string_view& rest) {
    constexpr std::size_t suffixSize = 5; // hh:mm
    // Set before any test, so that each return without a zone hands the caller the whole text.
    rest = text;
    // Six characters are the least that hold a suffix and its sign; the index of the sign below
    // depends on this.
    if (text.size() < suffixSize + 1) {
        return std::nullopt;
    }
    const std::string_view suffix = text.substr(text.size() - suffixSize);
    if (!isDigit(suffix[0]) || !isDigit(suffix[1]) || suffix[2] != ':' || !isDigit(suffix[3]) || !isDigit(suffix[4])) {
        return std::nullopt;
    }
    const char sign = text[text.size() - suffixSize - 1];
    std::string_view before = text.substr(0, text.size() - suffixSize - 1);
    if (sign == ' ' || sign == '\t') {
        // Only a time before the blank makes the digits a zone; otherwise they are the time itself.
        const std::size_t end = before.find_last_not_of(" \t");
        if (end == std::string_view::npos || before.substr(0, end + 1).find(':') == std::string_view::npos) {
            return std::nullopt;
        }
    } else if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    // Drops the blanks between the time and the sign. If nothing else stands before the zone, as
    // in "+02:00", `rest` becomes empty.
    const std::size_t end = before.find_last_not_of(' ');
    rest = before.substr(0, end == std::string_view::npos ? 0 : end + 1);
    const auto hours = static_cast<std::int16_t>((suffix[0] - '0') * 10 + (suffix[1] - '0'));
    const auto minutes = static_cast<std::int16_t>((suffix[3] - '0') * 10 + (suffix[4] - '0'));
    // The sign goes to both parts: "-05:30" gives -5 and -30, and "-00:30" gives 0 and -30, which
    // keeps the sign although the hours are zero.
    return sign == '-' ? OracleZoneOffset{static_cast<std::int16_t>(-hours), static_cast<std::int16_t>(-minutes)}
                       : OracleZoneOffset{hours, minutes};
}

// `pending` carries the high digit both between loop turns and between calls. "4A4" writes 0x4A
// and returns with 4 pending; if the next piece starts with "B", its first byte is 0x4B. A return
// of true does not mean that all text was used, so callers must look at what is left in `text`.
bool decodeHexPiece(ByteView& text, bool utf16, std::optional<std::uint8_t>& pending, ByteSpan& target) {
    const std::size_t unitSize = utf16 ? 2 : 1;
    while (text.size() >= unitSize) {
        // Room is needed only for the second digit of a pair. With a full target, a first digit is
        // still taken into `pending`, and the decoder stops before the digit that would complete a
        // byte.
        if (pending && target.empty()) {
            return true;
        }
        const std::uint32_t unit =
            utf16 ? (std::to_integer<std::uint32_t>(text[0]) | (std::to_integer<std::uint32_t>(text[1]) << 8))
                  : std::to_integer<std::uint32_t>(text[0]);
        const int digit = hexValue(unit);
        if (digit < 0) {
            // The offending character stays at the front of `text`, and bytes decoded before it
            // are already in the target.
            return false;
        }
        text = text.subspan(unitSize);
        if (!pending) {
            pending = static_cast<std::uint8_t>(digit);
            continue;
        }
        // The earlier digit is the high half: 4 and then A give (4 << 4) | 10 = 0x4A.
        target[0] = std::byte{static_cast<std::uint8_t>((*pending << 4) | digit)};
        target = target.subspan(1);
        pending.reset();
    }
    return true;
}

// Code page 0 marks binary data, which most forms copy as it stands, so it must already be in the
// form the stream carries. The floating forms differ: their binary data is an IEEE value that
// still has to be encoded. `value` is cleared first and never holds bytes of an earlier value.
Status DirectPathValueConverter::convert(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                         std::vector<std::byte>& value) {
    value.clear();
    const bool binarySource = codePage == 0;
    switch (column.form) {
    case DirectPathForm::Text:
        return convertText(column, source, codePage, value);
    case DirectPathForm::Binary: {
        if (binarySource) {
            value.assign(source.begin(), source.end());
            return Status::Ok;
        }
        const bool utf16 = isUtf16(codePage);
        // One byte per pair of digits, and one spare so that the decoder does not stop for lack of
        // room. "4A4B" gets 4 / 2 + 1 = 3 bytes, fills two, and the resize below removes the
        // unused one.
        value.resize(source.size() / (utf16 ? 4 : 2) + 1);
        ByteSpan target(value);
        std::optional<std::uint8_t> pending;
        // A digit still pending here means an odd count. No further piece can complete it, so the
        // whole value fails.
        if (!decodeHexPiece(source, utf16, pending, target) || pending) {
            return failText(TextMessage::NotHexadecimal);
        }
        value.resize(value.size() - target.size());
        return Status::Ok;
    }
    case DirectPathForm::Number:
        if (binarySource) {
            value.assign(source.begin(), source.end());
            return Status::Ok;
        }
        return convertNumber(column, source, codePage, value);
    case DirectPathForm::DateTime:
        if (binarySource) {
            value.assign(source.begin(), source.end());
            return Status::Ok;
        }
        return convertDateTime(column, source, codePage, value);
    case DirectPathForm::BinaryFloat:
    case DirectPathForm::BinaryDouble:
        return convertFloating(column, source, codePage, value);
    case DirectPathForm::AsGiven:
        value.assign(source.begin(), source.end());
        return Status::Ok;
    }
    return Status::Ok;
}

// `convertDateTime` also calls this with a plan of its own, so it may rely only on the plan's code
// page, padding flag and length.
Status DirectPathValueConverter::convertText(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                             std::vector<std::byte>& value) {
    if (codePage == 0 || codePage == column.codePage) {
        value.assign(source.begin(), source.end());
    } else {
        RETURN_IF_FAILED(transcoder_.open(codePage, column.codePage));
        // A first guess that the loop can double: 10 source bytes start with a buffer of 56.
        value.resize(source.size() * 4 + 16);
        ByteSpan target(value);
        for (;;) {
            const TranscodeStatus status = transcoder_.convert(source, target, TextPiece::Last);
            if (status == TranscodeStatus::Failed) {
                return checkICUreturn(transcoder_.error());
            }
            if (status == TranscodeStatus::Done) {
                break;
            }
            // The resize may move the buffer, so the target has to be rebuilt from the count
            // already written. With 3 of 56 bytes left, 53 are written, and the new target covers
            // the remaining 59 of 112. The source view has advanced by itself, so conversion
            // resumes where it stopped.
            const std::size_t written = value.size() - target.size();
            value.resize(value.size() * 2);
            target = ByteSpan(value).subspan(written);
        }
        value.resize(value.size() - target.size());
    }
    // Padding comes after transcoding because the blank and the length belong to the column's code
    // page, not to the source's.
    if (column.padToLength) {
        padWithBlanks(value, column.codePage, column.maxLength);
    }
    return Status::Ok;
}

// Goes through a decimal digit record: the text is parsed into `record_` under the column's
// precision and scale, and the record is then encoded as an Oracle number. `record_` is scratch
// space that the next number overwrites.
Status DirectPathValueConverter::convertNumber(const DirectPathColumnPlan& column, ByteView source,
                                               std::int32_t codePage, std::vector<std::byte>& value) {
    ConversionRules rules;
    rules.precision = column.precision;
    rules.scale = column.scale;
    std::size_t length = 0;
    const ValueTarget target{ValueKind::DigitRecord, &record_, sizeof record_};
    RETURN_IF_FAILED(convertNumericValue(context_, ValueSource::text(source, codePage), target, rules, length));
    if (record_.exponent < smallestExponent) {
        return fail(Error::NumericOutOfRange, DirectPathMessage::NumberTooSmall);
    }
    std::array<std::byte, oraNumberMaxBytes> bytes{};
    std::uint8_t count = 0;
    // The exponent is tested first, so the encoder never sees one of 127 or more. An encoder
    // failure is reported as a number that is too large.
    if (record_.exponent >= largestExponent ||
        oraNumberFromDecimalParts(record_, std::span<std::byte, oraNumberMaxBytes>(bytes), count) != TTCStatus::Ok) {
        return fail(Error::NumericOutOfRange, DirectPathMessage::NumberTooLarge);
    }
    value.assign(bytes.begin(), bytes.begin() + count);
    return Status::Ok;
}

// Brings the text to single bytes, splits off a zone, parses the rest, shifts the moment as the
// column type asks and encodes it. `rest` points into `text`, which must therefore stay unchanged
// until parsing is done.
Status DirectPathValueConverter::convertDateTime(const DirectPathColumnPlan& column, ByteView source,
                                                 std::int32_t codePage, std::vector<std::byte>& value) {
    // Date and time text is ASCII in every code page that the load reads; others go through UTF-8.
    std::string text;
    if (isUtf16(codePage)) {
        for (std::size_t at = 0; at + 1 < source.size(); at += 2) {
            const auto high = std::to_integer<std::uint8_t>(source[codePage == codePageUtf16Le ? at + 1 : at]);
            const auto low = std::to_integer<std::uint8_t>(source[codePage == codePageUtf16Le ? at : at + 1]);
            // Each unit outside ASCII becomes one '?', so it cannot pass for a digit or separator
            // by its low byte.
            text.push_back(high == 0 && low < 0x80 ? static_cast<char>(low) : '?');
        }
    } else if (codePage < 0) {
        std::vector<std::byte> utf8;
        // The default plan has `padToLength` off, so the text comes back in UTF-8 without added
        // blanks.
        DirectPathColumnPlan asUtf8;
        asUtf8.codePage = codePageUtf8;
        RETURN_IF_FAILED(convertText(asUtf8, source, codePage, utf8));
        text.assign(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    } else {
        text.assign(reinterpret_cast<const char*>(source.data()), source.size());
    }
    const auto type = static_cast<OracleType>(column.oracleType);
    std::string_view rest;
    std::optional<OracleZoneOffset> zone = takeZoneSuffix(text, rest);
    // The other types go on without the zone: below, only the TIMESTAMP WITH TIME ZONE branch
    // reads it. The load continues after the warning.
    if (zone && type != OracleType::TimestampWithZone) {
        warn(Error::GeneralWarning, DirectPathMessage::ZoneIgnored, std::string_view(text).substr(0, quotedCharacters));
    }
    // A text without a zone counts as being in the session's zone.
    if (!zone) {
        zone = facts_.sessionZone;
    }
    ConversionRules rules;
    rules.scale = nanosecondScale;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::size_t length = 0;
    RETURN_IF_FAILED(convertDateTimeValue(context_, ValueSource::text(bytesOf(rest), codePageUtf8),
                                          ValueTarget::of(timestamp), rules, length));
    // ODBC gives the fraction in billionths of a second, so it is taken over as nanoseconds
    // without scaling.
    OracleDateTime moment{timestamp.year,
                          static_cast<std::int16_t>(timestamp.month),
                          timestamp.day,
                          static_cast<std::int16_t>(timestamp.hour),
                          static_cast<std::int16_t>(timestamp.minute),
                          timestamp.second,
                          static_cast<std::uint32_t>(timestamp.fraction)};
    std::size_t size = oracleDateSize;
    OracleZoneOffset stored{};
    if (type == OracleType::TimestampWithZone) {
        size = oracleZonedTimestampSize;
        stored = *zone;
        // This type carries its moment in UTC beside the zone, hence the negated offset. 13:05
        // with +02:00 is shifted by -2 hours to 11:05, and +02:00 goes to the encoder in `stored`.
        if (!shiftDateTime(moment,
                           {static_cast<std::int16_t>(-zone->hours), static_cast<std::int16_t>(-zone->minutes)})) {
            return fail(Error::DatetimeFieldOverflow);
        }
    } else if (type == OracleType::TimestampWithLocalZone) {
        // Moves the moment from the session's zone to the database's. Session +02:00 and database
        // +00:00 give a shift of -2 hours. Hours and minutes are subtracted separately, so their
        // signs can differ.
        const OracleZoneOffset difference{
            static_cast<std::int16_t>(facts_.databaseZone.hours - facts_.sessionZone.hours),
            static_cast<std::int16_t>(facts_.databaseZone.minutes - facts_.sessionZone.minutes)};
        if (!shiftDateTime(moment, difference)) {
            return fail(Error::DatetimeFieldOverflow);
        }
    }
    // Only the two timestamp types without a stored zone change size here, and only when there is
    // a fraction; with whole seconds they keep the size of a DATE. A DATE keeps its size even if
    // the text had a fraction.
    if (type != OracleType::Date && type != OracleType::TimestampWithZone && moment.nanoseconds != 0) {
        size = oracleTimestampSize;
    }
    std::array<std::byte, oracleZonedTimestampSize> bytes{};
    const std::size_t written =
        encodeOracleDateTime(moment, size, stored, std::span<std::byte, oracleZonedTimestampSize>(bytes));
    value.assign(bytes.begin(), bytes.begin() + written);
    return Status::Ok;
}

// Binary and text sources both end in the same encoders; only the way the native value is obtained
// differs. Just one of `real` and `wide` is filled, as `single` decides.
Status DirectPathValueConverter::convertFloating(const DirectPathColumnPlan& column, ByteView source,
                                                 std::int32_t codePage, std::vector<std::byte>& value) {
    const bool single = column.form == DirectPathForm::BinaryFloat;
    float real = 0;
    double wide = 0;
    if (codePage == 0) {
        // Binary data supplies the IEEE value itself.
        if (source.size() != (single ? sizeof real : sizeof wide)) {
            return fail(Error::InvalidCharacterValue);
        }
        std::memcpy(single ? static_cast<void*>(&real) : static_cast<void*>(&wide), source.data(), source.size());
    } else {
        std::size_t length = 0;
        const ValueTarget target = single ? ValueTarget::of(real) : ValueTarget::of(wide);
        RETURN_IF_FAILED(convertNumericValue(context_, ValueSource::text(source, codePage), target, {}, length));
    }
    if (single) {
        const auto bytes = encodeBinaryFloat(real);
        value.assign(bytes.begin(), bytes.end());
    } else {
        const auto bytes = encodeBinaryDouble(wide);
        value.assign(bytes.begin(), bytes.end());
    }
    return Status::Ok;
}

// Oracle treats an empty character string as NULL, so text gets at least one blank and binary
// columns one zero byte. The number and floating forms get an encoded zero, and AsGiven leaves the
// value empty.
void DirectPathValueConverter::fill(const DirectPathColumnPlan& column, std::vector<std::byte>& value) {
    value.clear();
    switch (column.form) {
    case DirectPathForm::Text: {
        const ByteView blank = blankOf(column.codePage);
        value.assign(blank.begin(), blank.end());
        // A CHAR column of length 5 in an ASCII code page ends up with five blanks, the first of
        // them already in place.
        if (column.padToLength) {
            padWithBlanks(value, column.codePage, column.maxLength);
        }
        return;
    }
    case DirectPathForm::Binary:
        value.push_back(std::byte{0});
        return;
    case DirectPathForm::Number: {
        OraNumberBuffer zero{};
        oraNumberFromInt32(0, zero);
        const ByteView bytes = oraNumberBytes(zero);
        value.assign(bytes.begin(), bytes.end());
        return;
    }
    case DirectPathForm::BinaryFloat: {
        const auto bytes = encodeBinaryFloat(0.0F);
        value.assign(bytes.begin(), bytes.end());
        return;
    }
    case DirectPathForm::BinaryDouble: {
        const auto bytes = encodeBinaryDouble(0.0);
        value.assign(bytes.begin(), bytes.end());
        return;
    }
    case DirectPathForm::DateTime: {
        // Only TIMESTAMP WITH TIME ZONE needs the longer layout; the other date and time types
        // take the default moment in the size of a DATE.
        const bool zoned = column.oracleType == static_cast<std::uint8_t>(OracleType::TimestampWithZone);
        std::array<std::byte, oracleZonedTimestampSize> bytes{};
        const std::size_t written = encodeOracleDateTime({}, zoned ? oracleZonedTimestampSize : oracleDateSize, {},
                                                         std::span<std::byte, oracleZonedTimestampSize>(bytes));
        value.assign(bytes.begin(), bytes.begin() + written);
        return;
    }
    case DirectPathForm::AsGiven:
        return;
    }
}

// Fixes the route for all pieces of one value: hexadecimal decoding, transcoding or plain copying.
// The first two exclude each other because they need different forms. A transcoding value keeps
// its state in `transcoder_`, which `convertText` reopens, so no whole value may be transcoded
// before the last piece is through.
Status DirectPathValueConverter::beginPieces(const DirectPathColumnPlan& column, std::int32_t codePage) {
    hexPieces_ = column.form == DirectPathForm::Binary && codePage != 0;
    utf16Source_ = isUtf16(codePage);
    // Drops a digit left by a value that was given up halfway, which would otherwise join the
    // first digit of this one.
    pendingDigit_.reset();
    transcoding_ = column.form == DirectPathForm::Text && codePage != 0 && codePage != column.codePage;
    return transcoding_ ? transcoder_.open(codePage, column.codePage) : Status::Ok;
}

// When `targetFull` comes back true, the caller should supply a new target and call again with
// what remains of `source` and the same `last`.
Status DirectPathValueConverter::convertPiece(ByteView& source, ByteSpan& target, bool last, bool& targetFull) {
    targetFull = false;
    if (hexPieces_) {
        if (!decodeHexPiece(source, utf16Source_, pendingDigit_, target)) {
            return failText(TextMessage::NotHexadecimal);
        }
        targetFull = !source.empty();
        // An odd digit is an error only once the last piece is used up. If the target filled
        // first, more digits are still waiting in `source` and the test is left to the next call.
        if (last && !targetFull && pendingDigit_) {
            return failText(TextMessage::NotHexadecimal);
        }
        return Status::Ok;
    }
    if (transcoding_) {
        // Only the final piece is announced as the last, whereas `convertText` holds the whole
        // value and always says so.
        const TranscodeStatus status =
            transcoder_.convert(source, target, last ? TextPiece::Last : TextPiece::More, TextCut::AtCharacter);
        if (status == TranscodeStatus::Failed) {
            return checkICUreturn(transcoder_.error());
        }
        targetFull = status == TranscodeStatus::TargetFull;
        return Status::Ok;
    }
    // Ten source bytes and a target of four copy four, leave six and report a full target. If both
    // have the same size, the target ends up empty but is not reported as full, since nothing is
    // left to copy.
    const std::size_t part = std::min(source.size(), target.size());
    copyBytes(target.data(), source.first(part));
    source = source.subspan(part);
    target = target.subspan(part);
    targetFull = !source.empty();
    return Status::Ok;
}

} // namespace vantorel
