// Stands in for the outside connect dialog library: no window opens, the script is the user.

#include "tests/drda/driver/stand_in_dialog.h"

#include <algorithm>
#include <cstring>

namespace {

// Borrowed, not owned: the test must keep its script alive until it hands over another one or
// null.
vantorel::test::DialogScript* script = nullptr;

constexpr std::size_t fieldSize = 128;

} // namespace

extern "C" __attribute__((visibility("default"))) void standInDialogUse(vantorel::test::DialogScript* given) {
    script = given;
}

extern "C" __attribute__((visibility("default"))) int
drda_connect_dialog_back(void* window, void* /*connection*/, char* host, char* port, char* location, char* collection,
                         char* database, char* userName, char* password, char* authentication) {
    if (script == nullptr) {
        return -1;
    }
    ++script->shown;
    script->hadWindow = window != nullptr;
    // Must keep the order of DialogField, whose values index seen, typed and retyped.
    char* const fields[] = {host, port, location, collection, database, userName, password, authentication};
    for (std::size_t field = 0; field < vantorel::test::dialogFieldCount; ++field) {
        // Copied before any typing, so seen keeps what the driver passed in; the read stops at 128
        // bytes if no zero comes sooner.
        script->seen[field] = std::string(fields[field], ::strnlen(fields[field], fieldSize));
        if (script->retyped[field]) {
            // Without the clearing, "abc" typed over "localhost" would read back as "abcalhost".
            std::memset(fields[field], 0, fieldSize);
            std::memcpy(fields[field], script->typed[field].data(), std::min(script->typed[field].size(), fieldSize));
        }
    }
    // 1 still leaves the typed text in the caller's buffers.
    return script->accept ? 0 : 1;
}
