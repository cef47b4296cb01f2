// Values of the current row that go straight from the row buffer into the application's buffer, for bound columns and
// for SQLGetData. Each delivery writes what the general conversion of the column's value would write, or leaves the
// value to it: every value that is cut, needs a diagnostic or takes a step that the delivery does not know goes that
// way.

#include "framework/convert/calendar.h"
#include "framework/convert/data_types.h"
#include "framework/convert/datetime_text.h"
#include "framework/convert/number_text.h"
#include "framework/convert/text_conversion.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/statement.h"
#include "oracle/values/date_time.h"
#include "oracle/values/number_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

namespace vantorel {

namespace {

const OracleDirectColumn& directColumnOf(const void* source) {
    return *static_cast<const OracleDirectColumn*>(source);
}

/// The element of the current row, unless the value is NULL or the fetch marked it.
const std::byte* currentElement(const OracleDirectColumn& column, const std::uint16_t*& length) {
    const Or8IRDRecord& record = *column.record;
    const std::size_t row = currentBufferRow(*column.rows);
    const std::int16_t* indicator = record.indicatorAt(row);
    if (indicator == nullptr || *indicator != 0) {
        return nullptr;
    }
    length = record.lengthAt(row);
    return record.valueAt(row);
}

/// Writes a terminator of one code unit; a unit is a few bytes, too short to be worth a call.
void terminate(std::byte* at, std::size_t unitSize) {
    for (std::size_t index = 0; index < unitSize; ++index) {
        at[index] = std::byte{0};
    }
}

/// The NUMBER of the current row as the fetch stored it: the fetch checks every NUMBER that it stores, and leaves a
/// row NULL whose NUMBER is none, so the decoders need not check it again. A length that does not lie within the
/// element leaves the value to the general conversion.
bool currentNumber(const OracleDirectColumn& column, OraCheckedNumber& number) {
    const std::uint16_t* length = nullptr;
    const std::byte* element = currentElement(column, length);
    if (element == nullptr) {
        return false;
    }
    const std::size_t size = column.record->valueSize;
    if (column.record->oracleType == OracleType::VarNum) {
        // The length byte in front of the NUMBER.
        const std::size_t stored = size != 0 ? std::to_integer<std::size_t>(element[0]) : 0;
        if (stored >= size) {
            return false;
        }
        number.bytes = ByteView(element + 1, stored);
        return true;
    }
    if (length == nullptr || *length > size) {
        return false;
    }
    number.bytes = ByteView(element, *length);
    return true;
}

/// Text whose returned length lies within the element.
bool currentText(const OracleDirectColumn& column, ByteView& text) {
    const std::uint16_t* length = nullptr;
    const std::byte* element = currentElement(column, length);
    if (element == nullptr || length == nullptr || *length > column.record->valueSize) {
        return false;
    }
    text = ByteView(element, *length);
    return true;
}

/// A value of the C type's own form, as the fetch left it.
template <typename Value>
bool deliverFixed(const void* source, const BaseOutString& output) {
    const std::uint16_t* length = nullptr;
    const std::byte* element = currentElement(directColumnOf(source), length);
    if (element == nullptr || output.buffer() == nullptr) {
        return false;
    }
    std::memcpy(output.buffer(), element, sizeof(Value));
    output.setLength(sizeof(Value));
    return true;
}

/// A whole number that the short step leaves, through the general decoding; out of line, as few values need it.
[[gnu::noinline]] std::optional<std::int64_t> integerOfOtherNumber(OraCheckedNumber number) {
    std::uint64_t bits = 0;
    if (oraNumberToInt64(number, bits, false) != TTCStatus::Ok) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bits);
}

/// A whole number within the integer's range.
template <typename Integer>
bool deliverNumberAsInteger(const void* source, const BaseOutString& output) {
    OraCheckedNumber number;
    if (!currentNumber(directColumnOf(source), number) || output.buffer() == nullptr) {
        return false;
    }
    std::int64_t value = 0;
    if (!oraNumberToSmallInteger(number, value)) {
        const std::optional<std::int64_t> other = integerOfOtherNumber(number);
        if (!other) {
            return false;
        }
        value = *other;
    }
    if (!std::in_range<Integer>(value)) {
        return false;
    }
    output.setFixed(static_cast<Integer>(value));
    return true;
}

bool deliverNumberAsDouble(const void* source, const BaseOutString& output) {
    OraCheckedNumber number;
    double value = 0;
    if (!currentNumber(directColumnOf(source), number) || output.buffer() == nullptr ||
        oraNumberToDouble(number.bytes, value) != TTCStatus::Ok) {
        return false;
    }
    output.setFixed(value);
    return true;
}

/// The text of a NUMBER with no more than `maxFraction` fraction digits through its decimal, padded to `padTo`, for
/// zero and the forms that are not written straight from their bytes; out of line, as few values need it.
[[gnu::noinline]] std::optional<std::size_t> numberTextOfDecimal(OraCheckedNumber number, int maxFraction, int padTo,
                                                                 std::span<char> room) {
    std::array<char, oraNumberMaxDigits> digits{};
    DecimalNumber value;
    if (!oraNumberToDecimal(number.bytes, digits, value) || value.digitCount() - value.exponent > maxFraction) {
        return std::nullopt;
    }
    const std::optional<NumberText> text = formatDecimalText(value, padTo, room);
    if (!text || text->truncated()) {
        return std::nullopt;
    }
    return text->written;
}

/// A number of a decimal or integer column as the conversion writes it: its digits padded to the scale, in ASCII or
/// in UTF-16. Only a value with no more fraction digits than the scale comes this way, whose text is exact.
template <std::size_t unitSize>
bool deliverNumberAsText(const void* source, const BaseOutString& output) {
    const OracleDirectColumn& column = directColumnOf(source);
    OraCheckedNumber number;
    if (!currentNumber(column, number) || output.buffer() == nullptr || output.capacity() < unitSize ||
        (number.bytes.size() == 1 && number.bytes[0] == std::byte{0})) {
        return false;
    }
    // The longest text of a NUMBER of a scale that a column can have stays below the room for wide text; a text that
    // filled it might have been padded further in a larger buffer.
    constexpr std::size_t wideRoom = 256;
    std::array<char, wideRoom> wideText;
    const std::size_t characters = (output.capacity() - unitSize) / unitSize;
    const std::span<char> room = unitSize == 1 ? std::span(reinterpret_cast<char*>(output.buffer()), characters)
                                               : std::span(wideText).first(std::min(characters, wideRoom));
    std::size_t written = 0;
    // Most values are written straight from their bytes; zero and any value in another form take the decimal's way.
    if (const std::optional<std::size_t> direct =
            oraNumberToFixedText(number, column.record->scale, column.scale, room)) {
        written = *direct;
    } else if (const std::optional<std::size_t> decimal =
                   numberTextOfDecimal(number, column.record->scale, column.scale, room)) {
        written = *decimal;
    } else {
        return false;
    }
    if (unitSize != 1 && written >= wideRoom) {
        return false;
    }
    std::byte* const out = output.buffer();
    if constexpr (unitSize == 2) {
        for (std::size_t at = 0; at < written; ++at) {
            out[2 * at] = static_cast<std::byte>(room[at]);
            out[2 * at + 1] = std::byte{0};
        }
    }
    terminate(out + written * unitSize, unitSize);
    output.setLength(written * unitSize);
    return true;
}

/// Whether a scale of 0 or below, which bounds the time too, drops a part of the timestamp; out of line, as few
/// columns have such a scale.
[[gnu::noinline]] bool exceedsOtherScale(SQL_TIMESTAMP_STRUCT timestamp, int scale) {
    return exceedsScale(timestamp, scale);
}

bool deliverTimestamp(const void* source, const BaseOutString& output) {
    const OracleDirectColumn& column = directColumnOf(source);
    const std::uint16_t* length = nullptr;
    const std::byte* element = currentElement(column, length);
    const std::size_t size = column.record->valueSize;
    if (element == nullptr || output.buffer() == nullptr || size < oracleDateSize) {
        return false;
    }
    OracleDateTime moment;
    readOracleDateTime(ByteView(element, size), moment);
    const SQL_TIMESTAMP_STRUCT timestamp = timestampOf(moment);
    // A positive scale bounds the fraction alone.
    if (timestamp.hour >= hoursPerDay || (column.scale > 0 ? hasDigitsBeyond(timestamp.fraction, column.scale)
                                                           : exceedsOtherScale(timestamp, column.scale))) {
        return false;
    }
    output.setFixed(timestamp);
    return true;
}

/// Writes the terminator behind text of `length` bytes that fits with it.
void finishText(const BaseOutString& output, std::size_t length, std::size_t unitSize) {
    terminate(output.buffer() + length, unitSize);
    output.setLength(length);
}

/// Text in the application's own code page, when it fits with its terminator.
bool deliverOwnText(const void* source, const BaseOutString& output) {
    const OracleDirectColumn& column = directColumnOf(source);
    ByteView text;
    if (!currentText(column, text) || output.buffer() == nullptr || text.size() + column.unitSize > output.capacity()) {
        return false;
    }
    std::memcpy(output.buffer(), text.data(), text.size());
    finishText(output, text.size(), column.unitSize);
    return true;
}

/// ASCII text between code pages in which it needs no converter, for a code unit of `fixedUnitSize` bytes, or of the
/// column's own size when that is 0.
template <std::size_t fixedUnitSize>
bool deliverAsciiText(const void* source, const BaseOutString& output) {
    const OracleDirectColumn& column = directColumnOf(source);
    const std::size_t unitSize = fixedUnitSize != 0 ? fixedUnitSize : column.unitSize;
    ByteView text;
    if (!currentText(column, text) || output.buffer() == nullptr || output.capacity() <= unitSize) {
        return false;
    }
    const std::size_t usable = (output.capacity() - unitSize) & ~(unitSize - 1);
    const std::optional<std::size_t> length = column.copyAscii(text, output.bytes().first(usable));
    if (!length) {
        return false;
    }
    finishText(output, *length, unitSize);
    return true;
}

/// Eight UTF-16 units, each a lane of the vector operations.
typedef std::uint16_t Utf16Block __attribute__((vector_size(16)));

/// National text that the server sends as UTF-16 in network order, for an application whose wide characters are
/// UTF-16 in little-endian order. A surrogate leaves the value to the converter, which judges its pairing.
bool deliverSwappedUtf16(const void* source, const BaseOutString& output) {
    constexpr std::size_t unit = sizeof(char16_t);
    const OracleDirectColumn& column = directColumnOf(source);
    ByteView text;
    if (!currentText(column, text) || output.buffer() == nullptr || text.size() % unit != 0 ||
        output.capacity() < unit || text.size() > ((output.capacity() - unit) & ~(unit - 1))) {
        return false;
    }
    constexpr std::uint16_t surrogateMask = 0xF800;
    constexpr std::uint16_t surrogates = 0xD800;
    std::byte* const out = output.buffer();
    constexpr std::size_t block = sizeof(Utf16Block);
    if (text.size() >= block) {
        // Eight units at a time; the last block overlaps the one before it, whose units it writes again alike.
        const auto swapBlock = [&](std::size_t at) {
            Utf16Block units;
            std::memcpy(&units, text.data() + at, block);
            const Utf16Block swapped = (units << 8) | (units >> 8);
            const Utf16Block values = std::endian::native == std::endian::little ? swapped : units;
            const auto surrogate = (values & surrogateMask) == surrogates;
            std::array<std::uint64_t, block / sizeof(std::uint64_t)> halves;
            std::memcpy(halves.data(), &surrogate, block);
            if ((halves[0] | halves[1]) != 0) {
                return false;
            }
            std::memcpy(out + at, &swapped, block);
            return true;
        };
        for (std::size_t at = 0; at + block <= text.size(); at += block) {
            if (!swapBlock(at)) {
                return false;
            }
        }
        if (text.size() % block != 0 && !swapBlock(text.size() - block)) {
            return false;
        }
        finishText(output, text.size(), unit);
        return true;
    }
    // Four units at a time: each lane's bytes swapped, and a surrogate in any lane found by its masked value's
    // difference from the surrogates' being zero.
    constexpr std::size_t word = sizeof(std::uint64_t);
    constexpr std::uint64_t lanes = 0x0001000100010001;
    constexpr std::uint64_t lowBytes = 0x00FF00FF00FF00FF;
    std::size_t at = 0;
    for (; at + word <= text.size(); at += word) {
        std::uint64_t units = 0;
        std::memcpy(&units, text.data() + at, word);
        const std::uint64_t swapped = ((units & lowBytes) << 8) | ((units >> 8) & lowBytes);
        const std::uint64_t values = std::endian::native == std::endian::little ? swapped : units;
        const std::uint64_t difference = (values & (lanes * surrogateMask)) ^ (lanes * surrogates);
        if (((difference - lanes) & ~difference & (lanes << 15)) != 0) {
            return false;
        }
        std::memcpy(out + at, &swapped, word);
    }
    for (; at < text.size(); at += unit) {
        const std::uint16_t value = loadBigEndian<std::uint16_t>(text.data() + at);
        if ((value & surrogateMask) == surrogates) {
            return false;
        }
        storeLittleEndian<std::uint16_t>(out + at, value);
    }
    finishText(output, text.size(), unit);
    return true;
}

using DeliveryFunction = BoundColumnDelivery::Function;

DeliveryFunction numberDelivery(const Or8Statement& statement, const Or8IRDRecord& record, SQLUSMALLINT number,
                                SQLSMALLINT cType, OracleDirectColumn& column) {
    // The integers of a column marked unsigned are converted as such.
    const bool isSigned = !record.description(number).isUnsigned;
    switch (cType) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return isSigned ? deliverNumberAsInteger<std::int32_t> : nullptr;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return isSigned ? deliverNumberAsInteger<std::int16_t> : nullptr;
    case SQL_C_SBIGINT:
        return isSigned ? deliverNumberAsInteger<std::int64_t> : nullptr;
    case SQL_C_DOUBLE:
        return deliverNumberAsDouble;
    default:
        break;
    }
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) {
        return nullptr;
    }
    // The text of a floating column, or of one whose scale the description gives otherwise, is written another way.
    const TypeFamily family = sqlTypeProperties(record.type).family;
    if ((family != TypeFamily::Decimal && family != TypeFamily::Integer) || record.type == SQL_DOUBLE ||
        record.scale < 0 || record.description(number).scale != record.scale) {
        return nullptr;
    }
    const ConversionSettings& settings = statement.conversionSettings();
    column.scale = settings.trimTrailingZeros ? std::int16_t{0} : record.scale;
    if (cType == SQL_C_CHAR) {
        const std::int32_t codePage = settings.applicationCodePage;
        return codePage >= 0 && codeUnitSize(codePage) == 1 ? deliverNumberAsText<1> : nullptr;
    }
    return settings.wideCodePage == codePageUtf16Le && statement.connection().encodings.wideUnitSize == 2
               ? deliverNumberAsText<2>
               : nullptr;
}

