/*
 * Carries out a request, either by removing the data source directly or by handing the request to
 * the dialog of a setup library. For a dialog, the library and its entry point are looked up under
 * a lock and kept for later requests. A request to configure then gets the stored attributes
 * beneath its own, and the driver's pooling settings fill the keys that are still absent. The
 * records are given away only in the final call, so an earlier failure frees both.
 */
#include "setup/loader/setup_library.h"

#include "setup/loader/data_source_store.h"
#include "setup/loader/messages.h"
#include "support/base/critical_section.h"
#include "support/config/odbc_profiles.h"
#include "support/errors/errors.h"
#include "support/os/library.h"

#include <odbcinst.h>

namespace vantorel {
namespace {

constexpr char dialogEntryName[] = "invokeBackend";

// Installed driver sections spell the last one in this way.
constexpr std::string_view poolingKeys[] = {"Pooling",
                                            "ConnectionReset",
                                            "MaxPoolSize",
                                            "MinPoolSize",
                                            "MaxNumConnPools",
                                            "LoadBalanceTimeout",
                                            "MaintenaceThreadTimePeriod"};

// Held while the two pointers below are read or set.
constinit ZoCriticalSection loaderLock;
void* setupLibrary = nullptr;
SetupDialogEntry* dialogEntry = nullptr;

// The handle is released from its owner so that the library stays loaded, as dialogEntry points
// into its code.
Status loadResourceLib(std::string_view name) {
    setupLibrary = bosLoadLibrary(name).release();
    return setupLibrary != nullptr ? Status::Ok : Status::Failed;
}

// The module name counts only until a load succeeds; later calls get the same library whatever
// name they pass. A failed load leaves the pointer null, so the next request tries again.
Status findDialogEntry(std::string_view moduleName, SetupDialogEntry*& entry) {
    const CriticalSectionGuard guard(loaderLock);
    if (setupLibrary == nullptr) {
        RETURN_IF_FAILED(loadResourceLib(setupLibraryNameOf(moduleName)));
    }
    if (dialogEntry == nullptr) {
        dialogEntry = reinterpret_cast<SetupDialogEntry*>(findLibrarySymbol(setupLibrary, dialogEntryName));
    }
    entry = dialogEntry;
    return entry != nullptr ? Status::Ok : fail(SetupLoaderMessage::EntryPointMissing, dialogEntryName);
}

const char* dataSourceOf(const SetupAttributeList& attributes) {
    const char* const name = getValueOfKeyInAnyCase(attributes.get(), "DSN");
    return name != nullptr ? name : "";
}

/// The dialog saves all its fields, so they must start from what is stored.
Status putStoredAttributesBeneath(const driverDSNName& request, SetupAttributeList& attributes) {
    // Given values replace stored ones: with UID=bob and Database=x stored and UID=ann given, the
    // result holds UID=ann and Database=x.
    SetupAttributeList merged;
    RETURN_IF_FAILED(readStoredAttributes(request, dataSourceOf(attributes), merged));
    for (const nd* node = attributes.get(); node != nullptr; node = node->next) {
        RETURN_IF_FAILED(setValueOfKey(merged, node->key, node->value));
    }
    // Assigned only after the loop, which still reads the old list; a failure before this leaves
    // that list as it was.
    attributes = std::move(merged);
    return Status::Ok;
}

Status addPoolingAttributes(const driverDSNName& request, SetupAttributeList& attributes) {
    for (const std::string_view key : poolingKeys) {
        const std::optional<std::string> value = readOdbcProfile(OdbcProfile::Drivers, request.driverName, key);
        if (value && getValueOfKeyInAnyCase(attributes.get(), key) == nullptr) {
            RETURN_IF_FAILED(AddNodeToList(attributes, key, *value));
        }
    }
    return Status::Ok;
}

Status callBackendFunc(SetupDialogEntry& entry, void* parentWindow, SetupRequestPtr request,
                       SetupAttributeList attributes) {
    if (request->requestCode == ODBC_CONFIG_DSN) {
        RETURN_IF_FAILED(putStoredAttributesBeneath(*request, attributes));
    }
    // Comes after the merge, so that a pooling value stored for the data source wins over the
    // driver's.
    RETURN_IF_FAILED(addPoolingAttributes(*request, attributes));
    return entry(parentWindow, request.release(), attributes.release()) == 0 ? Status::Ok : Status::Failed;
}

} // namespace

// A final "s" gives way to the "r", so "orawires" and "orawire" both give "orawirer".
std::string setupLibraryNameOf(std::string_view moduleName) {
    moduleName.remove_suffix(moduleName.ends_with('s') ? 1 : 0);
    return std::string(moduleName) + 'r';
}

Status motifbackend_invoke_dialog(void* parentWindow, SetupRequestPtr request, SetupAttributeList attributes,
                                  std::string_view moduleName) {
    if (request->requestCode == ODBC_REMOVE_DSN) {
        return removeDataSource(*request, dataSourceOf(attributes));
    }
    SetupDialogEntry* entry = nullptr;
    RETURN_IF_FAILED(findDialogEntry(moduleName, entry));
    return callBackendFunc(*entry, parentWindow, std::move(request), std::move(attributes));
}

} // namespace vantorel
