#include "tds/connection/login_prompt.h"

#include "framework/diag/errors.h"
#include "tds/connection/messages.h"

#include <optional>
#include <string>

namespace vantorel {
namespace {

/// The library's entry: window, connection, host, port, database, user name, password and method.
using DialogEntry = int(void* window, void* connection, char* host, char* port, char* database, char* userName,
                        char* password, std::int32_t* method);

ConnectDialogEntry& dialogEntry() {
    static ConnectDialogEntry entry("sqlserverwp_connect_dialog_back", SswpOptionMessage::ConnectDialogNotLoaded);
    return entry;
}

Status fillFields(BaseConnection& connection, const SswpOptions& options, ConnectDialogFields& fields) {
    RETURN_IF_FAILED(fillDialogText(connection, fields.host, options.host));
    RETURN_IF_FAILED(fillDialogText(connection, fields.port, options.port));
    RETURN_IF_FAILED(fillDialogText(connection, fields.database, options.database.value_or(u"")));
    RETURN_IF_FAILED(fillDialogCredentials(connection, fields));
    fields.authenticationMethod = static_cast<std::int32_t>(options.authenticationMethod);
    return Status::Ok;
}

/// What the user has entered becomes the connection's.
Status takeFields(BaseConnection& connection, SswpOptions& options, const ConnectDialogFields& fields) {
    std::u16string database;
    RETURN_IF_FAILED(readDialogText(connection, fields.host, options.host));
    RETURN_IF_FAILED(readDialogText(connection, fields.port, options.port));
    RETURN_IF_FAILED(readDialogText(connection, fields.database, database));
    options.database = database.empty() ? std::nullopt : std::optional(std::move(database));
    RETURN_IF_FAILED(storeDialogSecret(connection, fields.userName, &BaseConnection::setUserName));
    return storeDialogSecret(connection, fields.password, &BaseConnection::setPassword);
}

bool isComplete(const BaseConnection& connection, const SswpOptions& options, SQLUSMALLINT completion) {
    if (completion == SQL_DRIVER_PROMPT) {
        return false;
    }
    const bool hasUser = !connection.credentials.userName.empty();
    const bool hasPassword = !connection.credentials.password.empty();
    return options.authenticationMethod == AuthenticationMethod::Kerberos ||
           (hasUser && (completion == SQL_DRIVER_NOPROMPT || hasPassword));
}

} // namespace

int showSqlServerConnectDialog(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields) {
    DialogEntry* const entry = dialogEntry().resolve<DialogEntry>();
    if (entry == nullptr) {
        return DialogNotShown;
    }
    const int answer = entry(window, &connection, fields.host.data(), fields.port.data(), fields.database.data(),
                             fields.userName.data(), fields.password.data(), &fields.authenticationMethod);
    for (DialogText* field : {&fields.host, &fields.port, &fields.database, &fields.userName, &fields.password}) {
        terminateDialogText(*field);
    }
    return answer == 0 ? DialogAccepted : DialogCancelled;
}

Status completeSswpConnectInfo(BaseConnection& connection, SswpOptions& options, const PromptRequest& prompt,
                               ConnectDialog* dialog) {
    if (isComplete(connection, options, prompt.completion)) {
        return connection.connectPhysical();
    }
    if (prompt.completion == SQL_DRIVER_NOPROMPT) {
        return fail(Error::General, SswpOptionMessage::ConnectInfoMissing);
    }
    ConnectDialogFields fields;
    RETURN_IF_FAILED(fillFields(connection, options, fields));
    const int answer = dialog(prompt.window, connection, fields);
    if (answer == DialogCancelled) {
        return Status::Ok;
    }
    if (answer != DialogAccepted) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(takeFields(connection, options, fields));
    return connection.connectPhysical();
}

} // namespace vantorel
