/*
 * Copies the parameter values of one execution into owned memory, so that the query can be
 * executed again. `take` duplicates the application's parameter descriptor, then points each
 * record at an owned buffer. Since the descriptor holds raw pointers into `values_`, both are
 * filled and cleared together.
 */
#include "framework/failover/parameter_copy.h"

#include "framework/params/bound_value.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

void ParameterCopy::clear() {
    descriptor_.reset();
    values_.clear();
}

Status ParameterCopy::take(BaseStatement& statement) {
    clear();
    const SQLUSMALLINT count = statement.prepared.markerCount;
    if (count == 0) {
        return Status::Ok;
    }
    descriptor_ = makeDescriptor<BaseAXD>(statement.connection(), DescriptorAllocation::ImplicitParameter);
    RETURN_IF_FAILED(descriptor_->copyFrom(statement.apd()));
    descriptor_->setDescCount(count);
    descriptor_->arrayStatusPtr = nullptr;
    descriptor_->bindOffsetPtr = nullptr;
    // Sized once, before any address is taken: growing it later would leave the records' length
    // pointers dangling.
    values_.resize(count);
    for (SQLUSMALLINT number = 0; number < count;) {
        RETURN_IF_FAILED(copyParamForFailover(statement, ++number));
    }
    return Status::Ok;
}

Status ParameterCopy::copyParamForFailover(BaseStatement& statement, SQLUSMALLINT number) {
    const BaseAXDRecord& binding = statement.apd().record(number);
    const BoundElement element = binding.element(0);
    Value& value = values_[number - 1];
    value.length = element.inputLength();
    RETURN_IF_FAILED(resolveInputLength(statement.connection(), number, binding.type, element.data, value.length));

    // An empty value needs an address too.
    value.bytes.resize(static_cast<std::size_t>(std::max<SQLLEN>(value.length, 1)));
    // A length of 12 copies 12 bytes; 0 or a negative one such as SQL_NULL_DATA leaves a one-byte
    // buffer and reads nothing from the application.
    if (value.length > 0) {
        std::memcpy(value.bytes.data(), element.data, value.bytes.size());
    }
    BaseAXDRecord& copy = descriptor_->record(number);
    copy.setType(binding.type);
    copy.dataPtr = value.bytes.data();
    copy.indicatorPtr = copy.octetLengthPtr = &value.length;
    return Status::Ok;
}

} // namespace vantorel
