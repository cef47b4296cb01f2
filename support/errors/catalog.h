#pragma once

// Message catalogs: <installation directory>/locale/<language>/LC_MESSAGES/<module>.mo, with en_US as the fallback.
// No look-up fails: a text that the catalog lacks reads as its number, and while there is no catalog a text reads
// "message 7505 (no message catalog found in <folder>)", naming the last folder that was searched, or "message 7505 (no
// message catalog is open)" before the first attempt and after the catalog was closed.

#include "support/errors/message_id.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <nl_types.h>
#include <span>
#include <string_view>

namespace vantorel {

/// A folder in which a catalog was looked for, terminated; empty before the first attempt.
using CatalogFolder = std::array<char, PATH_MAX>;

/// Opens the library's catalog unless it is open, and counts one more user. Set the installation directory first
/// (`bosSetInstallDir`). The counter belongs to the caller but is touched only here, under the catalog's lock.
void bosLoadResourceDLL(std::string_view moduleName, std::uint32_t* useCount = nullptr);
/// Counts one user less and closes the catalog with the last one; without a counter it closes at once.
void bosFreeResourceDLL(std::uint32_t* useCount = nullptr);

/// The text of a message, cut to the buffer and terminated; answers its length.
std::size_t LoadString(MessageId message, std::span<char> buffer);
std::size_t LoadStringW(MessageId message, std::span<char16_t> buffer);
/// Whether a text is what a look-up of the message gives when no catalog holds it.
[[nodiscard]] bool isStandInText(MessageId message, std::u16string_view text);

/// A catalog text, terminated, held without an allocation.
template <typename Char>
struct BasicCatalogText {
    static constexpr std::size_t capacity = 1024;

    [[nodiscard]] std::basic_string_view<Char> view() const { return {buffer.data(), length}; }

    std::array<Char, capacity> buffer;
    std::size_t length = 0;
};

using CatalogText = BasicCatalogText<char16_t>;
using NarrowCatalogText = BasicCatalogText<char>;

[[nodiscard]] CatalogText winGetString(MessageId message);
[[nodiscard]] NarrowCatalogText winGetNarrowString(MessageId message);

/// A catalog of its own beside the library's, for one thread at a time.
class MessageCatalog {
public:
    constexpr MessageCatalog() = default;
    MessageCatalog(const MessageCatalog&) = delete;
    MessageCatalog& operator=(const MessageCatalog&) = delete;
    ~MessageCatalog() { CloseStrings(); }

    /// Opens the named file, or the module's when no name is given; false when there is none.
    bool OpenStrings(std::string_view moduleName, std::string_view fileName = {});
    void CloseStrings();
    [[nodiscard]] bool isOpen() const { return handle_ != nullptr; }

    /// As `LoadString`.
    std::size_t LoadStringFromOpenFile(MessageId message, std::span<char> buffer) const;

private:
    nl_catd handle_ = nullptr;
    CatalogFolder searched_{};
};

} // namespace vantorel
