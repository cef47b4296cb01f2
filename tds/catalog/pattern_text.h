#pragma once

// Names and search patterns as the server's catalog procedures and LIKE take them. In a search pattern that the
// framework hands over, "\" escapes the character behind it.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// What `appendBracketQuoted` writes the text for.
enum class BracketQuoting : bool {
    /// A pattern: every "[" becomes "[[]", so that it opens no character class.
    Pattern = false,
    /// A name inside "[" and "]": every "]" is doubled.
    Name = true,
};

/// Appends the text, quoted for its place.
void appendBracketQuoted(std::u16string_view text, std::u16string& target, BracketQuoting quoting);

/// Replaces every pair of "\" and the character behind it by that character in square brackets. A lone "\" at the end
/// stays as it is.
std::u16string convertPatternEscapes(std::u16string_view source);

/// The argument of a catalog procedure for a search pattern: the pattern in the server's own LIKE syntax, or none for
/// an absent pattern. The name is the pattern without its escapes; a name of another length tells that the pattern
/// has escapes.
std::optional<std::u16string> procedurePattern(const std::optional<std::u16string>& name,
                                               const std::optional<std::u16string>& pattern);

/// Appends " LIKE N'...'" or " = N'...'", the condition that a column matches the pattern; none matches everything.
/// A pattern that has no unescaped wildcard is compared with "=" and its escapes removed; under LIKE escaped
/// characters and "[" go into square brackets. The literal's quotes are doubled, so no pattern can change the query.
/// With `isParameterName` the literal begins with "@".
void appendPatternComparison(std::u16string& target, const std::optional<std::u16string>& pattern,
                             bool isParameterName = false);

} // namespace vantorel
