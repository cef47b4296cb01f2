#include "support/errors/catalog.h"

#include "support/base/critical_section.h"
#include "support/base/runtime_debug.h"
#include "support/errors/install_directory.h"
#include "support/text/copy.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unicode/ucnv.h>
#include <utility>

namespace vantorel {
namespace {

constexpr int messageSet = 1;
constexpr std::string_view defaultLanguage = "en_US";
constexpr std::size_t longestLanguage = 255;
constexpr std::size_t longestWideLookup = 4096;

/// Guards opening, closing, the use count and the installation directory. Taken before `CritCatalog`.
constinit ZoCriticalSection CritOpen;
/// Guards every look-up.
constinit ZoCriticalSection CritCatalog;

/// Changed only under both locks. It is never closed at exit, when other threads may still be reading it.
nl_catd CatFD = nullptr;
InstallDirectory InstallDirLocation{};
/// The last folder in which the library's catalog was looked for, named by the texts that stand in for it.
CatalogFolder CatFolder{};

const char* messageLocale() {
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    return locale != nullptr ? locale : "";
}

// The result may point into the environment or the locale's own storage, so it is meant for
// immediate use.
std::string_view chooseLanguage(std::string_view locale) {
    if (locale != "C") {
        return locale.empty() ? defaultLanguage : locale;
    }
    // Most hosts never call setlocale, so the user's wish shows in the environment only.
    for (const char* variable : {"LC_MESSAGES", "LANG"}) {
        // The locale is "C" here, so a variable that says "C" is passed over and the next one is
        // asked. Other values name the folder as they stand: LANG=de_DE.UTF-8 leads to
        // locale/de_DE.UTF-8/LC_MESSAGES.
        if (const char* value = std::getenv(variable); value != nullptr && locale != value) {
            return *value == 0 ? locale : std::string_view(value).substr(0, longestLanguage);
        }
    }
    return defaultLanguage;
}

// The precision of `%.*s` must be an int.
int widthOf(std::string_view text) {
    return static_cast<int>(text.size());
}

nl_catd openCatalog(const InstallDirectory& directory, std::string_view moduleName, std::string_view fileName,
                    CatalogFolder& searched) {
    debugPrint(DebugTopic::Catalogs, "OpenStrings: HINST=%.*s\n", widthOf(moduleName), moduleName.data());
    debugPrint(DebugTopic::Catalogs, "OpenStrings: Default LC_MESSAGES=%s\n", messageLocale());
    const std::string_view wanted = chooseLanguage(messageLocale());
    debugPrint(DebugTopic::Catalogs, "OpenStrings: Using LC_MESSAGES=%s\n", messageLocale());

    const std::string_view name = fileName.empty() ? moduleName : fileName;
    // When the default language is also the wanted one, the same path is simply tried twice. After
    // a failure `searched` names the folder of the last round.
    for (const std::string_view language : {wanted, defaultLanguage}) {
        char path[PATH_MAX];
        const int folderLength = std::snprintf(searched.data(), searched.size(), "%s/locale/%.*s/LC_MESSAGES",
                                               directory.data(), widthOf(language), language.data());
        const int length = std::snprintf(path, sizeof path, "%s/%.*s%s", searched.data(), widthOf(name), name.data(),
                                         fileName.empty() ? ".mo" : "");
        if (folderLength < 0 || static_cast<std::size_t>(folderLength) >= searched.size() || length < 0 ||
            static_cast<std::size_t>(length) >= sizeof path) {
            searched[0] = 0;
            continue;
        }
        // `catopen` reports failure as -1, while the rest of the code takes null for a closed
        // catalog. The path contains a slash, so it is used as a path and not searched for through
        // NLSPATH.
        if (const nl_catd handle = catopen(path, 0); handle != reinterpret_cast<nl_catd>(-1)) {
            return handle;
        }
    }
    return nullptr;
}

/// What stands for a text while there is no catalog: the number, and where the catalog was looked for.
std::size_t describeMissingCatalog(const DecimalText& key, const CatalogFolder& searched, std::span<char> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    const int length =
        searched[0] != 0
            ? std::snprintf(buffer.data(), buffer.size(), "message %s (no message catalog found in %s)", key.c_str(),
                            searched.data())
            : std::snprintf(buffer.data(), buffer.size(), "message %s (no message catalog is open)", key.c_str());
    // The length is that of the uncut text, so a buffer of 16 must report at most 15.
    return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), buffer.size() - 1);
}

/// The handle and the folder are taken by reference so that they are read under the lock.
std::size_t lookUp(const nl_catd& handle, const CatalogFolder& searched, MessageId message, std::span<char> buffer) {
    const DecimalText key(message.number());
    const CriticalSectionGuard guard(CritCatalog);
    if (handle == nullptr) {
        return describeMissingCatalog(key, searched, buffer);
    }
    // `catgets` answers its last argument when the message is missing, which makes the text read
    // as its number. The text may belong to the catalog, so it is copied before the lock is
    // released and the catalog can be closed.
    const char* text = catgets(handle, messageSet, message.number(), key.c_str());
    const std::size_t length = strCopy(buffer, text);
    debugPrint(DebugTopic::Catalogs, "LoadStringFromOpenFile: idResource=%s\n", key.c_str());
    debugPrint(DebugTopic::Catalogs, "LoadStringFromOpenFile: Lookup returns: %.*s\n", static_cast<int>(length), text);
    return length;
}

