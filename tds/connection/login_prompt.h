#pragma once

// SQLDriverConnect's prompting: the connect dialog of an outside library asks the user for what is missing.

#include "framework/connect/connect_dialog.h"
#include "framework/connection/connection.h"
#include "tds/connection/options.h"

#include <cstdint>

namespace vantorel {

/// The texts that pass to and from the connect dialog.
struct ConnectDialogFields : DialogCredentials {
    using Field = DialogText;

    Field host{};
    Field port{};
    Field database{};
    std::int32_t authenticationMethod = 0;
};

/// Shows the dialog: `DialogAccepted` with the fields rewritten in place, `DialogCancelled` when the user cancelled,
/// `DialogNotShown` when no dialog could be shown.
using ConnectDialog = int(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields);

/// The dialog of the outside library, loaded at its first use. A library or an entry that is missing is told on
/// standard error and posted as an error, and no dialog is shown.
int showSqlServerConnectDialog(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields);

/// Connects with `connectPhysical` when the information is complete, or after the user has completed it where the
/// completion mode allows a prompt. A cancelled dialog leaves the connection unconnected and succeeds; one that could
/// not be shown fails with the reason posted.
Status completeSswpConnectInfo(BaseConnection& connection, SswpOptions& options, const PromptRequest& prompt,
                               ConnectDialog* dialog = showSqlServerConnectDialog);

} // namespace vantorel
