#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the Oracle catalog functions and of the description of called procedures.
enum class OracleCatalogMessage : std::int32_t {
    /// "%s1 is not the name of a database link." (the catalog argument)
    NotADatabaseLink = 1280,
    /// The procedure names an object that is no procedure, function or package (its kind).
    NotAProcedure = 1281,
    /// No overload of the procedure fits the call's parameters.
    NoFittingOverload = 1242,
    /// The remarks of a procedure that has several overloads (the highest overload number).
    OverloadedProcedure = 20178,
};

} // namespace vantorel
