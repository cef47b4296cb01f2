// Each bind type's form of a value: the framework's conversion brings the value into a C form, the Oracle codecs
// into the wire's.

#include "oracle/statement/parameter_values.h"

#include "framework/convert/data_types.h"
#include "framework/diag/errors.h"
#include "oracle/directpath/messages.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/statement.h"
#include "oracle/values/date_time.h"
#include "oracle/values/number_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantorel {
namespace {

/// The magnitude from which a double has no NUMBER.
constexpr double largestFloatMagnitude = 1e126;
/// The exponents of 0.d1d2... x 10^e that a NUMBER holds.
constexpr std::int16_t smallestNumberExponent = -129;
// The form puts every digit behind the point, so a value of exponent 126 stays below 1e126, the
// same ceiling that largestFloatMagnitude sets for doubles.
constexpr std::int16_t largestNumberExponent = 126;
// Seven bytes hold century, year, month, day, hour, minute and second; the four bytes of
// nanoseconds bring a timestamp to eleven.
constexpr std::size_t dateBytes = 7;
constexpr std::size_t timestampBytes = 11;
constexpr unsigned centuryBias = 100;
constexpr std::int32_t utf16BeCodePage = 1013;
constexpr std::int32_t utf16LeCodePage = 1014;

// Replaces the payload with the value's own bytes in the host's byte order. The size follows from
// the type: four bytes for std::int32_t and float, eight for double, which are the element sizes
// that chooseNumericBind gives these binds.
template <typename Value>
void storeHost(std::vector<std::byte>& payload, Value value) {
    payload.resize(sizeof value);
    std::memcpy(payload.data(), &value, sizeof value);
}

Status numberTooLarge() {
    return fail(Error::NumericOutOfRange, DirectPathMessage::NumberTooLarge);
}

// Copies the encoded bytes out, since the buffer is a local of the caller and ends with it.
void storeNumber(std::vector<std::byte>& payload, const OraNumberBuffer& number) {
    const ByteView bytes = oraNumberBytes(number);
    payload.assign(bytes.begin(), bytes.end());
}

// Serves both the Float and the BinaryDouble binds. A double or float from the application is read
// directly; text, integers and the rest go through the statement's conversion, as does a value
// with fewer bytes than its C type needs.
Status toDouble(Or8Statement& statement, SQLUSMALLINT number, const OracleBindForm& form, SQLSMALLINT cType,
                ByteView value, std::vector<std::byte>& payload) {
    double converted = 0;
    if (cType == SQL_C_DOUBLE && value.size() >= sizeof(double)) {
        converted = loadUnaligned<double>(value.data());
    } else if (cType == SQL_C_FLOAT && value.size() >= sizeof(float)) {
        converted = loadUnaligned<float>(value.data());
    } else {
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(number, value, ValueTarget::of(converted), length));
    }
    // The comparison is negated so that NaN, for which every ordering test is false, is refused
    // along with the infinities and magnitudes from 1e126. A BinaryDouble bind skips the test: its
    // wire form is the double itself, not a NUMBER.
    if (form.type == OracleType::Float && !(std::fabs(converted) < largestFloatMagnitude)) {
        return numberTooLarge();
    }
    storeHost(payload, converted);
    return Status::Ok;
}

