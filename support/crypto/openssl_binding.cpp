/*
 * Binds a call mapper to an OpenSSL library. A configured name is the only one tried; without it
 * the shipped library comes first, by bare name and then in the installation, and the system's
 * version 3 last. Success with the system library is remembered for the whole process, and later
 * calls go straight to it.
 */
#include "support/crypto/openssl_binding.h"

#include "support/errors/errors.h"
#include "support/errors/module.h"
#include "support/os/call_mapper.h"
#include "support/os/paths.h"

#include <algorithm>
#include <atomic>

namespace vantorel {
namespace {

/// Spares every connection after the first the search for a library that is not there.
std::atomic<bool> systemLibraryInUse = false;

bool tryToBind(UtlLibCallMapper& mapper, std::string_view fileName) {
    // The mark must precede the attempt, so that exactly the errors of this attempt are dropped
    // and a later success leaves none behind.
    const ErrorMark mark;
    const bool bound = succeeded(mapper.initialize(fileName));
    mark.removeSince();
    return bound;
}

bool bindShippedLibrary(UtlLibCallMapper& mapper) {
    const std::string name = shippedOpenSslName(moduleIdentity().name);
    if (tryToBind(mapper, name)) {
        return true;
    }
    const std::optional<FileName> path = bosLocateFile(name, SearchIn::Installation);
    return path && tryToBind(mapper, *path);
}

} // namespace

std::string shippedOpenSslName(std::string_view moduleName) {
    constexpr std::size_t letters = 2;
    std::string_view stem = moduleName;
    if (stem.ends_with('r') || stem.ends_with('R')) {
        stem.remove_suffix(1);
    }
    // Keeps the last two letters: "abcdefr" loses its "r" and gives "libabsslef.so". A shorter
    // stem is kept whole.
    stem.remove_prefix(stem.size() - std::min(stem.size(), letters));
    return "lib" + std::string(moduleName.substr(0, letters)) + "ssl" + std::string(stem) + ".so";
}

Status bindOpenSsl(UtlLibCallMapper& mapper, OpenSslLibrary library, std::string_view configuredName) {
    if (mapper.isBound()) {
        return Status::Ok;
    }
    if (!configuredName.empty()) {
        return mapper.initialize(configuredName.substr(0, CallMapper::longestName));
    }
    if (!systemLibraryInUse && bindShippedLibrary(mapper)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(mapper.initialize(library == OpenSslLibrary::Tls ? "libssl.so.3" : "libcrypto.so.3"));
    // Set only after success, so a failed call leaves the next one to search everywhere again.
    systemLibraryInUse = true;
    return Status::Ok;
}

} // namespace vantorel
