#pragma once

#include <cstdint>

namespace vantorel {

/// The errors of the dialogs' common code, and the captions and texts that it shows.
enum class SetupCommonMessage : std::int32_t {
    NoHelpDirectory = 1526,
    SecretTooLong = 7492,
    StoredSecretDamaged = 7493,
    StoredSecretTooLong = 7494,
    DataSourceNameInvalid = 24049,
    TestConnectTitle = 24050,
    TestConnectSucceeded = 24094,
    OutOfMemory = 7312,
    CannotWriteFileDsn = 7315,
    CannotWriteDataSource = 7316,
    ErrorTitle = 7308,
    OkCaption = 7309,
    CancelCaption = 7310,
    HelpCaption = 7311,
};

} // namespace vantorel
