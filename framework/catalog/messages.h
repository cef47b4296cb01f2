#pragma once

#include <cstdint>

namespace vantorel {

enum class CatalogMessage : std::int32_t {
    CatalogNameTooLong = 6016,
    SchemaNameTooLong = 6017,
    TableNameTooLong = 6018,
    ColumnNameTooLong = 6019,
    ProcedureNameTooLong = 6020,
    ProcedureNotFound = 6083,
    TooManyArguments = 6171,
    AmbiguousProcedure = 6172,
};

} // namespace vantorel
