#include "drda/statement/descriptor.h"

#include "drda/session/server_profile.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

/// A LOB output value up to this length comes back inline.
constexpr std::uint64_t inlineOutputLobLimit = 32766;

bool isLobSqlType(std::uint16_t sqlType) {
    switch (sqldaTypeOf(sqlType)) {
    case SqldaType::Blob:
    case SqldaType::Clob:
    case SqldaType::Dbclob:
        return true;
    default:
        return false;
    }
}

} // namespace

DrdaDescriptor::~DrdaDescriptor() = default;

ValueKind DrdaDescriptor::valueType() const {
    const std::uint8_t type = valueDrdaType != 0 ? valueDrdaType : drdaType;
    const FdocaTypeInfo& info = fdocaTypeInfo(type);
    if (info.kindByCcsid) {
        return binaryCcsid != 0 || (ccsid != 0 && ccsid != vantorel::binaryCcsid) ? ValueKind::Text : ValueKind::Bytes;
    }
    return info.kind;
}

bool DrdaDescriptor::isLob() const {
    return drdaType != 0 ? typeInfo().is(fdocaLob) : isLobSqlType(sqlType);
}

bool DrdaDescriptor::isExtdtaValue(const ServerProfile& profile) const {
    if (!isLob()) {
        return false;
    }
    switch (parameterMode) {
    case DrdaParameterMode::Input:
    case DrdaParameterMode::InputOutput:
    case DrdaParameterMode::ResultColumn:
        return !isNull && (valueLength != 0 || storeLength != 0);
    case DrdaParameterMode::Output:
        return profile.isMidra() ? storeLength != 0 : storeLength > inlineOutputLobLimit;
    default:
        return false;
    }
}

Status DrdaDescriptor::rebindParameter(std::uint32_t number, std::uint32_t row, DrdaParameterBinder& statement) {
    if (parameterMode != DrdaParameterMode::Input && parameterMode != DrdaParameterMode::InputOutput) {
        return Status::Ok;
    }
    if ((isNull && statement.parameterArraySize() <= 1) || inStore) {
        return Status::Ok;
    }
    if (failed(statement.sendParameter(number, row))) {
        deriveFromBinding = false;
        return Status::Failed;
    }
    return Status::Ok;
}

ByteView DrdaDescriptor::bufferedValue() const {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(valueLength, valueBuffer.size()));
    return ByteView(valueBuffer).first(count);
}

Status DrdaDescriptor::growValue(std::size_t count) {
    return catchOutOfMemory([&] { valueBuffer.resize(std::max(count, 2 * valueBuffer.size())); });
}

Status DrdaDescriptor::setBufferedValue(ByteView bytes) {
    RETURN_IF_FAILED(reserveValue(bytes.size()));
    copyBytes(valueBuffer.data(), bytes);
    valueLength = bytes.size();
    return Status::Ok;
}

Status DrdaDescriptor::prepareStore(std::size_t blockSize) {
    inStore = true;
    storeLength = 0;
    if (store != nullptr) {
        return store->clear();
    }
    RETURN_IF_FAILED(catchOutOfMemory([&] { store = std::make_unique<BlkTmpFile>(blockSize); }));
    return store->initialize();
}

void DrdaDescriptor::takeStore(DrdaDescriptor& other) {
    store = std::move(other.store);
    storeLength = other.storeLength;
    other.storeLength = 0;
    other.inStore = false;
    inStore = true;
    if (storeConverter != nullptr) {
        ignoreOutcome(storeConverter->reset(storeLength));
    }
}

Status DrdaDescriptorArray::append(std::unique_ptr<DrdaDescriptor> descriptor) {
    return place(slots_.size(), std::move(descriptor));
}

Status DrdaDescriptorArray::place(std::size_t index, std::unique_ptr<DrdaDescriptor> descriptor) {
    return catchOutOfMemory([&] {
        if (index >= slots_.size()) {
            slots_.resize(index + 1);
        }
        slots_[index].descriptor = descriptor.get();
        slots_[index].owned = std::move(descriptor);
    });
}

Status DrdaDescriptorArray::lend(DrdaDescriptor& descriptor) {
    return catchOutOfMemory([&] { slots_.push_back(Slot{&descriptor, nullptr}); });
}

void DrdaDescriptorArray::clear() {
    slots_.clear();
}

Status DrdaUserTypes::add(const DrdaUserType& entry) {
    for (DrdaUserType& existing : entries_) {
        if (existing.localId == entry.localId) {
            existing = entry;
            return Status::Ok;
        }
    }
    return catchOutOfMemory([&] { entries_.push_back(entry); });
}

const DrdaUserType* DrdaUserTypes::find(std::uint8_t localId) const {
    for (const DrdaUserType& entry : entries_) {
        if (entry.localId == localId) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace vantorel
