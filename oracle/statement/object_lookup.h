#pragma once

#include <string>
#include <string_view>

namespace vantorel {

class Or8Connection;

/// What a name in the server's dictionary stands for.
enum class OracleObjectType { Other = 0, Table = 2, View = 3 };

/// A name, possibly owner-qualified and possibly in double quotes, split as the server reads it: unquoted parts in
/// upper case, quoted ones as written. None of the parts is empty once the split succeeds.
struct OracleObjectName {
    std::u16string owner;
    std::u16string name;
};

/// Splits the text; false for malformed quoting, or a part longer than 128 characters.
[[nodiscard]] bool splitObjectName(std::u16string_view text, OracleObjectName& parts);

/// Whether the name is a table or a view, following synonyms: first the user's own objects (or the owner's), then the
/// public synonyms. `resolved` receives the owner and name of the object that was found. Anything that fails, the
/// queries included, answers `Other`, and posts nothing.
[[nodiscard]] OracleObjectType resolveObjectType(Or8Connection& connection, std::u16string_view text,
                                                 OracleObjectName& resolved);

} // namespace vantorel
