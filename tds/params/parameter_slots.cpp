/*
 * Finds the state kept with a parameter's record. Two record classes carry it, each reached by its
 * own cast, so the slot lookups try both in turn; parameterSlotOf creates a missing slot, while
 * existingSlotOf leaves the record unchanged.
 */
#include "tds/params/parameter_state.h"

#include "tds/writers/writer_support.h"

namespace vantorel {
namespace {

template <typename Record>
TdsParameterSlot* slotIn(Record& record) {
    // Only a TdsParameterSlot is stored here, which the static_cast below relies on.
    if (!record.parameterState) {
        record.parameterState = std::make_unique<TdsParameterSlot>();
    }
    return static_cast<TdsParameterSlot*>(record.parameterState.get());
}

} // namespace

TdsParameterSlot* parameterSlotOf(BaseIPDRecord& record) {
    if (auto* parameter = dynamic_cast<SswpIPDRecord*>(&record)) {
        return slotIn(*parameter);
    }
    if (auto* key = dynamic_cast<SswpCofCRecord*>(&record)) {
        return slotIn(*key);
    }
    return nullptr;
}

TdsParameterSlot* existingSlotOf(BaseIPDRecord& record) {
    TdsParameterState* state = nullptr;
    if (auto* parameter = dynamic_cast<SswpIPDRecord*>(&record)) {
        state = parameter->parameterState.get();
    } else if (auto* key = dynamic_cast<SswpCofCRecord*>(&record)) {
        state = key->parameterState.get();
    }
    return static_cast<TdsParameterSlot*>(state);
}

TdsValueFields* valueFieldsOf(BaseIPDRecord& record) {
    return valueFieldsOfRecord(record);
}

} // namespace vantorel
