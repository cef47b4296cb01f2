/*
 * Puts a database name in square brackets for a USE statement, or returns it unchanged when
 * isDelimited finds that it already is one complete quoted identifier.
 */
#include "tds/connection/catalog_name.h"

namespace vantorel {
namespace {

/// Whether the text is one identifier between these delimiters, in which a closing one appears only doubled.
bool isDelimited(std::u16string_view name, char16_t opening, char16_t closing) {
    constexpr std::size_t delimiters = 2;
    // The text [] has no name inside, so it fails here and is then quoted as [[]]].
    if (name.size() <= delimiters || name.front() != opening || name.back() != closing) {
        return false;
    }
    const std::u16string_view inside = name.substr(1, name.size() - delimiters);
    // For [a]]b] the inside is a]]b: the pair at index 1 is stepped over and the text passes. For
    // [a]b] the single bracket fails the check, and quoteCatalogName returns [[a]]b]]].
    for (std::size_t index = 0; index < inside.size(); ++index) {
        if (inside[index] == closing) {
            if (index + 1 == inside.size() || inside[index + 1] != closing) {
                return false;
            }
            ++index;
        }
    }
    return true;
}

} // namespace

std::u16string quoteCatalogName(std::u16string_view name) {
    if (isDelimited(name, u'[', u']') || isDelimited(name, u'"', u'"')) {
        return std::u16string(name);
    }
    std::u16string quoted(1, u'[');
    for (const char16_t unit : name) {
        quoted.push_back(unit);
        if (unit == u']') {
            quoted.push_back(u']');
        }
    }
    quoted.push_back(u']');
    return quoted;
}

} // namespace vantorel
