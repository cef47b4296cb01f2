#include "support/os/library.h"

#include "support/base/runtime_debug.h"
#include "support/errors/errors.h"
#include "support/os/messages.h"
#include "support/os/paths.h"
#include "support/text/copy.h"
#include "support/text/trim.h"

#include <dlfcn.h>

namespace vantorel {
namespace {

constexpr std::string_view libraryExtension = ".so";

Status completeName(FileName& name, std::string_view given, LibraryName form) {
    RETURN_IF_FAILED(name.assign(given.substr(0, strRightTrim(given))));
    if (form == LibraryName::WithRelease) {
        RETURN_IF_FAILED(bosdllname(name));
    }
    return name.view().find(libraryExtension) == std::string_view::npos ? name.assign({name, libraryExtension})
                                                                        : Status::Ok;
}

void reportRefusal(const FileName& found) {
    constexpr std::size_t longestReason = 255;
    const char* loaderMessage = dlerror();
    char reason[longestReason + 1];
    strCopy(reason, loaderMessage != nullptr ? loaderMessage : "");
    addError(OsMessage::LoaderRefusedLibrary) << found.view() << reason;
    debugPrint(DebugTopic::LoadLibrary, "Unable to open Shared Library:%s\nLoader Error: %s\n", found.c_str(), reason);
}

} // namespace

void LibraryCloser::operator()(void* handle) const {
    dlclose(handle);
}

LoadedLibrary bosLoadLibrary(std::string_view name, LibraryName form) {
    FileName wanted;
    if (failed(completeName(wanted, name, form))) {
        return nullptr;
    }
    debugPrint(DebugTopic::LoadLibrary, "LoadLibrary: Searching for %s.\n", wanted.c_str());
    const std::optional<FileName> found = bosLocateFile(wanted, SearchIn::ProductPath | SearchIn::LibraryPath);
    if (!found) {
        debugPrint(DebugTopic::LoadLibrary, "Unable to open Shared Library: %s\n", wanted.c_str());
        return nullptr;
    }
    debugPrint(DebugTopic::LoadLibrary, "LoadLibrary: Found library %s.\n", found->c_str());
    // A bare name stays bare: with "./" in front the loader would run code from the current directory.
    LoadedLibrary library(dlopen(found->c_str(), RTLD_NOW));
    if (!library) {
        reportRefusal(*found);
    }
    return library;
}

LoadedLibrary bosLoadLibrary(std::u16string_view name, LibraryName form) {
    FileName narrow;
    return succeeded(narrow.assign(name)) ? bosLoadLibrary(narrow, form) : nullptr;
}

void* findLibrarySymbol(void* library, const char* name) {
    // To the loader a null handle means the whole process.
    return library != nullptr ? dlsym(library, name) : nullptr;
}

Status bosdllname(FileName& name) {
    return name.assign({name, "27"});
}

std::size_t zoGetModFileNameW(std::string_view moduleName, std::span<char16_t> buffer) {
    FileName name;
    return zoGetUTF16StrFromANSIStr(name.tryAssign({moduleName, libraryExtension}) ? name.view() : moduleName, buffer);
}

std::size_t zoGetModName(std::string_view moduleName, std::span<char16_t> buffer) {
    const std::size_t fullLength = moduleName.size() + libraryExtension.size();
    const std::size_t copied = zoGetUTF16StrFromANSIStr(moduleName, buffer);
    if (fullLength < buffer.size()) {
        zoGetUTF16StrFromANSIStr(libraryExtension, buffer.subspan(copied));
    }
    return fullLength;
}

} // namespace vantorel
