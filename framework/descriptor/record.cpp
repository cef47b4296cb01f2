#include "framework/descriptor/record.h"

#include "framework/convert/data_types.h"
#include "framework/descriptor/descriptor.h"

namespace vantorel {

Status BaseRecord::copyFrom(const BaseRecord& source) {
    const DescriptorKind from = source.owner().kind();
    const DescriptorKind to = owner().kind();
    if (from == DescriptorKind::Application && to == DescriptorKind::Application) {
        dataPtr = source.dataPtr;
        indicatorPtr = source.indicatorPtr;
        octetLengthPtr = source.octetLengthPtr;
    }
    intervalCode = source.intervalCode;
    intervalPrecision = source.intervalPrecision;
    length = source.length;
    nullable = source.nullable;
    octetLength = source.octetLength;
    longDataLimit = source.longDataLimit;

    type = source.reportedType();
    precision = source.reportedPrecision();
    scale = source.reportedScale();
    if (from == DescriptorKind::Row && type == SQL_TYPE_TIMESTAMP && scale < 0) {
        scale = 0;
    }

    // A column's name is no parameter's name, and the other way round.
    const bool carriesName =
        from != DescriptorKind::Application && (from == DescriptorKind::Row) == (to == DescriptorKind::Row);
    name = carriesName ? source.name : std::u16string();
    return Status::Ok;
}

SQLLEN BaseRecord::columnSize() const {
    return isCharacterOrBinaryType(type) ? length : precision;
}

} // namespace vantorel
