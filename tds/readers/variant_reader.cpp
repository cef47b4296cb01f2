#include "tds/readers/variant_reader.h"

#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/character_readers.h"
#include "tds/readers/datetime_readers.h"
#include "tds/readers/numeric_readers.h"
#include "tds/readers/records.h"
#include "tds/readers/variant_messages.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <memory>

namespace vantorel {
namespace {

/// The older forms of the short types, which only a sql_variant still carries.
constexpr std::uint8_t varBinaryType = 0x25;
constexpr std::uint8_t varCharType = 0x27;
constexpr std::uint8_t binaryType = 0x2D;
constexpr std::uint8_t charType = 0x2F;
constexpr std::uint8_t decimalType = 0x37;
constexpr std::uint8_t numericType = 0x3F;

/// The bytes in front of the properties: the base type and the count of property bytes.
constexpr std::size_t headerSize = 2;

/// What a base type is inside a sql_variant.
struct BaseTypeEntry {
    std::uint8_t baseType;
    VariantClass variantClass;
    /// The property bytes that it carries.
    std::uint8_t properties;
    /// The bytes of each value; 0 for a type whose values differ in size.
    std::uint8_t valueSize;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
};

constexpr std::uint8_t typeByte(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

constexpr BaseTypeEntry baseTypes[] = {
    {typeByte(TdsType::BigVarBinary), VariantClass::Binary, 2, 0, SQL_C_BINARY, SQL_VARBINARY},
    {typeByte(TdsType::BigBinary), VariantClass::Binary, 2, 0, SQL_C_BINARY, SQL_BINARY},
    {varBinaryType, VariantClass::Binary, 2, 0, SQL_C_BINARY, SQL_VARBINARY},
    {binaryType, VariantClass::Binary, 2, 0, SQL_C_BINARY, SQL_BINARY},
    {typeByte(TdsType::BigVarChar), VariantClass::Char, 7, 0, SQL_C_CHAR, SQL_VARCHAR},
    {typeByte(TdsType::BigChar), VariantClass::Char, 7, 0, SQL_C_CHAR, SQL_CHAR},
    {varCharType, VariantClass::Char, 7, 0, SQL_C_CHAR, SQL_VARCHAR},
    {charType, VariantClass::Char, 7, 0, SQL_C_CHAR, SQL_CHAR},
    {typeByte(TdsType::DateN), VariantClass::Date, 0, 3, SQL_C_TYPE_DATE, SQL_TYPE_DATE},
    {typeByte(TdsType::DateTime), VariantClass::DateTime, 0, 8, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {typeByte(TdsType::DateTime2N), VariantClass::DateTime2, 1, 0, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {typeByte(TdsType::DateTimeN), VariantClass::DateTimeN, 0, 8, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {typeByte(TdsType::DateTimeOffsetN), VariantClass::DateTimeOffset, 1, 0, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {typeByte(TdsType::DecimalN), VariantClass::Decimal, 2, 0, SQL_C_NUMERIC, SQL_DECIMAL},
    {typeByte(TdsType::NumericN), VariantClass::Decimal, 2, 0, SQL_C_NUMERIC, SQL_NUMERIC},
    {decimalType, VariantClass::Decimal, 2, 0, SQL_C_NUMERIC, SQL_NUMERIC},
    {numericType, VariantClass::Decimal, 2, 0, SQL_C_NUMERIC, SQL_NUMERIC},
    {typeByte(TdsType::Float4), VariantClass::Float4, 0, 4, SQL_C_FLOAT, SQL_REAL},
    {typeByte(TdsType::Float8), VariantClass::Float8, 0, 8, SQL_C_DOUBLE, SQL_FLOAT},
    {typeByte(TdsType::FloatN), VariantClass::Float8, 0, 8, SQL_C_DOUBLE, SQL_FLOAT},
    {typeByte(TdsType::Int1), VariantClass::Int1, 0, 1, SQL_C_TINYINT, SQL_TINYINT},
    {typeByte(TdsType::Bit), VariantClass::Int1, 0, 1, SQL_C_BIT, SQL_BIT},
    {typeByte(TdsType::BitN), VariantClass::Int1, 0, 1, SQL_C_BIT, SQL_BIT},
    {typeByte(TdsType::Int2), VariantClass::Int2, 0, 2, SQL_C_SHORT, SQL_SMALLINT},
    {typeByte(TdsType::Int4), VariantClass::Int4, 0, 4, SQL_C_LONG, SQL_INTEGER},
    {typeByte(TdsType::IntN), VariantClass::Int4, 0, 4, SQL_C_LONG, SQL_INTEGER},
    {typeByte(TdsType::Int8), VariantClass::Int8, 0, 8, SQL_C_SBIGINT, SQL_BIGINT},
    {typeByte(TdsType::Money4), VariantClass::SmallMoney, 0, 4, SQL_C_NUMERIC, SQL_DECIMAL},
    {typeByte(TdsType::Money), VariantClass::Money, 0, 8, SQL_C_NUMERIC, SQL_DECIMAL},
    {typeByte(TdsType::MoneyN), VariantClass::MoneyN, 0, 8, SQL_C_NUMERIC, SQL_DECIMAL},
    {typeByte(TdsType::NVarChar), VariantClass::NChar, 7, 0, SQL_C_WCHAR, SQL_WVARCHAR},
    {typeByte(TdsType::NChar), VariantClass::NChar, 7, 0, SQL_C_WCHAR, SQL_WCHAR},
    {typeByte(TdsType::DateTime4), VariantClass::SmallDateTime, 0, 4, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {typeByte(TdsType::TimeN), VariantClass::Time, 1, 0, SQL_C_TYPE_TIME, SQL_TYPE_TIME},
    {typeByte(TdsType::Guid), VariantClass::Guid, 0, 16, SQL_C_GUID, SQL_GUID},
};

const BaseTypeEntry* entryOf(std::uint8_t baseType) {
    const auto* found = std::ranges::find(baseTypes, baseType, &BaseTypeEntry::baseType);
    return found != std::end(baseTypes) ? found : nullptr;
}

std::unique_ptr<DataReader> makeInnerReader(VariantClass variantClass, const ReaderBinding& binding) {
    switch (variantClass) {
    case VariantClass::Binary:
        return std::make_unique<BinaryDataReader>(binding);
    case VariantClass::Char:
        return std::make_unique<CharDataReader>(binding);
    case VariantClass::Date:
        return std::make_unique<DateNDataReader>(binding);
    case VariantClass::DateTime:
        return std::make_unique<DateTimeDataReader>(binding);
    case VariantClass::DateTime2:
        return std::make_unique<DateTime2NDataReader>(binding);
    case VariantClass::DateTimeN:
        return std::make_unique<DateTimeN8DataReader>(binding);
    case VariantClass::DateTimeOffset:
        return std::make_unique<DateTimeOffsetNDataReader>(binding);
    case VariantClass::Decimal:
        return std::make_unique<DecimalDataReader>(binding);
    case VariantClass::Float4:
        return std::make_unique<Float4DataReader>(binding);
    case VariantClass::Float8:
        return std::make_unique<Float8DataReader>(binding);
    case VariantClass::Int1:
        return std::make_unique<Int1DataReader>(binding);
    case VariantClass::Int2:
        return std::make_unique<Int2DataReader>(binding);
    case VariantClass::Int4:
        return std::make_unique<Int4DataReader>(binding);
    case VariantClass::Int8:
        return std::make_unique<Int8DataReader>(binding);
    case VariantClass::SmallMoney:
        return std::make_unique<SmallMoneyDataReader>(binding);
    case VariantClass::Money:
        return std::make_unique<MoneyDataReader>(binding);
    case VariantClass::MoneyN:
        return std::make_unique<MoneyN8DataReader>(binding);
    case VariantClass::NChar:
        return std::make_unique<NCharDataReader>(binding);
    case VariantClass::SmallDateTime:
        return std::make_unique<SmallDateTimeDataReader>(binding);
    case VariantClass::Time:
        return std::make_unique<TimeNDataReader>(binding);
    case VariantClass::Guid:
        return std::make_unique<UniqueIdentifierDataReader>(binding);
    case VariantClass::None:
        break;
    }
    return nullptr;
}

} // namespace

VariantDataReader::VariantDataReader(const ReaderBinding& binding) : DataReader(binding) {}

VariantDataReader::VariantDataReader(TdsEngineStatement& statement, SswpIRDRecord& column)
    : VariantDataReader(ReaderBinding::forColumn(statement, column, column.columnNumber)) {}

VariantDataReader::VariantDataReader(TdsEngineStatement& statement, SswpIPDRecord& parameter, std::uint16_t number)
    : VariantDataReader(ReaderBinding::forParameter(statement, parameter, number)) {}

VariantDataReader::~VariantDataReader() = default;

std::size_t VariantDataReader::valueCapacity() const {
    if (fields_ == nullptr || valueArea_ != fields_->valueArea()) {
        return 0;
    }
    return fields_->valueBuffer.empty() ? TdsValueFields::ownAreaSize : fields_->valueBuffer.size();
}

VariantClass VariantDataReader::classOf(std::uint8_t baseType) {
    const BaseTypeEntry* entry = entryOf(baseType);
    return entry != nullptr ? entry->variantClass : VariantClass::None;
}

std::size_t VariantDataReader::propertyCountOf(std::uint8_t baseType) {
    const BaseTypeEntry* entry = entryOf(baseType);
    return entry != nullptr ? entry->properties : 0;
}

Status VariantDataReader::skipValue() {
    std::uint32_t length = 0;
    RETURN_IF_FAILED(reply().readNumber(length));
    return reply().skipBytes(length);
}

void VariantDataReader::clearCached() {
    length_ = 0;
    valueLength_ = 0;
}

Status VariantDataReader::readToCache() {
    clearCached();
    current_ = nullptr;
    class_ = VariantClass::None;
    std::uint32_t length = 0;
    RETURN_IF_FAILED(reply().readNumber(length));
    if (length == 0) {
        return Status::Ok;
    }
    if (length < headerSize) {
        return badLength(length);
    }
    std::uint8_t propertyCount = 0;
    RETURN_IF_FAILED(reply().readByte(baseType_));
    RETURN_IF_FAILED(reply().readByte(propertyCount));
    const std::size_t rest = length - headerSize;
    const BaseTypeEntry* entry = entryOf(baseType_);
    if (entry == nullptr) {
        // The value is passed over, so that the rest of the row and of the reply can still be read; it is no NULL,
        // and asking for it fails.
        RETURN_IF_FAILED(reply().skipBytes(rest));
        length_ = static_cast<std::int64_t>(rest);
        return Status::Ok;
    }
    if (propertyCount != entry->properties || rest < propertyCount) {
        return badLength(length);
    }
    valueLength_ = rest - propertyCount;
    if ((entry->valueSize != 0 && valueLength_ != entry->valueSize) || valueLength_ > valueCapacity()) {
        const std::size_t wrong = std::exchange(valueLength_, 0);
        return badLength(static_cast<std::int64_t>(wrong));
    }
    DataReader* inner = nullptr;
    RETURN_IF_FAILED(innerReaderFor(entry->variantClass, inner));
    RETURN_IF_FAILED(inner->readInVariant(*this));
    current_ = inner;
    class_ = entry->variantClass;
    length_ = static_cast<std::int64_t>(rest);
    return Status::Ok;
}

Status VariantDataReader::innerReaderFor(VariantClass variantClass, DataReader*& reader) {
    std::unique_ptr<DataReader>& slot = inner_[static_cast<std::size_t>(variantClass)];
    if (!slot) {
        slot = makeInnerReader(variantClass, ReaderBinding{statement_, record_, fields_, number_, owner_, true});
    }
    reader = slot.get();
    return reader != nullptr ? Status::Ok : unsupportedBaseType();
}

Status VariantDataReader::unsupportedBaseType() {
    return fail(Error::General, MessageId(VariantMessage::UnsupportedBaseType));
}

Status VariantDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    return convertCached(cType, output);
}

Status VariantDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (length_ == 0) {
        return deliverNull(cType, output);
    }
    if (current_ == nullptr) {
        return unsupportedBaseType();
    }
    // An application that asks for the length of the value first, with an empty binary buffer, learns it.
    if (cType == SQL_C_BINARY && output.capacity() == 0 && !inLaterPiece()) {
        output.setLength(static_cast<SQLLEN>(current_->cachedLength()));
        warn(Error::DataTruncated);
        return Status::Ok;
    }
    return current_->convertCached(cType, output);
}

Status VariantDataReader::variantAttribute(SQLUSMALLINT attribute, std::int32_t& value) const {
    const BaseTypeEntry* entry = class_ != VariantClass::None ? entryOf(baseType_) : nullptr;
    if (entry == nullptr) {
        return Status::Failed;
    }
    switch (static_cast<VariantAttribute>(attribute)) {
    case VariantAttribute::CType:
        value = entry->cType;
        return Status::Ok;
    case VariantAttribute::SqlType:
        value = entry->sqlType;
        return Status::Ok;
    case VariantAttribute::BaseType:
        value = baseType_;
        return Status::Ok;
    }
    return Status::Failed;
}

} // namespace vantorel
