#pragma once

#include "framework/descriptor/implementation_descriptor.h"
#include "framework/descriptor/key_descriptor.h"
#include "tds/readers/value_fields.h"

#include <cstdint>
#include <memory>

namespace vantorel {

/// What the parameter submission keeps for one parameter between its value and the request: its writer and the
/// buffers that it fills. The record owns it.
class TdsParameterState : public BaseIPDRecord::DriverBindData {
public:
    TdsParameterState() = default;
    TdsParameterState(const TdsParameterState&) = delete;
    TdsParameterState& operator=(const TdsParameterState&) = delete;
    virtual ~TdsParameterState() = default;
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

    DriverBindData* getDriverBindData() override { return parameterState.get(); }

    TdsValueFields value;
    std::unique_ptr<TdsParameterState> parameterState;
};

/// A key of a positioned statement, or a literal argument of a call, as the driver sends it.
class SswpCofCRecord : public BaseCofCRecord {
public:
    using BaseCofCRecord::BaseCofCRecord;

    DriverBindData* getDriverBindData() override { return parameterState.get(); }

    TdsValueFields value;
    std::unique_ptr<TdsParameterState> parameterState;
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

/// The parameters of an SQL Server statement. It follows the names that the application gives them, since a call
/// whose arguments are named has to be rewritten.
class SswpIPD : public BaseIPD {
public:
    using BaseIPD::BaseIPD;

    SswpIPDRecord& record(std::size_t number) const {
        return static_cast<SswpIPDRecord&>(BaseDescriptor::record(number));
    }

    /// The parameters that have a name now.
    std::size_t namedParameterCount = 0;
    /// A name was set since the statement last sent its call; the statement clears it.
    bool namesChanged = false;

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
    void onFieldSet(std::size_t number, SQLSMALLINT field) override;
};

class SswpCofC : public BaseCofC {
public:
    using BaseCofC::BaseCofC;

    SswpCofCRecord& record(std::size_t number) const {
        return static_cast<SswpCofCRecord&>(BaseDescriptor::record(number));
    }

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

} // namespace vantorel