/// A NUMBER from the application's C form: integers and floating values by the codecs, the server's own bytes as
/// they are, and every other form through the conversion's decimal digits.
Status toNumber(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType, ByteView value,
                std::vector<std::byte>& payload) {
    OraNumberBuffer encoded{};
    // A value shorter than its C type is left to the conversion, which refuses it.
    bool shortValue = false;
    const auto load = [&]<typename Value>(Value* /*kind*/) {
        if (value.size() < sizeof(Value)) {
            shortValue = true;
            return Value{};
        }
        return loadUnaligned<Value>(value.data());
    };
    switch (cType) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
        oraNumberFromInt32(load(static_cast<std::int32_t*>(nullptr)), encoded);
        break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        oraNumberFromInt32(load(static_cast<std::int16_t*>(nullptr)), encoded);
        break;
    // An unsigned 16-bit value is at most 65535 and fits std::int32_t, so the signed codec serves
    // it, as it does the other narrow types.
    case SQL_C_USHORT:
        oraNumberFromInt32(load(static_cast<std::uint16_t*>(nullptr)), encoded);
        break;
    case SQL_C_UTINYINT:
        oraNumberFromInt32(load(static_cast<std::uint8_t*>(nullptr)), encoded);
        break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        oraNumberFromInt32(load(static_cast<std::int8_t*>(nullptr)), encoded);
        break;
    // This one needs an unsigned codec: 4294967295 read as std::int32_t would become -1.
    case SQL_C_ULONG:
        oraNumberFromUInt32(load(static_cast<std::uint32_t*>(nullptr)), encoded);
        break;
    case SQL_C_SBIGINT:
        oraNumberFromInt64(load(static_cast<std::int64_t*>(nullptr)), encoded);
        break;
    case SQL_C_UBIGINT:
        oraNumberFromUInt64(load(static_cast<std::uint64_t*>(nullptr)), encoded);
        break;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        // Widening a float to double is exact, so one codec serves both types.
        const double converted =
            cType == SQL_C_FLOAT ? load(static_cast<float*>(nullptr)) : load(static_cast<double*>(nullptr));
        // A short value skips the codec here and is reported after the switch, as for the integer
        // types.
        if (!shortValue && oraNumberFromDouble(converted, encoded) != TTCStatus::Ok) {
            return numberTooLarge();
        }
        break;
    }
    // Returns from within the switch, because the bytes go straight into the payload and nothing
    // was put in `encoded`.
    case SQL_C_BINARY:
        // The server's own NUMBER bytes, which the element holds behind its length byte.
        if (value.size() > oraNumberMaxBytes) {
            return fail(Error::NumericOutOfRange, DirectPathMessage::NumberTooLarge);
        }
        payload.assign(value.begin(), value.end());
        return Status::Ok;
    default: {
        DecimalDigitRecord digits;
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(number, value, ValueTarget::of(digits), length));
        // Too small has its own message and is tested first: an exponent of -130 is refused here,
        // while -129 goes on to the encoder.
        if (digits.exponent < smallestNumberExponent) {
            return fail(Error::NumericOutOfRange, DirectPathMessage::NumberTooSmall);
        }
        if (digits.exponent > largestNumberExponent || oraNumberFromDecimal(digits, encoded) != TTCStatus::Ok) {
            return numberTooLarge();
        }
        break;
    }
    }
    // A short value ends here, before the zero that `load` returned for it can reach the payload.
    if (shortValue) {
        return fail(Error::NumericOutOfRange);
    }
    storeNumber(payload, encoded);
    return Status::Ok;
}

/// The server's bytes of a date or timestamp: century and year each plus 100, month, day, and hour, minute and
/// second each plus 1; a TIMESTAMP adds its nanoseconds, big-endian.
Status toDateTime(Or8Statement& statement, SQLUSMALLINT number, const OracleBindForm& form, SQLSMALLINT cType,
                  ByteView value, std::vector<std::byte>& payload) {
    // A Date takes seven bytes and any other type sent here takes eleven; this size also decides
    // below whether the fraction is written.
    const std::size_t size = form.type == OracleType::Date ? dateBytes : timestampBytes;
    // The server's own bytes go unconverted, cut to the element: eleven bytes for a Date bind keep
    // the first seven and so lose the fraction. A shorter value keeps its length.
    if (cType == SQL_C_BINARY) {
        payload.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), size)));
        return Status::Ok;
    }
    SQL_TIMESTAMP_STRUCT stamp{};
    std::size_t length = 0;
    RETURN_IF_FAILED(statement.convertParameterToSql(number, value, ValueTarget::of(stamp), length));
    const auto year = static_cast<unsigned>(stamp.year);
    // 2024-03-15 13:45:30 becomes 120, 124, 3, 15, 14, 46, 31. The 1 added to the time fields
    // makes midnight 1, 1, 1.
    payload = {std::byte(year / 100 + centuryBias),
               std::byte(year % 100 + centuryBias),
               std::byte(stamp.month),
               std::byte(stamp.day),
               std::byte(stamp.hour + 1),
               std::byte(stamp.minute + 1),
               std::byte(stamp.second + 1)};
    if (size == timestampBytes) {
        // Writes the highest byte first: half a second is 500000000 nanoseconds, 0x1DCD6500, and
        // goes as 1D CD 65 00.
        for (int shift = 24; shift >= 0; shift -= 8) {
            payload.push_back(std::byte(stamp.fraction >> static_cast<unsigned>(shift) & 0xFFU));
        }
    }
    return Status::Ok;
}

