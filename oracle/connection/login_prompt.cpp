#include "oracle/connection/login_prompt.h"

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"
#include "setup/loader/messages.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/errors/catalog.h"
#include "support/errors/param_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace vantorel {
namespace {

constexpr const char* dialogLibraryName = "libVHmbackw.so";
constexpr const char* dialogEntryName = "vadidori_connect_dialog_back";
constexpr std::size_t largestMessage = 256;

/// The library's entry: window, connection, host, port, SID, user name, password, service name and server name.
using DialogEntry = int(void* window, void* connection, char* host, char* port, char* sid, char* userName,
                        char* password, char* serviceName, char* serverName);

/// The library and its entry are looked up once for the process, and stay.
struct DialogBinding {
    std::mutex lock;
    bool tried = false;
    void* library = nullptr;
    DialogEntry* entry = nullptr;
};

DialogBinding& dialogBinding() {
    static DialogBinding binding;
    return binding;
}

void tellOnStandardError(MessageId message, std::string_view first, std::string_view second = {}) {
    std::array<char, largestMessage> text{};
    const std::size_t length = LoadString(message, text);
    BasicParamString<char> formatted;
    if (succeeded(formatted.initialize(std::string_view(text.data(), length)))) {
        formatted << ZoSubString(first) << ZoSubString(second);
        std::fprintf(stderr, "%s\n", formatted.c_str());
    }
}

DialogEntry* bindDialog() {
    DialogBinding& binding = dialogBinding();
    const std::lock_guard guard(binding.lock);
    if (!std::exchange(binding.tried, true)) {
        binding.library = ::dlopen(dialogLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (binding.library == nullptr) {
            const char* reason = ::dlerror();
            tellOnStandardError(OracleConnectionMessage::ConnectDialogNotLoaded, dialogLibraryName,
                                reason != nullptr ? reason : "");
            return nullptr;
        }
        binding.entry = reinterpret_cast<DialogEntry*>(::dlsym(binding.library, dialogEntryName));
    }
    if (binding.library != nullptr && binding.entry == nullptr) {
        tellOnStandardError(SetupLoaderMessage::EntryPointMissing, dialogEntryName);
    }
    return binding.entry;
}

/// Cut to what the field holds, and terminated.
void fill(OracleDialogFields::Field& field, std::string_view text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

std::string_view textOf(const OracleDialogFields::Field& field) {
    return {field.data(), ::strnlen(field.data(), field.size())};
}

Status fillText(BaseConnection& connection, OracleDialogFields::Field& field, std::u16string_view text) {
    std::string converted;
    RETURN_IF_FAILED(connection.newApplicationText(text, converted));
    fill(field, converted);
    return Status::Ok;
}

Status fillSecret(BaseConnection& connection, OracleDialogFields::Field& field, const ZoMemoryBuffer& clear) {
    std::string converted;
    const ScopeExit wipe([&converted] { ramWipe(converted.data(), converted.size()); });
    RETURN_IF_FAILED(connection.newApplicationText(clear.text(), converted));
    fill(field, converted);
    return Status::Ok;
}

Status fillFields(Or8Connection& connection, OracleDialogFields& fields) {
    const OracleOptions& options = connection.ora;
    RETURN_IF_FAILED(fillText(connection, fields.host, options.host.text));
    RETURN_IF_FAILED(fillText(connection, fields.port, options.port.text));
    RETURN_IF_FAILED(fillText(connection, fields.sid, options.sid.text));
    RETURN_IF_FAILED(fillText(connection, fields.serviceName, options.serviceName.text));
    RETURN_IF_FAILED(fillText(connection, fields.serverName, options.serverName.text));
    ZoMemoryBuffer clear;
    if (!connection.credentials.password.empty()) {
        RETURN_IF_FAILED(connection.getPassword(clear));
        RETURN_IF_FAILED(fillSecret(connection, fields.password, clear));
    }
    if (!connection.credentials.userName.empty()) {
        RETURN_IF_FAILED(connection.getUserName(clear));
        RETURN_IF_FAILED(fillSecret(connection, fields.userName, clear));
    }
    return Status::Ok;
}

/// A value that the dialog left empty keeps the connection's; a given one counts as given in the connection string.
Status takeText(BaseConnection& connection, const OracleDialogFields::Field& field, AddressOption& option) {
    if (textOf(field).empty()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(textOf(field), option.text));
    option.text.resize(std::min(option.text.size(), OracleDialogFields::fieldSize));
    option.source = OptionSource::ConnectionString;
    return Status::Ok;
}

Status takeSecret(BaseConnection& connection, const OracleDialogFields::Field& field,
                  Status (BaseConnection::*store)(std::u16string_view)) {
    if (textOf(field).empty()) {
        return Status::Ok;
    }
    std::u16string clear;
    const ScopeExit wipe([&clear] { ramWipe(clear.data(), clear.size() * sizeof(char16_t)); });
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(textOf(field), clear));
    return (connection.*store)(clear);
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

bool credentialsMissing(const Or8Connection& connection) {
    if (connection.connData.authenticationMethod != AuthenticationMethod::EncryptedPassword) {
        return false;
    }
    if (connection.credentials.userName.empty()) {
        return true;
    }
    return connection.credentials.password.empty() && !userIsExternal(connection);
}

bool addressComplete(const OracleOptions& options) {
    return !options.serverName.empty() ||
           (!options.host.empty() && !options.port.empty() && (!options.sid.empty() || !options.serviceName.empty()));
}

} // namespace

OracleDialogFields::~OracleDialogFields() {
    ramWipe(userName.data(), userName.size());
    ramWipe(password.data(), password.size());
}

int showOracleConnectDialog(SQLHWND window, BaseConnection& connection, OracleDialogFields& fields) {
    if (window == nullptr) {
        return -1;
    }
    DialogEntry* const entry = bindDialog();
    if (entry == nullptr) {
        return -1;
    }
    const int answer =
        entry(window, &connection, fields.host.data(), fields.port.data(), fields.sid.data(), fields.userName.data(),
              fields.password.data(), fields.serviceName.data(), fields.serverName.data());
    // The library may have left a field unterminated.
    for (OracleDialogFields::Field* field : {&fields.host, &fields.port, &fields.sid, &fields.userName,
                                             &fields.password, &fields.serviceName, &fields.serverName}) {
        field->back() = '\0';
    }
    return answer == 0 ? 0 : -1;
}

Status completeOracleConnectInfo(Or8Connection& connection, const PromptRequest& prompt, OracleConnectDialog* dialog) {
    if (prompt.completion != SQL_DRIVER_PROMPT) {
        const bool missing = credentialsMissing(connection) || !addressComplete(connection.ora);
        if (prompt.completion == SQL_DRIVER_NOPROMPT) {
            return missing ? fail(Error::General, OracleConnectionMessage::ConnectInfoMissing)
                           : connection.connectPhysical();
        }
        if (!missing) {
            return connection.connectPhysical();
        }
    }
    OracleDialogFields fields;
    RETURN_IF_FAILED(fillFields(connection, fields));
    if (dialog(prompt.window, connection, fields) != 0) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(takeFields(connection, fields));
    return connection.connectPhysical();
}

Status Or8Connection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& /*parser*/) {
    return completeOracleConnectInfo(*this, prompt);
}

} // namespace vantorel
