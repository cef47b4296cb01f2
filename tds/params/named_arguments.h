#pragma once

// The arguments of a procedure call that the application names. SQL Server takes no positional argument behind a
// named one, so once an argument has a name (its IPD record's SQL_DESC_NAME) every later one is written as
// "name = @Pn" or "name = DEFAULT"; a later argument without a name of its own takes the name of the procedure's
// parameter at its position.

#include "tds/params/parameter_state.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// Whether the text can stand in a call as the name of an argument: "@" and up to 127 letters, digits, "_", "@", "#"
/// or "$". Nothing else is let into the text to send.
bool isArgumentName(std::u16string_view name);

/// The name that each argument of a procedure call is written with, by parameter number - 1; empty for a positional
/// one. Empty as a whole when the statement is no procedure call or names none of its arguments. Fails when a
/// parameter has no marker to stand at, when an argument behind a named one cannot be named from the procedure's
/// parameters, and when a name is not one.
Status nameCallArguments(TdsParameterHost& host, std::vector<std::u16string>& names);

} // namespace vantorel
