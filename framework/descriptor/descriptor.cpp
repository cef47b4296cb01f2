#include "framework/descriptor/descriptor.h"

namespace vantorel {

BaseDescriptor::BaseDescriptor(BaseConnection& connection, DescriptorKind kind)
    : connection_(&connection), kind_(kind), errors_(&connection) {}

BaseDescriptor::~BaseDescriptor() = default;

void BaseDescriptor::setRecordTotal(std::size_t total) {
    if (total < records_.size()) {
        records_.resize(total);
    }
    while (records_.size() < total) {
        records_.push_back(createRecord(records_.size()));
    }
}

void BaseDescriptor::ensureRecord(std::size_t number) {
    if (number >= records_.size()) {
        setDescCount(number);
    }
}

Status BaseDescriptor::copyFrom(const BaseDescriptor& source) {
    arrayStatusPtr = source.arrayStatusPtr;
    setRecordTotal(source.recordTotal());
    for (std::size_t number = 0; number < recordTotal(); ++number) {
        RETURN_IF_FAILED(record(number).copyFrom(source.record(number)));
    }
    return Status::Ok;
}

void BaseDescriptor::moveTo(BaseConnection& connection) {
    connection_ = &connection;
    errors_.setOwner(&connection);
}

} // namespace vantorel
