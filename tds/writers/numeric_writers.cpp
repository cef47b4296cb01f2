/*
 * Converts application data or text from a stream into integers, bits, floating-point numbers,
 * decimals and money, and appends them in their wire form. The setters mark the value as NULL
 * before they convert and set its real length last, so a failed conversion leaves no stale value
 * to send. writeRowValue then sends the length byte and, unless that marks NULL, the value.
 * Decimals and money pass through a digit record, which scaledDigits turns into one whole number
 * at the column's scale. The variant methods take their bytes from the variant writer instead and
 * need no setter before them.
 */
#include "tds/writers/numeric_writers.h"

#include "framework/convert/messages.h"
#include "framework/convert/numeric_magnitude.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"
#include "tds/writers/variant_writer.h"
#include "tds/writers/writer_support.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>

namespace vantorel {
namespace {

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

// Fills the unused places in a form's list of direct C types, so that bound data of other types
// goes through conversion.
constexpr SQLSMALLINT none = SQL_UNKNOWN_TYPE;

// The width of the value is the length byte of INTN and FLTN.
constexpr FixedNumberDataWriter<std::int64_t>::Form bigIntForm{wire(TdsType::IntN), SQL_BIGINT,           0, false,
                                                               ValueKind::Int64,    {SQL_C_SBIGINT, none}};
// SQL_C_ULONG is not among the direct types: a value such as 3000000000 has no 32-bit signed form,
// so it must take the converting path.
constexpr FixedNumberDataWriter<std::int32_t>::Form integerForm{
    wire(TdsType::IntN), SQL_INTEGER, 0, false, ValueKind::Int32, {SQL_C_SLONG, SQL_C_LONG}};
constexpr FixedNumberDataWriter<std::int16_t>::Form smallIntForm{
    wire(TdsType::IntN), SQL_SMALLINT, 0, false, ValueKind::Int16, {SQL_C_SSHORT, SQL_C_SHORT}};
// SQL_C_TINYINT goes out byte for byte, as applications bind the unsigned tinyint of the server with it.
constexpr FixedNumberDataWriter<std::uint8_t>::Form tinyIntForm{
    wire(TdsType::IntN), SQL_TINYINT, 3, true, ValueKind::UInt8, {SQL_C_UTINYINT, SQL_C_TINYINT}};
// There is no direct C type, so even SQL_C_BIT data is converted and a byte such as 7 is not
// copied unchecked. On the wire the bit is an INTN of one byte.
constexpr FixedNumberDataWriter<std::uint8_t>::Form bitForm{wire(TdsType::IntN), SQL_BIT,     1, false,
                                                            ValueKind::Bit,      {none, none}};
constexpr FixedNumberDataWriter<float>::Form realForm{wire(TdsType::FloatN), SQL_REAL,           0, false,
                                                      ValueKind::Real,       {SQL_C_FLOAT, none}};
constexpr FixedNumberDataWriter<double>::Form floatForm{wire(TdsType::FloatN), SQL_DOUBLE,          0, false,
                                                        ValueKind::Double,     {SQL_C_DOUBLE, none}};

SQLSMALLINT boundCType(TdsEngineStatement& statement, std::uint16_t number) {
    return statement.parameterRecord(number).getBoundCType();
}

// The test for 0 must come first, because a bulk column has no parameter record to look up.
bool isBit(TdsEngineStatement& statement, std::uint16_t number) {
    return number != 0 && statement.parameterRecord(number).type == SQL_BIT;
}

/// The form of the writer of a value type; only the one-byte writer has two, for tinyint and for bit.
template <typename Value>
const typename FixedNumberDataWriter<Value>::Form& formOf(bool bit) {
    if constexpr (std::is_same_v<Value, std::int64_t>) {
        return bigIntForm;
    } else if constexpr (std::is_same_v<Value, std::int32_t>) {
        return integerForm;
    } else if constexpr (std::is_same_v<Value, std::int16_t>) {
        return smallIntForm;
    } else if constexpr (std::is_same_v<Value, std::uint8_t>) {
        return bit ? bitForm : tinyIntForm;
    } else if constexpr (std::is_same_v<Value, float>) {
        return realForm;
    } else {
        // A new value type without a branch of its own stops the build here instead of silently
        // taking the form for double.
        static_assert(std::is_same_v<Value, double>);
        return floatForm;
    }
}

/// The digits of a record as an integer of the given scale: the record's own digits and as many zeros behind them
/// as the scale asks for. Digits beyond the scale are dropped.
struct ScaledDigits {
    // A view into the digit record that was passed in, so it must not outlive that record.
    std::string_view digits;
    std::size_t appendedZeros = 0;
};

// The exponent counts the digits before the decimal point, so exponent plus scale is the number of
// digits to keep. 12.345 is "12345" with exponent 2: scale 2 keeps 4 digits and gives 1234, while
// scale 4 asks for 6 and gives 12345 with one zero behind it. 0.001 is "1" with exponent -2, so
// scale 2 leaves no digits at all.
ScaledDigits scaledDigits(const DecimalDigitRecord& record, int scale) {
    const int places = record.exponent + scale;
    const int count = record.digitCount;
    if (places <= 0) {
        return {};
    }
    if (places < count) {
        return {std::string_view(record.digits, static_cast<std::size_t>(places)), 0};
    }
    return {std::string_view(record.digits, static_cast<std::size_t>(count)), static_cast<std::size_t>(places - count)};
}

} // namespace

// The parameter's record is consulted for a bit type only by the one-byte writer; for the other
// value types the first operand already decides.
template <typename Value>
FixedNumberDataWriter<Value>::FixedNumberDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                    std::uint16_t number)
    : DataWriter(statement, writer, number, fixedNullLength),
      form_(formOf<Value>(std::is_same_v<Value, std::uint8_t> && isBit(statement, number))) {}

