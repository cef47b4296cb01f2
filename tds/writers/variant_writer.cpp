/*
 * Sends a parameter as sql_variant, with a base type chosen from the C type that the application
 * bound. The set calls merely remember the raw pointer, length and code page; the work happens
 * when the row value is written. An inner writer is then picked or created and given this object,
 * from which it reads the raw value and through which it writes the header before its own
 * properties and bytes. `baseType_` and `propertyCount_` link the two steps: they are set when the
 * inner writer is picked and read by the header, so that order must hold.
 */
#include "tds/writers/variant_writer.h"

#include "framework/convert/messages.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/readers/variant_messages.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"
#include "tds/writers/datetime_writers.h"
#include "tds/writers/guid_writer.h"
#include "tds/writers/numeric_writers.h"
#include "tds/writers/text_writers.h"
#include "tds/writers/writer_support.h"

#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

/// The bytes of a variant's value that follow the two lengths: the base type and the count of property bytes.
constexpr std::uint32_t headerSize = 2;
/// Timestamps that need more than smalldatetime keeps go as datetime before TDS 7.3.
constexpr SQLLEN largestSmallDateTimeSize = 16;

// The numbers are indexes into `inner_`, so each must be unique and lie within that array. 12 and
// 13 name no slot.
enum class Slot : std::uint8_t {
    TinyInt = 0,
    SmallInt = 1,
    Integer = 2,
    BigInt = 3,
    Decimal = 4,
    Real = 5,
    Float = 6,
    Char = 7,
    WChar = 8,
    Date = 9,
    Time = 10,
    Timestamp = 11,
    Guid = 14,
    Binary = 15,
};

/// The inner writer that serves a C type, and its base type inside the variant.
struct VariantForm {
    Slot slot;
    std::uint8_t baseType;
    // How many property bytes the inner writer sends between the header and the value. It is part
    // of the announced total, so it must match what that writer really appends.
    std::uint8_t properties;
};

// Signed and unsigned C types share a base type here; whether an unsigned number fits is decided
// later by `checkIntegerRange`. A C type without a case gives no form, and the caller turns that
// into an error.
std::optional<VariantForm> formOf(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_CHAR:
        // The 7 property bytes are a collation of 5 and a maximum length of 2.
        return VariantForm{Slot::Char, wire(TdsType::BigVarChar), 7};
    case SQL_C_WCHAR:
        return VariantForm{Slot::WChar, wire(TdsType::NVarChar), 7};
    case SQL_C_BINARY:
        return VariantForm{Slot::Binary, wire(TdsType::BigVarBinary), 2};
    case SQL_C_NUMERIC:
        // The two properties of a decimal are its precision and its scale, one byte each.
        return VariantForm{Slot::Decimal, wire(TdsType::DecimalN), 2};
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return VariantForm{Slot::Integer, wire(TdsType::Int4), 0};
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return VariantForm{Slot::SmallInt, wire(TdsType::Int2), 0};
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        // The base type is an unsigned byte, so 0 to 255 fits and negative numbers have to be
        // refused before sending.
        return VariantForm{Slot::TinyInt, wire(TdsType::Int1), 0};
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return VariantForm{Slot::BigInt, wire(TdsType::Int8), 0};
    case SQL_C_FLOAT:
        return VariantForm{Slot::Real, wire(TdsType::Float4), 0};
    case SQL_C_DOUBLE:
        // FLTN is no base type of a sql_variant.
        return VariantForm{Slot::Float, wire(TdsType::Float8), 0};
    case SQL_C_GUID:
        return VariantForm{Slot::Guid, wire(TdsType::Guid), 0};
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return VariantForm{Slot::Date, wire(TdsType::DateN), 0};
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        // The one property byte is the scale of the fractional seconds. Before TDS 7.3 the caller
        // replaces this form and the other date and time forms.
        return VariantForm{Slot::Time, wire(TdsType::TimeN), 1};
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return VariantForm{Slot::Timestamp, wire(TdsType::DateTime2N), 1};
    default:
        return std::nullopt;
    }
}

bool isTimeCType(SQLSMALLINT cType) {
    return cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME;
}

bool isDateOrTimeSlot(Slot slot) {
    return slot == Slot::Date || slot == Slot::Time || slot == Slot::Timestamp;
}

} // namespace

VariantDataWriter::VariantDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
    : DataWriter(statement, writer, number, nullLength) {}

