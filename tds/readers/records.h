#pragma once

#include "framework/descriptor/implementation_descriptor.h"
#include "tds/readers/value_fields.h"

#include <cstdint>
#include <memory>

namespace vantorel {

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
