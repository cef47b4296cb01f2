// Only this function may stand in this file: the tests link a driver whose copy of it answers the other way.

#include "drda/query/prepare_form.h"

namespace vantorel {

bool describesInputAtPrepare(const ServerProfile& profile) {
    return profile.describeInput;
}

} // namespace vantorel