VariantDataWriter::~VariantDataWriter() = default;

// The data isn't copied or converted here, so the application's buffer must stay valid until the
// row value is written. For NULL and DEFAULT the code page keeps its earlier value, as there is no
// text to read with it.
Status VariantDataWriter::setFromClient(const void* data, SQLLEN length) {
    value_ = data;
    length_ = length;
    if (length != SQL_NULL_DATA && length != SQL_DEFAULT_PARAM) {
        codePage_ = statement_.conversion().applicationCodePage;
    }
    return Status::Ok;
}

Status VariantDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                        std::int32_t codePage) {
    value_ = data;
    length_ = length;
    codePage_ = codePage;
    return Status::Ok;
}

Status VariantDataWriter::writeTypeInfo() {
    // The header of the value carries the TYPE_INFO.
    return Status::Ok;
}

// Passing this writer itself stands for NULL: both lengths are 0, and no base type follows. For
// another writer its length must already be final.
Status VariantDataWriter::writeHeader(const DataWriter& inner) {
    RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::Variant)));
    if (&inner == this) {
        RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(0));
        return writer_.appendNumber<std::uint32_t>(0);
    }
    // The same total goes out twice, first as the maximum length and then as the actual one. A
    // 4-byte integer gives 0 + 4 + 2 = 6; an 8-bit text of 3 bytes gives 7 + 3 + 2 = 12.
    const auto total = static_cast<std::uint32_t>(propertyCount_ + inner.length() + headerSize);
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(total));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(total));
    RETURN_IF_FAILED(writer_.appendByte(baseType_));
    return writer_.appendByte(propertyCount_);
}

// Converts the remembered raw value for a target type that the caller describes. The number of
// bytes written isn't handed back.
Status VariantDataWriter::convertValue(SQLSMALLINT sqlType, std::size_t precision, std::int16_t scale,
                                       const ValueTarget& target) {
    const SqlDescription column{.sqlType = sqlType, .size = precision, .scale = scale, .number = number_};
    std::size_t written = 0;
    return convertFromClient(statement_, number_, value_, length_, column, target, written);
}

// Guards the C types whose range differs from that of their base type. The numbers are read with
// `memcpy` because the application's pointer need not be aligned. It must not be called for NULL,
// since the listed cases read `value_`.
Status VariantDataWriter::checkIntegerRange(SQLSMALLINT cType) const {
    bool fits = true;
    switch (cType) {
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: {
        signed char number = 0;
        std::memcpy(&number, value_, sizeof number);
        // A -1 would otherwise arrive as 255. SQL_C_UTINYINT needs no check, as its whole range
        // fits.
        fits = number >= 0;
        break;
    }
    case SQL_C_USHORT: {
        std::uint16_t number = 0;
        std::memcpy(&number, value_, sizeof number);
        // The base type is a signed 16-bit integer: 32767 passes, 40000 is refused. The wider
        // unsigned types below follow the same pattern.
        fits = number <= static_cast<std::uint16_t>(std::numeric_limits<std::int16_t>::max());
        break;
    }
    case SQL_C_ULONG: {
        std::uint32_t number = 0;
        std::memcpy(&number, value_, sizeof number);
        fits = number <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        break;
    }
    case SQL_C_UBIGINT: {
        std::uint64_t number = 0;
        std::memcpy(&number, value_, sizeof number);
        fits = number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        break;
    }
    default:
        break;
    }
    return fits ? Status::Ok : fail(Error::NumericOutOfRange, MessageId(ConvertMessage::ValueDoesNotFit));
}

