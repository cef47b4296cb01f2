#pragma once

#include "framework/connection/connection.h"
#include "framework/descriptor/record.h"

#include <memory>
#include <vector>

namespace vantorel {

class BaseAXD;
class BaseOutString;

enum class DescriptorKind { Application, Row, Parameter, CursorKeys };

/// The statement, as its descriptors see it.
class DescriptorUser {
public:
    virtual bool isPreparedOrExecuted() const = 0;

    /// Has the result described if it is not yet, and gives the number of columns that the application sees.
    virtual Status getResultColumnCount(SQLUSMALLINT& count) = 0;

    /// Answers a column attribute that the framework does not know. `number` may be null.
    virtual Status getDriverColumnAttr(SQLUSMALLINT column, SQLUSMALLINT field, BaseOutString& text,
                                       SQLLEN* number) = 0;

    virtual BaseAXD& apd() const = 0;

    /// The parameter set that is being processed, counted from 0.
    virtual SQLULEN currentParamSet() const = 0;

    /// The application frees an explicit descriptor that this statement uses or once used.
    virtual void onDescriptorFreed(BaseAXD& descriptor) = 0;

protected:
    ~DescriptorUser() = default;
};

/// A descriptor handle: a header and the records 0 to `count()`. Record 0 is the bookmark's.
/// Records keep their addresses while the descriptor grows.
class BaseDescriptor : public ConnectionDescriptor {
public:
    ~BaseDescriptor() override;
    BaseDescriptor(const BaseDescriptor&) = delete;
    BaseDescriptor& operator=(const BaseDescriptor&) = delete;

    /// Called on the target.
    SQLRETURN sqlCopyDesc(BaseDescriptor& source);
    SQLRETURN sqlGetDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                              SQLINTEGER* stringLength);
    SQLRETURN sqlGetDescRec(SQLSMALLINT number, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength,
                            SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                            SQLSMALLINT* scale, SQLSMALLINT* nullable);
    SQLRETURN sqlSetDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength);
    SQLRETURN sqlSetDescRec(SQLSMALLINT number, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                            SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                            SQLLEN* indicator);
    /// Succeeds when the caller may go on to delete the descriptor, that is, when the application allocated it.
    SQLRETURN freeDescriptor();

    /// Copies the header and every record.
    virtual Status copyFrom(const BaseDescriptor& source);

    /// SQL_DESC_COUNT, the number of the last record.
    std::size_t count() const { return records_.empty() ? 0 : records_.size() - 1; }
    /// Whether `count()` is 0.
    bool hasNoRecords() const { return records_.size() <= 1; }
    /// The number of records, record 0 included.
    std::size_t recordTotal() const { return records_.size(); }
    void setDescCount(std::size_t count) { setRecordTotal(count + 1); }
    void setRecordTotal(std::size_t total);
    /// Grows to hold the record; never shrinks.
    void ensureRecord(std::size_t number);

    BaseRecord& record(std::size_t number) const { return *records_[number]; }

    DescriptorKind kind() const { return kind_; }
    bool isApplication() const { return kind_ == DescriptorKind::Application; }
    virtual bool isAutoAllocated() const { return true; }

    BaseConnection& connection() const { return *connection_; }
    /// Follows the statement to the replacement connection after a failover.
    void moveTo(BaseConnection& connection);
    BaseErrorList& errors() { return errors_; }

    SQLUSMALLINT* arrayStatusPtr = nullptr;

protected:
    /// A new descriptor has no record: `makeDescriptor` adds record 0 once `createRecord` reaches the derived class.
    BaseDescriptor(BaseConnection& connection, DescriptorKind kind);

    /// A driver overrides this to attach its own state to each record.
    virtual std::unique_ptr<BaseRecord> createRecord(std::size_t number) = 0;

    /// The application is changing something that a statement's checked bindings may depend on.
    virtual void onBindingChanged() {}
    /// SQLSetDescField has stored a field; the call's lock is still held.
    virtual void onFieldSet(std::size_t /*number*/, SQLSMALLINT /*field*/) {}
    virtual bool isRecordClosed(std::size_t /*number*/) const { return false; }

private:
    template <typename Work>
    SQLRETURN runApi(SQLUSMALLINT function, Work work);
    Status growForApplication(SQLSMALLINT number);

    BaseConnection* connection_;
    DescriptorKind kind_;
    BaseErrorList errors_;
    std::vector<std::unique_ptr<BaseRecord>> records_;
};

/// Makes a descriptor that holds record 0.
template <typename Descriptor, typename... Arguments>
std::unique_ptr<Descriptor> makeDescriptor(Arguments&&... arguments) {
    auto descriptor = std::make_unique<Descriptor>(std::forward<Arguments>(arguments)...);
    descriptor->setDescCount(0);
    return descriptor;
}

} // namespace vantorel
