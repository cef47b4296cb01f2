#pragma once

#include <string>
#include <string_view>

namespace vantorel {

/// The name of a database as USE takes it: in square brackets with each "]" doubled, unless it is one well-formed
/// bracketed or double-quoted identifier already, which stays as it is. Nothing in the name can end the statement.
std::u16string quoteCatalogName(std::u16string_view name);

} // namespace vantorel
