#pragma once

#include "framework/descriptor/implementation_descriptor.h"
#include "framework/descriptor/key_descriptor.h"
#include "oracle/cursor/entries.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace vantorel {

class ZoMultiMemorySource;

/// A result column of the Oracle driver: its Oracle description and where its fetched values lie in the statement's
/// row buffer. Row k of the buffer is at `data` + k x `stride`; the pointers change with every layout of the buffer and
/// are null while there is none. A record never shares a buffer with a copy.
class Or8IRDRecord : public BaseIRDRecord {
public:
    using BaseIRDRecord::BaseIRDRecord;
    ~Or8IRDRecord() override;

    Status copyFrom(const BaseRecord& source) override;

    std::byte* valueAt(std::size_t row) const { return data != nullptr ? data + row * stride : nullptr; }
    std::int16_t* indicatorAt(std::size_t row) const { return indicators != nullptr ? indicators + row : nullptr; }
    /// Null for a type whose define has no lengths block.
    std::uint16_t* lengthAt(std::size_t row) const { return lengths != nullptr ? lengths + row : nullptr; }
    /// Forgets the places in the row buffer.
    void detachFromBuffer();

    /// The define on the statement's cursor; the cursor owns it.
    TTCDefine* defineEntry = nullptr;
    std::int16_t* indicators = nullptr;
    std::uint16_t* lengths = nullptr;
    std::byte* data = nullptr;
    /// Bytes from one buffered row's value to the next.
    std::size_t stride = 0;
    /// Of a LONG or LONG RAW column fetched into the buffer: the room behind the element's 32-bit length. A value of
    /// this length may have been cut.
    std::uint32_t longCapacity = 0;
    /// The locator holder of a CLOB, BLOB, BFILE or named-type column.
    std::unique_ptr<TTCLob> lob;
    /// Of a LONG or LONG RAW column kept whole in memory (StoreLongsInMemory).
    std::unique_ptr<ZoMultiMemorySource> longSource;
    /// Bytes of one value as defined; for LOBs the locator size.
    std::uint32_t valueSize = 0;
    std::uint32_t typeNameLength = 0;
    /// Of a named-type column (Oracle type 109).
    std::array<std::byte, typeIdCapacity> typeName{};
    /// The Oracle type as defined.
    OracleType oracleType = OracleType::None;
    std::uint16_t charsetId = 0;
    /// 0 none, 1 the database character set, 2 the national one.
    std::uint8_t charsetForm = 0;
    /// Defined with size 0: the server describes the column with no length, and sends no value.
    bool emptyColumn = false;
};

/// What a parameter or a key value carries to the cursor: its per-row indicators, lengths and return codes, and the
/// bind entry that the cursor holds for it. Parameter submission fills it.
class OracleBindBlock : public BaseIPDRecord::DriverBindData {
public:
    /// Becomes a copy of another's arrays and type; the bind entry is not copied.
    void copyFrom(const OracleBindBlock& source);
    void clear();

    std::vector<std::int16_t> indicators;
    std::vector<std::uint16_t> lengths;
    std::vector<std::uint16_t> returnCodes;
    /// The value elements of the rows, `elementSize` bytes each.
    std::vector<std::byte> values;
    std::uint32_t elementSize = 0;
    /// The cursor's bind of this parameter; the cursor owns it.
    TTCBind* bind = nullptr;
    OracleType oracleType = OracleType::None;
};

/// A parameter of the Oracle driver.
class Or8IPDRecord : public BaseIPDRecord {
public:
    using BaseIPDRecord::BaseIPDRecord;

    Status copyFrom(const BaseRecord& source) override;
    DriverBindData* getDriverBindData() override { return &bindBlock; }

    OracleBindBlock bindBlock;
};

/// A key value of a positioned operation, sent like a parameter.
class Or8CofCRecord : public BaseCofCRecord {
public:
    using BaseCofCRecord::BaseCofCRecord;

    Status copyFrom(const BaseRecord& source) override;
    DriverBindData* getDriverBindData() override { return &bindBlock; }

    OracleBindBlock bindBlock;
};

/// An implementation descriptor whose records are the Oracle driver's.
template <typename Base, typename Record>
class Or8Descriptor : public Base {
public:
    using Base::Base;

    Record& record(std::size_t number) const { return static_cast<Record&>(BaseDescriptor::record(number)); }

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override {
        if constexpr (std::is_constructible_v<Record, BaseDescriptor&, std::size_t>) {
            return std::make_unique<Record>(*this, number);
        } else {
            return std::make_unique<Record>(*this);
        }
    }
};

using Or8IRD = Or8Descriptor<BaseIRD, Or8IRDRecord>;
using Or8IPD = Or8Descriptor<BaseIPD, Or8IPDRecord>;
using Or8CofC = Or8Descriptor<BaseCofC, Or8CofCRecord>;

} // namespace vantorel
