#include "tds/readers/records.h"

namespace vantorel {

std::unique_ptr<BaseRecord> SswpIRD::createRecord(std::size_t /*number*/) {
    return std::make_unique<SswpIRDRecord>(*this);
}

std::unique_ptr<BaseRecord> SswpIPD::createRecord(std::size_t number) {
    return std::make_unique<SswpIPDRecord>(*this, number);
}

} // namespace vantorel
