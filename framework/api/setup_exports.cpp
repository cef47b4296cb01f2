// The entry points through which the ODBC installer has a data source added, changed or removed.

#include "framework/api/export.h"
#include "framework/connection/environment.h"
#include "setup/loader/setup_library.h"
#include "support/errors/errors.h"
#include "support/os/file_name.h"
#include "support/os/task_data.h"

#include <odbcinst.h>

using namespace vantorel;

namespace {

void reportToInstaller(ZoErrorList& errors) {
    while (const ErrorPtr error = errors.removeFirstError()) {
        const FileName text = zoGetANSIStrFromUTF16Str(error->getErrorTextW());
        // An installer may refuse the codes that are not its own.
        if (SQLPostInstallerError(static_cast<DWORD>(error->nativeError()), text.c_str()) == SQL_ERROR) {
            SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, text.c_str());
        }
    }
}

Status runRequest(HWND window, const SetupArguments& arguments, const char* attributeString) {
    SetupRequestPtr request = PopulateDriverDSNStruct(arguments);
    SetupAttributeList attributes;
    if (!request || failed(convertAttributeStringToLinkedList(attributes, attributeString))) {
        return Status::Failed;
    }
    return motifbackend_invoke_dialog(window, std::move(request), std::move(attributes), driverTraits().module.name);
}

BOOL configure(HWND window, const SetupArguments& arguments, const char* attributeString) {
    const CatalogUse catalog;
    PrivateErrorList errors;
    const Status outcome = catchOutOfMemory([&] { return runRequest(window, arguments, attributeString); });
    reportToInstaller(errors);
    zevPerTaskTerm();
    return succeeded(outcome) ? 1 : 0;
}

std::string_view textOf(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

VANTOREL_EXPORT BOOL ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
    return configure(window, {.driverName = textOf(driver), .requestCode = request}, attributes);
}

VANTOREL_EXPORT BOOL ConfigFileDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes, LPCSTR fileName) {
    return configure(window, {.driverName = textOf(driver), .requestCode = request, .fileName = textOf(fileName)},
                     attributes);
}