DeliveryFunction textDelivery(const Or8Statement& statement, const Or8IRDRecord& record, SQLSMALLINT cType,
                              OracleDirectColumn& column) {
    if ((cType != SQL_C_CHAR && cType != SQL_C_WCHAR) || record.codePage == 0) {
        return nullptr;
    }
    const ConversionSettings& settings = statement.conversionSettings();
    const std::int32_t target = cType == SQL_C_WCHAR ? settings.wideCodePage : settings.applicationCodePage;
    column.unitSize = static_cast<std::uint8_t>(codeUnitSize(target));
    if (record.codePage == target) {
        return deliverOwnText;
    }
    if (record.codePage == codePageUtf16Be && target == codePageUtf16Le) {
        return deliverSwappedUtf16;
    }
    column.copyAscii = asciiCopyBetween(record.codePage, target);
    if (column.copyAscii == nullptr) {
        return nullptr;
    }
    switch (column.unitSize) {
    case sizeof(char):
        return deliverAsciiText<sizeof(char)>;
    case sizeof(char16_t):
        return deliverAsciiText<sizeof(char16_t)>;
    default:
        return deliverAsciiText<0>;
    }
}

DeliveryFunction chooseDelivery(const Or8Statement& statement, const Or8IRDRecord& record, SQLUSMALLINT number,
                                SQLSMALLINT cType, OracleDirectColumn& column) {
    switch (record.oracleType) {
    case OracleType::BinaryDouble:
    case OracleType::NativeDouble:
    case OracleType::Float:
        return cType == SQL_C_DOUBLE ? deliverFixed<double> : nullptr;
    case OracleType::BinaryFloat:
    case OracleType::NativeFloat:
        return cType == SQL_C_FLOAT ? deliverFixed<float> : nullptr;
    case OracleType::Integer:
        return cType == SQL_C_LONG || cType == SQL_C_SLONG ? deliverFixed<std::int32_t> : nullptr;
    case OracleType::Number:
    case OracleType::VarNum:
        return numberDelivery(statement, record, number, cType, column);
    case OracleType::Date:
    case OracleType::Timestamp:
        column.scale = record.description(number).scale;
        return cType == SQL_C_TYPE_TIMESTAMP ? deliverTimestamp : nullptr;
    case OracleType::Varchar2:
        return textDelivery(statement, record, cType, column);
    default:
        return nullptr;
    }
}

} // namespace