/// The buffer has room for a unit for each byte, and a terminator.
std::size_t decodeCatalogText(std::string_view text, std::span<char16_t> buffer) {
    constexpr unsigned char lastAscii = 0x7f;
    // ASCII has the same values in UTF-16, so it needs no converter.
    if (std::all_of(text.begin(), text.end(), [](unsigned char byte) { return byte <= lastAscii; })) {
        return strCopy(buffer, text);
    }
    UErrorCode outcome = U_ZERO_ERROR;
    const icu::LocalUConverterPointer converter(ucnv_open(nullptr, &outcome));
    // ICU does nothing once `outcome` holds a failure, so the one check below covers opening and
    // converting. One unit is held back for the terminator, which is written by hand because ICU
    // leaves it out when the text fills the room it was given.
    const std::int32_t length =
        ucnv_toUChars(converter.getAlias(), buffer.data(), static_cast<std::int32_t>(buffer.size() - 1), text.data(),
                      widthOf(text), &outcome);
    if (U_FAILURE(outcome)) {
        return strCopy(buffer, "Failed!");
    }
    buffer[static_cast<std::size_t>(length)] = 0;
    return static_cast<std::size_t>(length);
}

} // namespace

InstallDirectory installDirectory() {
    const CriticalSectionGuard guard(CritOpen);
    // A copy is made under the lock, so the caller is not affected by a later change.
    return InstallDirLocation;
}

void storeInstallDirectory(std::string_view directory) {
    const CriticalSectionGuard guard(CritOpen);
    // A directory that is too long is stored as empty, since a shortened one would name another
    // folder.
    strCopy(InstallDirLocation, directory.size() <= longestInstallDirectory ? directory : "");
}

void bosLoadResourceDLL(std::string_view moduleName, std::uint32_t* useCount) {
    const CriticalSectionGuard guard(CritOpen);
    // The user is counted even if no catalog is found. The handle then stays null, and the next
    // call searches again.
    if (useCount != nullptr) {
        ++*useCount;
    }
    if (CatFD == nullptr) {
        CatalogFolder searched{};
        const nl_catd handle = openCatalog(InstallDirLocation, moduleName, {}, searched);
        // The search above fills local variables only, so look-ups are held up just for these two
        // assignments.
        const CriticalSectionGuard lookups(CritCatalog);
        CatFD = handle;
        CatFolder = searched;
    }
}

void bosFreeResourceDLL(std::uint32_t* useCount) {
    const CriticalSectionGuard guard(CritOpen);
    // A counter of 2 drops to 1 and the catalog stays open; a counter of 1 drops to 0 and closes
    // it. A counter that is already 0 is not lowered, so it cannot wrap, and the catalog is
    // closed.
    if (useCount != nullptr && *useCount > 0 && --*useCount > 0) {
        return;
    }
    // Waits for a look-up that is still copying from the catalog.
    const CriticalSectionGuard lookups(CritCatalog);
    if (CatFD != nullptr) {
        catclose(std::exchange(CatFD, nullptr));
    }
    CatFolder[0] = 0;
}

std::size_t LoadString(MessageId message, std::span<char> buffer) {
    return lookUp(CatFD, CatFolder, message, buffer);
}

std::size_t LoadStringW(MessageId message, std::span<char16_t> buffer) {
    char text[longestWideLookup];
    // Limits the narrow text to as many bytes as there are units, terminator included, which is
    // the room that `decodeCatalogText` relies on.
    const std::span<char16_t> room = buffer.first(std::min(buffer.size(), sizeof text));
    return decodeCatalogText({text, LoadString(message, {text, room.size()})}, room);
}

bool isStandInText(MessageId message, std::u16string_view text) {
    const DecimalText key(message.number());
    const std::string_view number = key.c_str();
    const auto startsWith = [text](std::string_view start, std::size_t from = 0) {
        return text.size() >= from + start.size() && std::equal(start.begin(), start.end(), text.begin() + from);
    };
    constexpr std::string_view missingCatalog = "message ";
    if (startsWith(missingCatalog)) {
        // For message 7505 this accepts "message 7505 (" with anything after it, as the folder is
        // not known here. The bracket keeps message 750 from matching that text.
        return startsWith(number, missingCatalog.size()) && startsWith(" (", missingCatalog.size() + number.size());
    }
    // The sizes must agree, or message 75 would match the text "7505".
    return text.size() == number.size() && startsWith(number);
}

CatalogText winGetString(MessageId message) {
    CatalogText text;
    text.length = LoadStringW(message, text.buffer);
    return text;
}

NarrowCatalogText winGetNarrowString(MessageId message) {
    NarrowCatalogText text;
    text.length = LoadString(message, text.buffer);
    return text;
}

bool MessageCatalog::OpenStrings(std::string_view moduleName, std::string_view fileName) {
    // Gives back a handle from an earlier call, which would otherwise be lost.
    CloseStrings();
    handle_ = openCatalog(installDirectory(), moduleName, fileName, searched_);
    return isOpen();
}

void MessageCatalog::CloseStrings() {
    if (isOpen()) {
        catclose(std::exchange(handle_, nullptr));
    }
    // Cleared even when nothing was open, because a failed attempt leaves its folder here.
    searched_[0] = 0;
}

std::size_t MessageCatalog::LoadStringFromOpenFile(MessageId message, std::span<char> buffer) const {
    return lookUp(handle_, searched_, message, buffer);
}

} // namespace vantorel