// A bulk column has no parameter, so its own record tells bit from tinyint.
template <typename Value>
FixedNumberDataWriter<Value>::FixedNumberDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                    const SswpIRDRecord& column)
    : DataWriter(statement, writer, 0, fixedNullLength), form_(formOf<Value>(column.type == SQL_BIT)) {}

template <typename Value>
Status FixedNumberDataWriter<Value>::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    const SQLSMALLINT cType = boundCType(statement_, number_);
    // A direct C type has the width and layout of value_, so the given length is not needed.
    // Copying with memcpy also allows for an application buffer that is not aligned for the type.
    if (std::ranges::find(form_.directCTypes, cType) != form_.directCTypes.end()) {
        std::memcpy(&value_, data, sizeof value_);
        length_ = sizeof value_;
        return Status::Ok;
    }
    const SqlDescription column{
        .sqlType = form_.sqlType, .size = form_.precision, .isUnsigned = form_.isUnsigned, .number = number_};
    std::size_t written = 0;
    // The conversion writes straight into value_. NULL stays in force until it succeeds, so a
    // partly written number is never sent.
    length_ = fixedNullLength;
    RETURN_IF_FAILED(convertFromClient(statement_, number_, data, length, column,
                                       ValueTarget{form_.kind, &value_, sizeof value_}, written));
    length_ = sizeof value_;
    return Status::Ok;
}

// A stream delivers numbers as text in the given code page, so even an integer is parsed here and
// no bound C type is consulted.
template <typename Value>
Status FixedNumberDataWriter<Value>::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                                   std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    std::size_t written = 0;
    // The two zeros are the precision and scale, which matter for decimals and money but not for
    // these types.
    RETURN_IF_FAILED(convertNumberFromText(statement_, data, length, codePage,
                                           ValueTarget{form_.kind, &value_, sizeof value_}, 0, 0, written));
    length_ = sizeof value_;
    return Status::Ok;
}

template <typename Value>
Status FixedNumberDataWriter<Value>::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(form_.wireType));
    return writer_.appendByte(sizeof value_);
}

template <typename Value>
Status FixedNumberDataWriter<Value>::writeRowValue() {
    // fixedNullLength itself serves as the length byte of a NULL, and nothing follows it.
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    return writer_.appendBytes(bytesOf(&value_, sizeof value_));
}

