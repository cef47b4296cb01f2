#pragma once

#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

/// A keyword with its token number, or a production's text with its production number.
struct resourceElement {
    const char* text;
    std::int16_t number;
};

/// A view of a table of keywords or productions, in either of the forms that callers hold.
class ResourceTable {
public:
    static constexpr std::size_t longestPackedForm = 65535;

    /// The packed form: each entry is its text, a NUL and its number, unaligned; an empty text ends the table.
    ResourceTable(const char* packed) : packed_(packed) {}
    ResourceTable(std::span<const resourceElement> elements) : elements_(elements) {}
    template <std::size_t count>
    ResourceTable(const resourceElement (&elements)[count]) : elements_(elements) {}

    /// Appends the entries, whose texts stay the caller's. Fails for an array that is too long to be packed.
    Status read(std::vector<resourceElement>& entries) const;

private:
    const char* packed_ = nullptr;
    std::span<const resourceElement> elements_;
};

} // namespace vantorel
