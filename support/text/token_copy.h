#pragma once

#include "support/base/status.h"
#include "support/text/string.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

/// What a token that starts like a word goes on with. Quoted text, numbers, operators, "{...}" and "?name" are
/// tokens in every mode but `Path`.
enum class TokenCopyMode {
    Word = 0,                ///< letters, digits and "_"
    Path = 1,                ///< anything up to a blank or one of ",()|", which grave accents hide
    Identifier = 2,          ///< also "#", "$" and an arithmetic operator behind a backslash
    DottedOperator = 3,      ///< a word may be enclosed in dots: ".AND."
    QualifiedName = 4,       ///< also "." and ":"; it may start with a digit or ":"
    RestOfText = 5,          ///< everything
    AlternateIdentifier = 6, ///< as `Identifier`
};

struct TokenCopyRules {
    TokenCopyMode mode = TokenCopyMode::Word;
    bool keepCase = false;           ///< otherwise words and paths are upper-cased
    std::size_t capacity = SIZE_MAX; ///< the bytes that a token may take, with its terminator
    bool truncate = false;           ///< cut a longer token instead of failing
    zoCPType type = zoCPType::Locale;
};

/// Copies the next token and moves the cursor behind it; at the end of the text the token is empty. A quoted token
/// keeps its quotes, and has each doubled quote inside as one. A failure leaves the cursor alone.
Status buttoken(ZoString& token, std::string_view& cursor, const TokenCopyRules& rules = {});

} // namespace vantorel
