/*
 * Serves each profile call from a cache object that lives only for that call. Reading opens an
 * existing file and answers with the default when that fails, whereas writing may create the file.
 */
#include "support/config/windows_style.h"

#include "support/config/profile.h"
#include "support/errors/errors.h"

#include <cstdio>

namespace vantorel {

std::size_t GetPrivateProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                    std::span<char> buffer, std::string_view fileName) {
    // Set before the open, so that the errors of a file that cannot be opened are taken back and
    // the default counts as an ordinary answer. Errors from the lookup itself stay.
    const ErrorMark mark;
    ZoIniFileCache cache;
    if (failed(cache.bosZoIniOpen(fileName, ProfileOpen::Existing))) {
        mark.removeSince();
        return zostrlcpy(buffer, defaultValue);
    }
    return cache.bosGetProfileString(section, key, defaultValue, buffer);
}

std::uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key, std::uint32_t defaultValue,
                                   std::string_view fileName) {
    ZoIniFileCache cache;
    if (failed(cache.bosZoIniOpen(fileName, ProfileOpen::Existing))) {
        return defaultValue;
    }
    return cache.bosGetProfileInt(section, key, defaultValue);
}

bool WritePrivateProfileString(std::string_view section, ProfileText key, ProfileText value,
                               std::string_view fileName) {
    ZoIniFileCache cache;
    return succeeded(cache.bosZoIniOpen(fileName, ProfileOpen::CreateIfMissing)) &&
           cache.bosPutProfileString(section, key, value);
}

// A null `text` prints as an empty line, because "%s" must not be given a null pointer.
int MessageBox(void* /*owner*/, const char* text, const char* caption, unsigned style) {
    if (caption != nullptr && style != 0) {
        std::printf("%s:", caption);
    }
    std::printf("\n%s\n", text != nullptr ? text : "");
    return messageBoxCancelled;
}

} // namespace vantorel
