#pragma once

// SQLDriverConnect's prompting: the connect dialog of an outside library asks the user for what is missing.

#include "framework/connection/connection.h"
#include "tds/connection/options.h"

#include <array>
#include <cstdint>

namespace vantorel {

/// The texts that pass to and from the connect dialog, terminated 8-bit text in fixed buffers.
struct ConnectDialogFields {
    static constexpr std::size_t fieldSize = 128;
    using Field = std::array<char, fieldSize>;

    ConnectDialogFields() = default;
    ConnectDialogFields(const ConnectDialogFields&) = delete;
    ConnectDialogFields& operator=(const ConnectDialogFields&) = delete;
    /// Wipes the user name and the password.
    ~ConnectDialogFields();

    Field host{};
    Field port{};
    Field database{};
    Field userName{};
    Field password{};
    std::int32_t authenticationMethod = 0;
};

/// Shows the dialog; 0 when the user accepted, with the fields rewritten in place, and -1 otherwise.
using ConnectDialog = int(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields);

/// The dialog of the outside library, loaded at its first use. A library or an entry that is missing counts as a
/// cancelled dialog, and is told on standard error.
int showSqlServerConnectDialog(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields);

/// Connects with `connectPhysical` when the information is complete, or after the user has completed it where the
/// completion mode allows a prompt. A cancelled dialog fails with nothing posted.
Status completeSswpConnectInfo(BaseConnection& connection, SswpOptions& options, const PromptRequest& prompt,
                               ConnectDialog* dialog = showSqlServerConnectDialog);

} // namespace vantorel
