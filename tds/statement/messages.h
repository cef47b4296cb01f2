#pragma once

#include <cstdint>

namespace vantorel {

/// The statement's messages in the driver's catalog. Those whose names say "appended" follow another message.
enum class StatementMessage : std::int32_t {
    /// Appended: the value that SQL_ATTR_REGIONAL_FORMATS keeps.
    RegionalFormatsOff = 1260,
    /// Appended: the value that the date-parameter attribute keeps.
    DateParametersOn = 1261,
    /// Appended: the value that the name-scope attribute keeps.
    NameScopeTable = 1262,
    /// Appended: long values read in column order only.
    LongDataInColumnOrder = 1263,
};

} // namespace vantorel
