#pragma once

// What the buttons at the foot of a notebook do, written once for every notebook: save the data source under the
// typed name, and try it through the driver manager after saving.

#include "setup/common/dialog_state.h"
#include "setup/common/test_connection.h"

#include <string>
#include <string_view>

namespace vantorel {

enum class SaveOutcome : std::uint8_t {
    Saved,
    /// The name is empty or the installer refuses it; nothing was written.
    InvalidName,
    /// The installer's files could not be written.
    CannotWrite,
    /// A value is longer than a line of the installer's files holds; nothing was written.
    TooLong,
    /// A password read from the data source in clear text is longer than its stored form may be; it must be typed
    /// again, and nothing was written.
    SecretTooLong,
};

/// A file data source keeps its file name; any other is written under the typed name.
SaveOutcome saveDataSource(const DialogState& state, driverDSNName& request, std::string_view name);

struct TestReport {
    SaveOutcome saved = SaveOutcome::InvalidName;
    TestOutcome outcome = TestOutcome::Failed;
    std::string errorText;
};

/// Saves, then connects and disconnects with the connection string built from what was saved. The connection string
/// fails only for want of memory: the outcome is then `OutOfMemory`.
TestReport testDataSource(const DialogState& state, driverDSNName& request, std::string_view name, SQLHWND window);

/// The key of the first value that no line of the installer's files holds; empty when every one fits.
std::string_view unfitKey(const DialogState& state);

/// The first password that is longer than `maxSecretLength`, which only a value stored in clear text can be; null
/// when there is none.
const ControlRow* overlongSecret(const DialogState& state);

/// The attributes that a save writes, behind the name.
[[nodiscard]] Status attributesToSave(const DialogState& state, const driverDSNName& request, SetupAttributeList& list);

} // namespace vantorel
