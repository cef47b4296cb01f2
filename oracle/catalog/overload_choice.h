#pragma once

// The choice among the overloads of a described procedure: by the names of the call's parameters where it gives
// them, else by the number of arguments, the return value, and in the end by how well each overload's arguments fit
// the parameters' directions and types.

#include "framework/diag/errors.h"
#include "framework/diag/odbc.h"
#include "oracle/statement/procedure_description.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// A parameter of the call, as the application bound it.
struct OverloadParameter {
    std::u16string_view name;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    SQLSMALLINT sqlType = 0;
    SQLSMALLINT decimalDigits = 0;
};

struct OverloadCall {
    /// The parameters that the call binds, all of them.
    std::size_t parameterCount = 0;
    /// Those of them that the application described, at most `parameterCount`.
    std::span<const OverloadParameter> described;
    /// The call assigns a function's value: {? = call ...}.
    bool hasReturnMarker = false;
    /// Choose even where no REF CURSOR argument makes it needed.
    bool force = false;
};

/// The overload to select; none when no choice is needed. Fails (HY000) when none fits, or when two fit the names of
/// the parameters equally.
[[nodiscard]] Status chooseOverload(const ProcedureDescription& description, const OverloadCall& call,
                                    std::optional<std::uint16_t>& chosen);

/// The external type of an argument by the dictionary's DATA_TYPE; `charsetForm` becomes 2 for national types.
OracleType argumentTypeOf(std::u16string_view dataType, std::uint8_t& charsetForm);

} // namespace vantorel
