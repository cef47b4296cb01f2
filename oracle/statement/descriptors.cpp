// The Oracle descriptors: their records carry the Oracle description of a column and the places of its values.

#include "oracle/statement/descriptors.h"

#include "support/stream/memory_stream.h"

namespace vantorel {
namespace {

const OracleBindBlock* bindBlockOf(const BaseRecord& source) {
    if (const auto* parameter = dynamic_cast<const Or8IPDRecord*>(&source)) {
        return &parameter->bindBlock;
    }
    if (const auto* key = dynamic_cast<const Or8CofCRecord*>(&source)) {
        return &key->bindBlock;
    }
    return nullptr;
}

} // namespace

Or8IRDRecord::~Or8IRDRecord() = default;

void Or8IRDRecord::detachFromBuffer() {
    indicators = nullptr;
    lengths = nullptr;
    data = nullptr;
    stride = 0;
}

Status Or8IRDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseIRDRecord::copyFrom(source));
    if (const auto* column = dynamic_cast<const Or8IRDRecord*>(&source)) {
        oracleType = column->oracleType;
        valueSize = column->valueSize;
        charsetId = column->charsetId;
        charsetForm = column->charsetForm;
    }
    // A copy never shares the fetch buffers of its source.
    detachFromBuffer();
    lob.reset();
    return Status::Ok;
}

void OracleBindBlock::copyFrom(const OracleBindBlock& source) {
    indicators = source.indicators;
    lengths = source.lengths;
    returnCodes = source.returnCodes;
    values = source.values;
    elementSize = source.elementSize;
    oracleType = source.oracleType;
    bind = nullptr;
}

void OracleBindBlock::clear() {
    indicators.clear();
    lengths.clear();
    returnCodes.clear();
    values.clear();
    elementSize = 0;
    oracleType = OracleType::None;
    bind = nullptr;
}

Status Or8IPDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseIPDRecord::copyFrom(source));
    // Only a parameter's record carries a bind block; from any other kind the copy starts empty.
    const OracleBindBlock* block = bindBlockOf(source);
    if (block != nullptr && dynamic_cast<const BaseIRDRecord*>(&source) == nullptr) {
        bindBlock.copyFrom(*block);
    } else {
        bindBlock.clear();
    }
    return Status::Ok;
}

Status Or8CofCRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseCofCRecord::copyFrom(source));
    if (const OracleBindBlock* block = bindBlockOf(source)) {
        bindBlock.copyFrom(*block);
    } else {
        bindBlock.clear();
    }
    return Status::Ok;
}

} // namespace vantorel