// The variant supplies at least sizeof value_ bytes in the form of this type; they are copied
// without conversion. Unlike in a row, no length byte stands directly before the value.
template <typename Value>
Status FixedNumberDataWriter<Value>::writeAsVariant(VariantDataWriter& variant) {
    std::memcpy(&value_, variant.value(), sizeof value_);
    length_ = sizeof value_;
    RETURN_IF_FAILED(variant.writeHeader(*this));
    return writer_.appendBytes(bytesOf(&value_, sizeof value_));
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations listed here. A further value type needs a line here and a branch in formOf.
template class FixedNumberDataWriter<std::int64_t>;
template class FixedNumberDataWriter<std::int32_t>;
template class FixedNumberDataWriter<std::int16_t>;
template class FixedNumberDataWriter<std::uint8_t>;
template class FixedNumberDataWriter<float>;
template class FixedNumberDataWriter<double>;

// Decimals.

namespace {

/// The precision that marks a parameter whose precision could not be had.
constexpr std::int16_t unusablePrecision = 8000;

} // namespace

DecimalDataWriter::DecimalDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : DataWriter(statement, writer, number, fixedNullLength) {
    const BaseIPDRecord& record = statement.parameterRecord(number);
    precision_ = record.precision;
    scale_ = record.scale;
}

DecimalDataWriter::DecimalDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                     const SswpIRDRecord& column)
    : DataWriter(statement, writer, 0, fixedNullLength), precision_(column.precision), scale_(column.scale) {}

Status DecimalDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (!takeNullOrDefault(length, fixedNullLength)) {
        DecimalDigitRecord digits;
        const SqlDescription column{.sqlType = SQL_DECIMAL,
                                    .size = static_cast<std::size_t>(std::max<std::int16_t>(precision_, 0)),
                                    .scale = scale_,
                                    .number = number_};
        std::size_t written = 0;
        length_ = fixedNullLength;
        RETURN_IF_FAILED(
            convertFromClient(statement_, number_, data, length, column, ValueTarget::of(digits), written));
        RETURN_IF_FAILED(takeDigits(digits));
    }
    // This check applies to NULL as well, because the type info carries the precision whatever the
    // value is. 8000 would not fit the single byte that writeTypeInfo sends. It comes last, so a
    // conversion error is reported in its place.
    if (precision_ == unusablePrecision) {
        return fail(Error::InvalidPrecisionOrScale);
    }
    return Status::Ok;
}

Status DecimalDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                        std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    DecimalDigitRecord digits;
    std::size_t written = 0;
    RETURN_IF_FAILED(convertNumberFromText(statement_, data, length, codePage, ValueTarget::of(digits),
                                           static_cast<std::size_t>(std::max<std::int16_t>(precision_, 0)), scale_,
                                           written));
    return takeDigits(digits);
}

// Stores the value as a sign and a whole number: 12.34 at scale 4 becomes the digits 1234 with two
// zeros, so 123400. The length is set in the last step, so a number that does not fit leaves the
// NULL that the setter put there.
Status DecimalDataWriter::takeDigits(const DecimalDigitRecord& digits) {
    const ScaledDigits scaled = scaledDigits(digits, scale_);
    if (failed(digitsToNumeric(scaled.digits, magnitude_, scaled.appendedZeros))) {
        return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
    }
    // The sign byte is 1 for zero and positive numbers and 0 for negative ones, the same as in
    // SQL_NUMERIC_STRUCT.
    sign_ = digits.negative != 0 ? 0 : 1;
    length_ = valueLength;
    return Status::Ok;
}

Status DecimalDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::DecimalN)));
    // One length serves every precision. takeDigits gives each value the same length, so the
    // length byte of a row agrees with the type announced here.
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(valueLength)));
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(precision_)));
    return writer_.appendByte(static_cast<std::uint8_t>(scale_));
}

Status DecimalDataWriter::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(writer_.appendByte(sign_));
    return writer_.appendBytes(magnitude_);
}

Status DecimalDataWriter::writeAsVariant(VariantDataWriter& variant) {
    // The application's structure is precision, scale, sign and magnitude: the two properties and the value.
    length_ = valueLength;
    RETURN_IF_FAILED(variant.writeHeader(*this));
    // The members of the structure are single bytes and a byte array, so it has no padding and can
    // go out as one run. No separate sign or magnitude is taken from this writer.
    return writer_.appendBytes(bytesOf(variant.value(), sizeof(SQL_NUMERIC_STRUCT)));
}

