#include "framework/descriptor/application_descriptor.h"

#include "framework/convert/data_types.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

constexpr SQLINTEGER defaultIntervalPrecision = 2;

BoundElement displacedBy(const BoundElement& element, std::size_t bytes) {
    return BoundArray{element, bytes, bytes}[1];
}

} // namespace

BaseAXDRecord::BaseAXDRecord(BaseDescriptor& owner) : BaseRecord(owner) {
    type = SQL_C_DEFAULT;
    intervalPrecision = defaultIntervalPrecision;
}

Status BaseAXDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseRecord::copyFrom(source));
    conciseType = type;
    flags = {};
    hasNumericLayout = source.owner().isApplication() && static_cast<const BaseAXDRecord&>(source).hasNumericLayout;
    return Status::Ok;
}

void BaseAXDRecord::setPrecision(SQLSMALLINT newPrecision) {
    precision = newPrecision;
    hasNumericLayout = true;
}

void BaseAXDRecord::setScale(SQLSMALLINT newScale) {
    scale = newScale;
    hasNumericLayout = true;
}

std::optional<NumericLayout> BaseAXDRecord::numericLayout() const {
    return hasNumericLayout ? std::optional(NumericLayout{precision, scale}) : std::nullopt;
}

BoundArray BaseAXDRecord::arrayWithoutOffset() const {
    const SQLULEN rowSize = static_cast<const BaseAXD&>(owner()).bindType;
    if (rowSize != SQL_BIND_BY_COLUMN) {
        return {pointers(), rowSize, rowSize};
    }
    // ODBC has the buffer length of a fixed-size type ignored, so applications leave it at 0.
    const std::size_t fixedSize = cTypeProperties(type).size;
    const auto bufferLength = static_cast<std::size_t>(std::max<SQLLEN>(octetLength, 0));
    return {pointers(), fixedSize != 0 ? fixedSize : bufferLength, sizeof(SQLLEN)};
}

BoundArray BaseAXDRecord::array() const {
    BoundArray rows = arrayWithoutOffset();
    rows.first = displacedBy(rows.first, static_cast<std::size_t>(static_cast<const BaseAXD&>(owner()).bindOffset()));
    return rows;
}

void BaseAXDRecord::pointAt(const BoundElement& element) {
    dataPtr = element.data;
    octetLengthPtr = element.octetLength;
    indicatorPtr = element.indicator;
}

void BaseAXDRecord::applyRowOffset(std::size_t row) {
    saved_ = pointers();
    pointAt(element(row));
}

void BaseAXDRecord::advanceBy(std::size_t bytes) {
    saved_ = pointers();
    pointAt(displacedBy(saved_, bytes));
}

void BaseAXDRecord::advanceRow() {
    saved_ = pointers();
    stepRow();
}

void BaseAXDRecord::stepRow() {
    pointAt(arrayWithoutOffset()[1]);
}

void BaseAXDRecord::restorePointers() {
    pointAt(saved_);
}

void BaseAXDRecord::unbind() {
    saved_ = {};
    pointAt({});
}

BaseAXD::BaseAXD(BaseConnection& connection, DescriptorAllocation allocation)
    : BaseDescriptor(connection, DescriptorKind::Application), allocation_(allocation) {}

BaseAXD::~BaseAXD() {
    for (const Use& use : std::exchange(uses_, {})) {
        use.user->onDescriptorFreed(*this);
    }
}

Status BaseAXD::copyFrom(const BaseDescriptor& source) {
    onBindingChanged();
    RETURN_IF_FAILED(BaseDescriptor::copyFrom(source));
    if (source.isApplication()) {
        const auto& header = static_cast<const BaseAXD&>(source);
        arraySize = header.arraySize;
        bindOffsetPtr = header.bindOffsetPtr;
        bindType = header.bindType;
    }
    return Status::Ok;
}

void BaseAXD::addUser(DescriptorUser& user) {
    if (std::none_of(uses_.begin(), uses_.end(), [&](const Use& use) { return use.user == &user; })) {
        uses_.push_back({&user, false});
    }
}

void BaseAXD::removeUser(DescriptorUser& user) {
    std::erase_if(uses_, [&](const Use& use) { return use.user == &user; });
}

bool BaseAXD::isCheckedBy(const DescriptorUser& user) const {
    for (const Use& use : uses_) {
        if (use.user == &user) {
            return use.checked;
        }
    }
    return false;
}

void BaseAXD::addCheckedStatement(const DescriptorUser& user) {
    for (Use& use : uses_) {
        use.checked = use.checked || use.user == &user;
    }
}

void BaseAXD::onBindingChanged() {
    for (Use& use : uses_) {
        use.checked = false;
    }
}

std::unique_ptr<BaseRecord> BaseAXD::createRecord(std::size_t /*number*/) {
    return std::make_unique<BaseAXDRecord>(*this);
}

bool BaseAXD::isRecordClosed(std::size_t number) const {
    return number == 0 && allocation_ == DescriptorAllocation::ImplicitParameter;
}

} // namespace vantorel
