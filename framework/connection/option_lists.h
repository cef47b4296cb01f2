#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

struct NameList {
    /// Bit n is set when the text lists the known name n.
    std::uint32_t listed = 0;
    /// The first item that is no known name.
    std::optional<std::string_view> unknown;
    bool parenthesised = false;
};

/// Reads names that are separated by commas and may stand in parentheses. Case counts, blanks around a name do not, and
/// an empty item ends the list. An empty text lists the default names.
NameList parseNameList(std::string_view text, std::span<const std::string_view> knownNames,
                       std::uint32_t defaultNames = 0);

/// "0", followed by the number of each of the bits 1 to 7 that is set: "0, 1, 6, 7".
std::string formatSupportedValueList(std::uint32_t mask);

} // namespace vantorel
