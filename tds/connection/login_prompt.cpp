#include "tds/connection/login_prompt.h"

#include "framework/diag/errors.h"
#include "setup/loader/messages.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/errors/catalog.h"
#include "support/errors/param_string.h"
#include "support/os/library.h"
#include "tds/connection/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace vantorel {
namespace {

constexpr const char* dialogLibraryName = "libVHmbackw.so";
constexpr const char* dialogEntryName = "sqlserverwp_connect_dialog_back";
constexpr std::size_t largestTextLength = ConnectDialogFields::fieldSize;
constexpr std::size_t largestMessage = 256;

/// The library's entry: window, connection, host, port, database, user name, password and method.
using DialogEntry = int(void* window, void* connection, char* host, char* port, char* database, char* userName,
                        char* password, std::int32_t* method);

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
            tellOnStandardError(SswpOptionMessage::ConnectDialogNotLoaded, dialogLibraryName,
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
void fill(ConnectDialogFields::Field& field, std::string_view text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

std::string_view textOf(const ConnectDialogFields::Field& field) {
    return {field.data(), ::strnlen(field.data(), field.size())};
}

Status fillText(BaseConnection& connection, ConnectDialogFields::Field& field, std::u16string_view text) {
    std::string converted;
    RETURN_IF_FAILED(connection.newApplicationText(text, converted));
    fill(field, converted);
    return Status::Ok;
}

Status fillSecret(BaseConnection& connection, ConnectDialogFields::Field& field, const ZoMemoryBuffer& clear) {
    std::string converted;
    const ScopeExit wipe([&converted] { ramWipe(converted.data(), converted.size()); });
    RETURN_IF_FAILED(connection.newApplicationText(clear.text(), converted));
    fill(field, converted);
    return Status::Ok;
}

Status fillFields(BaseConnection& connection, const SswpOptions& options, ConnectDialogFields& fields) {
    RETURN_IF_FAILED(fillText(connection, fields.host, options.host));
    RETURN_IF_FAILED(fillText(connection, fields.port, options.port));
    RETURN_IF_FAILED(fillText(connection, fields.database, options.database.value_or(u"")));
    ZoMemoryBuffer clear;
    if (!connection.credentials.password.empty()) {
        RETURN_IF_FAILED(connection.getPassword(clear));
        RETURN_IF_FAILED(fillSecret(connection, fields.password, clear));
    }
    if (!connection.credentials.userName.empty()) {
        RETURN_IF_FAILED(connection.getUserName(clear));
        RETURN_IF_FAILED(fillSecret(connection, fields.userName, clear));
    }
    fields.authenticationMethod = static_cast<std::int32_t>(options.authenticationMethod);
    return Status::Ok;
}

Status readText(BaseConnection& connection, const ConnectDialogFields::Field& field, std::u16string& text) {
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(textOf(field), text));
    text.resize(std::min(text.size(), largestTextLength));
    return Status::Ok;
}

Status storeSecret(BaseConnection& connection, const ConnectDialogFields::Field& field,
                   Status (BaseConnection::*store)(std::u16string_view)) {
    std::u16string clear;
    const ScopeExit wipe([&clear] { ramWipe(clear.data(), clear.size() * sizeof(char16_t)); });
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(textOf(field), clear));
    return (connection.*store)(clear);
}

/// What the user has entered becomes the connection's.
Status takeFields(BaseConnection& connection, SswpOptions& options, const ConnectDialogFields& fields) {
    std::u16string database;
    RETURN_IF_FAILED(readText(connection, fields.host, options.host));
    RETURN_IF_FAILED(readText(connection, fields.port, options.port));
    RETURN_IF_FAILED(readText(connection, fields.database, database));
    options.database = database.empty() ? std::nullopt : std::optional(std::move(database));
    RETURN_IF_FAILED(storeSecret(connection, fields.userName, &BaseConnection::setUserName));
    return storeSecret(connection, fields.password, &BaseConnection::setPassword);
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

ConnectDialogFields::~ConnectDialogFields() {
    ramWipe(userName.data(), userName.size());
    ramWipe(password.data(), password.size());
}

int showSqlServerConnectDialog(SQLHWND window, BaseConnection& connection, ConnectDialogFields& fields) {
    DialogEntry* const entry = bindDialog();
    if (entry == nullptr) {
        return -1;
    }
    const int answer = entry(window, &connection, fields.host.data(), fields.port.data(), fields.database.data(),
                             fields.userName.data(), fields.password.data(), &fields.authenticationMethod);
    // The library may have left a field unterminated.
    for (ConnectDialogFields::Field* field :
         {&fields.host, &fields.port, &fields.database, &fields.userName, &fields.password}) {
        field->back() = '\0';
    }
    return answer == 0 ? 0 : -1;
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
    if (dialog(prompt.window, connection, fields) != 0) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(takeFields(connection, options, fields));
    return connection.connectPhysical();
}

} // namespace vantorel
