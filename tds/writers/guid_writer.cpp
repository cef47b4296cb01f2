#include "tds/writers/guid_writer.h"

#include "framework/convert/c_to_sql.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"
#include "tds/writers/variant_writer.h"
#include "tds/writers/writer_support.h"

#include <cstring>

namespace vantorel {

UniqueIdentifierDataWriter::UniqueIdentifierDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                       std::uint16_t number)
    : DataWriter(statement, writer, number, fixedNullLength) {}

UniqueIdentifierDataWriter::UniqueIdentifierDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer,
                                                       const SswpIRDRecord& /*column*/)
    : DataWriter(statement, writer, 0, fixedNullLength) {}

void UniqueIdentifierDataWriter::setGuid(const SQLGUID& guid) {
    storeLittleEndian<std::uint32_t>(guid_.data(), guid.Data1);
    storeLittleEndian<std::uint16_t>(guid_.data() + 4, guid.Data2);
    storeLittleEndian<std::uint16_t>(guid_.data() + 6, guid.Data3);
    std::memcpy(guid_.data() + 8, guid.Data4, sizeof guid.Data4);
    length_ = guidSize;
}

Status UniqueIdentifierDataWriter::setFromClient(const void* data, SQLLEN length) {
    if (takeNullOrDefault(length, fixedNullLength)) {
        return Status::Ok;
    }
    length_ = fixedNullLength;
    SQLGUID guid{};
    if (statement_.parameterRecord(number_).getBoundCType() == SQL_C_GUID) {
        std::memcpy(&guid, data, sizeof guid);
    } else {
        const SqlDescription column{.sqlType = SQL_GUID, .number = number_};
        std::size_t written = 0;
        RETURN_IF_FAILED(convertFromClient(statement_, number_, data, length, column, ValueTarget::of(guid), written));
    }
    setGuid(guid);
    return Status::Ok;
}

Status UniqueIdentifierDataWriter::setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* /*sink*/,
                                                 std::int32_t codePage) {
    length_ = fixedNullLength;
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    TdsEngineStatement& statement = statement_;
    const SQLSMALLINT cType = codePage == statement.conversion().wideCodePage ? SQL_C_WCHAR : SQL_C_CHAR;
    const SqlDescription column{.sqlType = SQL_GUID, .size = guidSize};
    SQLGUID guid{};
    std::size_t written = 0;
    RETURN_IF_FAILED(convertCToSql(statement.conversionTools(), cType, column,
                                   bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0))),
                                   ValueTarget::of(guid), written));
    setGuid(guid);
    return Status::Ok;
}

Status UniqueIdentifierDataWriter::writeTypeInfo() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(TdsType::Guid)));
    return writer_.appendByte(static_cast<std::uint8_t>(length_ == fixedNullLength ? 0 : guidSize));
}

Status UniqueIdentifierDataWriter::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    return length_ == fixedNullLength ? Status::Ok : writer_.appendBytes(guid_);
}

Status UniqueIdentifierDataWriter::writeAsVariant(VariantDataWriter& variant) {
    SQLGUID guid{};
    std::memcpy(&guid, variant.value(), sizeof guid);
    setGuid(guid);
    RETURN_IF_FAILED(variant.writeHeader(*this));
    return writer_.appendBytes(guid_);
}

} // namespace vantorel
