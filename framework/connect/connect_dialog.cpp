#include "framework/connect/connect_dialog.h"

#include "framework/connection/connection.h"
#include "framework/diag/errors.h"
#include "setup/loader/messages.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/errors/catalog.h"
#include "support/errors/param_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace vantorel {
namespace {

constexpr const char* dialogLibraryName = "libVHmbackw.so";
constexpr std::size_t largestMessage = 256;

void tellOnStandardError(MessageId message, std::string_view first, std::string_view second = {}) {
    std::array<char, largestMessage> text{};
    const std::size_t length = LoadString(message, text);
    BasicParamString<char> formatted;
    if (succeeded(formatted.initialize(std::string_view(text.data(), length)))) {
        formatted << ZoSubString(first) << ZoSubString(second);
        std::fprintf(stderr, "%s\n", formatted.c_str());
    }
}

/// The library, loaded once for the process and never unloaded: a dialog's code may still be on a stack when another
/// connection asks for it. Why it could not be loaded is kept, for every connection that asks for it later.
struct DialogLibrary {
    std::mutex lock;
    bool tried = false;
    void* handle = nullptr;
    std::string reason;
};

DialogLibrary& dialogLibrary() {
    static DialogLibrary library;
    return library;
}

/// Null with the reason when the library cannot be loaded.
void* loadConnectDialogLibrary(MessageId notLoaded, std::string& reason) {
    DialogLibrary& library = dialogLibrary();
    const std::lock_guard guard(library.lock);
    if (!std::exchange(library.tried, true)) {
        library.handle = ::dlopen(dialogLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (library.handle == nullptr) {
            const char* const error = ::dlerror();
            library.reason = error != nullptr ? error : "";
            tellOnStandardError(notLoaded, dialogLibraryName, library.reason);
        }
    }
    reason = library.reason;
    return library.handle;
}

} // namespace

DialogCredentials::~DialogCredentials() {
    ramWipe(userName.data(), userName.size());
    ramWipe(password.data(), password.size());
}

void* ConnectDialogEntry::resolveSymbol() {
    const std::lock_guard guard(lock_);
    std::string reason;
    void* const library = loadConnectDialogLibrary(notLoaded_, reason);
    if (library == nullptr) {
        // The connect needed the dialog to ask for what it lacks: that is the failure the user must read.
        postCondition(ErrorType::Error, Error::General, notLoaded_,
                      {ZoSubString(dialogLibraryName), ZoSubString(reason)});
        return nullptr;
    }
    if (!std::exchange(tried_, true)) {
        entry_ = ::dlsym(library, entryName_);
    }
    if (entry_ == nullptr) {
        tellOnStandardError(SetupLoaderMessage::EntryPointMissing, entryName_);
        postCondition(ErrorType::Error, Error::General, SetupLoaderMessage::EntryPointMissing,
                      {ZoSubString(entryName_)});
    }
    return entry_;
}

void fillDialogText(DialogText& field, std::string_view text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

std::string_view dialogTextOf(const DialogText& field) {
    return {field.data(), ::strnlen(field.data(), field.size() - 1)};
}

void terminateDialogText(DialogText& field) {
    field.back() = '\0';
}

Status fillDialogText(BaseConnection& connection, DialogText& field, std::u16string_view text) {
    std::string converted;
    RETURN_IF_FAILED(connection.newApplicationText(text, converted));
    fillDialogText(field, converted);
    return Status::Ok;
}

namespace {

Status fillDialogSecret(BaseConnection& connection, DialogText& field, const ZoMemoryBuffer& clear) {
    std::string converted;
    const ScopeExit wipe([&converted] { ramWipe(converted.data(), converted.size()); });
    RETURN_IF_FAILED(connection.newApplicationText(clear.text(), converted));
    fillDialogText(field, converted);
    return Status::Ok;
}

} // namespace

Status fillDialogCredentials(BaseConnection& connection, DialogCredentials& credentials) {
    ZoMemoryBuffer clear;
    if (!connection.credentials.password.empty()) {
        RETURN_IF_FAILED(connection.getPassword(clear));
        RETURN_IF_FAILED(fillDialogSecret(connection, credentials.password, clear));
    }
    if (!connection.credentials.userName.empty()) {
        RETURN_IF_FAILED(connection.getUserName(clear));
        RETURN_IF_FAILED(fillDialogSecret(connection, credentials.userName, clear));
    }
    return Status::Ok;
}

Status readDialogText(const BaseConnection& connection, const DialogText& field, std::u16string& text) {
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(dialogTextOf(field), text));
    text.resize(std::min(text.size(), field.size()));
    return Status::Ok;
}

Status storeDialogSecret(BaseConnection& connection, const DialogText& field,
                         Status (BaseConnection::*store)(std::u16string_view)) {
    std::u16string clear;
    const ScopeExit wipe([&clear] { ramWipe(clear.data(), clear.size() * sizeof(char16_t)); });
    RETURN_IF_FAILED(connection.newUtf16FromApplicationText(dialogTextOf(field), clear));
    return (connection.*store)(clear);
}

} // namespace vantorel