/// Bytes of SQL_C_BINARY for a national character type go as they are, in the byte order of the form's UTF-16.
Status copyWideBytes(const Or8Statement& statement, const BaseIPDRecord& parameter, const OracleBindForm& form,
                     ByteView value, std::vector<std::byte>& payload) {
    // A CHARZ may fill its element up to the last byte. Another form is held first to the column
    // size, with a negative one taken as 0, and then to what the element holds behind its length
    // prefix.
    std::size_t limit = form.type == OracleType::CharZ
                            ? form.elementSize - 1
                            : static_cast<std::size_t>(std::max<SQLLEN>(parameter.length, 0));
    if (form.type != OracleType::CharZ) {
        limit = std::min<std::size_t>(limit, form.elementSize - valuePrefixSize(form.type));
    }
    std::size_t length = value.size();
    // A value over the limit is an error for an ODBC 3 application, while an ODBC 2 one gets a
    // warning and the cut value.
    if (length > limit) {
        if (!statement.conversionSettings().odbc2) {
            return fail(Error::StringRightTruncated);
        }
        warn(Error::DataTruncated);
        length = limit;
    }
    // Comes after the cut, since the limit itself may be odd: five bytes become four, so that no
    // half of a UTF-16 unit is sent and the swap below meets whole pairs.
    if (form.valueCodePage == utf16BeCodePage || form.valueCodePage == utf16LeCodePage) {
        length -= length % 2;
    }
    payload.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
    // The application's units are taken as little-endian, so a big-endian form needs each pair
    // turned: 41 00 becomes 00 41.
    if (form.valueCodePage == utf16BeCodePage) {
        for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
            std::swap(payload[i], payload[i + 1]);
        }
    }
    return Status::Ok;
}

// The conversion writes straight into the payload, which is first sized to the element's room and
// then shrunk to the length written. Binary data for a wide character column bypasses the
// conversion, as it is already in the column's encoding.
Status toText(Or8Statement& statement, SQLUSMALLINT number, const OracleBindForm& form, SQLSMALLINT cType,
              ByteView value, std::vector<std::byte>& payload) {
    const BaseIPDRecord& parameter = statement.getParamRecord(number);
    if (cType == SQL_C_BINARY && (parameter.type == SQL_WCHAR || parameter.type == SQL_WVARCHAR)) {
        RETURN_IF_FAILED(copyWideBytes(statement, parameter, form, value, payload));
    } else {
        // A CHARZ keeps the last byte of its element for the NUL that ends it.
        const std::size_t room =
            form.elementSize - valuePrefixSize(form.type) - (form.type == OracleType::CharZ ? 1 : 0);
        // The room can be 0, as for a CHAR of column size 0, whose one-byte element holds just the
        // NUL. At least one byte is allocated so that data() is a real address, while the span
        // still states the true room.
        payload.resize(std::max<std::size_t>(room, 1));
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(
            number, value, ValueTarget::text(ByteSpan(payload.data(), room), form.valueCodePage), length));
        payload.resize(length);
    }
    // The byte kept back from the room above is used here, so the element is not exceeded. A
    // national CHARZ goes on to the second test, like the types that carry a length.
    if (form.type == OracleType::CharZ && form.charsetForm != 2) {
        // National text travels with its length; any other ends at its NUL.
        payload.push_back(std::byte{0});
    } else if (payload.empty() && value.size() == 1 && value.front() == std::byte{0}) {
        // A lone NUL byte is a value of one character, not an empty one.
        payload.push_back(std::byte{0});
    }
    return Status::Ok;
}

} // namespace

