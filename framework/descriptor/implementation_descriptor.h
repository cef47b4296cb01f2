#pragma once

#include "framework/convert/value.h"
#include "framework/descriptor/descriptor.h"

#include <string_view>

namespace vantorel {

/// What a record tells about its type in the server's own terms.
struct RecordTypeInfo {
    std::u16string_view typeName;
    /// The number of the driver's resource string with the local type name, or 0.
    std::int32_t localNameMessage = 0;
    std::u16string_view literalPrefix;
    std::u16string_view literalSuffix;
    SQLSMALLINT minimumScale = 0;
    SQLSMALLINT maximumScale = 0;
};

using SharedTypeInfo = std::shared_ptr<const RecordTypeInfo>;

/// Refers to a block that outlives every record, such as a row of a constant table. Nothing is allocated or counted.
inline SharedTypeInfo borrowTypeInfo(const RecordTypeInfo& info) {
    return SharedTypeInfo(SharedTypeInfo(), &info);
}

/// A block that owns copies of the texts.
SharedTypeInfo copyTypeInfo(const RecordTypeInfo& info);

/// A record of an implementation descriptor.
class BaseIXDRecord : public BaseRecord {
public:
    using BaseRecord::BaseRecord;

    Status copyFrom(const BaseRecord& source) override;

    /// The record as the conversions take it. `number` is the column's or the parameter's.
    SqlDescription description(std::size_t number) const;

    /// The type information, which is empty for a record that has none.
    const RecordTypeInfo& typeInfoOrEmpty() const;
    void freeNameInfo() { typeInfo.reset(); }
    void discardPutData();

    SharedTypeInfo typeInfo;
    /// The IANA code page of character data on the server's side.
    std::int32_t codePage = 0;
    /// Reported as column attribute 1903.
    std::int32_t driverValue = 0;
    /// The direction in which the driver sends the parameter; 0 once the application has reset its parameters.
    SQLSMALLINT effectiveParameterType = SQL_PARAM_INPUT;

    /// The bytes that SQLPutData has taken so far, or SQL_NULL_DATA; and those of them that were not passed on.
    SQLLEN putLength = 0;
    std::vector<std::byte> putData;
};

/// The description of a result column.
class BaseIRDRecord : public BaseIXDRecord {
public:
    explicit BaseIRDRecord(BaseDescriptor& owner);

    Status copyFrom(const BaseRecord& source) override;
    void setType(SQLSMALLINT newType) override { type = describedType = newType; }

    bool isUnnamed() const { return name.empty() && baseColumnName.empty(); }

    std::u16string baseColumnName;
    std::u16string catalogName;
    std::u16string schemaName;
    std::u16string tableName;
    std::u16string label;
    SQLSMALLINT describedType = 0;
    SQLSMALLINT searchable = SQL_PRED_NONE;
    SQLSMALLINT updatable = SQL_ATTR_READONLY;
    /// The column may serve in the key condition of a positioned statement. Reported as column attribute 1902.
    bool usableAsKey = false;
};

/// The description of a parameter.
class BaseIPDRecord : public BaseIXDRecord {
public:
    BaseIPDRecord(BaseDescriptor& owner, std::size_t number) : BaseIXDRecord(owner), boundParameter(number) {}

    Status copyFrom(const BaseRecord& source) override;
    SQLSMALLINT reportedPrecision() const override { return parameterPrecision; }
    SQLSMALLINT reportedScale() const override { return parameterScale; }
    void setPrecision(SQLSMALLINT newPrecision) override { precision = parameterPrecision = newPrecision; }
    void setScale(SQLSMALLINT newScale) override { scale = parameterScale = newScale; }

    // The value that is bound to the parameter, in the statement's current parameter set. Without a binding the C type
    // is the SQL type's default and the pointers are null.

    /// Never SQL_C_DEFAULT.
    virtual SQLSMALLINT getBoundCType() const;
    virtual void* getBoundDataPtr() const;
    virtual SQLLEN* getBoundIndicatorPtr() const;
    virtual SQLLEN* getBoundLengthPtr() const;
    virtual SQLLEN getBoundBufferLength() const;

    /// The state that a driver keeps for each parameter it sends, whichever kind of record describes it.
    class DriverBindData {
    protected:
        ~DriverBindData() = default;
    };
    virtual DriverBindData* getDriverBindData() { return nullptr; }

    /// The description with which the parameter was first sent; a parameter type of 0 means not yet.
    struct RecordedBinding {
        SQLSMALLINT parameterType = 0;
        SQLSMALLINT type = 0;
        SQLLEN columnSize = 0;
        SQLSMALLINT scale = 0;
    };
    RecordedBinding recorded;

    /// The number of the APD record that holds the value.
    std::size_t boundParameter;
    /// The direction, precision and scale as the application gave them.
    SQLSMALLINT parameterType = SQL_PARAM_INPUT;
    SQLSMALLINT parameterPrecision = 0;
    SQLSMALLINT parameterScale = 0;
    bool validated = false;
    /// An input/output parameter that the connection cannot return, and that goes as input.
    bool boundAsInput = false;
    /// In the description of a procedure call: this argument is a marker, not a literal.
    bool isMarker = false;
};

/// An implementation descriptor. It belongs to one statement.
class BaseIXD : public BaseDescriptor {
public:
    Status copyFrom(const BaseDescriptor& source) override;

    DescriptorUser& statement() const { return statement_; }

    SQLULEN* rowsProcessedPtr = nullptr;

protected:
    BaseIXD(BaseConnection& connection, DescriptorKind kind, DescriptorUser& statement)
        : BaseDescriptor(connection, kind), statement_(statement) {}

private:
    DescriptorUser& statement_;
};

class BaseIRD : public BaseIXD {
public:
    BaseIRD(BaseConnection& connection, DescriptorUser& statement)
        : BaseIXD(connection, DescriptorKind::Row, statement) {}

    BaseIRDRecord& record(std::size_t number) const {
        return static_cast<BaseIRDRecord&>(BaseDescriptor::record(number));
    }

    /// Sizes `rowStatuses`; every entry that is not kept becomes SQL_ROW_NOROW.
    void ensureRowStatusArray(std::size_t rows, bool keep);

    /// The statement's own copy of the statuses of the current rowset.
    std::vector<SQLUSMALLINT> rowStatuses;

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

class BaseIPD : public BaseIXD {
public:
    BaseIPD(BaseConnection& connection, DescriptorUser& statement)
        : BaseIXD(connection, DescriptorKind::Parameter, statement) {}

    BaseIPDRecord& record(std::size_t number) const {
        return static_cast<BaseIPDRecord&>(BaseDescriptor::record(number));
    }

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

} // namespace vantorel
