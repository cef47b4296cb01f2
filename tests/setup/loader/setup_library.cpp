// A setup library without a dialog. In the place of a window it is given a `SetupUser`.

#ifndef WITHOUT_ENTRY

#include "setup/loader/data_source_store.h"
#include "support/text/copy.h"
#include "tests/setup/loader/setup_user.h"

using namespace vantorel;

// Takes ownership of both records first, so they are freed on every return. The attributes are
// noted in user.saw before anything changes; a missing DSN gives an empty previous name, and
// newName, when set, renames. Returns 1 on cancel, without calling applyChanges, or when the
// changes fail, else 0.
extern "C" [[gnu::visibility("default")]] int invokeBackend(void* window, driverDSNName* given, nd* first) {
    auto& user = *static_cast<test::SetupUser*>(window);
    const SetupRequestPtr request(given);
    const SetupAttributeList attributes(first);
    user.saw.clear();
    for (const nd* node = first; node != nullptr; node = node->next) {
        user.saw.push_back(std::string(node->key) + "=" + node->value);
    }
    const char* const name = getValueOfKey(first, "DSN");
    strCopy(request->previousDataSourceName, name != nullptr ? name : "");
    strCopy(request->dataSourceName, user.newName.empty() ? request->previousDataSourceName : user.newName);
    return user.cancels || failed(applyChanges(first, *request)) ? 1 : 0;
}

#endif