bool deliverColumnDirectly(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType,
                           const BaseOutString& output) {
    if (number == 0 || number > statement.oraIrd().count()) {
        return false;
    }
    OracleDirectColumn column{.record = &statement.column(number), .rows = &statement.rows};
    const DeliveryFunction deliver = chooseDelivery(statement, *column.record, number, cType, column);
    return deliver != nullptr && deliver(&column, output);
}

BoundColumnDelivery Or8Statement::boundColumnDelivery(SQLUSMALLINT number, SQLSMALLINT cType) {
    return directDelivery(rows.directColumns, number, cType);
}

BoundColumnDelivery Or8Statement::wholeValueDelivery(SQLUSMALLINT number, SQLSMALLINT cType) {
    // Kept apart from the bound columns' entries, since a column may be bound in one C type and read in another.
    return directDelivery(rows.wholeColumns, number, cType);
}

BoundColumnDelivery Or8Statement::directDelivery(std::vector<OracleDirectColumn>& entries, SQLUSMALLINT number,
                                                 SQLSMALLINT cType) {
    const std::size_t count = oraIrd().count();
    if (number == 0 || number > count || servesCatalogResult()) {
        return {};
    }
    // The entries are asked for while one description holds, all with the same count: only the first can grow the
    // list, before any entry of it was handed out.
    if (entries.size() < count + 1) {
        entries.resize(count + 1);
    }
    OracleDirectColumn& column = entries[number];
    column = {.record = &this->column(number), .rows = &rows};
    const DeliveryFunction deliver = chooseDelivery(*this, *column.record, number, cType, column);
    return deliver != nullptr ? BoundColumnDelivery{deliver, &column} : BoundColumnDelivery{};
}

} // namespace vantorel
