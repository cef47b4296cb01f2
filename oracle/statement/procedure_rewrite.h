#pragma once

// A procedure call's text adapted to what the application bound, before each execution: parameters with a name
// (SQL_DESC_NAME) are passed in named notation, defaulted parameters (SQL_DEFAULT_PARAM) leave the argument list and
// the arguments behind them are passed by the described names, and the REF CURSOR placeholders that the description
// added are passed by name. The rewriting works on the parser's text and needs no server.

#include "framework/diag/odbc.h"
#include "oracle/sql/parser.h"
#include "oracle/statement/procedure_description.h"
#include "support/base/status.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The messages of the call's rewriting.
enum class ProcedureCallMessage : std::int32_t {
    NamedParametersOutOfOrder = 1220,
    TwoReturnValues = 1221,
    UnknownArgumentName = 1222,
    ReturnValueUnnamed = 1223,
};

/// What the rewriting needs of one parameter of the call.
struct CallParameter {
    /// SQL_DESC_NAME as the application gave it.
    std::u16string name;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    SQLSMALLINT sqlType = 0;
    /// Its value is SQL_DEFAULT_PARAM and it is no output parameter: the procedure's default takes its place.
    bool defaulted = false;
};

/// How the call is to be written for this execution.
struct CallRewritePlan {
    bool namedNotation = false;
    /// The parameter that is the function's return value under named notation; 0 for none.
    std::uint16_t returnValueParam = 0;
    /// The first defaulted parameter of a call without named notation; 0 for none.
    std::uint16_t firstDefaulted = 0;
    bool longParameter = false;
    /// Parameter 1 is the REF CURSOR that the function returns: it is fetched as a result, not bound.
    bool returnCursorUnbound = false;
};

/// Works out the plan from the parameters. A name where named notation cannot start, a second parameter without a
/// name, or two return values fail with their diagnostics posted.
[[nodiscard]] Status planCallRewrite(std::span<const CallParameter> parameters, bool hasReturnMarker,
                                     const ProcedureDescription* description, CallRewritePlan& plan);

/// Passes the named parameters by name: each name is checked against the described arguments when the call is
/// described, and must be an identifier (quoted or not) in any case. Defaulted parameters leave the call. With
/// `nameRefCursors` the REF CURSOR placeholders are passed by their arguments' names too.
[[nodiscard]] Status rewriteNamedNotation(Or8Parser& parser, std::span<const CallParameter> parameters,
                                          const CallRewritePlan& plan, const ProcedureDescription* description,
                                          bool nameRefCursors);

/// Removes the defaulted parameters' arguments and passes every argument behind the first of them by the described
/// argument's name.
[[nodiscard]] Status rewriteDefaultedArguments(Or8Parser& parser, std::span<const CallParameter> parameters,
                                               const CallRewritePlan& plan, const ProcedureDescription& description);

/// Passes the REF CURSOR placeholders behind the parameters by name; `changed` tells whether anything was named.
[[nodiscard]] Status rewriteRefCursorNotation(Or8Parser& parser, std::size_t parameterCount,
                                              const ProcedureDescription& description, bool& changed);

/// Whether a parameter name may go into the call as it stands: an identifier, or a name in double quotes that holds
/// none.
[[nodiscard]] bool isArgumentNameSyntax(std::u16string_view name);

/// The distinct bind names of a text (":V1", ":C1", ":RV1", ...) in the order in which they first appear, which is
/// the order of the binds of a PL/SQL block.
std::vector<std::u16string> bindNamesInOrder(std::u16string_view text);

} // namespace vantorel
