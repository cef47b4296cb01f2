#include "setup/common/dialog_actions.h"

#include "setup/common/connection_string.h"
#include "setup/common/stored_secret.h"
#include "setup/loader/data_source_store.h"
#include "support/errors/errors.h"

#include <odbcinst.h>

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::string_view dataSourceKey = "DSN";

bool acceptsName(const driverDSNName& request, std::string_view name) {
    if (request.isFileDsn != 0) {
        return true;
    }
    const std::string text(name);
    return !name.empty() && name.size() < sizeof request.dataSourceName && SQLValidDSN(text.c_str()) != 0;
}

} // namespace

std::string_view unfitKey(const DialogState& state) {
    for (const ControlRow& row : state.rows()) {
        // A secret's stored form fits by the limit of its field.
        if (!row.key.empty() && row.kind != ControlKind::Password &&
            !fitsDataSourceLine(row.key, state.value(row.name))) {
            return row.key;
        }
    }
    return {};
}

const ControlRow* overlongSecret(const DialogState& state) {
    const auto overlong = [&](const ControlRow& row) {
        return row.kind == ControlKind::Password && state.value(row.name).size() > maxSecretLength;
    };
    const auto found = std::ranges::find_if(state.rows(), overlong);
    return found != state.rows().end() ? &*found : nullptr;
}

Status attributesToSave(const DialogState& state, const driverDSNName& request, SetupAttributeList& list) {
    list.reset();
    RETURN_IF_FAILED(AddNodeToList(list, dataSourceKey, request.dataSourceName));
    return state.write(list);
}

SaveOutcome saveDataSource(const DialogState& state, driverDSNName& request, std::string_view name) {
    if (!acceptsName(request, name)) {
        return SaveOutcome::InvalidName;
    }
    if (request.isFileDsn == 0) {
        std::fill(std::ranges::copy(name, request.dataSourceName).out, std::end(request.dataSourceName), '\0');
    }
    if (!unfitKey(state).empty()) {
        return SaveOutcome::TooLong;
    }
    if (overlongSecret(state) != nullptr) {
        return SaveOutcome::SecretTooLong;
    }
    SetupAttributeList list;
    if (failed(attributesToSave(state, request, list)) || failed(applyChanges(list.get(), request))) {
        return SaveOutcome::CannotWrite;
    }
    return SaveOutcome::Saved;
}

TestReport testDataSource(const DialogState& state, driverDSNName& request, std::string_view name, SQLHWND window) {
    TestReport report;
    report.saved = saveDataSource(state, request, name);
    if (report.saved != SaveOutcome::Saved) {
        return report;
    }
    std::string connectionString;
    const Status built = catchOutOfMemory([&] {
        SetupAttributeList list;
        RETURN_IF_FAILED(attributesToSave(state, request, list));
        return createConnectionString(request, list.get(), connectionString);
    });
    if (failed(built)) {
        std::ranges::fill(connectionString, '\0');
        report.outcome = TestOutcome::OutOfMemory;
        return report;
    }
    TestConnection connection(window);
    report.outcome = connection.connect(connectionString);
    std::ranges::fill(connectionString, '\0');
    if (report.outcome == TestOutcome::Connected && !connection.disconnect()) {
        report.outcome = TestOutcome::Failed;
    }
    report.errorText = connection.errorText();
    return report;
}

} // namespace vantorel
