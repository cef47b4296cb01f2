#pragma once

#include "framework/descriptor/implementation_descriptor.h"

namespace vantorel {

/// A parameter that the framework adds to a statement and whose value it holds itself: a key of the row that a
/// positioned statement addresses, or a literal argument of a procedure call.
class BaseCofCRecord : public BaseIPDRecord {
public:
    explicit BaseCofCRecord(BaseDescriptor& owner);

    Status copyFrom(const BaseRecord& source) override;

    SQLSMALLINT getBoundCType() const override { return cType; }
    void* getBoundDataPtr() const override { return value.data(); }
    SQLLEN* getBoundIndicatorPtr() const override { return nullptr; }
    SQLLEN* getBoundLengthPtr() const override { return &valueLength; }
    SQLLEN getBoundBufferLength() const override { return bufferLength; }

    // The value stands in for an application's buffer, which is writable whatever the record is.
    mutable std::vector<std::byte> value;
    mutable SQLLEN valueLength = 0;
    SQLLEN bufferLength = 0;
    SQLSMALLINT cType = 0;

    /// Where a key comes from, and how the statement's text compares it.
    struct KeyCondition {
        SQLUSMALLINT cursorColumn = 0;
        std::size_t textPosition = 0;
        bool comparesWithLike = false;
        bool testsForNull = false;
    };
    KeyCondition condition;
};

/// The current-of-cursor descriptor, a list of such parameters. Its records count from 0, and it starts with none.
class BaseCofC : public BaseDescriptor {
public:
    explicit BaseCofC(BaseConnection& connection) : BaseDescriptor(connection, DescriptorKind::CursorKeys) {}

    BaseCofCRecord& record(std::size_t number) const {
        return static_cast<BaseCofCRecord&>(BaseDescriptor::record(number));
    }

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
};

} // namespace vantorel
