#pragma once

#include "framework/descriptor/implementation_descriptor.h"
#include "support/store/tmp_file_stream.h"
#include "tds/readers/data_reader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

struct TdsTypeRow;

/// A TYPE_INFO as it came, once it has been checked against its type.
struct TdsTypeInfo {
    std::uint8_t tdsType = 0;
    std::uint32_t userType = 0;
    std::uint16_t flags = 0;
    /// 0xFFFF for a PLP type; the 4-byte length of the text, ntext and image types.
    std::uint32_t maxLength = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::array<std::byte, 5> collation{};
    bool hasCollation = false;
};

/// The value fields that column and parameter records share, which the readers and writers use.
struct TdsValueFields {
    static constexpr std::size_t ownAreaSize = 8;

    TdsTypeInfo wire;
    const TdsTypeRow* typeRow = nullptr;
    /// The code page of character data on the wire, and its absolute value; negative for one not based on ASCII.
    std::int32_t wireCodePage = 0;
    std::int32_t absoluteCodePage = 0;
    /// Where a short value is kept: `ownArea` for values of up to 8 bytes, else `valueBuffer`.
    std::array<std::byte, ownAreaSize> ownArea{};
    std::vector<std::byte> valueBuffer;
    /// Where a long value is kept.
    std::unique_ptr<ZoTmpFileSink> longDataSink;
    bool isLong = false;
    std::unique_ptr<DataReader> reader;

    void* valueArea() { return valueBuffer.empty() ? static_cast<void*>(ownArea.data()) : valueBuffer.data(); }
};

/// A result column of the SQL Server driver.
class SswpIRDRecord : public BaseIRDRecord {
public:
    using BaseIRDRecord::BaseIRDRecord;

    std::uint16_t columnNumber = 0;
    TdsValueFields value;
    /// Of COLINFO: the column was added for browse mode and is not the application's.
    bool hidden = false;
    /// Of COLINFO: the column is part of the key that identifies a row.
    bool keyColumn = false;
};

/// A parameter of the SQL Server driver, as it is sent and as its output comes back.
class SswpIPDRecord : public BaseIPDRecord {
public:
    using BaseIPDRecord::BaseIPDRecord;

    TdsValueFields value;
};

/// The description of a result of the SQL Server driver. ALTMETADATA makes one for each compute id.
class SswpIRD : public BaseIRD {
public:
    using BaseIRD::BaseIRD;

    SswpIRDRecord& record(std::size_t number) const {
        return static_cast<SswpIRDRecord&>(BaseDescriptor::record(number));
    }

    std::uint16_t computeId = 0;

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

class SswpIPD : public BaseIPD {
public:
    using BaseIPD::BaseIPD;

    SswpIPDRecord& record(std::size_t number) const {
        return static_cast<SswpIPDRecord&>(BaseDescriptor::record(number));
    }

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

} // namespace vantorel
