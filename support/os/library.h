#pragma once

#include "support/base/status.h"
#include "support/os/file_name.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace vantorel {

struct LibraryCloser {
    void operator()(void* handle) const;
};

/// Owns a handle of the dynamic loader; `release()` it to keep the library loaded for good.
using LoadedLibrary = std::unique_ptr<void, LibraryCloser>;

enum class LibraryName { AsGiven, WithRelease };

/// Loads a library, with ".so" added to a name that has none, from the product's and the loader's search lists.
/// Null when that fails: with nothing posted when no such file was found.
[[nodiscard]] LoadedLibrary bosLoadLibrary(std::string_view name, LibraryName form = LibraryName::AsGiven);
[[nodiscard]] LoadedLibrary bosLoadLibrary(std::u16string_view name, LibraryName form = LibraryName::AsGiven);

/// Null when the library has no such symbol.
[[nodiscard]] void* findLibrarySymbol(void* library, const char* name);

/// `findLibraryFunction<int(const char*)>(library, "name")`
template <typename Function>
[[nodiscard]] Function* findLibraryFunction(const LoadedLibrary& library, const char* name) {
    return reinterpret_cast<Function*>(findLibrarySymbol(library.get(), name));
}

/// Appends the release number that the product's own libraries carry in their names.
Status bosdllname(FileName& name);

/// The module's file name, cut to the buffer and terminated; answers its length.
std::size_t zoGetModFileNameW(std::string_view moduleName, std::span<char16_t> buffer);
/// The same, but ".so" is only added whole. Answers the length of the full name, whether or not that fits.
std::size_t zoGetModName(std::string_view moduleName, std::span<char16_t> buffer);

} // namespace vantorel
