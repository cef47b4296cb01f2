// SQLDriverConnect's completion: what is missing, the connect dialog that asks the user for it, what the dialog gives
// back, and the completed attributes.

#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "framework/connect/connect_dialog.h"
#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/parse/value_parser.h"

#include <algorithm>
#include <array>
#include <string>

namespace vantorel {
namespace {

/// The library's entry: window, connection, host, port, location, collection, database, user name, password and the
/// authentication code, each a buffer of `DialogText`'s size; 0 when the user accepted what the buffers now hold.
using DialogEntry = int(void* window, void* connection, char* host, char* port, char* location, char* collection,
                        char* database, char* userName, char* password, char* authentication);

ConnectDialogEntry& dialogEntry() {
    static ConnectDialogEntry entry("drda_connect_dialog_back", NrqConnectionMessage::ConnectDialogNotLoaded);
    return entry;
}

/// The texts that pass to and from the connect dialog.
struct NrqDialogFields : DialogCredentials {
    DialogText host{};
    DialogText port{};
    DialogText location{};
    DialogText collection{};
    DialogText database{};
    DialogText authentication{};
};

/// The AuthenticationMethod choice that the dialog shows for a logon, by its mechanism and its cipher.
struct AuthenticationCode {
    SecurityMechanism mechanism;
    std::string_view withDes;
    std::string_view withAes;
};

constexpr AuthenticationCode authenticationCodes[] = {
    {SecurityMechanism::UserIdPassword, "0", "0"},
    {SecurityMechanism::EncryptedPassword, "1", "7"},
    {SecurityMechanism::EncryptedUserIdPassword, "2", "8"},
    {SecurityMechanism::UserIdOnly, "3", "3"},
    {SecurityMechanism::Kerberos, "4", "4"},
    {SecurityMechanism::EncryptedUserIdPasswordData, "5", "5"},
};

std::string_view authenticationCodeOf(const DrdaCommunication& communication) {
    const auto* row =
        std::ranges::find(authenticationCodes, communication.securityMechanism, &AuthenticationCode::mechanism);
    if (row == std::end(authenticationCodes)) {
        return authenticationCodes[0].withDes;
    }
    return communication.encryptionAlgorithm == EncryptionAlgorithm::Aes ? row->withAes : row->withDes;
}

bool isMissing(const NrqConnection& connection) {
    const DrdaCommunication& communication = connection.communication;
    const SecurityMechanism mechanism = communication.securityMechanism;
    const bool needsPassword = mechanism != SecurityMechanism::UserIdOnly && mechanism != SecurityMechanism::Kerberos;
    return (needsPassword && connection.credentials.password.empty()) || communication.host.empty() ||
           communication.port.empty() || communication.databaseName.empty() ||
           (connection.credentials.userName.empty() && mechanism != SecurityMechanism::Kerberos);
}

/// The database name goes to the field of the keyword that named it; the collection only with Location.
Status fillFields(NrqConnection& connection, NrqDialogFields& fields) {
    const DrdaCommunication& communication = connection.communication;
    RETURN_IF_FAILED(fillDialogText(connection, fields.host, communication.host));
    RETURN_IF_FAILED(fillDialogText(connection, fields.port, communication.port));
    if (connection.namedByDatabase()) {
        RETURN_IF_FAILED(fillDialogText(connection, fields.database, communication.databaseName));
    } else {
        RETURN_IF_FAILED(fillDialogText(connection, fields.location, communication.databaseName));
        RETURN_IF_FAILED(fillDialogText(connection, fields.collection, communication.collection));
    }
    RETURN_IF_FAILED(fillDialogCredentials(connection, fields));
    fillDialogText(fields.authentication, authenticationCodeOf(communication));
    return Status::Ok;
}

/// A library or an entry that is missing is told on standard error and posted as an error, and no dialog is shown.
DialogAnswer runDialog(SQLHWND window, NrqConnection& connection, NrqDialogFields& fields) {
    DialogEntry* const entry = dialogEntry().resolve<DialogEntry>();
    if (entry == nullptr) {
        return DialogNotShown;
    }
    const int answer = entry(window, &connection, fields.host.data(), fields.port.data(), fields.location.data(),
                             fields.collection.data(), fields.database.data(), fields.userName.data(),
                             fields.password.data(), fields.authentication.data());
    for (DialogText* field : {&fields.host, &fields.port, &fields.location, &fields.collection, &fields.database,
                              &fields.userName, &fields.password, &fields.authentication}) {
        terminateDialogText(*field);
    }
    return answer == 0 ? DialogAccepted : DialogCancelled;
}

/// Shows the dialog, takes over what the user accepted and connects. A cancelled dialog leaves the connection
/// unconnected and succeeds; one that could not be shown fails with the reason posted.
Status promptAndConnect(NrqConnection& connection, SQLHWND window) {
    NrqDialogFields fields;
    RETURN_IF_FAILED(fillFields(connection, fields));
    const DialogAnswer answer = runDialog(window, connection, fields);
    if (answer == DialogCancelled) {
        return Status::Ok;
    }
    if (answer != DialogAccepted) {
        return Status::Failed;
    }
    std::array<std::string_view, nrqPromptValueCount> values{};
    const auto put = [&values](NrqPromptValue which, const DialogText& field) {
        values[static_cast<std::size_t>(which)] = dialogTextOf(field);
    };
    put(NrqPromptValue::Host, fields.host);
    put(NrqPromptValue::Port, fields.port);
    put(NrqPromptValue::UserName, fields.userName);
    put(NrqPromptValue::Password, fields.password);
    put(NrqPromptValue::Location, fields.location);
    put(NrqPromptValue::Collection, fields.collection);
    put(NrqPromptValue::Database, fields.database);
    RETURN_IF_FAILED(connection.applyPromptValues(values));
    return connection.connectPhysical();
}

Status addCompletedAttributes(const NrqConnection& connection, ZoValueParserW& parser) {
    const DrdaCommunication& communication = connection.communication;
    if (!communication.host.empty()) {
        RETURN_IF_FAILED(parser.addAttribute(u"IpAddress", communication.host, u"IP"));
    }
    if (!communication.port.empty()) {
        RETURN_IF_FAILED(parser.addAttribute(u"TcpPort", communication.port, u"PORT"));
    }
    if (connection.namedByDatabase()) {
        return parser.addAttribute(u"Database", communication.databaseName, u"DB");
    }
    return parser.addAttribute(u"Location", communication.databaseName, u"LOC");
}

std::string_view promptValue(std::span<const std::string_view> values, NrqPromptValue which) {
    const auto index = static_cast<std::size_t>(which);
    return index < values.size() ? values[index] : std::string_view();
}

/// A value that the dialog left empty keeps the stored one.
Status takeText(const NrqConnection& connection, std::string_view value, std::u16string& stored) {
    return value.empty() ? Status::Ok : connection.newUtf16FromApplicationText(value, stored);
}

} // namespace

Status NrqConnection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) {
    RETURN_IF_FAILED(giveSessionCredentials(/*dropMissingUser=*/true));
    if (prompt.completion == SQL_DRIVER_NOPROMPT) {
        // A connection that names no database is told so before any socket is opened.
        if (communication.databaseName.empty()) {
            return fail(Error::UnableToConnect, NrqConnectionMessage::NoDatabaseName);
        }
        if (isMissing(*this)) {
            return fail(Error::InvalidConnectionAttribute, NrqConnectionMessage::ConnectInfoMissing);
        }
        RETURN_IF_FAILED(connectPhysical());
    } else if (prompt.completion == SQL_DRIVER_PROMPT || isMissing(*this)) {
        RETURN_IF_FAILED(promptAndConnect(*this, prompt.window));
        if (!session.connected) {
            return Status::Ok;
        }
    } else {
        RETURN_IF_FAILED(connectPhysical());
    }
    return addCompletedAttributes(*this, parser);
}

