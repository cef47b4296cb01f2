#pragma once

#include "support/base/status.h"
#include "support/text/string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vantorel {

/// An item of a query-definition file's PARAMETERS section: PARAMETER.ITEM ('a', 'b', 'c', 'd', 1).
struct ZofParam {
    /// Reads such a line. The values are taken by their positions, whatever stands between them.
    Status initialize(std::string_view line);

    /// Appends the line, with its line feed.
    Status getParamLine(ZoString& text) const;

    std::array<ZoString, 4> texts;
    std::uint32_t number = 0;
};

} // namespace vantorel