// Money.

namespace {

// Money is a whole number of ten-thousandths: 12.34 is held as 123400.
constexpr std::size_t moneyScale = 4;
// The largest amounts, 922337203685477.5807 for money and 214748.3647 for smallmoney, have 19 and
// 10 digits.
constexpr std::size_t moneyPrecision = 19;
constexpr std::size_t smallMoneyPrecision = 10;

} // namespace

MoneyDataWriter::MoneyDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                 const SswpIRDRecord& /*column*/)
    : MoneyValueDataWriter(statement, writer, 0, false) {}

SmallMoneyDataWriter::SmallMoneyDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                           const SswpIRDRecord& /*column*/)
    : MoneyValueDataWriter(statement, writer, 0, true) {}

std::size_t MoneyValueDataWriter::precision() const {
    return small_ ? smallMoneyPrecision : moneyPrecision;
}

Status MoneyValueDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    DecimalDigitRecord digits;
    // Money is converted as a decimal of scale 4. The precision alone would admit 999999.9999 for
    // smallmoney, so takeDigits must still check the range.
    const SqlDescription column{.sqlType = SQL_DECIMAL, .size = precision(), .scale = moneyScale, .number = number_};
    std::size_t written = 0;
    length_ = fixedNullLength;
    RETURN_IF_FAILED(convertFromClient(statement_, number_, data, length, column, ValueTarget::of(digits), written));
    return takeDigits(digits);
}

Status MoneyValueDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                           std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    DecimalDigitRecord digits;
    std::size_t written = 0;
    RETURN_IF_FAILED(convertNumberFromText(statement_, data, length, codePage, ValueTarget::of(digits), precision(),
                                           moneyScale, written));
    return takeDigits(digits);
}

Status MoneyValueDataWriter::takeDigits(const DecimalDigitRecord& digits) {
    const ScaledDigits scaled = scaledDigits(digits, moneyScale);
    std::array<std::byte, SQL_MAX_NUMERIC_LEN> magnitude{};
    const auto fail22003 = [] { return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit); };
    if (failed(digitsToNumeric(scaled.digits, magnitude, scaled.appendedZeros))) {
        return fail22003();
    }
    // The magnitude has 16 bytes and an amount at most 8, so a nonzero upper half means that the
    // number is too large.
    const std::uint64_t high = loadLittleEndian<std::uint64_t>(magnitude.data() + sizeof(std::uint64_t));
    const std::uint64_t amount = loadLittleEndian<std::uint64_t>(magnitude.data());
    // A negative amount reaches one unit further than a positive one.
    const std::uint64_t largest = small_ ? std::uint64_t{1} << 31 : std::uint64_t{1} << 63;
    const bool negative = digits.negative != 0;
    // For smallmoney the bound is 2147483648: -214748.3648 passes, 214748.3648 is refused and
    // 214748.3647 is the largest positive amount.
    if (high != 0 || amount > largest || (!negative && amount == largest)) {
        return fail22003();
    }
    // The subtraction is unsigned because the lowest amount, a magnitude of 2 to the power 63, has
    // no positive signed counterpart to negate. The cast then yields the negative number.
    amount_ = negative ? static_cast<std::int64_t>(0 - amount) : static_cast<std::int64_t>(amount);
    length_ = small_ ? sizeof(std::int32_t) : sizeof(std::int64_t);
    return Status::Ok;
}

Status MoneyValueDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::MoneyN)));
    return writer_.appendByte(small_ ? sizeof(std::int32_t) : sizeof(std::int64_t));
}

Status MoneyValueDataWriter::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    if (length_ == fixedNullLength) {
        return Status::Ok;
    }
    const auto amount = static_cast<std::uint64_t>(amount_);
    if (small_) {
        // The low 32 bits hold the whole amount, since takeDigits has checked the range; -1 goes
        // out as 0xFFFFFFFF.
        return writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(amount));
    }
    // The 8-byte form is two 32-bit numbers with the high half first, not one 64-bit integer. An
    // amount of 4294967301 is sent as 1 and then 5; in the other order the server would read a
    // different amount.
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(amount >> 32)));
    return writer_.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(amount));
}

} // namespace vantorel
