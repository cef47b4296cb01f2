#pragma once

// nrqStringLiteral, which the statements sent here also use, stands with the statement text.
#include "drda/sql/statement_text.h"

#include <string>
#include <string_view>

namespace vantorel {

/// A name as the SQL text of the statements sent to the server takes it: an ordinary identifier (an upper-case
/// letter, then upper-case letters, digits and underscores) as it stands, any other name delimited, between double
/// quotes with each double quote in it doubled.
std::u16string nrqIdentifierText(std::u16string_view name);

/// Whether the text is a comma-separated list of authorization names: identifiers, ordinary (in either case) or
/// delimited, each optionally after the word USER, GROUP or ROLE, with blanks around them.
bool isAuthorizationNameList(std::u16string_view text);

} // namespace vantorel
