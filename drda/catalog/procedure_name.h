#pragma once

// The procedure that a CALL statement names, as the server's catalog spells it.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct NrqProcedureName {
    /// None when the CALL names no schema.
    std::optional<std::u16string> schema;
    std::u16string name;
};

/// The name behind the first CALL of the text (a return-value marker "? =" may stand before it). A part in double
/// quotes keeps its case and loses its quotes (a doubled quote in it stands for one); any other is upper-cased.
/// None for a text without CALL and for a name of more than two parts.
std::optional<NrqProcedureName> nrqCalledProcedure(std::u16string_view text);

} // namespace vantorel
