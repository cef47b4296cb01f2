#include "drda/types/fdoca_types.h"

#include <array>

namespace vantorel {
namespace {

constexpr std::uint8_t numeric = fdocaBinaryNumber;
constexpr std::uint8_t text = fdocaSingleOrMixed;
constexpr std::uint8_t lob = fdocaLob;
constexpr std::uint8_t characterLob = fdocaLob | fdocaCharacterLob;
constexpr std::uint8_t locator = fdocaLocator;
constexpr std::uint8_t characterLocator = fdocaLocator | fdocaCharacterLob;
constexpr std::uint8_t xml = fdocaLob | fdocaXml;
constexpr std::uint8_t graphic = fdocaGraphic;
constexpr std::uint8_t mixed = fdocaSingleOrMixed | fdocaMixed;

constexpr std::uint16_t sql(SqldaType type) {
    return static_cast<std::uint16_t>(type);
}

struct Entry {
    std::uint8_t code;
    FdocaTypeInfo info;
};

using enum DrdaColumnDecoder;

constexpr FdocaTypeInfo unknownType{sql(SqldaType::Char),   ValueKind::Bytes, false, 0, FdocaLayout::Unsupported, false,
                                    DrdaColumnDecoder::None};

constexpr FdocaTypeInfo make(std::uint16_t sqlType, ValueKind kind, std::uint8_t classes, FdocaLayout layout,
                             bool decoded, DrdaColumnDecoder decoder, bool byCcsid = false) {
    return {sqlType, kind, byCcsid, classes, layout, decoded, decoder};
}

// The even codes; each odd code is the nullable form of the one below it.
constexpr Entry entries[] = {
    {0x02, make(sql(SqldaType::Integer), ValueKind::Int32, numeric, FdocaLayout::Int32, true, Integer)},
    {0x04, make(sql(SqldaType::SmallInt), ValueKind::Int16, numeric, FdocaLayout::Int16, true, SmallInt)},
    {0x06, make(sql(SqldaType::Char), ValueKind::Int8, 0, FdocaLayout::Unsupported, false, None)},
    {0x08, make(sql(SqldaType::Float), ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x0A, make(sql(SqldaType::Float), ValueKind::Double, numeric, FdocaLayout::Float8, true, Double)},
    {0x0C, make(sql(SqldaType::Float), ValueKind::Real, numeric, FdocaLayout::Float4, true, Real)},
    {0x0E, make(sql(SqldaType::Decimal), ValueKind::DigitRecord, 0, FdocaLayout::Packed, true, PackedDecimal)},
    {0x10, make(sql(SqldaType::Numeric), ValueKind::DigitRecord, 0, FdocaLayout::Zoned, true, ZonedDecimal)},
    {0x12, make(504, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x14, make(972, ValueKind::Bytes, 0, FdocaLayout::Locator, false, None)},
    {0x16, make(sql(SqldaType::BigInt), ValueKind::Int64, numeric, FdocaLayout::Int64, true, BigInt)},
    {0x18, make(sql(SqldaType::BlobLocator), ValueKind::Bytes, locator, FdocaLayout::Locator, false, BlobLocator)},
    {0x1A, make(sql(SqldaType::ClobLocator), ValueKind::Text, characterLocator, FdocaLayout::Locator, false,
                CharacterLocator)},
    {0x1C, make(968, ValueKind::Text, characterLocator, FdocaLayout::Locator, false, CharacterLocator)},
    {0x1E, make(sql(SqldaType::RowId), ValueKind::Bytes, 0, FdocaLayout::Var, false, RowId)},
    {0x20, make(sql(SqldaType::Date), ValueKind::Date, 0, FdocaLayout::Fixed, true, Date)},
    {0x22, make(sql(SqldaType::Time), ValueKind::Time, 0, FdocaLayout::Fixed, true, Time)},
    {0x24, make(sql(SqldaType::Timestamp), ValueKind::Text, 0, FdocaLayout::Fixed, true, Timestamp)},
    {0x26, make(sql(SqldaType::Char), ValueKind::Bytes, 0, FdocaLayout::Fixed, true, FixedBytes, true)},
    {0x28, make(sql(SqldaType::VarChar), ValueKind::Bytes, 0, FdocaLayout::Var, true, VarBytes, true)},
    {0x2A, make(sql(SqldaType::LongVarChar), ValueKind::Bytes, 0, FdocaLayout::Var, true, VarBytes, true)},
    {0x2C, unknownType},
    {0x2E, unknownType},
    {0x30, make(sql(SqldaType::Char), ValueKind::Text, text, FdocaLayout::Fixed, true, FixedChar)},
    {0x32, make(sql(SqldaType::VarChar), ValueKind::Text, text, FdocaLayout::Var, true, VarBytes)},
    {0x34, make(sql(SqldaType::LongVarChar), ValueKind::Text, text, FdocaLayout::Var, true, VarBytes)},
    {0x36, make(sql(SqldaType::Graphic), ValueKind::Text, graphic, FdocaLayout::FixedDouble, true, FixedGraphic)},
    {0x38, make(sql(SqldaType::VarGraphic), ValueKind::Text, graphic, FdocaLayout::VarDouble, true, VarGraphic)},
    {0x3A, make(sql(SqldaType::LongVarGraphic), ValueKind::Text, graphic, FdocaLayout::VarDouble, true, VarGraphic)},
    {0x3C, make(sql(SqldaType::Char), ValueKind::Text, mixed, FdocaLayout::Fixed, true, FixedMixed)},
    {0x3E, make(sql(SqldaType::VarChar), ValueKind::Text, mixed, FdocaLayout::Var, true, VarMixed)},
    {0x40, make(sql(SqldaType::LongVarChar), ValueKind::Text, mixed, FdocaLayout::Var, true, VarMixed)},
    {0x42, make(460, ValueKind::Bytes, text, FdocaLayout::Unsupported, false, None)},
    {0x44, make(476, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x46, make(476, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x48, make(476, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x4C, make(396, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0x4E, make(396, ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0xB6, make(sql(SqldaType::TimestampWithTimeZone), ValueKind::Text, 0, FdocaLayout::Var, true, VarTimestamp)},
    {0xBA, make(sql(SqldaType::Decfloat), ValueKind::Double, 0, FdocaLayout::Fixed, true, Decfloat)},
    {0xBE, make(sql(SqldaType::Boolean), ValueKind::Bytes, 0, FdocaLayout::Unsupported, false, None)},
    {0xC0, make(sql(SqldaType::Binary), ValueKind::Bytes, 0, FdocaLayout::Fixed, true, FixedBytes)},
    {0xC2, make(sql(SqldaType::VarBinary), ValueKind::Bytes, 0, FdocaLayout::Var, true, VarBytes)},
    {0xC4, make(sql(SqldaType::Xml), ValueKind::Text, lob, FdocaLayout::LobLength, true, Lob)},
    {0xC6, make(sql(SqldaType::Xml), ValueKind::Text, xml, FdocaLayout::LobLength, true, Lob)},
    {0xC8, make(sql(SqldaType::Blob), ValueKind::Bytes, lob, FdocaLayout::LobLength, true, Lob)},
    {0xCA, make(sql(SqldaType::Clob), ValueKind::Text, characterLob, FdocaLayout::LobLength, true, Lob)},
    {0xCC, make(sql(SqldaType::Dbclob), ValueKind::Text, characterLob, FdocaLayout::LobLength, true, Lob)},
    {0xCE, make(sql(SqldaType::Clob), ValueKind::Text, characterLob, FdocaLayout::LobLength, true, Lob)},
};

constexpr std::array<FdocaTypeInfo, 128> buildTable() {
    std::array<FdocaTypeInfo, 128> table{};
    for (auto& entry : table) {
        entry = unknownType;
    }
    for (const Entry& entry : entries) {
        table[entry.code / 2] = entry.info;
    }
    return table;
}

constexpr auto table = buildTable();

constexpr std::size_t fourByteLob = 4;
constexpr std::size_t eightByteLob = 8;
constexpr std::size_t locatorSize = 4;
constexpr std::uint8_t lowestNullIndicator = 0x80;

/// The byte count of a value whose size the description fixes; 0 for the others.
std::size_t fixedSize(FdocaLayout layout, std::uint16_t length) {
    switch (layout) {
    case FdocaLayout::Int16:
        return 2;
    case FdocaLayout::Int32:
    case FdocaLayout::Float4:
        return 4;
    case FdocaLayout::Int64:
    case FdocaLayout::Float8:
        return 8;
    case FdocaLayout::Locator:
        return locatorSize;
    case FdocaLayout::Packed:
    case FdocaLayout::Zoned:
    case FdocaLayout::Fixed:
        return length;
    case FdocaLayout::FixedDouble:
        return 2 * std::size_t{length};
    default:
        return 0;
    }
}

FdocaRead take(ByteView row, std::size_t& offset, std::size_t count, ByteView& bytes) {
    if (row.size() - offset < count) {
        return FdocaRead::Short;
    }
    bytes = row.subspan(offset, count);
    offset += count;
    return FdocaRead::Ok;
}

FdocaRead readLobLength(ByteView row, std::size_t& offset, const FdocaField& field, FdocaValue& value) {
    ByteView bytes;
    if (field.nineByteLobLength && field.length == fdocaNineByteLobLength) {
        if (const FdocaRead read = take(row, offset, 1 + eightByteLob, bytes); read != FdocaRead::Ok) {
            return read;
        }
        if (std::to_integer<std::uint8_t>(bytes[0]) != fdocaLongLengthMark) {
            return FdocaRead::Malformed;
        }
        value.lobLength = loadBigEndian<std::uint64_t>(bytes.data() + 1);
        return FdocaRead::Ok;
    }
    if (const FdocaRead read = take(row, offset, fourByteLob, bytes); read != FdocaRead::Ok) {
        return read;
    }
    value.lobLength = loadBigEndian<std::uint32_t>(bytes.data());
    return FdocaRead::Ok;
}

} // namespace

FdocaShape fdocaShapeOf(const FdocaField& field) {
    switch (const FdocaLayout layout = fdocaTypeInfo(field.type).layout) {
    case FdocaLayout::Unsupported:
    case FdocaLayout::LobLength:
        return {};
    case FdocaLayout::Var:
        return {0, 1, true};
    case FdocaLayout::VarDouble:
        return {0, 2, true};
    default:
        return {static_cast<std::uint32_t>(fixedSize(layout, field.length)), 0, true};
    }
}

const FdocaTypeInfo& fdocaTypeInfo(std::uint8_t code) {
    return table[code / 2];
}

std::uint16_t fdocaSqlType(std::uint8_t code) {
    return static_cast<std::uint16_t>(fdocaTypeInfo(code).sqlType | (code & 1U));
}

FdocaRead readFdocaValue(ByteView row, std::size_t& offset, const FdocaField& field, FdocaValue& value) {
    value = FdocaValue{};
    if (offset > row.size()) {
        return FdocaRead::Short;
    }
    const std::size_t start = offset;
    const auto restore = [&](FdocaRead read) {
        offset = start;
        return read;
    };
    if (isNullableFdocaCode(field.type)) {
        ByteView indicator;
        if (take(row, offset, 1, indicator) != FdocaRead::Ok) {
            return restore(FdocaRead::Short);
        }
        if (std::to_integer<std::uint8_t>(indicator[0]) >= lowestNullIndicator) {
            value.isNull = true;
            return FdocaRead::Ok;
        }
    }
    const FdocaLayout layout = fdocaTypeInfo(field.type).layout;
    FdocaRead read = FdocaRead::Ok;
    switch (layout) {
    case FdocaLayout::Unsupported:
        return restore(FdocaRead::Unsupported);
    case FdocaLayout::LobLength:
        read = readLobLength(row, offset, field, value);
        break;
    default:
        read = fdocaLocateValue(row, offset, fdocaShapeOf(field), value.bytes);
        break;
    }
    return read == FdocaRead::Ok ? read : restore(read);
}

} // namespace vantorel
