/*
 * Parses lists of option names into a bit mask and formats a mask of supported values as text.
 * Parsing consumes a view item by item and copies nothing, so `unknown` points into the caller's
 * text.
 */
#include "framework/connection/option_lists.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::string_view blanks = " \t";

std::string_view skipBlanks(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(blanks), text.size()));
}

std::string_view trimBlanks(std::string_view text) {
    text = skipBlanks(text);
    // For blank text `find_last_not_of` gives npos, and adding 1 wraps to 0: an empty view.
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

} // namespace

NameList parseNameList(std::string_view text, std::span<const std::string_view> knownNames,
                       std::uint32_t defaultNames) {
    if (text.empty()) {
        return {.listed = defaultNames};
    }
    NameList list;
    text = skipBlanks(text);
    list.parenthesised = text.starts_with('(');
    text.remove_prefix(list.parenthesised ? 1 : 0);
    for (;;) {
        const std::size_t end = std::min(text.find_first_of(",)"), text.size());
        const std::string_view item = trimBlanks(text.substr(0, end));
        if (item.empty()) {
            return list;
        }
        const auto known = std::ranges::find(knownNames, item);
        if (known != knownNames.end()) {
            // The mask has 32 bits, so `knownNames` may hold at most 32 names.
            list.listed |= 1U << (known - knownNames.begin());
        } else if (!list.unknown) {
            list.unknown = item;
        }
        // Clamped because the last item has no delimiter to skip; the next round then finds an
        // empty item and returns.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::string formatSupportedValueList(std::uint32_t mask) {
    constexpr int lastValue = 7;
    std::string list = "0";
    for (int value = 1; value <= lastValue; ++value) {
        // Bit 0 is not examined: masks 0xC2 and 0xC3 both give "0, 1, 6, 7".
        if ((mask >> value & 1U) != 0) {
            list += ", " + std::to_string(value);
        }
    }
    return list;
}

} // namespace vantorel