// Sets the base type and property count for the header as well as finding the writer. The pointer
// handed out stays owned by `inner_`.
Status VariantDataWriter::innerWriterFor(DataWriter*& inner) {
    const SQLSMALLINT cType = statement_.parameterRecord(number_).getBoundCType();
    std::optional<VariantForm> form = formOf(cType);
    if (!form) {
        return fail(Error::General, MessageId(VariantMessage::UnsupportedBaseType));
    }
    const bool newDateTypes =
        static_cast<std::uint32_t>(connection().tdsVersion()) >= static_cast<std::uint32_t>(TdsVersion::Tds73);
    bool asDateTime = false;
    if (isDateOrTimeSlot(form->slot) && !newDateTypes) {
        // A time always goes as datetime, whatever its size. For dates and timestamps the column
        // size decides: 16 gives smalldatetime, 19 gives datetime. Neither type has property
        // bytes.
        asDateTime = isTimeCType(cType) || statement_.parameterRecord(number_).columnSize() > largestSmallDateTimeSize;
        form->baseType = wire(asDateTime ? TdsType::DateTime : TdsType::DateTime4);
        form->properties = 0;
    }
    baseType_ = form->baseType;
    propertyCount_ = form->properties;
    std::unique_ptr<DataWriter>& slot = inner_[static_cast<std::size_t>(form->slot)];
    // Below TDS 7.3 the column size chooses between datetime and smalldatetime, and it may change from one execution
    // to the next: the slot's writer must be the one that the base type names.
    if (slot && isDateOrTimeSlot(form->slot) && !newDateTypes &&
        (dynamic_cast<const DateTimeDataWriter*>(slot.get()) != nullptr) != asDateTime) {
        slot.reset();
    }
    // A writer from an earlier execution is reused; creation happens on the first use of a slot or
    // after the reset above.
    if (!slot) {
        slot = makeInner(static_cast<std::uint8_t>(form->slot), newDateTypes, asDateTime);
    }
    inner = slot.get();
    return Status::Ok;
}

// The inner writers get this writer's statement, buffer and parameter number, so they append to
// the same stream and look at the same parameter record.
std::unique_ptr<DataWriter> VariantDataWriter::makeInner(std::uint8_t slotNumber, bool newDateTypes, bool asDateTime) {
    TdsEngineStatement& statement = statement_;
    TdsNetWriteBuffer& writer = writer_;
    const std::uint16_t number = number_;
    // This test must come before the switch, whose date and time cases create the writers for TDS
    // 7.3 and later.
    if (isDateOrTimeSlot(static_cast<Slot>(slotNumber)) && !newDateTypes) {
        if (asDateTime) {
            return std::make_unique<DateTimeDataWriter>(statement, writer, number);
        }
        return std::make_unique<SmallDateTimeDataWriter>(statement, writer, number);
    }
    switch (static_cast<Slot>(slotNumber)) {
    case Slot::TinyInt:
        return std::make_unique<TinyIntDataWriter>(statement, writer, number);
    case Slot::SmallInt:
        return std::make_unique<SmallIntDataWriter>(statement, writer, number);
    case Slot::Integer:
        return std::make_unique<IntegerDataWriter>(statement, writer, number);
    case Slot::BigInt:
        return std::make_unique<BigIntDataWriter>(statement, writer, number);
    case Slot::Decimal:
        return std::make_unique<DecimalDataWriter>(statement, writer, number);
    case Slot::Real:
        return std::make_unique<RealDataWriter>(statement, writer, number);
    case Slot::Float:
        return std::make_unique<FloatDataWriter>(statement, writer, number);
    case Slot::Char:
        // The variable-length type is named to match the base type in `formOf`, and likewise for
        // wide text.
        return std::make_unique<CharDataWriter>(statement, writer, number, SQL_VARCHAR);
    case Slot::WChar:
        return std::make_unique<WCharDataWriter>(statement, writer, number, SQL_WVARCHAR);
    case Slot::Date:
        return std::make_unique<DateNDataWriter>(statement, writer, number);
    case Slot::Time:
        return std::make_unique<TimeNDataWriter>(statement, writer, number, std::uint8_t{0});
    case Slot::Timestamp:
        return std::make_unique<DateTime2NDataWriter>(statement, writer, number);
    case Slot::Guid:
        return std::make_unique<UniqueIdentifierDataWriter>(statement, writer, number);
    case Slot::Binary:
        return std::make_unique<BinaryDataWriter>(statement, writer, number);
    }
    // Reached only for a number that names no slot; the numbers passed in come from `formOf`.
    return nullptr;
}

Status VariantDataWriter::writeRowValue() {
    // NULL is settled first because the steps below look at the value itself, and the inner writer
    // isn't needed for it.
    if (length_ == nullLength) {
        return writeHeader(*this);
    }
    DataWriter* inner = nullptr;
    RETURN_IF_FAILED(innerWriterFor(inner));
    // The range is checked before the inner writer starts, so a number that doesn't fit is refused
    // before the header or other bytes of this value are appended.
    RETURN_IF_FAILED(checkIntegerRange(statement_.parameterRecord(number_).getBoundCType()));
    return inner->writeAsVariant(*this);
}

} // namespace vantorel
