#pragma once

#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// What the text of a call escape says of the procedure and its arguments.
struct ProcedureCallText {
    /// Quoted parts keep their quotes.
    std::optional<std::u16string> catalog;
    std::optional<std::u16string> schema;
    std::u16string procedure;
    /// A marker stands in front of CALL. It is number 1.
    bool hasReturnMarker = false;
    /// For each argument the number of its marker, or 0 when it is anything but a marker alone.
    std::vector<std::size_t> argumentMarkers;
};

/// Fails for a name that has a stray dot or more than three parts.
Status parseProcedureCall(std::u16string_view text, ProcedureCallText& call);

} // namespace vantorel
