#include "framework/descriptor/key_descriptor.h"

#include "framework/diag/errors.h"

#include <limits>

namespace vantorel {

BaseCofCRecord::BaseCofCRecord(BaseDescriptor& owner) : BaseIPDRecord(owner, std::numeric_limits<std::size_t>::max()) {}

Status BaseCofCRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseIPDRecord::copyFrom(source));
    if (source.owner().kind() != DescriptorKind::CursorKeys) {
        return Status::Ok;
    }
    const auto& key = static_cast<const BaseCofCRecord&>(source);
    if (key.valueLength > key.bufferLength) {
        postError(Error::InconsistentDescriptor).appendText(u" CofCDataLen > ParamMaxLen");
        return Status::Failed;
    }
    precision = key.precision;
    scale = key.scale;
    effectiveParameterType = key.effectiveParameterType;
    value = key.value;
    valueLength = key.valueLength;
    bufferLength = key.bufferLength;
    cType = key.cType;
    condition = key.condition;
    return Status::Ok;
}

std::unique_ptr<BaseRecord> BaseCofC::createRecord(std::size_t /*number*/) {
    return std::make_unique<BaseCofCRecord>(*this);
}

} // namespace vantorel
