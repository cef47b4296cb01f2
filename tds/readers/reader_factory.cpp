// Which reader class serves which TDS type.

#include "tds/readers/reader_factory.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/character_readers.h"
#include "tds/readers/datetime_readers.h"
#include "tds/readers/numeric_readers.h"
#include "tds/readers/plp_reader.h"
#include "tds/readers/records.h"
#include "tds/readers/variant_reader.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

namespace vantorel {
namespace {

using enum TdsType;

/// The length of smallmoney and smalldatetime, which the nullable money and datetime types also have.
constexpr std::uint32_t smallValueSize = 4;
// The 8-byte form of DateTimeN is tested against this; a DateTimeN of another length gets the
// 4-byte reader.
constexpr std::uint32_t dateTimeSize = 8;

/// The reader of a type, bound as `binding` says; null for a type that no class serves.
std::unique_ptr<DataReader> makeReader(const TdsTypeInfo& type, const ReaderBinding& binding, bool longLiteral) {
    // For the nullable integer, float, money and datetime types one type byte covers several
    // widths, so the TYPE_INFO's length picks the class. The other cases are settled by the type
    // byte, by `longLiteral` or by `isPlp()`.
    const std::uint32_t length = type.maxLength;
    switch (tdsTypeOf(type.tdsType)) {
    case Image:
        return std::make_unique<ImageDataReader>(binding);
    case Text:
        return std::make_unique<TextDataReader>(binding);
    case NText:
        return std::make_unique<NTextDataReader>(binding);
    case Guid:
        return std::make_unique<UniqueIdentifierDataReader>(binding);
    case IntN:
        // The widths 1, 2 and 8 are matched by the sizes of the C++ integers, and 4 is served by
        // the default. An IntN of length 8 thus gets IntN8DataReader.
        switch (length) {
        case sizeof(std::uint8_t):
            return std::make_unique<IntN1DataReader>(binding);
        case sizeof(std::int16_t):
            return std::make_unique<IntN2DataReader>(binding);
        case sizeof(std::int64_t):
            return std::make_unique<IntN8DataReader>(binding);
        default:
            return std::make_unique<IntN4DataReader>(binding);
        }
    case BitN:
        // A nullable bit shares the reader of a nullable one-byte integer, as Bit shares that of
        // Int1 below.
        return std::make_unique<IntN1DataReader>(binding);
    case Int1:
    case Bit:
        return std::make_unique<Int1DataReader>(binding);
    case Int2:
        return std::make_unique<Int2DataReader>(binding);
    case Int4:
        return std::make_unique<Int4DataReader>(binding);
    case Int8:
        return std::make_unique<Int8DataReader>(binding);
    case Float4:
        return std::make_unique<Float4DataReader>(binding);
    case Float8:
        return std::make_unique<Float8DataReader>(binding);
    case FloatN:
        if (length == sizeof(float)) {
            return std::make_unique<FloatN4DataReader>(binding);
        }
        return std::make_unique<FloatN8DataReader>(binding);
    case Money:
        return std::make_unique<MoneyDataReader>(binding);
    case Money4:
        return std::make_unique<SmallMoneyDataReader>(binding);
    case MoneyN:
        if (length == smallValueSize) {
            return std::make_unique<MoneyN4DataReader>(binding);
        }
        return std::make_unique<MoneyN8DataReader>(binding);
    case DecimalN:
    case NumericN:
        // Just the column path can pass true here, from the record's `isLongNumericLiteral`.
        // Output parameters and skipped values take DecimalDataReader, whatever their precision.
        if (longLiteral) {
            return std::make_unique<DecimalGT38DataReader>(binding);
        }
        return std::make_unique<DecimalDataReader>(binding);
    case DateN:
        return std::make_unique<DateNDataReader>(binding);
    case TimeN:
        return std::make_unique<TimeNDataReader>(binding);
    case DateTime2N:
        return std::make_unique<DateTime2NDataReader>(binding);
    case DateTimeOffsetN:
        return std::make_unique<DateTimeOffsetNDataReader>(binding);
    case DateTime4:
        return std::make_unique<SmallDateTimeDataReader>(binding);
    case DateTime:
        return std::make_unique<DateTimeDataReader>(binding);
    case DateTimeN:
        if (length == dateTimeSize) {
            return std::make_unique<DateTimeN8DataReader>(binding);
        }
        return std::make_unique<DateTimeN4DataReader>(binding);
    case Variant:
        return std::make_unique<VariantDataReader>(binding);
    case BigVarBinary:
    case BigVarChar:
    case NVarChar:
        // This test has to come before the choice by type. The type byte is the same for
        // varchar(20) and varchar(max), but the second arrives as a total length and chunks, which
        // the plain character and binary readers are not chosen for.
        if (type.isPlp()) {
            return std::make_unique<PLPDataReader>(binding);
        }
        if (tdsTypeOf(type.tdsType) == BigVarBinary) {
            return std::make_unique<BinaryDataReader>(binding);
        }
        if (tdsTypeOf(type.tdsType) == BigVarChar) {
            return std::make_unique<CharDataReader>(binding);
        }
        return std::make_unique<NCharDataReader>(binding);
    case BigBinary:
        return std::make_unique<BinaryDataReader>(binding);
    case BigChar:
        return std::make_unique<CharDataReader>(binding);
    case NChar:
        return std::make_unique<NCharDataReader>(binding);
    case Udt:
    case Xml:
        // No `isPlp()` test here: a CLR type may state a limited size in `maxLength`, and its
        // values still come in chunks. PLPDataReader treats that size as a matter of delivery, not
        // of the wire format.
        return std::make_unique<PLPDataReader>(binding);
    }
    return nullptr;
}

[[gnu::cold]] std::unique_ptr<DataReader> refuseType() {
    // Posting here lets both creating functions report a refused type the same way: the caller
    // gets null and the diagnostic is already there.
    postError(Error::InvalidSqlType);
    return nullptr;
}

} // namespace

std::unique_ptr<DataReader> tdsCreateColumnReader(TdsEngineStatement& statement, SswpIRDRecord& record) {
    const TdsValueFields& value = record.value;
    std::unique_ptr<DataReader> reader = makeReader(
        value.wire, ReaderBinding::forColumn(statement, record, record.columnNumber), value.isLongNumericLiteral);
    // The move is needed because `reader` is an lvalue in a conditional expression; without it the
    // expression would have to copy a unique_ptr, which does not compile.
    return reader != nullptr ? std::move(reader) : refuseType();
}

std::unique_ptr<DataReader> tdsCreateParameterReader(TdsEngineStatement& statement, SswpIPDRecord& record,
                                                     std::uint16_t number) {
    // An image value is never returned as a parameter.
    if (tdsTypeOf(record.value.wire.tdsType) == Image) {
        // The check stands ahead of `makeReader`, which would return an ImageDataReader for this
        // type, since image columns are served.
        return refuseType();
    }
    std::unique_ptr<DataReader> reader =
        makeReader(record.value.wire, ReaderBinding::forParameter(statement, record, number), false);
    return reader != nullptr ? std::move(reader) : refuseType();
}

Status tdsSkipValue(TdsEngineStatement& statement, const TdsTypeInfo& info) {
    // The reader learns what it needs of the type, such as the scale of a time, from the fields alone.
    TdsValueFields fields;
    fields.wire = info;
    // The binding points at the local `fields`, so `fields` is declared before the reader and
    // outlives it. No record stands behind this reader, which is why it is used for nothing but
    // the skip and dropped on return.
    const ReaderBinding binding{.statement = &statement, .fields = &fields};
    const std::unique_ptr<DataReader> reader = makeReader(info, binding, false);
    if (reader == nullptr) {
        // No reader is handed out here, so the refusal is a failed status instead of the null that
        // `refuseType` gives. Nothing has been read from the reply at this point.
        return fail(Error::InvalidSqlType);
    }
    return reader->skipValue();
}

} // namespace vantorel