// Turns one value into the payload for the form that chooseBindType selected. The payload holds
// the value without its length prefix, and its old content is dropped first. After a failure it
// may hold a partly converted value, so it is to be used only when the status is Ok.
Status convertBindValue(Or8Statement& statement, SQLUSMALLINT number, const OracleBindForm& form, SQLSMALLINT cType,
                        ByteView value, std::vector<std::byte>& payload) {
    payload.clear();
    switch (form.type) {
    case OracleType::Integer: {
        // The short C types also choose this bind, so the value is converted to the four bytes of
        // the element rather than copied.
        std::int32_t converted = 0;
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(number, value, ValueTarget::of(converted), length));
        storeHost(payload, converted);
        return Status::Ok;
    }
    case OracleType::Float:
    case OracleType::BinaryDouble:
        return toDouble(statement, number, form, cType, value, payload);
    case OracleType::BinaryFloat: {
        float converted = 0;
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(number, value, ValueTarget::of(converted), length));
        storeHost(payload, converted);
        return Status::Ok;
    }
    case OracleType::VarNum:
        return toNumber(statement, number, cType, value, payload);
    case OracleType::Date:
    case OracleType::Timestamp:
    case OracleType::TimestampTz:
    case OracleType::TimestampLtz:
        return toDateTime(statement, number, form, cType, value, payload);
    case OracleType::VarRaw: {
        // The element size counts the two-byte length prefix: a column size of 2000 gives 2002,
        // and the conversion gets 2000 bytes. With a column size of 0 the span is empty, but one
        // byte is still allocated behind it.
        payload.resize(std::max<std::size_t>(form.elementSize - valuePrefixSize(form.type), 1));
        std::size_t length = 0;
        RETURN_IF_FAILED(statement.convertParameterToSql(
            number, value, ValueTarget::binary(ByteSpan(payload.data(), form.elementSize - 2)), length));
        payload.resize(length);
        return Status::Ok;
    }
    case OracleType::Varchar2:
    case OracleType::Varchar:
    case OracleType::Char:
    case OracleType::CharZ:
        return toText(statement, number, form, cType, value, payload);
    // chooseBindType selects none of the remaining types; a form still at OracleType::None also
    // ends here.
    default:
        return fail(Error::InvalidPrecisionOrScale);
    }
}

