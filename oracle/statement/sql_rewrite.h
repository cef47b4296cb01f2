#pragma once

#include "framework/diag/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// How the text of a statement is rewritten for the server.
struct SqlRewriteSettings {
    /// Markers become named binds (":V1", ":V2", ... in text order).
    bool nameMarkers = true;
    /// The literal scan runs (ParseSql): empty strings, long literals, white space.
    bool scanLiterals = true;
    /// "= ''" in a WHERE clause becomes "IS NULL" (TreatEmptyAsNull).
    bool treatEmptyAsNull = true;
    /// Off, tabs and line ends become blanks; on, only carriage returns do (KeepWhiteSpace).
    bool keepWhiteSpace = true;
    /// The statement is a DELETE, INSERT, SELECT or UPDATE: the kinds whose empty strings and long literals are
    /// rewritten.
    bool dataStatement = false;
    /// Removes the "? :=" of a "BEGIN ? := ..." call, whose first marker then takes no bind.
    bool dropReturnMarker = false;
};

/// What a named bind of the rewritten text stands for.
struct MarkerSource {
    enum class Kind : std::uint8_t { Parameter, Literal };
    Kind kind = Kind::Parameter;
    /// The application's parameter (from 1), or the literal's place in `SqlRewrite::literals` (from 0).
    std::size_t index = 0;
};

/// A string literal too long to stay in the text.
struct LongLiteral {
    /// A "0x" literal, whose digits are `bytes`; else `text` holds the content, doubled quotes made single.
    bool binary = false;
    std::u16string text;
    std::vector<std::byte> bytes;
};

/// The rewritten text and what its named binds stand for, in text order: bind position i (from 1) is `markers[i-1]`.
struct SqlRewrite {
    std::u16string text;
    std::vector<MarkerSource> markers;
    std::vector<LongLiteral> literals;
    /// A "? :=" was removed.
    bool returnMarkerDropped = false;
};

/// The longest string literal, quotes included, that stays in a statement's text.
inline constexpr std::size_t longestTextLiteral = 4002;

/// Rewrites an ODBC statement's text for the server. Comments and quoted literals of every form pass unchanged, but
/// for the rewrites named in the settings. Fails, with the error posted, on a "0x" literal with a digit that is not
/// hexadecimal.
[[nodiscard]] Status rewriteSqlForOracle(std::u16string_view text, const SqlRewriteSettings& settings,
                                         SqlRewrite& rewrite);

/// ":V" and the number.
std::u16string oracleMarkerName(std::size_t number);

/// The character ends a word for the WHERE search.
[[nodiscard]] bool isSqlSeparator(char16_t character);

} // namespace vantorel
