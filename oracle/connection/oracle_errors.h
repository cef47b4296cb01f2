#pragma once

#include "framework/diag/error_codes.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

/// Oracle error numbers that the connection treats apart.
inline constexpr std::int32_t oracleColumnMismatchWarning = 1927;
inline constexpr std::int32_t oracleFetchedRowsWarning = 24344;
inline constexpr std::int32_t oraclePasswordWillExpire = 28002;
inline constexpr std::int32_t oracleEditionDoesNotExist = 38802;

enum class OracleErrorAction { Silent, Warning, CatalogWarning, Error };

struct OracleErrorOutcome {
    OracleErrorAction action;
    Error error;
};

/// What a server error of this number becomes: nothing, a warning or an error, with its SQLSTATE.
OracleErrorOutcome classifyOracleError(std::int32_t number);

/// Posts the server error on the thread's list with its number as the native error.
void mapOracleError(std::int32_t number, std::u16string_view text);

} // namespace vantorel