namespace {

/// The integer C types (SQL_C_BIT among them), and whether the one given is unsigned.
bool isIntegerCType(SQLSMALLINT cType, bool& isUnsigned) {
    // SQL_C_BIT counts as an integer type but not as an unsigned one, so deliverNumber brings it
    // through a signed 64-bit value.
    const ValueKind kind = cTypeProperties(cType).signedKind;
    isUnsigned =
        kind == ValueKind::UInt8 || kind == ValueKind::UInt16 || kind == ValueKind::UInt32 || kind == ValueKind::UInt64;
    return isIntegerKind(kind) || kind == ValueKind::Bit;
}

// Validates the bytes before any decoder reads them, then picks the decoder by the application's C
// type: 64-bit integer, double, raw bytes or decimal digits.
Status deliverNumber(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType, ByteView bytes) {
    if (!oraNumberIsValid(bytes)) {
        return fail(Error::NumericOutOfRange);
    }
    if (bool isUnsigned = false; isIntegerCType(cType, isUnsigned)) {
        // Whole numbers keep every digit of a 64-bit integer, which a decimal detour would not.
        std::uint64_t bits = 0;
        // `bits` receives a signed or an unsigned pattern according to `isUnsigned`, and the same
        // flag must choose the ValueKind below, or large unsigned and negative values would be
        // misread.
        const TTCStatus status = oraNumberToInt64(bytes, bits, isUnsigned);
        if (status == TTCStatus::ValueOutOfRange) {
            return fail(Error::NumericOutOfRange);
        }
        RETURN_IF_FAILED(statement.convertToBoundParameter(
            number, ValueSource{isUnsigned ? ValueKind::UInt64 : ValueKind::Int64, &bits, sizeof bits}));
        // A lost fraction is a warning, not an error, and is raised once the value has been
        // delivered, so a failed delivery does not report it as well.
        if (status == TTCStatus::DigitsCut) {
            warn(Error::FractionalTruncation);
        }
        return Status::Ok;
    }
    if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE) {
        double value = 0;
        if (failed(oraNumberToDouble(bytes, value))) {
            return fail(Error::NumericOutOfRange);
        }
        return statement.convertToBoundParameter(number, ValueSource::of(value));
    }
    if (cType == SQL_C_BINARY) {
        return statement.convertToBoundParameter(number, ValueSource::binary(bytes));
    }
    // Text, SQL_NUMERIC_STRUCT and the rest take the decimal digits, with the precision and scale the application
    // gave.
    DecimalDigitRecord digits;
    // The decoder sets this to the length of the record it wrote, and the conversion is given that
    // length rather than the size of the whole structure.
    std::uint32_t recordLength = 0;
    if (failed(oraNumberToDecimalDigits(bytes, 0, digits, recordLength))) {
        return fail(Error::NumericOutOfRange);
    }
    return statement.convertToBoundParameter(number, ValueSource{ValueKind::DigitRecord, &digits, recordLength});
}

Status deliverDateTime(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType, ByteView bytes) {
    if (cType == SQL_C_BINARY) {
        return statement.convertToBoundParameter(number, ValueSource::binary(bytes));
    }
    OracleDateTime moment;
    // Bytes that do not decode are refused before the conversion is called, so this method writes
    // nothing to the application's buffer for them.
    if (!decodeOracleDateTime(bytes, {}, moment)) {
        return fail(Error::InvalidDatetimeFormat);
    }
    return statement.convertToBoundParameter(number, ValueSource::of(timestampOf(moment)));
}

} // namespace

// The way back from convertBindValue: the Oracle type says how the bytes are read, and the
// statement's conversion writes them in the application's C type. The C type matters here just for
// numbers and dates, which have several ways out.
Status deliverOutputValue(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType, OracleType type,
                          std::int32_t codePage, ByteView bytes) {
    switch (type) {
    case OracleType::Integer:
        // The source below is declared with a fixed size whatever the server sent, so a shorter
        // value must be refused first. Bytes beyond that size are ignored. The floating types
        // follow the same rule.
        if (bytes.size() < sizeof(std::int32_t)) {
            return fail(Error::General);
        }
        return statement.convertToBoundParameter(number,
                                                 ValueSource{ValueKind::Int32, bytes.data(), sizeof(std::int32_t)});
    case OracleType::Float:
    case OracleType::BinaryDouble:
        if (bytes.size() < sizeof(double)) {
            return fail(Error::General);
        }
        return statement.convertToBoundParameter(number, ValueSource{ValueKind::Double, bytes.data(), sizeof(double)});
    case OracleType::BinaryFloat:
        if (bytes.size() < sizeof(float)) {
            return fail(Error::General);
        }
        return statement.convertToBoundParameter(number, ValueSource{ValueKind::Real, bytes.data(), sizeof(float)});
    case OracleType::Number:
    case OracleType::VarNum:
        return deliverNumber(statement, number, cType, bytes);
    case OracleType::Date:
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        return deliverDateTime(statement, number, cType, bytes);
    case OracleType::Raw:
    case OracleType::VarRaw:
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
        return statement.convertToBoundParameter(number, ValueSource::binary(bytes));
    default:
        // Any type without a case of its own is delivered as text, and this is the one branch that
        // uses the code page.
        return statement.convertToBoundParameter(number, ValueSource::text(bytes, codePage));
    }
}

} // namespace vantorel
