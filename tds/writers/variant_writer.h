#pragma once

#include "framework/convert/value.h"
#include "tds/writers/data_writer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vantorel {

/// A sql_variant parameter: the value of the application's C type, sent through an inner writer of that type behind
/// the variant's header. The C type picks the base type; a value that the base type cannot hold is refused, as is a
/// C type that no base type serves.
class VariantDataWriter final : public DataWriter {
public:
    VariantDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    ~VariantDataWriter() override;

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;

    /// The application's value, which the inner writer reads in its own form.
    const void* value() const { return value_; }
    /// The code page of 8-bit text in the value.
    std::int32_t textCodePage() const { return codePage_; }
    /// The base type of the value inside the variant, and the bytes of its properties.
    std::uint8_t baseType() const { return baseType_; }
    std::uint8_t propertyCount() const { return propertyCount_; }

    /// Writes the variant's TYPE_INFO and header for the inner writer, whose length is set; with the variant writer
    /// itself, that of a NULL. The inner writer writes its properties and its value behind it.
    Status writeHeader(const DataWriter& inner);

    /// Converts the application's value as for a parameter of the SQL type, with its checks, for an inner writer
    /// whose structure is not the application's C type.
    Status convertValue(SQLSMALLINT sqlType, std::size_t precision, std::int16_t scale, const ValueTarget& target);

private:
    static constexpr std::size_t slotCount = 16;

    Status writeTypeInfo() override;
    Status writeRowValue() override;
    /// Picks the base type and the inner writer by the application's C type, making the writer on first use.
    Status innerWriterFor(DataWriter*& inner);
    /// Refuses an integer that the base type would take as another number.
    Status checkIntegerRange(SQLSMALLINT cType) const;
    /// Below TDS 7.3 dates and times go as datetime, or as smalldatetime where that holds them.
    std::unique_ptr<DataWriter> makeInner(std::uint8_t slot, bool newDateTypes, bool asDateTime);

    const void* value_ = nullptr;
    std::int32_t codePage_ = 0;
    std::uint8_t baseType_ = 0;
    std::uint8_t propertyCount_ = 0;
    std::array<std::unique_ptr<DataWriter>, slotCount> inner_;
};

} // namespace vantorel
