#include "oracle/connection/login_prompt.h"

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"

#include <string>

namespace vantorel {
namespace {

/// The library's entry: window, connection, host, port, SID, user name, password, service name and server name.
using DialogEntry = int(void* window, void* connection, char* host, char* port, char* sid, char* userName,
                        char* password, char* serviceName, char* serverName);

ConnectDialogEntry& dialogEntry() {
    static ConnectDialogEntry entry("vadidori_connect_dialog_back", OracleConnectionMessage::ConnectDialogNotLoaded);
    return entry;
}

Status fillFields(Or8Connection& connection, OracleDialogFields& fields) {
    const OracleOptions& options = connection.ora;
    RETURN_IF_FAILED(fillDialogText(connection, fields.host, options.host.text));
    RETURN_IF_FAILED(fillDialogText(connection, fields.port, options.port.text));
    RETURN_IF_FAILED(fillDialogText(connection, fields.sid, options.sid.text));
    RETURN_IF_FAILED(fillDialogText(connection, fields.serviceName, options.serviceName.text));
    RETURN_IF_FAILED(fillDialogText(connection, fields.serverName, options.serverName.text));
    return fillDialogCredentials(connection, fields);
}

/// A value that the dialog left empty keeps the connection's; a given one counts as given in the connection string.
Status takeText(const BaseConnection& connection, const DialogText& field, AddressOption& option) {
    if (dialogTextOf(field).empty()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(readDialogText(connection, field, option.text));
    option.source = OptionSource::ConnectionString;
    return Status::Ok;
}

Status takeSecret(BaseConnection& connection, const DialogText& field,
                  Status (BaseConnection::*store)(std::u16string_view)) {
    return dialogTextOf(field).empty() ? Status::Ok : storeDialogSecret(connection, field, store);
}

Status takeFields(Or8Connection& connection, const OracleDialogFields& fields) {
    OracleOptions& options = connection.ora;
    RETURN_IF_FAILED(takeText(connection, fields.host, options.host));
    RETURN_IF_FAILED(takeText(connection, fields.port, options.port));
    RETURN_IF_FAILED(takeText(connection, fields.sid, options.sid));
    RETURN_IF_FAILED(takeText(connection, fields.serviceName, options.serviceName));
    RETURN_IF_FAILED(takeText(connection, fields.serverName, options.serverName));
    RETURN_IF_FAILED(takeSecret(connection, fields.userName, &BaseConnection::setUserName));
    return takeSecret(connection, fields.password, &BaseConnection::setPassword);
}

bool userIsExternal(const Or8Connection& connection) {
    ZoMemoryBuffer clear;
    return succeeded(connection.getUserName(clear)) && clear.text() == u"/";
}

/// The keywords of the credentials that a password logon lacks, joined by ", "; empty when none is missing. The
/// address is never incomplete: without one, the connect goes to localhost, port 1521, SID ORCL.
std::u16string missingCredentials(const Or8Connection& connection) {
    if (connection.connData.authenticationMethod != AuthenticationMethod::EncryptedPassword) {
        return {};
    }
    if (connection.credentials.userName.empty()) {
        return connection.credentials.password.empty() ? u"LogonID, Password" : u"LogonID";
    }
    return connection.credentials.password.empty() && !userIsExternal(connection) ? u"Password" : u"";
}

} // namespace

int showOracleConnectDialog(SQLHWND window, BaseConnection& connection, OracleDialogFields& fields) {
    if (window == nullptr) {
        // Without a window there is nothing to show the dialog in, so what is missing cannot be asked for.
        postErrorMsg(Error::General, OracleConnectionMessage::ConnectDialogWithoutWindow);
        return DialogNotShown;
    }
    DialogEntry* const entry = dialogEntry().resolve<DialogEntry>();
    if (entry == nullptr) {
        return DialogNotShown;
    }
    const int answer =
        entry(window, &connection, fields.host.data(), fields.port.data(), fields.sid.data(), fields.userName.data(),
              fields.password.data(), fields.serviceName.data(), fields.serverName.data());
    for (DialogText* field : {&fields.host, &fields.port, &fields.sid, &fields.userName, &fields.password,
                              &fields.serviceName, &fields.serverName}) {
        terminateDialogText(*field);
    }
    return answer == 0 ? DialogAccepted : DialogCancelled;
}

Status completeOracleConnectInfo(Or8Connection& connection, const PromptRequest& prompt, OracleConnectDialog* dialog) {
    if (prompt.completion != SQL_DRIVER_PROMPT) {
        const std::u16string missing = missingCredentials(connection);
        if (prompt.completion == SQL_DRIVER_NOPROMPT) {
            return !missing.empty() ? fail(Error::General, OracleConnectionMessage::ConnectInfoMissing, missing)
                                    : connection.connectPhysical();
        }
        // Without a user name the logon is external, and the server decides: nothing is asked for.
        const bool passwordGiven = !connection.credentials.password.empty();
        if ((missing.empty() && passwordGiven) || connection.credentials.userName.empty() ||
            userIsExternal(connection)) {
            return connection.connectPhysical();
        }
    }
    OracleDialogFields fields;
    RETURN_IF_FAILED(fillFields(connection, fields));
    const int answer = dialog(prompt.window, connection, fields);
    if (answer == DialogCancelled) {
        return Status::Ok;
    }
    if (answer != DialogAccepted) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(takeFields(connection, fields));
    return connection.connectPhysical();
}

Status Or8Connection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& /*parser*/) {
    return completeOracleConnectInfo(*this, prompt);
}

} // namespace vantorel
