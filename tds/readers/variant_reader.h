#pragma once

#include "tds/readers/data_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorel {

class SswpIPDRecord;
class SswpIRDRecord;

/// The classes of base types that a sql_variant can carry; each has its own inner reader.
enum class VariantClass : std::uint8_t {
    None = 0,
    Binary,
    Char,
    Date,
    DateTime,
    DateTime2,
    DateTimeN,
    DateTimeOffset,
    Decimal,
    Float4,
    Float8,
    Int1,
    Int2,
    Int4,
    Int8,
    SmallMoney,
    Money,
    MoneyN,
    NChar,
    SmallDateTime,
    Time,
    Guid,
};

inline constexpr std::size_t variantClassCount = static_cast<std::size_t>(VariantClass::Guid) + 1;

/// The column attributes of a sql_variant's current value.
enum class VariantAttribute : SQLUSMALLINT {
    CType = 1215,
    SqlType = 1216,
    BaseType = 1217,
};

/// Reads sql_variant values: a 4-byte length (0 is NULL), the base type, the count of property bytes, the properties
/// and the value. Each value goes to an inner reader of its base type's class, which it makes on first use and keeps.
///
/// The lengths are checked against each other and against the base type before the inner reader runs, so an inner
/// reader reads exactly its properties and `valueLength` bytes. A base type that no class serves is skipped, and the
/// value fails to convert.
class VariantDataReader final : public DataReader {
public:
    explicit VariantDataReader(const ReaderBinding& binding);
    VariantDataReader(TdsEngineStatement& statement, SswpIRDRecord& column);
    VariantDataReader(TdsEngineStatement& statement, SswpIPDRecord& parameter, std::uint16_t number);
    ~VariantDataReader() override;

    Status skipValue() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readToCache() override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// The bytes of the properties and the value; 0 is NULL.
    std::int64_t cachedLength() const override { return length_; }
    void clearCached() override;

    /// Answers the attributes of `VariantAttribute`; fails without a diagnostic for any other, or without a value.
    Status variantAttribute(SQLUSMALLINT attribute, std::int32_t& value) const;

    /// For the inner readers: the base type, and the bytes of the value behind the properties.
    std::uint8_t baseType() const { return baseType_; }
    std::size_t valueLength() const { return valueLength_; }
    /// The bytes that the record's value buffer holds, which no variable-length value may exceed.
    std::size_t valueCapacity() const;
    DataReader* currentReader() const { return current_; }

    /// The class of a base type; `VariantClass::None` for one that a sql_variant cannot carry.
    static VariantClass classOf(std::uint8_t baseType);
    /// The property bytes that a base type has inside a sql_variant.
    static std::size_t propertyCountOf(std::uint8_t baseType);

private:
    Status innerReaderFor(VariantClass variantClass, DataReader*& reader);
    Status checkLengths(std::uint32_t length, std::uint8_t propertyCount);
    Status unsupportedBaseType();

    std::int64_t length_ = 0;
    std::size_t valueLength_ = 0;
    std::uint8_t baseType_ = 0;
    VariantClass class_ = VariantClass::None;
    std::array<std::unique_ptr<DataReader>, variantClassCount> inner_;
    DataReader* current_ = nullptr;
};

} // namespace vantorel
