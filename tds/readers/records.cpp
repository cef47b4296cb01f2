#include "tds/readers/records.h"

namespace vantorel {

std::unique_ptr<BaseRecord> SswpIRD::createRecord(std::size_t /*number*/) {
    return std::make_unique<SswpIRDRecord>(*this);
}

std::unique_ptr<BaseRecord> SswpIPD::createRecord(std::size_t number) {
    return std::make_unique<SswpIPDRecord>(*this, number);
}

void SswpIPD::onFieldSet(std::size_t number, SQLSMALLINT field) {
    // Record 0 and records beyond the count name no parameter that is sent.
    if (field != SQL_DESC_NAME || number == 0 || number > count()) {
        return;
    }
    namesChanged = true;
    namedParameterCount = 0;
    for (std::size_t index = 1; index <= count(); ++index) {
        namedParameterCount += record(index).name.empty() ? 0 : 1;
    }
}

std::unique_ptr<BaseRecord> SswpCofC::createRecord(std::size_t /*number*/) {
    return std::make_unique<SswpCofCRecord>(*this);
}

} // namespace vantorel