Status NrqConnection::applyPromptValues(std::span<const std::string_view> values) {
    RETURN_IF_FAILED(takeText(*this, promptValue(values, NrqPromptValue::Host), communication.host));
    RETURN_IF_FAILED(takeText(*this, promptValue(values, NrqPromptValue::Port), communication.port));
    std::u16string clear;
    const ScopeExit wipe([&clear] { ramWipe(clear.data(), clear.size() * sizeof(char16_t)); });
    if (const std::string_view user = promptValue(values, NrqPromptValue::UserName); !user.empty()) {
        RETURN_IF_FAILED(newUtf16FromApplicationText(user, clear));
        RETURN_IF_FAILED(setUserName(clear));
        plainUserName = clear;
    }
    if (const std::string_view password = promptValue(values, NrqPromptValue::Password); !password.empty()) {
        ramWipe(clear.data(), clear.size() * sizeof(char16_t));
        RETURN_IF_FAILED(newUtf16FromApplicationText(password, clear));
        RETURN_IF_FAILED(setPassword(clear));
    }
    const std::string_view location = promptValue(values, NrqPromptValue::Location);
    const std::string_view database = promptValue(values, NrqPromptValue::Database);
    if (!location.empty()) {
        RETURN_IF_FAILED(takeText(*this, location, communication.databaseName));
        nrq.namedByDatabase = false;
        RETURN_IF_FAILED(takeText(*this, promptValue(values, NrqPromptValue::Collection), communication.collection));
    }
    if (!database.empty()) {
        RETURN_IF_FAILED(takeText(*this, database, communication.databaseName));
        nrq.namedByDatabase = true;
    }
    if (location.empty() && database.empty() && values.size() > static_cast<std::size_t>(NrqPromptValue::Database)) {
        communication.databaseName.clear();
        nrq.namedByDatabase = true;
    }
    return Status::Ok;
}

} // namespace vantorel
