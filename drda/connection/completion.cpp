// SQLDriverConnect's completion: what is missing, the dialog that would ask for it, and the completed attributes.

#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "framework/diag/errors.h"
#include "support/parse/value_parser.h"

#include <dlfcn.h>

namespace vantorel {
namespace {

constexpr const char* dialogLibraryName = "libVHmbackw.so";
constexpr const char* dialogEntryName = "drda_connect_dialog_back";

bool isMissing(const NrqConnection& connection) {
    const DrdaCommunication& communication = connection.communication;
    const SecurityMechanism mechanism = communication.securityMechanism;
    const bool needsPassword = mechanism != SecurityMechanism::UserIdOnly && mechanism != SecurityMechanism::Kerberos;
    return (needsPassword && connection.credentials.password.empty()) || communication.host.empty() ||
           communication.port.empty() || communication.databaseName.empty() ||
           (connection.credentials.userName.empty() && mechanism != SecurityMechanism::Kerberos);
}

/// The dialog's library is not part of this system: where it is missing, the connect fails with its reason.
Status showConnectDialog() {
    void* library = ::dlopen(dialogLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        return fail(Error::General, NrqConnectionMessage::ConnectDialogNotLoaded, std::string_view(dialogLibraryName),
                    std::string_view(reason != nullptr ? reason : ""));
    }
    const bool hasEntry = ::dlsym(library, dialogEntryName) != nullptr;
    ::dlclose(library);
    return fail(Error::General, NrqConnectionMessage::ConnectDialogNotLoaded, std::string_view(dialogLibraryName),
                std::string_view(hasEntry ? "" : dialogEntryName));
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

} // namespace

Status NrqConnection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) {
    RETURN_IF_FAILED(giveSessionCredentials(/*dropMissingUser=*/true));
    // A connection that names no database is told so, and not asked for more, before any socket is opened.
    if (communication.databaseName.empty() && prompt.completion != SQL_DRIVER_PROMPT) {
        return fail(Error::UnableToConnect, NrqConnectionMessage::NoDatabaseName);
    }
    const bool prompting = prompt.completion == SQL_DRIVER_PROMPT || isMissing(*this);
    if (prompting && prompt.completion == SQL_DRIVER_NOPROMPT) {
        return fail(Error::InvalidConnectionAttribute, NrqConnectionMessage::ConnectInfoMissing);
    }
    if (prompting) {
        return showConnectDialog();
    }
    RETURN_IF_FAILED(connectPhysical());
    return addCompletedAttributes(*this, parser);
}

} // namespace vantorel
