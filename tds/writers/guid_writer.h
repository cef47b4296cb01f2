#pragma once

#include "tds/writers/data_writer.h"

#include <array>
#include <cstdint>

namespace vantorel {

/// uniqueidentifier: 16 bytes, the three integers of the GUID little-endian and then its eight bytes. The length is 0
/// for NULL, else 16.
class UniqueIdentifierDataWriter final : public DataWriter {
public:
    static constexpr std::size_t guidSize = 16;

    UniqueIdentifierDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    UniqueIdentifierDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

    void setGuid(const SQLGUID& guid);

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;

    std::array<std::byte, guidSize> guid_{};
};

} // namespace vantorel
